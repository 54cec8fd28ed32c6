/*
 * Computes a picture's sides in doubles and range-checks them before the cast, since converting
 * NaN or an out-of-range double to int is undefined in C++.
 */
#include "capture/fit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lm {
namespace {

int truncate_saturating(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

}  // namespace

FrameSize fit_into(int screen_width, int screen_height, int max_width, int max_height) {
  double sw = screen_width, sh = screen_height;
  // 1920 x 1080 into 960 x 960: min(0.5, 0.89) gives 960 x 540.
  double s = std::min(std::min(max_width / sw, max_height / sh), 1.0);
  return {std::max(truncate_saturating(sw * s), 1), std::max(truncate_saturating(sh * s), 1)};
}

}  // namespace lm
