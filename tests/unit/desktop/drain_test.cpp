/*
 * Checks that drain_after_close shuts down its own sending side and then reads until the peer ends
 * or the time limit passes. One stream runs out of data, the other stays silent.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "desktop/controller_session.hpp"
#include "support/memory_stream.hpp"
#include "support/run.hpp"

namespace lm {
namespace {

using namespace std::chrono_literals;

// Reads wait until told to end; the drain must give up on its own.
class SilentStream final : public ByteStream {
 public:
  awaitable<IoResult> read_some(asio::mutable_buffer) override {
    // The hour is far beyond the test's limit, so in practice the wait ends by cancellation and
    // returns its error; end of stream is reported only if the timer really expires.
    asio::steady_timer never(co_await asio::this_coro::executor, 1h);
    auto [ec] = co_await never.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return IoResult{ec ? ec : error_code(asio::error::eof), 0};
  }
  awaitable<IoResult> write_some(asio::const_buffer b) override { co_return IoResult{error_code{}, b.size()}; }
  awaitable<error_code> shutdown() override {
    shut_down = true;
    co_return error_code{};
  }
  bool shut_down = false;
};

TEST(DrainAfterClose, ShutsDownThenReadsToTheEnd) {
  auto stream = std::make_shared<test::MemoryStream>(std::vector<std::uint8_t>(10000, 7), 1000);
  auto [reader, writer] = Transport(stream).split();
  test::run(drain_after_close(reader, writer, 1s));
  EXPECT_EQ(stream->events, std::vector<std::string>{"shutdown"});
  EXPECT_EQ(stream->consumed(), 10000u);
}

TEST(DrainAfterClose, GivesUpAfterTheLimit) {
  auto stream = std::make_shared<SilentStream>();
  auto [reader, writer] = Transport(stream).split();
  const auto start = std::chrono::steady_clock::now();
  test::run(drain_after_close(reader, writer, 50ms));
  EXPECT_TRUE(stream->shut_down);
  // The allowance is a hundred times the 50 ms limit to tolerate a slow machine, yet far below the
  // silent stream's hour.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace lm
