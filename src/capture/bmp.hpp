#pragma once
// Screen capture as a complete 24-bit bottom-up BMP file.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/core_error.hpp"
#include "platform/screen.hpp"

namespace lm {

inline constexpr const char* kNoDesktop = "desktop indisponivel";
inline constexpr const char* kNoMonitor = "monitor indisponivel";
inline constexpr const char* kCaptureAllocFailed = "falha ao alocar captura";
inline constexpr const char* kCaptureFailed = "captura falhou (desktop bloqueado?)";

inline constexpr std::size_t kBmpHeaderSize = 54;
// The bitmap preset's box (and the balanced JPEG preset's).
inline constexpr int kBitmapMaxWidth = 960;
inline constexpr int kBitmapMaxHeight = 540;

// Bytes per BMP row: 3 * width rounded up to a multiple of 4.
constexpr std::size_t bmp_stride(int width) { return (3 * static_cast<std::size_t>(width) + 3) & ~std::size_t{3}; }

// The 54 header bytes of a w x h picture whose pixel data is `image_size` bytes.
void write_bmp_header(std::uint8_t* out, int width, int height, std::uint32_t image_size);

// The primary monitor scaled into max_width x max_height, as BMP file bytes.
CoreResult<std::vector<std::uint8_t>> capture_bmp(platform::Screen& screen, int max_width, int max_height);

// capture_bmp into the 960 x 540 box.
CoreResult<std::vector<std::uint8_t>> capture_bitmap_frame(platform::Screen& screen);

// The user-facing text of a platform failure.
CoreError capture_error(platform::ScreenFailure failure);

}  // namespace lm
