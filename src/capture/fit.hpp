#pragma once
// How big a captured picture is: the monitor shrunk into a box, never enlarged.

namespace lm {

struct FrameSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// Scale factor min(W/sw, H/sh, 1) in double precision; each side truncated
// toward zero (saturating at the int limits) and at least 1.
FrameSize fit_into(int screen_width, int screen_height, int max_width, int max_height);

}  // namespace lm
