#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "rt/blocking.hpp"
#include "rt/deadline.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"

namespace lm {
namespace {

using namespace std::chrono_literals;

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
  auto slow = block_on(rt.executor(), with_deadline<int>(10ms, sleep_then(10s, 7)));
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error().message(), "deadline has elapsed");
}

TEST_F(RuntimeTest, BlockingWorkReturnsValueAndReportsThrownFailure) {
  auto ok = block_on(rt.executor(), run_blocking(rt.blocking_pool(), [] { return 41 + 1; }));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, 42);
  auto bad = block_on(rt.executor(), run_blocking(rt.blocking_pool(), []() -> int { throw std::runtime_error("x"); }));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), kBlockingTaskFailed);
}

TEST_F(RuntimeTest, AbandonedBlockingWorkFinishesWithoutTheAwaiter) {
  std::atomic<bool> ran{false};
  auto r = block_on(rt.executor(), with_deadline<int>(5ms, run_blocking(rt.blocking_pool(), [&] {
                                                      std::this_thread::sleep_for(50ms);
                                                      ran = true;
                                                      return 1;
                                                    })));
  EXPECT_FALSE(r.ok());
  for (int i = 0; i < 100 && !ran; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(ran);
}

TEST(RuntimeTeardown, StopsCleanlyWhileBlockingWorkIsInFlight) {
  std::atomic<bool> ran{false};
  {
    Runtime rt(1, 1);
    auto waiter = [](asio::thread_pool& pool, std::atomic<bool>* flag) -> awaitable<void> {
      auto job = [flag] {
        std::this_thread::sleep_for(100ms);
        *flag = true;
      };
      (void)co_await run_blocking(pool, std::move(job));
    };
    auto task = spawn_task(rt.executor(), waiter(rt.blocking_pool(), &ran));
    std::this_thread::sleep_for(10ms);
    task.detach();
  }
  EXPECT_TRUE(ran);
}

TEST_F(RuntimeTest, TaskSpawnedFromATaskRunsBesideIt) {
  // The parent blocks its own strand until the child has run: only possible
  // when the child's strand is not nested in the parent's.
  std::atomic<bool> child_ran{false};
  auto parent = [](std::atomic<bool>* flag) -> awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto child = spawn_task(ex, [](std::atomic<bool>* f) -> awaitable<void> {
      *f = true;
      co_return;
    }(flag));
    for (int i = 0; i < 200 && !*flag; ++i) std::this_thread::sleep_for(5ms);
    child.detach();
  };
  auto handle = spawn_task(rt.executor(), parent(&child_ran));
  EXPECT_TRUE(handle.wait_finished(5s));
  EXPECT_TRUE(child_ran);
}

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

TEST_F(RuntimeTest, BrokenInvariantEndsOnlyItsTask) {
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
