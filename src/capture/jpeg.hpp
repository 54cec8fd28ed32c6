#pragma once
// JPEG frames, encoded with TurboJPEG.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/core_error.hpp"
#include "platform/screen.hpp"

namespace lm {

inline constexpr const char* kBmpInvalid = "BMP de captura invalido";
inline constexpr const char* kBmpBadShape = "dimensoes ou formato de captura invalidos";
inline constexpr const char* kBmpTruncated = "BMP truncado";

// The largest picture bmp_to_jpeg accepts.
inline constexpr int kJpegSourceMaxWidth = 960;
inline constexpr int kJpegSourceMaxHeight = 540;

// A baseline 4:2:0 encoder with its own output buffer, kept between frames.
// Not for two threads at once.
class JpegEncoder {
 public:
  JpegEncoder() = default;
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // Encodes w x h pixels laid out as `layout` with rows of `stride` bytes.
  // The file stays valid until the next call.
  CoreResult<std::span<const std::uint8_t>> encode(const std::uint8_t* pixels, int width, int height,
                                                   std::size_t stride, platform::PixelLayout layout, int quality);

 private:
  void* handle_ = nullptr;
  unsigned char* buffer_ = nullptr;
  unsigned long capacity_ = 0;
};

// Accepts only BMPs shaped like capture_bmp's, up to 960 x 540.
CoreResult<std::vector<std::uint8_t>> bmp_to_jpeg(std::span<const std::uint8_t> bmp, int quality);

// Malformed("codificacao JPEG: {encoder text}").
CoreError from_jpeg_error(std::string_view encoder_text);

// True when `jpeg` begins FF D8 FF and ends FF D9, as the viewer expects.
bool has_jpeg_markers(std::span<const std::uint8_t> jpeg);

}  // namespace lm
