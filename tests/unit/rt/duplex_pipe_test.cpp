#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "rt/duplex_pipe.hpp"
#include "support/run.hpp"

namespace lm {
namespace {

using namespace asio::experimental::awaitable_operators;

TEST(DuplexPipe, FullDirectionWaitsForTheReader) {
  EXPECT_TRUE(test::run([]() -> awaitable<bool> {
    auto [a, b] = make_duplex_pipe(co_await asio::this_coro::executor, 8);
    auto [ec1, n1] = co_await a.write_some(asio::buffer("0123456789", 10));
    EXPECT_EQ(n1, 8u);  // only what fits
    std::string got;
    auto reader = [&]() -> awaitable<void> {
      char buf[16];
      while (got.size() < 14) {
        auto [ec, n] = co_await b.read_some(asio::buffer(buf));
        got.append(buf, n);
      }
    };
    auto writer = [&]() -> awaitable<void> { co_await write_all(a, asio::buffer("89abcd", 6)); };
    co_await (reader() && writer());
    EXPECT_EQ(got, "0123456789abcd");
    co_return true;
  }()));
}

TEST(DuplexPipe, DroppedEndLeavesBufferedBytesThenEndAndBrokenPipe) {
  EXPECT_TRUE(test::run([]() -> awaitable<bool> {
    auto pipe = make_duplex_pipe(co_await asio::this_coro::executor);
    auto& b = pipe.second;
    {
      PipeEnd a = std::move(pipe.first);
      co_await a.write_some(asio::buffer("tail", 4));
    }
    char buf[8];
    auto [ec1, n1] = co_await b.read_some(asio::buffer(buf));
    EXPECT_EQ(std::string(buf, n1), "tail");
    auto [ec2, n2] = co_await b.read_some(asio::buffer(buf));
    EXPECT_EQ(ec2, asio::error::eof);
    auto [ec3, n3] = co_await b.write_some(asio::buffer("x", 1));
    EXPECT_EQ(ec3, asio::error::broken_pipe);
    co_return true;
  }()));
}

TEST(DuplexPipe, ShutdownEndsOnlyTheSendingDirection) {
  EXPECT_TRUE(test::run([]() -> awaitable<bool> {
    auto [a, b] = make_duplex_pipe(co_await asio::this_coro::executor);
    co_await a.write_some(asio::buffer("last", 4));
    co_await a.shutdown();
    char buf[8];
    auto [ec1, n1] = co_await b.read_some(asio::buffer(buf));
    EXPECT_EQ(n1, 4u);
    auto [ec2, n2] = co_await b.read_some(asio::buffer(buf));
    EXPECT_EQ(ec2, asio::error::eof);
    auto [ec3, n3] = co_await b.write_some(asio::buffer("back", 4));
    EXPECT_FALSE(ec3);
    auto [ec4, n4] = co_await a.read_some(asio::buffer(buf));
    EXPECT_EQ(std::string(buf, n4), "back");
    co_return true;
  }()));
}

}  // namespace
}  // namespace lm
