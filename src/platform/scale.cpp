#include "platform/scale.hpp"

#include <cstring>
#include <vector>

#include "core/little_endian.hpp"

namespace lm::platform {
namespace {

// Pixels are B, G, R(, x) in memory: as little-endian words, blue is the low byte.
std::uint32_t load32(const std::uint8_t* p) { return load_le<std::uint32_t>(p); }
void store32(std::uint8_t* p, std::uint32_t v) { store_le(p, v); }

// One sampled source row into 4-byte pixels.
void row_bgrx(const std::uint8_t* src, const std::uint32_t* column, int w, std::uint8_t* dst) {
  int x = 0;
  for (; x + 4 <= w; x += 4) {
    const std::uint32_t a = load32(src + column[x]), b = load32(src + column[x + 1]);
    const std::uint32_t c = load32(src + column[x + 2]), d = load32(src + column[x + 3]);
    store32(dst + 4 * x, a);
    store32(dst + 4 * x + 4, b);
    store32(dst + 4 * x + 8, c);
    store32(dst + 4 * x + 12, d);
  }
  for (; x < w; ++x) store32(dst + 4 * x, load32(src + column[x]));
}

// One sampled source row into 3-byte pixels: four pixels packed into three
// aligned words at a time, then the rest byte-wise, so the bytes after the
// row stay as they were.
void row_bgr(const std::uint8_t* src, const std::uint32_t* column, int w, std::uint8_t* dst) {
  int x = 0;
  for (; x + 4 <= w; x += 4) {
    const std::uint32_t a = load32(src + column[x]) & 0xFFFFFF, b = load32(src + column[x + 1]) & 0xFFFFFF;
    const std::uint32_t c = load32(src + column[x + 2]) & 0xFFFFFF, d = load32(src + column[x + 3]) & 0xFFFFFF;
    store32(dst + 3 * x, a | b << 24);
    store32(dst + 3 * x + 4, b >> 8 | c << 16);
    store32(dst + 3 * x + 8, c >> 16 | d << 8);
  }
  for (; x < w; ++x) std::memcpy(dst + 3 * x, src + column[x], 3);
}

}  // namespace

void scale_xrgb(const XrgbView& src, int w, int h, PixelLayout layout, std::uint8_t* out, std::size_t out_stride) {
  if (w <= 0 || h <= 0) return;
  std::vector<std::uint32_t> column(static_cast<std::size_t>(w));
  for (int x = 0; x < w; ++x) column[x] = static_cast<std::uint32_t>(nearest_source(x, w, src.width)) * 4;
  const bool whole_rows = w == src.width;  // no column dropped: a row is one copy
  const std::size_t row_span = 4 * static_cast<std::size_t>(src.width);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = src.pixels + static_cast<std::size_t>(nearest_source(y, h, src.height)) * src.stride;
    // The picture was just written by the X server on another core: ask for
    // the next sampled row while this one is copied.
    if (y + 1 < h) {
      const std::uint8_t* next =
          src.pixels + static_cast<std::size_t>(nearest_source(y + 1, h, src.height)) * src.stride;
      for (std::size_t at = 0; at < row_span; at += 64) __builtin_prefetch(next + at);
    }
    if (layout == PixelLayout::Bgrx32TopDown) {
      std::uint8_t* dst = out + static_cast<std::size_t>(y) * out_stride;
      if (whole_rows) {
        std::memcpy(dst, row, 4 * static_cast<std::size_t>(w));
      } else {
        row_bgrx(row, column.data(), w, dst);
      }
    } else {
      row_bgr(row, column.data(), w, out + static_cast<std::size_t>(h - 1 - y) * out_stride);
    }
  }
}

}  // namespace lm::platform
