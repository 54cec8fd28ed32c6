/*
 * Checks the way from screen pixels to a finished BMP or JPEG. Fake screens supply known pictures,
 * and the results are judged by reading header fields, by decoding with TurboJPEG, or by comparing
 * bytes with a separate encode. Stateless calls (capture_bmp, bmp_to_jpeg, capture_frame) serve as
 * the reference for FrameCapture, which keeps state between captures. For that reason the order of
 * captures matters in the session tests.
 */
#include "capture/jpeg.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <chrono>
#include <optional>
#include <random>

#include "capture/bmp.hpp"
#include "capture/frame_capture.hpp"
#include "platform/fake/fake_screen.hpp"

namespace lm {
namespace {

// Top half red, bottom half blue.
std::vector<std::uint8_t> two_band_bmp(int w, int h) {
  // Pixels are 0xRRGGBB, top row first. The colour changes at half the pixel count, so an even
  // height puts the edge between two rows: 33 x 20 has 660 pixels and turns blue at index 330, the
  // start of row 10.
  std::vector<std::uint32_t> rgb(static_cast<std::size_t>(w) * h, 0xFF0000);
  for (std::size_t i = rgb.size() / 2; i < rgb.size(); ++i) rgb[i] = 0x0000FF;
  platform::FakeScreen screen;
  screen.set_picture(w, h, rgb);
  // Pictures that fit the 960 x 540 box keep their size, which lets the tests patch and measure
  // exact dimensions.
  return capture_bmp(screen, 960, 540).value();
}

// Overwrites four bytes in the little-endian order of BMP fields: 961 (0x3C1) becomes C1 03 00 00.
// The vector is not grown, so at + 3 must already lie inside it.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// subsampling starts at -1 because 0 is a real TurboJPEG value (TJSAMP_444), and a header that
// failed to parse must not look like one.
struct Decoded {
  int width = 0, height = 0, subsampling = -1;
  std::vector<std::uint8_t> rgb;
};

// Reads the header first because the pixel buffer is sized from it. The checks are EXPECT, as
// ASSERT cannot be used in a function that returns a value; a failure is recorded and the handle
// is still destroyed.
Decoded decode(const std::vector<std::uint8_t>& jpeg) {
  Decoded d;
  tjhandle tj = tjInitDecompress();
  int colorspace = 0;
  EXPECT_EQ(tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &d.width, &d.height, &d.subsampling, &colorspace), 0);
  d.rgb.resize(static_cast<std::size_t>(d.width) * d.height * 3);
  // Pitch 0 means tightly packed rows of width * 3 bytes, and flags 0 puts the top row first. The
  // pixel offsets computed in the tests depend on both.
  EXPECT_EQ(tjDecompress2(tj, jpeg.data(), jpeg.size(), d.rgb.data(), d.width, 0, d.height, TJPF_RGB, 0), 0);
  tjDestroy(tj);
  return d;
}

// Damaged copies of a good 16 x 8 bitmap must be refused with the text for the matching check:
// signature and minimum length, then shape, then the extent of the pixel data.
TEST(BmpToJpeg, RefusesInOrder) {
  auto good = two_band_bmp(16, 8);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bmp;
    const char* text;
  };
  std::vector<Case> cases;
  {
    // One byte less than the 54 bytes of BMP headers. Its size fields are zero as well, so getting
    // kBmpInvalid shows that the length is checked before the shape.
    std::vector<std::uint8_t> b(53, 0);
    b[0] = 'B', b[1] = 'M';
    cases.push_back({"53 bytes", b, kBmpInvalid});
  }
  {
    auto b = good;
    b[1] = 'A';
    cases.push_back({"no signature", b, kBmpInvalid});
  }
  // Starts from a fresh copy of the good file, so a case differs from a valid one in a single
  // field. Offset 10 holds the start of the pixels, 18 the width and 22 the height.
  auto with32 = [&](const char* name, std::size_t at, std::uint32_t v, const char* text) {
    auto b = good;
    put32(b, at, v);
    cases.push_back({name, b, text});
  };
  // 961 and 541 are one past the 960 x 540 limit.
  with32("width 961", 18, 961, kBmpBadShape);
  with32("width 0", 18, 0, kBmpBadShape);
  with32("height 541", 22, 541, kBmpBadShape);
  // A negative BMP height means rows stored top-down. The magnitude still matches the picture, so
  // the sign alone causes the refusal.
  with32("top-down height", 22, static_cast<std::uint32_t>(-8), kBmpBadShape);
  {
    auto b = good;
    // Low byte of the 16-bit depth field, which turns 24 bits per pixel into 32.
    b[28] = 32;
    cases.push_back({"32 bits", b, kBmpBadShape});
  }
  // Offset 53 would start the pixels inside the 54-byte headers.
  with32("offset 53", 10, 53, kBmpTruncated);
  // The pixels take 48 * 8 = 384 bytes. Added to this offset in 32 bits, the end would wrap to 383
  // and seem to lie inside the 438-byte file.
  with32("offset past the end", 10, 0xFFFFFFFF, kBmpTruncated);
  {
    auto b = good;
    b.pop_back();
    cases.push_back({"one byte short", b, kBmpTruncated});
  }
  for (const auto& c : cases) {
    auto r = bmp_to_jpeg(c.bmp, 72);
    // Must be ASSERT, since the next line reads the error of a result that has to be a failure.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), CoreError::malformed(c.text)) << c.name;
  }
}

TEST(BmpToJpeg, EncoderErrorsAreWrapped) {
  // 101 is just above TurboJPEG's quality range of 1 to 100, so the bitmap is accepted and the
  // encoder itself reports the error.
  auto r = bmp_to_jpeg(two_band_bmp(16, 8), 101);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), CoreErrorKind::Malformed);
  EXPECT_TRUE(r.error().detail().starts_with("codificacao JPEG: ")) << r.error().detail();
  // Longer than the prefix alone, so the encoder's own message has to follow it.
  EXPECT_GT(r.error().detail().size(), std::string("codificacao JPEG: ").size());
  EXPECT_EQ(from_jpeg_error("x").display(), "mensagem malformada: codificacao JPEG: x");
}

TEST(BmpToJpeg, WritesAComplete420JpegTheRightWayUp) {
  // The qualities of the balanced and fast presets.
  for (int quality : {72, 45}) {
    auto jpeg = bmp_to_jpeg(two_band_bmp(33, 20), quality);  // odd width: padded rows
    ASSERT_TRUE(jpeg) << jpeg.error().debug();
    EXPECT_TRUE(has_jpeg_markers(*jpeg));
    auto d = decode(*jpeg);
    EXPECT_EQ(d.width, 33);
    EXPECT_EQ(d.height, 20);
    EXPECT_EQ(d.subsampling, TJSAMP_420);
    // Column 16 of row 2 and of row 17, well away from the colour edge at row 10. The limits of
    // 200 and 60 leave room for JPEG loss, while an upside-down image would still fail.
    const std::uint8_t* top = &d.rgb[(2 * 33 + 16) * 3];
    const std::uint8_t* bottom = &d.rgb[(17 * 33 + 16) * 3];
    EXPECT_GT(top[0], 200);
    EXPECT_LT(top[2], 60);
    EXPECT_LT(bottom[0], 60);
    EXPECT_GT(bottom[2], 200);
  }
}

TEST(JpegMarkers, NeedBothEnds) {
  EXPECT_TRUE(has_jpeg_markers(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0x00, 0xFF, 0xD9}));
  EXPECT_FALSE(has_jpeg_markers(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0x00, 0xFF, 0xD8}));
  EXPECT_FALSE(has_jpeg_markers(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFE, 0x00, 0xFF, 0xD9}));
  // The opening FF D8 FF and the closing FF D9 may not share a byte: here the third byte would
  // have to serve both, so four bytes are too few.
  EXPECT_FALSE(has_jpeg_markers(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9}));
}

TEST(CapturePresets, OneRowPerMode) {
  struct Row {
    VideoMode mode;
    int box_w, box_h;
    std::optional<int> quality;
    std::chrono::milliseconds interval;
  };
  // Bitmap has no quality at all, hence nullopt and not a number. Callers may dereference
  // jpeg_quality for the two JPEG modes.
  const Row rows[] = {
      {VideoMode::FastJpeg, 800, 450, 45, std::chrono::milliseconds(50)},
      {VideoMode::BalancedJpeg, 960, 540, 72, std::chrono::milliseconds(66)},
      {VideoMode::Bitmap, 960, 540, std::nullopt, std::chrono::milliseconds(250)},
  };
  for (const Row& r : rows) {
    const CapturePreset& p = capture_preset(r.mode);
    EXPECT_EQ(p.mode, r.mode);
    EXPECT_EQ(p.max_width, r.box_w);
    EXPECT_EQ(p.max_height, r.box_h);
    EXPECT_EQ(p.jpeg_quality, r.quality);
    EXPECT_EQ(p.interval, r.interval);
  }
}

TEST(CaptureJpeg, PresetsPickTheirBox) {
  // The screen and both JPEG boxes are 16:9, so the scaled picture fills its box exactly in both
  // directions.
  platform::FakeScreen screen(1920, 1080, 0x808080);
  auto balanced = capture_frame(screen, VideoMode::BalancedJpeg);
  auto fast = capture_frame(screen, VideoMode::FastJpeg);
  ASSERT_TRUE(balanced && fast);
  EXPECT_EQ(decode(*balanced).width, 960);
  EXPECT_EQ(decode(*balanced).height, 540);
  EXPECT_EQ(decode(*fast).width, 800);
  EXPECT_EQ(decode(*fast).height, 450);

  screen.set_failure(platform::ScreenFailure::CopyFailed);
  EXPECT_EQ(capture_frame(screen, VideoMode::BalancedJpeg).error(), CoreError::malformed(kCaptureFailed));
}

// The JPEG presets encode the grabbed 32-bit pixels; the file must be the one
// the BMP of the same capture gives, byte for byte.
TEST(CaptureJpeg, SameFileAsEncodingTheBmp) {
  struct Case {
    int sw, sh;
  };
  // A fixed seed keeps the pictures the same from run to run.
  std::mt19937 rng(3);
  // The sizes cover scaling by a whole and a fractional factor, pictures that fit both boxes, a
  // single pixel, and 801 x 3, which is one pixel too wide for the fast box but fits the balanced
  // one.
  for (Case c : {Case{1920, 1080}, Case{1366, 768}, Case{333, 217}, Case{1, 1}, Case{801, 3}}) {
    std::vector<std::uint32_t> rgb(static_cast<std::size_t>(c.sw) * c.sh);
    // Runs of 97 pixels, one in three of them noise and the others a slow ramp, so the encoder
    // meets both hard and smooth areas.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = (i / 97 % 3 == 0) ? (rng() & 0xFFFFFF) : 0x3060C0 + i % 251;
    platform::FakeScreen screen;
    screen.set_picture(c.sw, c.sh, rgb);
    FrameCapture session(VideoMode::FastJpeg);  // reused across modes' frames below
    for (VideoMode mode : {VideoMode::FastJpeg, VideoMode::BalancedJpeg}) {
      SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " mode " << static_cast<int>(mode));
      const CapturePreset& p = capture_preset(mode);
      auto reference = bmp_to_jpeg(capture_bmp(screen, p.max_width, p.max_height).value(), *p.jpeg_quality);
      ASSERT_TRUE(reference) << reference.error().debug();
      auto jpeg = capture_frame(screen, mode);
      ASSERT_TRUE(jpeg) << jpeg.error().debug();
      EXPECT_EQ(*jpeg, *reference);
    }
    // A session's later frames reuse its storage and still give the same file.
    auto first = session.capture(screen);
    ASSERT_TRUE(first);
    // Copied before the next capture, which reuses the session's storage and could overwrite what
    // first refers to.
    const std::vector<std::uint8_t> kept(first->begin(), first->end());
    auto second = session.capture(screen);
    ASSERT_TRUE(second);
    EXPECT_TRUE(std::equal(second->begin(), second->end(), kept.begin(), kept.end()));
  }
}

// A grab equal to the one before gives the file already encoded; every frame
// must still be exactly what a fresh encode of that screen gives.
TEST(FrameCapture, EveryFrameIsTheFileAFreshEncodeGives) {
  // 800 x 450 is exactly the fast preset's box, so nothing is dropped in scaling and a single
  // changed pixel reaches the encoder.
  const std::vector<std::uint32_t> still(800 * 450, 0x336699);
  std::vector<std::uint32_t> middle = still;
  middle[225 * 800 + 400] = 0xFFFFFF;
  std::vector<std::uint32_t> last = still;
  // A comparison that stopped short of the end of the grab would miss this change.
  last.back() = 0x000000;
  // Twice the size in the same colour scales to the same grab.
  const std::vector<std::uint32_t> large(1600 * 900, 0x336699);
  struct Step {
    const char* what;
    // Held by reference, so the pictures must outlive the steps.
    const std::vector<std::uint32_t>& picture;
    int width = 800;
    bool grab_fails = false;
  };
  // The order is the test: a step is captured by the session in the state the steps before it
  // left, so moving one changes what is covered.
  const Step steps[] = {
      {"first", still},
      {"static", still},
      {"static again", still},
      {"one pixel in the middle", middle},
      {"static after the change", middle},
      {"back to the first", still},
      {"the last pixel", last},
      {"a failed grab", last, 800, true},
      {"after the failure", last},
      {"another size, the same grab", large, 1600},
      {"changed after it", middle},
  };
  platform::FakeScreen screen;
  FrameCapture session(VideoMode::FastJpeg);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Keeps 16:9: a width of 1600 gives 900.
    const int height = step.width * 450 / 800;
    screen.set_picture(step.width, height, step.picture);
    // Passing nullopt clears the failure set by an earlier step.
    screen.set_failure(step.grab_fails ? std::optional(platform::ScreenFailure::CopyFailed) : std::nullopt);
    auto frame = session.capture(screen);
    if (step.grab_fails) {
      EXPECT_FALSE(frame);
      continue;
    }
    // A new screen and a stateless capture have no earlier frame to reuse, which makes this the
    // reference.
    platform::FakeScreen fresh_screen;
    fresh_screen.set_picture(step.width, height, step.picture);
    auto fresh = capture_frame(fresh_screen, VideoMode::FastJpeg);
    ASSERT_TRUE(fresh && frame);
    EXPECT_TRUE(std::equal(frame->begin(), frame->end(), fresh->begin(), fresh->end()));
  }
  // The pictures above must encode differently, or the steps show nothing.
  auto encoded = [](const std::vector<std::uint32_t>& picture) {
    platform::FakeScreen s;
    s.set_picture(800, 450, picture);
    return capture_frame(s, VideoMode::FastJpeg).value();
  };
  EXPECT_NE(encoded(still), encoded(middle));
  EXPECT_NE(encoded(still), encoded(last));
  EXPECT_NE(encoded(middle), encoded(last));
}

TEST(FrameCapture, BitmapFramesKeepZeroPaddingWhenTheSizeChanges) {
  // 4 x 3 and 3 x 3 have the same file size; only the second has padding.
  platform::FakeScreen screen(4, 3, 0xFFFFFF);
  FrameCapture session(VideoMode::Bitmap);
  // Fills the session's storage with 0xFF in all 12 bytes of a row (4 pixels * 3). The next
  // picture uses 9 of them, so leftovers would show up in bytes 9 to 11.
  ASSERT_TRUE(session.capture(screen));
  screen.set_picture(3, 3, std::vector<std::uint32_t>(9, 0xFFFFFF));
  auto bmp = session.capture(screen);
  ASSERT_TRUE(bmp);
  ASSERT_EQ(bmp->size(), 54u + 12u * 3u);
  // Low byte of the width field, proof that the header was rewritten although the file size stayed
  // at 90 bytes.
  EXPECT_EQ((*bmp)[18], 3);
  for (std::size_t row = 0; row < 3; ++row) {
    for (std::size_t i = 0; i < 12; ++i) {
      EXPECT_EQ((*bmp)[54 + row * 12 + i], i < 9 ? 0xFF : 0x00) << row << "/" << i;
    }
  }
}

}  // namespace
}  // namespace lm
