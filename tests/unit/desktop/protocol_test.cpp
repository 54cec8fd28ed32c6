/*
 * Covers the desktop protocol's separate parts: choosing a video mode from the greeting,
 * recognising image payloads, publishing frames as data URLs and measuring rates. The parts share
 * no state here, and each test sets up its own inputs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/frame_slot.hpp"
#include "desktop/frame_stats.hpp"
#include "desktop/protocol.hpp"

namespace lm {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The whole greeting has to match, so a known label followed by a newline, a space, a zero byte or
// one more letter is refused. The explicit length 18 keeps that zero byte after the 17 characters.
TEST(Hello, OnlyTheExactLabelsSelectAMode) {
  EXPECT_EQ(mode_from_hello(bytes("lm-desktop/2/jpeg-fast")), VideoMode::FastJpeg);
  EXPECT_EQ(mode_from_hello(bytes("lm-desktop/2/jpeg")), VideoMode::BalancedJpeg);
  EXPECT_EQ(mode_from_hello(bytes("lm-desktop/1/start")), VideoMode::Bitmap);
  for (const std::string& refused : std::vector<std::string>{"LM-DESKTOP/2/JPEG", "lm-desktop/2/jpeg\n", "lm-desktop/2/jpeg ",
                              std::string("lm-desktop/2/jpeg\0", 18), "lm-desktop/2/jpeg-fastx", "", "lm-desktop/2"}) {
    EXPECT_FALSE(mode_from_hello(bytes(refused))) << refused;
  }
  // These are the exact label lengths, so a greeting goes out without a terminator.
  EXPECT_EQ(hello_for(Quality::Balanced).size(), 17u);
  EXPECT_EQ(hello_for(Quality::Fast).size(), 22u);
}

TEST(Hello, IntervalFollowsTheMode) {
  EXPECT_EQ(capture_preset(VideoMode::FastJpeg).interval, 50ms);
  EXPECT_EQ(capture_preset(VideoMode::BalancedJpeg).interval, 66ms);
  EXPECT_EQ(capture_preset(VideoMode::Bitmap).interval, 250ms);
}

TEST(ImageMime, MarkersDecideTheKind) {
  struct Case {
    std::vector<std::uint8_t> payload;
    const char* mime;  // nullptr: refused
  };
  // The two bitmaps differ only in length, which makes 54 bytes the shortest accepted one. A JPEG
  // is judged by both ends, so one that starts correctly but lacks the closing FF D9 is refused.
  std::vector<std::uint8_t> bmp54(54, 0), bmp53(53, 0);
  bmp54[0] = bmp53[0] = 'B';
  bmp54[1] = bmp53[1] = 'M';
  const Case cases[] = {
      {{0xFF, 0xD8, 0xFF, 0xD9}, "image/jpeg"},
      {{0xFF, 0xD8, 0xFF}, nullptr},
      {{0xFF, 0xD8, 0xFF, 0x00, 0x01}, nullptr},
      {bmp54, "image/bmp"},
      {bmp53, nullptr},
      {{}, nullptr},
  };
  for (const auto& c : cases) {
    auto r = desktop_image_mime(c.payload);
    if (c.mime) {
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(*r, c.mime);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().display(), "mensagem malformada: formato de imagem de desktop invalido");
    }
  }
}

TEST(ImageMime, DataUrlIsPaddedStandardBase64) {
  // FF D8 FF becomes /9j/ and the lone D9 becomes 2Q==. The slashes show the standard alphabet, as
  // the URL variant would use underscores.
  EXPECT_EQ(frame_data_url("image/jpeg", bytes("\xFF\xD8\xFF\xD9")), "data:image/jpeg;base64,/9j/2Q==");
  EXPECT_EQ(frame_data_url("image/bmp", {}), "data:image/bmp;base64,");
}

// A data URL handed out may still be on its way to the page: the writer must
// not write over it, and takes its storage back once it is let go.
TEST(FrameUrlWriter, WritesOverOnlyATextNobodyHolds) {
  auto [tx, rx] = make_watch(FrameUrl{});
  FrameUrlWriter writer;
  // Keeps bare addresses to tell whether storage was reused; they are compared and never read
  // through.
  std::vector<const std::string*> storage;
  auto publish = [&](std::string_view payload) {
    writer.publish(tx, "image/jpeg", bytes(payload));
    EXPECT_EQ(*rx.get(), frame_data_url("image/jpeg", bytes(payload)));
    storage.push_back(rx.get().get());
  };
  publish("a");
  FrameUrl held = rx.get();
  for (std::string_view payload : {"b", "c", "d"}) publish(payload);
  EXPECT_EQ(*held, frame_data_url("image/jpeg", bytes("a"))) << "held through three frames";

  held.reset();
  // Drops the earlier addresses so that indices 0 to 2 mean e, f and g. While f is written, the
  // watch still holds e; by the time of g it has let e go, so g can take that storage.
  storage.clear();
  for (std::string_view payload : {"e", "f", "g"}) publish(payload);
  EXPECT_NE(storage[0], storage[1]);
  EXPECT_EQ(storage[0], storage[2]) << "two texts take turns once nobody else holds them";
}

TEST(FrameStats, WindowClosesAfterOneSecondWithExactRates) {
  const auto t0 = FrameStats::Clock::time_point{};
  FrameStats stats(t0);
  // Fourteen frames plus the closing one make 15 in 1.25 s, hence 12 per second. The expected
  // rate, 15 * 40004 * 8 / 1.25 = 3840384 bits per second, counts four bytes more per frame than
  // the size passed in.
  for (int i = 0; i < 14; ++i) EXPECT_FALSE(stats.record(40000, t0 + 100ms));
  auto rates = stats.record(40000, t0 + 1250ms);
  ASSERT_TRUE(rates);
  EXPECT_DOUBLE_EQ(rates->fps, 12.0);
  EXPECT_DOUBLE_EQ(rates->mbps, 3.840384);
  // The next window starts at the closing frame.
  EXPECT_FALSE(stats.record(1, t0 + 2200ms));
  EXPECT_TRUE(stats.record(1, t0 + 2250ms));
}

}  // namespace
}  // namespace lm
