#pragma once
// The pictures of one session. The scaled picture and the encoded file keep
// their storage from frame to frame, so a frame allocates nothing. A grab
// equal to the one before gives the file already encoded: the bytes an encode
// of it would give, for the cost of a compare.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "capture/fit.hpp"
#include "capture/jpeg.hpp"
#include "capture/presets.hpp"
#include "core/core_error.hpp"
#include "platform/screen.hpp"

namespace lm {

class FrameCapture {
 public:
  explicit FrameCapture(VideoMode mode) : preset_(capture_preset(mode)) {}

  // The primary monitor in the mode's preset: a JPEG file or a BMP file. The
  // bytes stay valid until the next call.
  CoreResult<std::span<const std::uint8_t>> capture(platform::Screen& screen);

 private:
  const CapturePreset& preset_;
  std::vector<std::uint8_t> pixels_;   // the BMP file, or the 32-bit rows of the latest grab
  std::vector<std::uint8_t> encoded_;  // the 32-bit rows `jpeg_` was encoded from
  FrameSize encoded_size_;
  std::optional<std::span<const std::uint8_t>> jpeg_;  // in `encoder_`'s buffer
  JpegEncoder encoder_;
};

// One capture in `mode`, copied out of a fresh FrameCapture.
CoreResult<std::vector<std::uint8_t>> capture_frame(platform::Screen& screen, VideoMode mode);

}  // namespace lm
