/*
 * Checks the timing rule for periodic ticks and the limits of a bounded queue. Ticks are computed
 * from given times without waiting, and the queue is filled, drained and closed from either side.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "rt/bounded_queue.hpp"
#include "rt/interval.hpp"
#include "support/run.hpp"

namespace lm {
namespace {

using namespace std::chrono_literals;

TEST(NextTickDue, SkipDropsMissedTicksBurstMakesThemUp) {
  const auto t0 = Clock::time_point{};
  struct Case {
    MissedTicks mode;
    Duration due, fired, next;
  };
  const Case cases[] = {
      {MissedTicks::Skip, 0ms, 0ms, 50ms},       // on time
      {MissedTicks::Skip, 50ms, 52ms, 100ms},    // slightly late: schedule unchanged
      {MissedTicks::Skip, 50ms, 120ms, 150ms},   // late past a period: 100 ms is dropped
      {MissedTicks::Skip, 50ms, 150ms, 200ms},   // fired exactly on a later multiple
      {MissedTicks::Burst, 0ms, 17s, 5s},        // every missed period comes at once
      {MissedTicks::Burst, 5s, 17s, 10s},
  };
  for (const auto& c : cases) {
    Duration period = c.mode == MissedTicks::Skip ? Duration(50ms) : Duration(5s);
    // Skip takes the first multiple of the period after the firing time: due at 50 ms and fired at
    // 120 gives 150. Burst adds one period to the due time however late it is, so 5 s fired at 17
    // gives 10.
    EXPECT_EQ(next_tick_due(t0, period, c.mode, t0 + c.due, t0 + c.fired), t0 + c.next);
  }
}

TEST(Interval, FirstTickIsImmediate) {
  asio::io_context io;
  Interval interval(io.get_executor(), 1h, MissedTicks::Skip);
  EXPECT_TRUE(interval.try_tick());
  // The next tick is an hour away, so a second try straight after finds none.
  EXPECT_FALSE(interval.try_tick());
}

TEST(BoundedQueue, RefusesWhenFullAndDrainsAfterSendersGo) {
  asio::io_context io;
  auto [tx, rx] = make_bounded_queue<int>(io.get_executor(), 2);
  // A successful send returns no refusal, which is why success is checked as false.
  EXPECT_FALSE(tx.try_send(1));
  EXPECT_FALSE(tx.try_send(2));
  EXPECT_EQ(tx.try_send(3), SendRefusal::Full);
  { auto gone = std::move(tx); }
  // Receive yields nothing only once the queue is empty and the sender is gone, so the loop gets
  // both items before it ends.
  auto drained = test::run([](BoundedQueue<int>& q) -> awaitable<std::vector<int>> {
    std::vector<int> got;
    while (auto item = co_await q.receive()) got.push_back(*item);
    co_return got;
  }(*rx));
  EXPECT_EQ(drained, (std::vector<int>{1, 2}));
}

TEST(BoundedQueue, DroppingReceiverRefusesSenders) {
  asio::io_context io;
  auto pair = make_bounded_queue<int>(io.get_executor(), 4);
  auto tx = pair.first;
  { auto rx = std::move(pair.second); }
  EXPECT_EQ(tx.try_send(1), SendRefusal::Closed);
}

}  // namespace
}  // namespace lm
