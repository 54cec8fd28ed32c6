#pragma once
// The controller's frame-rate window: counts accepted frames and their bytes
// on the stream, and yields rates once at least a second has passed.

#include <chrono>
#include <cstdint>
#include <optional>

namespace lm {

struct FrameRates {
  double fps;
  double mbps;
};

class FrameStats {
 public:
  using Clock = std::chrono::steady_clock;
  explicit FrameStats(Clock::time_point start) : window_start_(start) {}

  // Records one frame of `sealed_len` bytes (plus its 4-byte length prefix);
  // returns the window's rates and starts a new window when one has closed.
  std::optional<FrameRates> record(std::size_t sealed_len, Clock::time_point now);

 private:
  Clock::time_point window_start_;
  std::uint64_t frames_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace lm
