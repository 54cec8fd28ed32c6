/*
 * Drives both ends of an in-memory duplex pipe through full buffers, shutdown, destruction and
 * runtime teardown. Each direction has its own buffer and its own end: bytes already written can
 * still be read after the writer stops, and only then does the reader see end of stream. Shutdown
 * closes one direction and leaves the other working, while destroying an end affects both.
 */
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <atomic>
#include <thread>

#include "rt/duplex_pipe.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"
#include "support/eventually.hpp"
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
    // The first write filled the pipe with 8 bytes, so these 6 have to wait until the reader makes
    // room; together they are the 14 it counts up to.
    auto writer = [&]() -> awaitable<void> { co_await write_all(a, asio::buffer("89abcd", 6)); };
    // Both must run at once: awaited alone, the writer would wait for room that nobody makes.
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
      // Moving the end into this inner scope destroys it at the closing brace, with its four bytes
      // still unread.
      PipeEnd a = std::move(pipe.first);
      co_await a.write_some(asio::buffer("tail", 4));
    }
    char buf[8];
    auto [ec1, n1] = co_await b.read_some(asio::buffer(buf));
    EXPECT_EQ(std::string(buf, n1), "tail");
    // The end shows only on this second read, after the buffered bytes are used up. Writing
    // towards the dropped end fails with a different code.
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
    // The end that was shut down can still receive, so a peer may answer after it has seen end of
    // stream.
    auto [ec4, n4] = co_await a.read_some(asio::buffer(buf));
    EXPECT_EQ(std::string(buf, n4), "back");
    co_return true;
  }()));
}

}  // namespace
}  // namespace lm

namespace lm {
namespace {

// Each end waits in a read on a task of its own, as the session and the
// WebSocket bridge do, when the runtime goes: dropping one end must not wake
// the other end's reader into a torn-down event loop.
TEST(DuplexPipe, RuntimeTornDownWhileBothEndsWaitInReads) {
  // The end is a parameter, so it belongs to the coroutine's frame and is dropped when that frame
  // is destroyed.
  auto reader = [](PipeEnd end, std::atomic<int>* waiting) -> awaitable<void> {
    std::array<std::uint8_t, 16> buf{};
    ++*waiting;
    (void)co_await end.read_some(asio::buffer(buf));
  };
  // Whether the teardown goes wrong depends on thread timing, so one round would prove little.
  for (int round = 0; round < 20; ++round) {
    // Declared before the runtime and so destroyed after it, because the readers hold a pointer to
    // this counter.
    std::atomic<int> waiting{0};
    Runtime rt(2, 1);
    auto [a, b] = make_duplex_pipe(rt.executor());
    auto first = spawn_task(rt.executor(), reader(std::move(a), &waiting), "near end");
    auto second = spawn_task(rt.executor(), reader(std::move(b), &waiting), "far end");
    ASSERT_TRUE(test::eventually([&] { return waiting == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Both tasks are let go so that they are still waiting in their reads when the runtime is
    // destroyed at the end of the round.
    first.detach();
    second.detach();
  }
}

}  // namespace
}  // namespace lm
