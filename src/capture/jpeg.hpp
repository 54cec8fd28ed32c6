#pragma once
// JPEG frames: a BMP capture re-encoded with TurboJPEG.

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

inline constexpr int kBalancedQuality = 72;
inline constexpr int kFastQuality = 45;
inline constexpr int kFastMaxWidth = 800;
inline constexpr int kFastMaxHeight = 450;

// Accepts only BMPs shaped like capture_bmp's, up to 960 x 540.
CoreResult<std::vector<std::uint8_t>> bmp_to_jpeg(std::span<const std::uint8_t> bmp, int quality);

// Balanced: 960 x 540 at quality 72; fast: 800 x 450 at quality 45.
CoreResult<std::vector<std::uint8_t>> capture_jpeg(platform::Screen& screen, bool balanced);

// Malformed("codificacao JPEG: {encoder text}").
CoreError from_jpeg_error(std::string_view encoder_text);

// True when `jpeg` begins FF D8 FF and ends FF D9, as the viewer expects.
bool has_jpeg_markers(std::span<const std::uint8_t> jpeg);

}  // namespace lm
