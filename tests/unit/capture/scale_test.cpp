/*
 * Checks scale_xrgb against a slow reference that copies one pixel at a time. Both write the same
 * random source into equally prefilled buffers, for both output layouts, and the whole buffers are
 * then compared, padding included.
 */
#include "platform/scale.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace lm::platform {
namespace {

// The rule written out plainly, one byte at a time.
void reference_scale(const XrgbView& src, int w, int h, PixelLayout layout, std::uint8_t* out, std::size_t stride) {
  const std::size_t step = bytes_per_pixel(layout);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = src.pixels + static_cast<std::size_t>(nearest_source(y, h, src.height)) * src.stride;
    const int out_row = layout == PixelLayout::Bgr24BottomUp ? h - 1 - y : y;
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(nearest_source(x, w, src.width)) * 4;
      std::uint8_t* d = out + static_cast<std::size_t>(out_row) * stride + step * static_cast<std::size_t>(x);
      d[0] = p[0];
      d[1] = p[1];
      d[2] = p[2];
      // The fourth byte is carried over as it is, so a scaler that cleared it would not match.
      if (step == 4) d[3] = p[3];
    }
  }
}

TEST(ScaleXrgb, MatchesThePlainRuleOnOddSizes) {
  struct Case {
    int sw, sh, w, h;
  };
  const Case cases[] = {
      {1920, 1080, 800, 450}, {1920, 1080, 960, 540}, {1366, 768, 960, 539}, {1680, 1050, 863, 540},
      {641, 479, 641, 479},  // nothing dropped
      {641, 479, 7, 5},       {3, 997, 1, 1},         {1, 1, 1, 1},          {1001, 3, 999, 2},
  };
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    const std::size_t src_stride = static_cast<std::size_t>(c.sw) * 4 + 8;  // rows with slack, as X may give
    std::vector<std::uint8_t> pixels(src_stride * c.sh);
    for (auto& b : pixels) b = static_cast<std::uint8_t>(rng());
    const XrgbView src{pixels.data(), c.sw, c.sh, src_stride};
    for (PixelLayout layout : {PixelLayout::Bgr24BottomUp, PixelLayout::Bgrx32TopDown}) {
      SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.w << "x" << c.h << " layout "
                                      << static_cast<int>(layout));
      // Row bytes rounded up to a multiple of 4, plus 4 more. A width of 7 at 3 bytes gives 21,
      // then 24, then 28.
      const std::size_t stride = (bytes_per_pixel(layout) * c.w + 3) / 4 * 4 + 4;  // padding that must stay
      // Both buffers start with the same filler, so a write into the padding makes them differ.
      std::vector<std::uint8_t> expected(stride * c.h, 0xA5), actual(stride * c.h, 0xA5);
      reference_scale(src, c.w, c.h, layout, expected.data(), stride);
      scale_xrgb(src, c.w, c.h, layout, actual.data(), stride);
      ASSERT_EQ(actual, expected);
    }
  }
}

}  // namespace
}  // namespace lm::platform
