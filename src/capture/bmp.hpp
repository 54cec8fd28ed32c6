#pragma once
// Screen capture as a complete 24-bit bottom-up BMP file.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/fit.hpp"
#include "core/core_error.hpp"
#include "platform/screen.hpp"

namespace lm {

inline constexpr const char* kNoDesktop = "desktop indisponivel";
inline constexpr const char* kNoMonitor = "monitor indisponivel";
inline constexpr const char* kCaptureAllocFailed = "falha ao alocar captura";
inline constexpr const char* kCaptureFailed = "captura falhou (desktop bloqueado?)";

inline constexpr std::size_t kBmpHeaderSize = 54;

// Bytes per BMP row: 3 * width rounded up to a multiple of 4.
constexpr std::size_t bmp_stride(int width) { return (3 * static_cast<std::size_t>(width) + 3) & ~std::size_t{3}; }

// The 54 header bytes of a w x h picture whose pixel data is `image_size` bytes.
void write_bmp_header(std::uint8_t* out, int width, int height, std::uint32_t image_size);

// The size of the primary monitor's picture in a max_width x max_height box.
CoreResult<FrameSize> capture_size(platform::Screen& screen, int max_width, int max_height);

// The primary monitor scaled into max_width x max_height, as BMP file bytes.
CoreResult<std::vector<std::uint8_t>> capture_bmp(platform::Screen& screen, int max_width, int max_height);
// The same into `bmp`, whose storage is reused when it already holds a
// picture of that size.
CoreResult<void> capture_bmp_into(platform::Screen& screen, int max_width, int max_height,
                                  std::vector<std::uint8_t>& bmp);

// The user-facing text of a platform failure.
CoreError capture_error(platform::ScreenFailure failure);

}  // namespace lm
