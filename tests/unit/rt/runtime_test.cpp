/*
 * Runs coroutines, blocking jobs and spawned tasks on a real runtime and checks how each ends:
 * with a value, at a deadline, by cancellation, by an exception or at teardown. The test thread
 * drives them through block_on or a task handle, while coroutines and jobs report back through
 * atomics they reach by pointer or reference. Two tests hold a blocking job on a promise, so the
 * job cannot end before the test has seen its awaiter give up or the runtime go away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <future>

#include "core/invariant.hpp"
#include "rt/blocking.hpp"
#include "rt/deadline.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"
#include "support/eventually.hpp"

namespace lm {
namespace {

using namespace std::chrono_literals;

// The timer lives in the coroutine frame and runs on the awaiter's own executor. A cancelled wait
// throws from use_awaitable, so v is returned only when the full time has passed.
awaitable<Result<int>> sleep_then(Duration d, int v) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
  co_return v;
}

class RuntimeTest : public testing::Test {
 protected:
  Runtime rt{2, 2};
};

TEST_F(RuntimeTest, DeadlinePassesResultOrGivesRuntimeText) {
  auto fast = block_on(rt.executor(), with_deadline<int>(1s, sleep_then(1ms, 7)));
  ASSERT_TRUE(fast.ok());
  EXPECT_EQ(*fast, 7);
  // The margins are reversed from the first call: 10s of sleep under a 10ms limit, so only the
  // deadline can produce this result.
  auto slow = block_on(rt.executor(), with_deadline<int>(10ms, sleep_then(10s, 7)));
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error().message(), "deadline has elapsed");
  EXPECT_TRUE(slow.error().is(ErrorKind::Deadline));
}

TEST_F(RuntimeTest, BlockingWorkReturnsItsValueAndRethrowsABrokenInvariantInTheAwaiter) {
  EXPECT_EQ(block_on(rt.executor(), run_blocking(rt.blocking_pool(), [] { return 41 + 1; })), 42);
  // The return type is spelled out because a lambda that only throws would deduce void, and this
  // case is about a job that owes a value.
  auto broken = [] () -> int { throw InvariantViolation("contador esgotou"); };
  EXPECT_THROW(block_on(rt.executor(), run_blocking(rt.blocking_pool(), broken)), InvariantViolation);

  // In a task, the exception ends that task at the await.
  std::atomic<bool> carried_on{false};
  auto body = [](asio::thread_pool& pool, std::atomic<bool>* after) -> awaitable<void> {
    auto job = [] { throw InvariantViolation("contador esgotou"); };
    co_await run_blocking(pool, job);
    *after = true;
  };
  auto task = spawn_task(rt.executor(), body(rt.blocking_pool(), &carried_on), "invariant");
  // A task that ended by an exception still counts as finished. Waiting first also means
  // carried_on is read after the body can no longer set it.
  EXPECT_TRUE(task.wait_finished(5s));
  EXPECT_FALSE(carried_on);
}

TEST_F(RuntimeTest, AbandonedBlockingWorkFinishesWithoutTheAwaiter) {
  std::atomic<bool> ran{false};
  std::promise<void> release;
  // A shared_future can be copied into the job, so the job keeps the promise's state alive by
  // itself.
  auto gate = release.get_future().share();
  // Held until the awaiter has given up, however slow the machine.
  auto job = [&ran, gate]() -> Result<int> {
    gate.wait_for(20s);
    ran = true;
    return 1;
  };
  // The job cannot return before release is set further down, so the 5ms deadline must win. The
  // flag turning true afterwards shows that giving up on the await does not stop the job.
  auto r = block_on(rt.executor(), with_deadline<int>(5ms, run_blocking(rt.blocking_pool(), job)));
  EXPECT_FALSE(r.ok());
  release.set_value();
  EXPECT_TRUE(test::eventually([&] { return ran.load(); }));
}

TEST(RuntimeTeardown, ReturnsWhileABlockingJobStillRunsAndTheJobEndsQuietlyLater) {
  std::promise<void> release;
  auto released = release.get_future().share();
  // Declared outside the inner block because the job writes to it after the runtime is gone.
  std::atomic<bool> job_ended{false};
  {
    Runtime rt(1, 1);
    auto waiter = [](asio::thread_pool& pool, std::shared_future<void> gate,
                     std::atomic<bool>* ended) -> awaitable<void> {
      auto job = [gate, ended] {
        // Long enough that waiting for it would be plain; bounded so a
        // runtime that waits still lets the test end.
        gate.wait_for(20s);
        *ended = true;
        return 1;
      };
      (void)co_await run_blocking(pool, std::move(job));
    };
    auto task = spawn_task(rt.executor(), waiter(rt.blocking_pool(), released, &job_ended));
    // Gives the task time to hand its job to the pool. Detaching then keeps the handle's
    // destructor from cancelling the task, so it is the runtime's teardown that meets the blocked
    // job.
    std::this_thread::sleep_for(20ms);
    task.detach();
  }  // torn down with the job blocked
  // The job ends only on release or after 20s, so false here means the destructor did not wait for
  // it.
  EXPECT_FALSE(job_ended);
  release.set_value();
  EXPECT_TRUE(test::eventually([&] { return job_ended.load(); }));
}

TEST_F(RuntimeTest, BlockOnRefusesOnAThreadThatDrivesAnEventLoop) {
  auto nested = [](Executor ex) -> awaitable<bool> {
    try {
      (void)block_on(ex, sleep_then(1ms, 1));
    } catch (const InvariantViolation&) {
      co_return true;
    }
    co_return false;
  };
  EXPECT_TRUE(block_on(rt.executor(), nested(rt.executor())));

  bool refused = false;
  // The mark is set on a thread that ends here, not on the test thread, which goes on calling
  // block_on. The join makes the plain bool readable afterwards.
  std::thread window_thread([&] {
    mark_event_loop_thread();
    try {
      (void)block_on(rt.executor(), sleep_then(1ms, 1));
    } catch (const InvariantViolation&) {
      refused = true;
    }
  });
  window_thread.join();
  EXPECT_TRUE(refused);
}

TEST_F(RuntimeTest, TaskSpawnedFromATaskRunsBesideIt) {
  // The parent blocks its own strand until the child has run: only possible
  // when the child's strand is not nested in the parent's.
  std::atomic<bool> child_ran{false};
  auto parent = [](std::atomic<bool>* flag) -> awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    // The lambda is a temporary that dies with this statement, so the flag goes in as a parameter,
    // which is copied into the coroutine frame. A capture would dangle once the child ran.
    auto child = spawn_task(ex, [](std::atomic<bool>* f) -> awaitable<void> {
      *f = true;
      co_return;
    }(flag));
    // Sleeps the thread instead of awaiting, so the parent's strand stays occupied. The loop gives
    // up after 200 * 5ms = 1s.
    for (int i = 0; i < 200 && !*flag; ++i) std::this_thread::sleep_for(5ms);
    child.detach();
  };
  auto handle = spawn_task(rt.executor(), parent(&child_ran));
  EXPECT_TRUE(handle.wait_finished(5s));
  EXPECT_TRUE(child_ran);
}

// Sits in a coroutine frame as a local; the flag turns true when that frame unwinds.
struct SetOnDestroy {
  std::atomic<bool>* flag;
  ~SetOnDestroy() { *flag = true; }
};

TEST_F(RuntimeTest, DroppingHandleCancelsTaskAndRunsItsCleanup) {
  std::atomic<bool> cleaned{false};
  auto body = [](std::atomic<bool>* flag) -> awaitable<void> {
    SetOnDestroy guard{flag};
    asio::steady_timer t(co_await asio::this_coro::executor, 1h);
    co_await t.async_wait(asio::use_awaitable);
  };
  {
    auto handle = spawn_task(rt.executor(), body(&cleaned));
    std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(handle.finished());
  }
  for (int i = 0; i < 200 && !cleaned; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(cleaned);
}

// Tasks spawned from another thread while the runtime ends: each spawn returns,
// and every body that began has unwound by the time the shutdown returns (none
// missed its cancellation and ran on past it).
TEST(RuntimeTeardown, TasksSpawnedWhileTheRuntimeEndsAllUnwind) {
  // Raises the count when a body begins and lowers it when the body unwinds, so the count is the
  // number of bodies still alive. A task cancelled before its first step never touches it.
  struct Count {
    std::atomic<int>* count;
    explicit Count(std::atomic<int>* c) : count(c) { ++*count; }
    ~Count() { --*count; }
  };
  auto sleeper = [](std::atomic<int>* running) -> awaitable<void> {
    Count alive(running);
    asio::steady_timer t(co_await asio::this_coro::executor, 1h);
    co_await t.async_wait(asio::use_awaitable);
  };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::atomic<int> running{0};
    Runtime rt(4, 1);
    std::atomic<bool> stop{false};
    std::vector<TaskHandle> handles;
    std::thread spawner([&] {
      while (!stop && handles.size() < 2000) handles.push_back(spawn_task(rt.executor(), sleeper(&running), "sleeper"));
    });
    // Moves the shutdown along the stream of spawns, from 200us in round 0 to 200 + 97 * 39 =
    // 3983us in the last round.
    std::this_thread::sleep_for(std::chrono::microseconds(200 + 97 * round));
    rt.shutdown();
    // Set only after shutdown has returned, so spawns can land before, during and after it. The
    // join must come before handles is read, since the spawner thread fills it.
    stop = true;
    spawner.join();
    EXPECT_EQ(running.load(), 0) << "of " << handles.size() << " tasks";
    handles.clear();
  }
}

TEST_F(RuntimeTest, BrokenInvariantEndsOnlyItsTask) {
  // The co_return is never reached but makes this a coroutine, so the throw happens inside the
  // task and not in the call to body().
  auto body = []() -> awaitable<void> {
    throw std::logic_error("contador de sessao esgotou");
    co_return;
  };
  auto handle = spawn_task(rt.executor(), body(), "invariant");
  EXPECT_TRUE(handle.wait_finished(1s));
  auto after = block_on(rt.executor(), with_deadline<int>(1s, sleep_then(1ms, 3)));
  EXPECT_TRUE(after.ok());
}

}  // namespace
}  // namespace lm
