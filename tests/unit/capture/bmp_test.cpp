/*
 * Drives the bitmap capture with a fake screen and checks the bytes it yields: a 54-byte header,
 * then the rows from the bottom up, each pixel as blue, green, red and each row padded to a
 * multiple of four bytes. Scaling into the box and the texts for screen failures are checked the
 * same way.
 */
#include "capture/bmp.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "capture/frame_capture.hpp"
#include "platform/fake/fake_screen.hpp"

namespace lm {
namespace {

// Reads four bytes, lowest first. The last one is made unsigned before the shift, because 0x80 or
// more moved up by 24 bits does not fit an int.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

TEST(CaptureBmp, HeaderMatchesTheLayoutAndRowsArePadded) {
  struct Case {
    int width;
    std::size_t stride;
  };
  // One pixel takes 3 bytes and is padded to 4; four pixels take 12 and need no padding. With two
  // rows the pixel data is 8 or 24 bytes.
  for (Case c : {Case{1, 4}, Case{4, 12}}) {
    const int h = 2;
    // Top row red, bottom row blue.
    std::vector<std::uint32_t> rgb(c.width * h, 0xFF0000);
    for (int x = 0; x < c.width; ++x) rgb[c.width + x] = 0x0000FF;
    platform::FakeScreen screen;
    screen.set_picture(c.width, h, rgb);

    auto bmp = capture_bmp(screen, 960, 540);
    ASSERT_TRUE(bmp) << bmp.error().debug();
    std::uint32_t s = static_cast<std::uint32_t>(c.stride * h);
    ASSERT_EQ(bmp->size(), 54 + s);
    // Sizes fit in one byte followed by zeros, as the larger file has 54 + 24 = 78 bytes.
    const std::uint8_t expected_header[54] = {
        'B', 'M', std::uint8_t(54 + s), 0, 0, 0,  0, 0, 0, 0,         54, 0, 0, 0, 40, 0, 0, 0,
        std::uint8_t(c.width), 0, 0, 0, h, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, std::uint8_t(s), 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bmp->data(), expected_header, 54), 0) << "width " << c.width;
    EXPECT_EQ(u32(*bmp, 2), 54 + s);

    // Bottom row first, B G R, zero padding up to the stride.
    const std::uint8_t* bottom = bmp->data() + 54;
    const std::uint8_t* top = bottom + c.stride;
    for (int x = 0; x < c.width; ++x) {
      EXPECT_EQ(bottom[3 * x], 0xFF);
      EXPECT_EQ(bottom[3 * x + 2], 0x00);
      EXPECT_EQ(top[3 * x], 0x00);
      EXPECT_EQ(top[3 * x + 2], 0xFF);
    }
    for (std::size_t p = 3 * c.width; p < c.stride; ++p) {
      EXPECT_EQ(bottom[p], 0);
      EXPECT_EQ(top[p], 0);
    }
  }
}

TEST(CaptureBmp, ScalesToThePresetBox) {
  platform::FakeScreen screen(1366, 768, 0x123456);
  auto bmp = capture_frame(screen, VideoMode::Bitmap);
  ASSERT_TRUE(bmp);
  // The width ratio 960/1366 is the smaller one; 768 times it is about 539.7, cut to 539. A row
  // takes 960 * 3 = 2880 bytes, already a multiple of four.
  EXPECT_EQ(u32(*bmp, 18), 960u);
  EXPECT_EQ(u32(*bmp, 22), 539u);
  EXPECT_EQ(bmp->size(), 54u + 2880u * 539u);
  EXPECT_EQ((*bmp)[54], 0x56);
  EXPECT_EQ((*bmp)[55], 0x34);
  EXPECT_EQ((*bmp)[56], 0x12);
}

TEST(CaptureBmp, PlatformFailuresBecomeTheirTexts) {
  struct Case {
    platform::ScreenFailure failure;
    const char* text;
  };
  const Case cases[] = {
      {platform::ScreenFailure::NoDesktop, "desktop indisponivel"},
      {platform::ScreenFailure::NoMonitor, "monitor indisponivel"},
      {platform::ScreenFailure::NoMemory, "falha ao alocar captura"},
      {platform::ScreenFailure::CopyFailed, "captura falhou (desktop bloqueado?)"},
  };
  for (const auto& c : cases) {
    platform::FakeScreen screen(64, 64);
    screen.set_failure(c.failure);
    auto bmp = capture_bmp(screen, 960, 540);
    ASSERT_FALSE(bmp);
    EXPECT_EQ(bmp.error(), CoreError::malformed(c.text));
  }
  // A screen with neither a picture nor a failure set answers like one without a monitor.
  platform::FakeScreen empty;
  EXPECT_EQ(capture_bmp(empty, 960, 540).error(), CoreError::malformed("monitor indisponivel"));
}

}  // namespace
}  // namespace lm
