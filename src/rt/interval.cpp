/*
 * Counts ticks from a fixed start or the previous due time, not from when they were served, so
 * lateness does not add up.
 */
#include "rt/interval.hpp"

namespace lm {

Clock::time_point next_tick_due(Clock::time_point start, Duration period, MissedTicks mode, Clock::time_point due,
                                Clock::time_point fired) {
  if (mode == MissedTicks::Burst || fired < due + period) return due + period;
  // Whole periods up to the late firing, plus one. With start 0, period 10, due 20 and fired 47
  // this gives 5, so the next tick is due at 50.
  auto periods = (fired - start) / period + 1;
  return start + period * periods;
}

Interval::Interval(Executor ex, Duration period, MissedTicks mode)
    : timer_(std::move(ex)), start_(Clock::now()), due_(start_), period_(period), mode_(mode) {}

void Interval::consume(Clock::time_point fired) { due_ = next_tick_due(start_, period_, mode_, due_, fired); }

bool Interval::try_tick() {
  auto now = Clock::now();
  if (now < due_) return false;
  consume(now);
  return true;
}

awaitable<void> Interval::wait_due() {
  if (Clock::now() >= due_) co_return;
  timer_.expires_at(due_);
  co_await timer_.async_wait(asio::use_awaitable);
}

awaitable<void> Interval::tick() {
  co_await wait_due();
  consume(Clock::now());
}

}  // namespace lm
