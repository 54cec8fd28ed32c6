// A cancelled task runs no further code of its own: an operation cut short by
// the cancel ends the task there instead of handing back an error value.

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <atomic>
#include <functional>
#include <string>

#include "rt/deadline.hpp"
#include "rt/io_error.hpp"
#include "rt/race.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"
#include "support/eventually.hpp"
#include "support/loopback_pair.hpp"

namespace lm {
namespace {

using namespace std::chrono_literals;

awaitable<Result<void>> read_once(Transport& t) {
  // The buffer lives in the coroutine's frame, so it stays valid while the read is suspended.
  std::array<std::uint8_t, 16> buf{};
  auto [ec, n] = co_await t.read_some(asio::buffer(buf));
  if (ec) co_return io_error(ec);
  co_return Result<void>{};
}

// A cancelled wait leaves through an exception, as use_awaitable throws on error, so the final
// co_return is reached only when the hour has passed.
awaitable<Result<void>> wait_forever() {
  asio::steady_timer t(co_await asio::this_coro::executor, 1h);
  co_await t.async_wait(asio::use_awaitable);
  co_return Result<void>{};
}

// Ways a task can be in the middle of a read that never completes by itself.
struct PendingRead {
  const char* name;
  // The transport is taken by reference, so the caller has to keep it alive until the returned
  // task is done.
  std::function<awaitable<Result<void>>(Transport&)> read;
};

const PendingRead kPendingReads[] = {
    {"plain", [](Transport& t) { return read_once(t); }},
    {"under a deadline", [](Transport& t) { return with_deadline(1h, read_once(t)); }},
    {"racing another loop",
     [](Transport& t) -> awaitable<Result<void>> {
       // Neither side ends by itself, so the cancel has to pass through race and reach both
       // operations.
       auto outcome = co_await race(read_once(t), wait_forever());
       co_return outcome.a_first ? std::move(*outcome.a) : std::move(*outcome.b);
     }},
};

TEST(Cancellation, ATaskCancelledMidReadRunsNothingAfterTheRead) {
  Runtime rt(2, 1);
  for (const auto& c : kPendingReads) {
    SCOPED_TRACE(c.name);
    // The far end is kept open but never writes, so the near end's read meets neither data nor an
    // end of stream.
    auto [near, far] = test::loopback_transport_pair(rt.executor());
    std::atomic<bool> reading{false}, carried_on{false};
    // The transport comes in as a parameter because parameters are moved into the coroutine's
    // frame, which then owns it for as long as the task runs.
    auto body = [](PendingRead c, Transport t, std::atomic<bool>* reading,
                   std::atomic<bool>* after) -> awaitable<void> {
      *reading = true;
      auto result = co_await c.read(t);
      (void)result;
      *after = true;
    };
    auto task = spawn_task(rt.executor(), body(c, std::move(near), &reading, &carried_on));
    ASSERT_TRUE(test::eventually([&] { return reading.load(); }));
    // The flag is raised just before the read begins, so this pause gives the task time to be
    // suspended inside it when the cancel arrives.
    std::this_thread::sleep_for(20ms);
    task.cancel();
    // The task must be over before carried_on is checked, or false could merely mean that it had
    // not got that far. The task also holds pointers to these locals.
    EXPECT_TRUE(task.wait_finished(5s));
    EXPECT_FALSE(carried_on);
  }
}

// Each way of waiting reports cancellation in its own way: a channel with its
// own code, `||` with both of its cancelled operations bundled together.
TEST(Cancellation, ACancelledTaskLeavesStderrQuiet) {
  using Channel = asio::experimental::concurrent_channel<void(error_code)>;
  using Wait = std::function<awaitable<void>(std::shared_ptr<Channel>)>;
  const Wait waits[] = {
      [](std::shared_ptr<Channel> ch) -> awaitable<void> { co_await ch->async_receive(asio::use_awaitable); },
      [](std::shared_ptr<Channel> ch) -> awaitable<void> {
        using namespace asio::experimental::awaitable_operators;
        asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
        co_await (ch->async_receive(asio::use_awaitable) || timer.async_wait(asio::use_awaitable));
      },
  };
  Runtime rt(1, 1);
  for (const auto& wait : waits) {
    // With no room in the channel and nobody sending, the receive stays pending until it is
    // cancelled.
    auto channel = std::make_shared<Channel>(rt.executor(), 0);
    std::atomic<bool> waiting{false};
    auto body = [](Wait wait, std::shared_ptr<Channel> ch, std::atomic<bool>* waiting) -> awaitable<void> {
      *waiting = true;
      co_await wait(ch);
    };
    // Capturing starts before the task and ends after it has finished, so a message printed while
    // the task winds down is caught as well.
    testing::internal::CaptureStderr();
    auto task = spawn_task(rt.executor(), body(wait, channel, &waiting), "waiter");
    ASSERT_TRUE(test::eventually([&] { return waiting.load(); }));
    task.cancel();
    EXPECT_TRUE(task.wait_finished(5s));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST(ErrorKinds, IoErrorsKeepTheirTextAndCarryTheirKind) {
  struct Case {
    error_code ec;
    ErrorKind kind;
  };
  const Case cases[] = {
      {asio::error::eof, ErrorKind::EndOfStream},
      {asio::error::operation_aborted, ErrorKind::Cancelled},
      {asio::error::connection_reset, ErrorKind::Other},
  };
  for (const auto& c : cases) {
    auto e = io_error(c.ec);
    EXPECT_EQ(e.kind(), c.kind) << c.ec.message();
    // End of stream is the exception: it carries the text kEarlyEof in place of the system's
    // message.
    EXPECT_EQ(e.message(), c.ec == asio::error::eof ? std::string(kEarlyEof) : c.ec.message());
  }
}

}  // namespace
}  // namespace lm
