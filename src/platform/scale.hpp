#pragma once
// Nearest-neighbour reduction of a 32-bit xRGB picture into bottom-up BGR
// rows, dropping whole rows and columns the way COLORONCOLOR stretching does.

#include <cstddef>
#include <cstdint>

namespace lm::platform {

struct XrgbView {
  const std::uint8_t* pixels = nullptr;  // top row first, 4 bytes per pixel: B, G, R, x
  int width = 0;
  int height = 0;
  std::size_t stride = 0;  // bytes per row
};

// Fills w x h pixels of `out` (rows of `out_stride` bytes, bottom row first).
void scale_xrgb_to_bgr(const XrgbView& src, int w, int h, std::uint8_t* out, std::size_t out_stride);

// Source index sampled for destination index i out of n, over a source of m.
inline int nearest_source(int i, int n, int m) {
  return static_cast<int>((2 * static_cast<std::int64_t>(i) + 1) * m / (2 * static_cast<std::int64_t>(n)));
}

}  // namespace lm::platform
