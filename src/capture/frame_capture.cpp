/*
 * Captures one picture per call, as a BMP file built in place or as a JPEG encoded from 32-bit
 * rows. On the JPEG path pixels_ receives the grab and encoded_ keeps the rows behind the cached
 * file, so an unchanged screen skips the encoder.
 */
#include "capture/frame_capture.hpp"

#include <new>
#include <utility>

#include "capture/bmp.hpp"

namespace lm {

CoreResult<std::span<const std::uint8_t>> FrameCapture::capture(platform::Screen& screen) {
  if (!preset_.jpeg_quality) {
    auto bmp = capture_bmp_into(screen, preset_.max_width, preset_.max_height, pixels_);
    if (!bmp) return std::move(bmp).error();
    return std::span<const std::uint8_t>(pixels_);
  }
  // The encoder reads the grabbed 32-bit pixels directly: no 24-bit copy.
  auto size = capture_size(screen, preset_.max_width, preset_.max_height);
  if (!size) return std::move(size).error();
  constexpr auto layout = platform::PixelLayout::Bgrx32TopDown;
  const std::size_t stride = platform::bytes_per_pixel(layout) * static_cast<std::size_t>(size->width);
  try {
    pixels_.resize(stride * static_cast<std::size_t>(size->height));
  } catch (const std::bad_alloc&) {
    pixels_ = {};
    return CoreError::malformed(kCaptureAllocFailed);
  }
  auto grabbed = screen.grab(size->width, size->height, layout, stride, pixels_);
  if (!grabbed) return capture_error(grabbed.error());
  // Equal rows of another shape are another picture.
  if (jpeg_ && *size == encoded_size_ && pixels_ == encoded_) return *jpeg_;
  // Forgotten before the swap: if the encoder fails, the next equal grab must not be answered with
  // the file of older rows.
  jpeg_.reset();
  // Exchanges the buffers without copying; the old rows' storage takes the next grab.
  std::swap(pixels_, encoded_);
  encoded_size_ = *size;
  auto jpeg = encoder_.encode(encoded_.data(), size->width, size->height, stride, layout, *preset_.jpeg_quality);
  if (!jpeg) return std::move(jpeg).error();
  jpeg_ = *jpeg;
  return *jpeg;
}

CoreResult<std::vector<std::uint8_t>> capture_frame(platform::Screen& screen, VideoMode mode) {
  FrameCapture capture(mode);
  auto picture = capture.capture(screen);
  if (!picture) return std::move(picture).error();
  // Copied, because the span points into storage that dies with the local capture.
  return std::vector<std::uint8_t>(picture->begin(), picture->end());
}

}  // namespace lm
