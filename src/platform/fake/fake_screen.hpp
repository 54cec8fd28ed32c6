#pragma once
// A scripted screen for tests: shows the picture it was given, or fails the
// way it was told to. Safe to use from several threads.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/screen.hpp"

namespace lm::platform {

class FakeScreen final : public Screen {
 public:
  FakeScreen() = default;
  // A w x h picture of one colour (0xRRGGBB).
  FakeScreen(int width, int height, std::uint32_t rgb = 0);

  // Replaces the picture: `rgb` holds width * height pixels 0xRRGGBB, top row first.
  void set_picture(int width, int height, std::vector<std::uint32_t> rgb);
  // Makes every later call fail with `failure` (nullopt: succeed again).
  void set_failure(std::optional<ScreenFailure> failure);
  int grab_count() const;

  Expected<MonitorSize, ScreenFailure> primary_monitor() override;
  Expected<void, ScreenFailure> grab(int w, int h, PixelLayout layout, std::size_t stride,
                                     std::span<std::uint8_t> out) override;

 private:
  mutable std::mutex mutex_;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> rgb_;
  std::optional<ScreenFailure> failure_;
  int grabs_ = 0;
};

}  // namespace lm::platform
