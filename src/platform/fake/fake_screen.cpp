/*
 * Serves an in-memory picture as the screen, scaled on each grab to the requested size and layout.
 * A set failure takes precedence over the size checks, and one mutex guards the picture, the
 * failure and the grab count.
 */
#include "platform/fake/fake_screen.hpp"

#include "platform/scale.hpp"

namespace lm::platform {

FakeScreen::FakeScreen(int width, int height, std::uint32_t rgb)
    : width_(width), height_(height), rgb_(static_cast<std::size_t>(width) * height, rgb) {}

// Size and pixels change under one lock, so a grab cannot mix two pictures. The vector must hold
// width * height pixels, because grab builds its view from the sizes alone.
void FakeScreen::set_picture(int width, int height, std::vector<std::uint32_t> rgb) {
  std::lock_guard lock(mutex_);
  width_ = width;
  height_ = height;
  rgb_ = std::move(rgb);
}

void FakeScreen::set_failure(std::optional<ScreenFailure> failure) {
  std::lock_guard lock(mutex_);
  failure_ = failure;
}

int FakeScreen::grab_count() const {
  std::lock_guard lock(mutex_);
  return grabs_;
}

Expected<MonitorSize, ScreenFailure> FakeScreen::primary_monitor() {
  std::lock_guard lock(mutex_);
  if (failure_) return *failure_;
  if (width_ <= 0 || height_ <= 0) return ScreenFailure::NoMonitor;
  return MonitorSize{width_, height_};
}

Expected<void, ScreenFailure> FakeScreen::grab(int w, int h, PixelLayout layout, std::size_t stride,
                                               std::span<std::uint8_t> out) {
  std::lock_guard lock(mutex_);
  // Counted before the checks, so failed grabs are included.
  ++grabs_;
  if (failure_) return *failure_;
  if (width_ <= 0 || height_ <= 0) return ScreenFailure::NoMonitor;
  // The last row needs its full stride too: h = 2 with a stride of 16 takes 32 bytes.
  if (w <= 0 || h <= 0 || out.size() < stride * static_cast<std::size_t>(h) ||
      stride < bytes_per_pixel(layout) * static_cast<std::size_t>(w))
    return ScreenFailure::CopyFailed;
  // 0x00RRGGBB in memory on a little-endian host is B, G, R, x: the layout X gives.
  XrgbView view{reinterpret_cast<const std::uint8_t*>(rgb_.data()), width_, height_,
                static_cast<std::size_t>(width_) * 4};
  scale_xrgb(view, w, h, layout, out.data(), stride);
  return {};
}

}  // namespace lm::platform
