/*
 * Builds a BMP file in a caller's buffer: the monitor's size is fitted into the box, the header
 * and zeroed rows are laid out if the buffer has another shape, and the screen is grabbed straight
 * behind the header. Repeated captures of one size thus rewrite the pixels alone. Platform
 * failures pass through capture_error.
 */
#include "capture/bmp.hpp"

#include <algorithm>
#include <new>

#include "core/little_endian.hpp"

namespace lm {

// A 14-byte file header, then a 40-byte info header, all little-endian. The positive height marks
// the rows as bottom-up, and the compression field stays zero, meaning plain pixels. For 5 x 2
// pixels the stride is 16, image_size 32 and the file size field 86.
void write_bmp_header(std::uint8_t* out, int width, int height, std::uint32_t image_size) {
  std::fill(out, out + kBmpHeaderSize, std::uint8_t{0});
  out[0] = 'B';
  out[1] = 'M';
  store_le<std::uint32_t>(out + 2, static_cast<std::uint32_t>(kBmpHeaderSize) + image_size);
  store_le<std::uint32_t>(out + 10, kBmpHeaderSize);
  store_le<std::uint32_t>(out + 14, 40);
  store_le<std::uint32_t>(out + 18, static_cast<std::uint32_t>(width));
  store_le<std::uint32_t>(out + 22, static_cast<std::uint32_t>(height));
  store_le<std::uint16_t>(out + 26, 1);
  store_le<std::uint16_t>(out + 28, 24);
  store_le<std::uint32_t>(out + 34, image_size);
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

CoreResult<FrameSize> capture_size(platform::Screen& screen, int max_width, int max_height) {
  auto monitor = screen.primary_monitor();
  if (!monitor) return capture_error(monitor.error());
  // A zero side would also become a divisor in fit_into.
  if (monitor->width <= 0 || monitor->height <= 0) return CoreError::malformed(kNoMonitor);
  return fit_into(monitor->width, monitor->height, max_width, max_height);
}

CoreResult<void> capture_bmp_into(platform::Screen& screen, int max_width, int max_height,
                                  std::vector<std::uint8_t>& bmp) {
  auto size = capture_size(screen, max_width, max_height);
  if (!size) return std::move(size).error();
  const std::size_t stride = bmp_stride(size->width);
  const std::size_t image_size = stride * static_cast<std::size_t>(size->height);
  // The header's file size field has 32 bits; this keeps the sum with the 54 header bytes from
  // wrapping.
  if (image_size > 0xFFFFFFFFu - kBmpHeaderSize) return CoreError::malformed(kCaptureAllocFailed);

  // The grab never writes row padding, so a buffer of the same picture size
  // still has its zero padding and header.
  const bool same_shape = bmp.size() == kBmpHeaderSize + image_size &&
                          load_le<std::uint32_t>(bmp.data() + 18) == static_cast<std::uint32_t>(size->width) &&
                          load_le<std::uint32_t>(bmp.data() + 22) == static_cast<std::uint32_t>(size->height);
  // Size alone cannot tell shapes apart: 3 x 2 and 4 x 2 pixels both have a stride of 12 and fill
  // 78 bytes.
  if (!same_shape) {
    try {
      bmp.assign(kBmpHeaderSize + image_size, 0);
    } catch (const std::bad_alloc&) {
      // Emptied, so that the next call fails the shape test and writes the header anew.
      bmp = {};
      return CoreError::malformed(kCaptureAllocFailed);
    }
    write_bmp_header(bmp.data(), size->width, size->height, static_cast<std::uint32_t>(image_size));
  }
  auto grabbed = screen.grab(size->width, size->height, platform::PixelLayout::Bgr24BottomUp, stride,
                             std::span(bmp).subspan(kBmpHeaderSize));
  if (!grabbed) return capture_error(grabbed.error());
  return {};
}

CoreResult<std::vector<std::uint8_t>> capture_bmp(platform::Screen& screen, int max_width, int max_height) {
  std::vector<std::uint8_t> bmp;
  if (auto captured = capture_bmp_into(screen, max_width, max_height, bmp); !captured) {
    return std::move(captured).error();
  }
  return bmp;
}

}  // namespace lm
