#include "platform/scale.hpp"

#include <vector>

namespace lm::platform {

void scale_xrgb_to_bgr(const XrgbView& src, int w, int h, std::uint8_t* out, std::size_t out_stride) {
  std::vector<int> column(static_cast<std::size_t>(w));
  for (int x = 0; x < w; ++x) column[x] = nearest_source(x, w, src.width) * 4;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = src.pixels + static_cast<std::size_t>(nearest_source(y, h, src.height)) * src.stride;
    std::uint8_t* dst = out + static_cast<std::size_t>(h - 1 - y) * out_stride;
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = row + column[x];
      dst[0] = p[0];
      dst[1] = p[1];
      dst[2] = p[2];
      dst += 3;
    }
  }
}

}  // namespace lm::platform
