#include "capture/bmp.hpp"

#include <algorithm>
#include <new>

#include "capture/fit.hpp"

namespace lm {
namespace {

void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

void write_bmp_header(std::uint8_t* out, int width, int height, std::uint32_t image_size) {
  std::fill(out, out + kBmpHeaderSize, std::uint8_t{0});
  out[0] = 'B';
  out[1] = 'M';
  put32(out + 2, static_cast<std::uint32_t>(kBmpHeaderSize) + image_size);
  put32(out + 10, kBmpHeaderSize);
  put32(out + 14, 40);
  put32(out + 18, static_cast<std::uint32_t>(width));
  put32(out + 22, static_cast<std::uint32_t>(height));
  put16(out + 26, 1);
  put16(out + 28, 24);
  put32(out + 34, image_size);
}

CoreError capture_error(platform::ScreenFailure failure) {
  switch (failure) {
    case platform::ScreenFailure::NoDesktop: return CoreError::malformed(kNoDesktop);
    case platform::ScreenFailure::NoMonitor: return CoreError::malformed(kNoMonitor);
    case platform::ScreenFailure::NoMemory: return CoreError::malformed(kCaptureAllocFailed);
    case platform::ScreenFailure::CopyFailed: break;
  }
  return CoreError::malformed(kCaptureFailed);
}

CoreResult<std::vector<std::uint8_t>> capture_bmp(platform::Screen& screen, int max_width, int max_height) {
  auto monitor = screen.primary_monitor();
  if (!monitor) return capture_error(monitor.error());
  if (monitor->width <= 0 || monitor->height <= 0) return CoreError::malformed(kNoMonitor);
  FrameSize size = fit_into(monitor->width, monitor->height, max_width, max_height);
  std::size_t stride = bmp_stride(size.width);
  std::size_t image_size = stride * static_cast<std::size_t>(size.height);
  if (image_size > 0xFFFFFFFFu - kBmpHeaderSize) return CoreError::malformed(kCaptureAllocFailed);

  std::vector<std::uint8_t> bmp;
  try {
    bmp.assign(kBmpHeaderSize + image_size, 0);
  } catch (const std::bad_alloc&) {
    return CoreError::malformed(kCaptureAllocFailed);
  }
  write_bmp_header(bmp.data(), size.width, size.height, static_cast<std::uint32_t>(image_size));
  auto grabbed = screen.grab(size.width, size.height, stride, std::span(bmp).subspan(kBmpHeaderSize));
  if (!grabbed) return capture_error(grabbed.error());
  return bmp;
}

CoreResult<std::vector<std::uint8_t>> capture_bitmap_frame(platform::Screen& screen) {
  return capture_bmp(screen, kBitmapMaxWidth, kBitmapMaxHeight);
}

}  // namespace lm
