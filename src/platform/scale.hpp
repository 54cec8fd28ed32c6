#pragma once
// Nearest-neighbour reduction of a 32-bit xRGB picture, dropping whole rows
// and columns the way COLORONCOLOR stretching does.

#include <cstddef>
#include <cstdint>

#include "platform/screen.hpp"

namespace lm::platform {

struct XrgbView {
  const std::uint8_t* pixels = nullptr;  // top row first, 4 bytes per pixel: B, G, R, x
  int width = 0;
  int height = 0;
  std::size_t stride = 0;  // bytes per row
};

// Fills w x h pixels of `out` in `layout`, rows of `out_stride` bytes; bytes
// past each row's pixels are left untouched.
void scale_xrgb(const XrgbView& src, int w, int h, PixelLayout layout, std::uint8_t* out, std::size_t out_stride);

// Source index sampled for destination index i out of n, over a source of m.
inline int nearest_source(int i, int n, int m) {
  return static_cast<int>((2 * static_cast<std::int64_t>(i) + 1) * m / (2 * static_cast<std::int64_t>(n)));
}

}  // namespace lm::platform
