/*
 * Accumulates frames and bytes, then divides by the time that really passed, not by a nominal
 * second, and restarts the window at `now`.
 */
#include "desktop/frame_stats.hpp"

namespace lm {

std::optional<FrameRates> FrameStats::record(std::size_t sealed_len, Clock::time_point now) {
  frames_ += 1;
  bytes_ += sealed_len + 4;
  const auto since = now - window_start_;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - whole);
  const double elapsed = double(whole.count()) + double(nanos.count()) / 1e9;
  if (elapsed < 1.0) return std::nullopt;
  // For example, 30 frames and 2,500,000 bytes in 1.25 seconds give 24 fps and 16 megabits per
  // second.
  FrameRates rates{double(frames_) / elapsed, double(bytes_) * 8 / elapsed / 1'000'000};
  window_start_ = now;
  frames_ = 0;
  bytes_ = 0;
  return rates;
}

}  // namespace lm
