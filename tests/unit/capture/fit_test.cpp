/*
 * Checks the size a picture gets in a box: the smaller of the two side ratios, at most 1, scales
 * both sides and fractions are cut off, so 1280x1024 into 960x540 becomes 675x540.
 */
#include "capture/fit.hpp"

#include <gtest/gtest.h>

namespace lm {
namespace {

struct FitCase {
  int sw, sh, max_w, max_h;
  FrameSize expected;
};

TEST(FitInto, ShrinksIntoTheBoxNeverEnlarges) {
  const FitCase cases[] = {
      {1920, 1080, 960, 540, {960, 540}}, {1920, 1080, 800, 450, {800, 450}},
      {1366, 768, 960, 540, {960, 539}},  // truncation loses a row
      {1680, 1050, 960, 540, {863, 540}}, {1280, 1024, 960, 540, {675, 540}},
      {1280, 1024, 800, 450, {562, 450}}, {640, 480, 960, 540, {640, 480}},
      {640, 480, 800, 450, {600, 450}},   {100000, 1, 960, 540, {959, 1}},  // 960/100000 in doubles truncates; a side below 1 becomes 1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_into(c.sw, c.sh, c.max_w, c.max_h), c.expected) << c.sw << "x" << c.sh << " into " << c.max_w;
  }
}

}  // namespace
}  // namespace lm
