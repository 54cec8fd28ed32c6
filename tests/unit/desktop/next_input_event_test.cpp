/*
 * Tests how next_input_event merges keep-alive ticks with queued input into one sequence. The
 * tests prepare a queue and an interval, then take pulls a fixed number of events; FirstSource
 * settles which side wins when both are ready.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "desktop/controller_session.hpp"
#include "support/run.hpp"

namespace lm {
namespace {

using namespace std::chrono_literals;

// Takes `count` events the way the input loop does.
std::vector<DesktopInput> take(Interval& ticks, BoundedQueue<DesktopInput>& queue, int count,
                               FirstSource first = FirstSource::random) {
  // The lambda receives everything as parameters and captures nothing: a coroutine keeps its
  // parameters in its frame, whereas captures live in the lambda object, which may be gone when
  // the coroutine resumes.
  return test::run(
      [](Interval& t, BoundedQueue<DesktopInput>& q, int n, FirstSource f) -> awaitable<std::vector<DesktopInput>> {
        std::vector<DesktopInput> out;
        for (int i = 0; i < n; ++i) out.push_back(co_await next_input_event(t, q, f));
        co_return out;
      }(ticks, queue, count, first));
}

// Both sources are ready from the start, and the one that is not picked must keep its event. With
// a one-hour period there is a single Ping, so four takes return it and the three moves.
TEST(NextInputEvent, KeepsEveryQueuedEventWhenATickIsDueToo) {
  using E = DesktopInput;
  struct Case {
    FirstSource first;
    std::vector<DesktopInput> expected;
  };
  const Case cases[] = {
      {FirstSource::keep_alive, {E::Ping{}, E::Move{1, 1}, E::Move{2, 2}, E::Move{3, 3}}},
      {FirstSource::queue, {E::Move{1, 1}, E::Move{2, 2}, E::Move{3, 3}, E::Ping{}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first == FirstSource::queue ? "queue first" : "keep-alive first");
    asio::io_context io;
    auto [tx, rx] = make_bounded_queue<DesktopInput>(io.get_executor(), kInputQueueSlots);
    Interval ticks(io.get_executor(), 1h, MissedTicks::Burst);  // first tick due at once
    for (std::uint16_t x = 1; x <= 3; ++x) tx.try_send(DesktopInput::Move{x, x});
    EXPECT_EQ(take(ticks, *rx, 4, c.first), c.expected);
  }
}

TEST(NextInputEvent, MissedKeepAlivesComeBackToBack) {
  asio::io_context io;
  auto [tx, rx] = make_bounded_queue<DesktopInput>(io.get_executor(), kInputQueueSlots);
  Interval ticks(io.get_executor(), 200ms, MissedTicks::Burst);
  std::this_thread::sleep_for(650ms);  // ticks due at 0, 200, 400 and 600 ms; the next at 800
  const auto start = std::chrono::steady_clock::now();
  auto pings = take(ticks, *rx, 4);
  // Skipping would have made the later three wait for the 800 ms tick.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 150ms);
  for (auto& e : pings) EXPECT_TRUE(e.is<DesktopInput::Ping>());
}

TEST(NextInputEvent, CloseComesOnceTheClosedQueueIsDrained) {
  asio::io_context io;
  auto [tx, rx] = make_bounded_queue<DesktopInput>(io.get_executor(), kInputQueueSlots);
  Interval ticks(io.get_executor(), 1h, MissedTicks::Burst);
  // Left unspent, this tick could turn up as a Ping among the two events taken below.
  ASSERT_TRUE(ticks.try_tick());  // the immediate first tick is spent
  tx.try_send(DesktopInput::Scroll{120});
  { auto gone = std::move(tx); }
  // Destroying the sender closes the queue but does not discard its contents, so the scroll is
  // delivered before Close.
  EXPECT_EQ(take(ticks, *rx, 2), (std::vector<DesktopInput>{DesktopInput::Scroll{120}, DesktopInput::Close{}}));
}

}  // namespace
}  // namespace lm
