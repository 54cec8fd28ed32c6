#pragma once
// What each video mode captures and how often: one row per mode, so changing
// a preset is a change of its row.

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

namespace lm {

enum class VideoMode { FastJpeg, BalancedJpeg, Bitmap };

struct CapturePreset {
  VideoMode mode;
  int max_width;  // the picture is shrunk into this box, never enlarged
  int max_height;
  std::optional<int> jpeg_quality;  // nullopt: a 24-bit BMP file
  std::chrono::milliseconds interval;
};

inline constexpr std::array<CapturePreset, 3> kCapturePresets{{
    {VideoMode::FastJpeg, 800, 450, 45, std::chrono::milliseconds(50)},
    {VideoMode::BalancedJpeg, 960, 540, 72, std::chrono::milliseconds(66)},
    {VideoMode::Bitmap, 960, 540, std::nullopt, std::chrono::milliseconds(250)},
}};

constexpr const CapturePreset& capture_preset(VideoMode mode) {
  return kCapturePresets[static_cast<std::size_t>(mode)];
}

static_assert([] {
  for (std::size_t i = 0; i < kCapturePresets.size(); ++i) {
    if (static_cast<std::size_t>(kCapturePresets[i].mode) != i) return false;
  }
  return true;
}(), "one row per mode, in the order of VideoMode");

}  // namespace lm
