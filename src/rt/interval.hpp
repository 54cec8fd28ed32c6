#pragma once
// A periodic tick whose first tick is due at once. What happens to ticks missed
// while the owner was busy is chosen per interval: `Skip` drops them (the next
// tick is due at the next whole period after the late one fired), `Burst`
// delivers each missed period as one immediate tick.

#include "rt/asio.hpp"

namespace lm {

enum class MissedTicks { Skip, Burst };

// When the tick after one that was due at `due` and fired at `fired` is due.
Clock::time_point next_tick_due(Clock::time_point start, Duration period, MissedTicks mode, Clock::time_point due,
                                Clock::time_point fired);

class Interval {
 public:
  Interval(Executor ex, Duration period, MissedTicks mode);

  // Waits for the next tick (at once if it is already due) and consumes it.
  awaitable<void> tick();
  // Consumes the tick if it is due now; never waits.
  bool try_tick();
  // Waits until a tick is due without consuming it.
  awaitable<void> wait_due();

 private:
  void consume(Clock::time_point fired);

  asio::steady_timer timer_;
  Clock::time_point start_;
  Clock::time_point due_;
  Duration period_;
  MissedTicks mode_;
};

}  // namespace lm
