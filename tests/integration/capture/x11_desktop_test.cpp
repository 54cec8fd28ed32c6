// Capture and injection against a real X server (a private Xvfb per test).

#include <gtest/gtest.h>

#include <chrono>

#include "capture/bmp.hpp"
#include "capture/frame_capture.hpp"
#include "capture/input_injector.hpp"
#include "capture/jpeg.hpp"
#include "platform/x11/x11_input_sink.hpp"
#include "platform/x11/x11_screen.hpp"
#include "support/xvfb.hpp"

// Last: Xlib's macros (None, Bool, Status) clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

// libXrandr keeps 32 bytes of a connection that dies under it; not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libXrandr.so\n"; }

namespace lm {
namespace {

constexpr int kWidth = 1280;
// The screen is 4/3 of the 960 x 540 picture that Bitmap mode yields, so the middle of the screen,
// 640 and 360, falls exactly on picture column 480 and row 270.
constexpr int kHeight = 720;

// Holds a connection of its own, apart from those the code under test opens by name, so that what
// capture and injection do is set up and checked from outside them.
class X11Desktop : public ::testing::Test {
 protected:
  // A skip or a failed assertion here leaves the test body unrun, but TearDown still runs, with
  // whatever was set up so far.
  void SetUp() override {
    if (!test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    server_ = test::Xvfb::start(kWidth, kHeight);
    ASSERT_TRUE(server_) << "Xvfb did not start";
    display_ = XOpenDisplay(server_->display().c_str());
    ASSERT_TRUE(display_);
  }
  void TearDown() override {
    // Null when SetUp stopped early or when the test closed the connection itself; closing it a
    // second time would touch freed memory.
    if (display_) XCloseDisplay(display_);
  }

  const std::string& name() const { return server_->display(); }
  Window root() const { return DefaultRootWindow(display_); }

  // Paints straight onto the root window, with the colour passed as a raw pixel value.
  void fill(unsigned long rgb, int x, int y, int w, int h) {
    GC gc = XCreateGC(display_, root(), 0, nullptr);
    XSetForeground(display_, gc, rgb);
    XFillRectangle(display_, root(), gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFreeGC(display_, gc);
    // Waits until the server has drawn; a capture on another connection could otherwise come
    // before the fill.
    XSync(display_, False);
  }

  std::pair<int, int> pointer(unsigned* mask = nullptr) {
    Window r, child;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned m = 0;
    XQueryPointer(display_, root(), &r, &child, &rx, &ry, &wx, &wy, &m);
    if (mask) *mask = m;
    return {rx, ry};
  }

  // The keymap is 256 bits, one per keycode, lowest bit first: keycode 38 is byte 4, bit 6.
  bool key_down(KeySym keysym) {
    char keys[32];
    XQueryKeymap(display_, keys);
    KeyCode kc = XKeysymToKeycode(display_, keysym);
    return keys[kc / 8] & (1 << (kc % 8));
  }

  std::unique_ptr<test::Xvfb> server_;
  Display* display_ = nullptr;
};

TEST_F(X11Desktop, CaptureShowsWhatIsOnScreen) {
  // Four different quadrants, so that a flipped picture, swapped halves or swapped colour channels
  // each fail some probe.
  fill(0xFF0000, 0, 0, kWidth / 2, kHeight / 2);
  fill(0x00FF00, kWidth / 2, 0, kWidth / 2, kHeight / 2);
  fill(0x0000FF, 0, kHeight / 2, kWidth / 2, kHeight / 2);
  fill(0xFFFFFF, kWidth / 2, kHeight / 2, kWidth / 2, kHeight / 2);

  platform::x11::X11Screen screen(name());
  auto size = screen.primary_monitor();
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, kWidth);
  EXPECT_EQ(size->height, kHeight);

  auto bmp = capture_frame(screen, VideoMode::Bitmap);
  ASSERT_TRUE(bmp) << bmp.error().debug();
  // 54 bytes of headers, then 540 rows of 960 * 3 = 2880 bytes; 2880 is a multiple of 4, so the
  // rows carry no padding.
  ASSERT_EQ(bmp->size(), 54u + 2880u * 540u);
  struct Probe {
    int x, y;  // in the 960 x 540 picture, top-left origin
    std::uint8_t b, g, r;
  };
  // The first four probes sit in the middle of the quadrants. The last two are diagonal neighbours
  // across the centre, where scaling that blended or shifted by a pixel would show.
  for (Probe p : {Probe{240, 135, 0, 0, 255}, Probe{720, 135, 0, 255, 0}, Probe{240, 405, 255, 0, 0},
                  Probe{720, 405, 255, 255, 255}, Probe{479, 269, 0, 0, 255}, Probe{480, 270, 255, 255, 255}}) {
    // BMP rows run from the bottom up: picture row 135 is stored row 404, so the pixel at (240,
    // 135) starts at 54 + 404 * 2880 + 720.
    const std::uint8_t* px = bmp->data() + 54 + static_cast<std::size_t>(539 - p.y) * 2880 + 3 * p.x;
    EXPECT_EQ(px[0], p.b) << p.x << "," << p.y;
    EXPECT_EQ(px[1], p.g) << p.x << "," << p.y;
    EXPECT_EQ(px[2], p.r) << p.x << "," << p.y;
  }
  for (VideoMode mode : {VideoMode::BalancedJpeg, VideoMode::FastJpeg}) {
    auto jpeg = capture_frame(screen, mode);
    ASSERT_TRUE(jpeg) << jpeg.error().debug();
    EXPECT_TRUE(has_jpeg_markers(*jpeg));
    // Encoded from the grabbed 32-bit pixels: the same file as from the BMP.
    const auto& preset = capture_preset(mode);
    // A second grab of the same screen; the two files can only match byte for byte because nothing
    // draws in between.
    auto reference = bmp_to_jpeg(capture_bmp(screen, preset.max_width, preset.max_height).value(), *preset.jpeg_quality);
    ASSERT_TRUE(reference);
    EXPECT_EQ(*jpeg, *reference);
  }
}

TEST_F(X11Desktop, MoveLandsOnTheScaledPixel) {
  platform::x11::X11InputSink sink(name());
  InputInjector injector(sink);
  struct Case {
    std::uint16_t x, y;
    int px, py;
  };
  // Half of the 16-bit range lands on half the width, a quarter on a quarter of the height, and
  // the maximum on the last pixel, not one past it.
  for (Case c : {Case{32768, 16384, 640, 180}, Case{0, 0, 0, 0}, Case{65535, 65535, kWidth - 1, kHeight - 1}}) {
    ASSERT_TRUE(injector.apply_input(DesktopInput::Move{c.x, c.y}));
    EXPECT_EQ(pointer(), std::make_pair(c.px, c.py)) << c.x << "," << c.y;
  }
}

TEST_F(X11Desktop, HeldButtonAndKeyGoUpOnRelease) {
  platform::x11::X11InputSink sink(name());
  InputInjector injector(sink);
  ASSERT_TRUE(injector.apply_input(DesktopInput::Button{0, true}));
  // The checks below tie code 65 to the a key and code 163, with its last flag set, to the right
  // Control key.
  ASSERT_TRUE(injector.apply_input(DesktopInput::Key{65, true, false}));
  ASSERT_TRUE(injector.apply_input(DesktopInput::Key{163, true, true}));
  unsigned mask = 0;
  pointer(&mask);
  EXPECT_TRUE(mask & Button1Mask);
  EXPECT_TRUE(key_down(XK_a));
  EXPECT_TRUE(key_down(XK_Control_R));

  // One call has to let go of the button and both keys, with no up event sent for them.
  injector.release_all();
  pointer(&mask);
  EXPECT_FALSE(mask & Button1Mask);
  EXPECT_FALSE(key_down(XK_a));
  EXPECT_FALSE(key_down(XK_Control_R));

  // A wheel notch is a press and release of button 4; nothing stays down.
  ASSERT_TRUE(injector.apply_input(DesktopInput::Scroll{120}));
  pointer(&mask);
  EXPECT_FALSE(mask & (Button4Mask | Button5Mask));
  // A code with no X equivalent is dropped, not refused.
  EXPECT_TRUE(injector.apply_input(DesktopInput::Key{0xFE, true, false}));
}

TEST_F(X11Desktop, TextTypesCharactersTheKeyboardLacks) {
  Window w = XCreateSimpleWindow(display_, root(), 0, 0, 200, 100, 0, 0, 0);
  // The first mask brings the typed keys, the second the MapNotify awaited below.
  XSelectInput(display_, w, KeyPressMask | StructureNotifyMask);
  XMapWindow(display_, w);
  // Giving the focus to a window that is not yet viewable is an X error, and Xlib's default
  // handler ends the process on one.
  for (XEvent ev;;) {
    XNextEvent(display_, &ev);
    if (ev.type == MapNotify) break;
  }
  XSetInputFocus(display_, w, RevertToParent, CurrentTime);
  // The focus must be in place before the sink types over its own connection, or the first keys
  // would go elsewhere.
  XSync(display_, False);

  std::vector<KeyCode> used;
  {
    platform::x11::X11InputSink sink(name());
    InputInjector injector(sink);
    // The literal is split before the last letter because a hex escape takes every hex digit that
    // follows, and "a" is one.
    ASSERT_TRUE(injector.apply_input(DesktopInput::Text{"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "a"}));

    std::vector<KeySym> typed;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (typed.size() < 4 && std::chrono::steady_clock::now() < deadline) {
      // XNextEvent blocks when nothing is queued, which would defeat the deadline, so it is called
      // only once an event is known to be there.
      if (!XPending(display_)) {
        XSync(display_, False);
        continue;
      }
      XEvent ev;
      XNextEvent(display_, &ev);
      // Xlib caches the keyboard mapping; without the refresh a keycode that was just remapped
      // would be looked up with its former symbol.
      if (ev.type == MappingNotify) XRefreshKeyboardMapping(&ev.xmapping);
      if (ev.type == KeyPress) {
        typed.push_back(XLookupKeysym(&ev.xkey, 0));
        used.push_back(static_cast<KeyCode>(ev.xkey.keycode));
      }
    }
    // Latin-1 characters are their own keysym; others are 0x1000000 plus the code point, so U+20AC
    // becomes 0x10020AC.
    EXPECT_EQ(typed, (std::vector<KeySym>{0xE9, 0x10020AC, 0x101F600, 'a'}));
  }
  // The borrowed keycodes are empty again once the sink is gone.
  XSync(display_, False);
  // The keycode that typed the plain "a" is checked too, so that letter also has to come through a
  // borrowed one.
  for (KeyCode kc : used) {
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(display_, kc, 1, &per);
    for (int i = 0; i < per; ++i) EXPECT_EQ(syms[i], static_cast<KeySym>(NoSymbol)) << int(kc);
    XFree(syms);
  }
}

TEST_F(X11Desktop, ServerGoingAwayIsAnErrorNotACrash) {
  platform::x11::X11Screen screen(name());
  platform::x11::X11InputSink sink(name());
  InputInjector injector(sink);
  // Both objects work once first, so each has a live connection to lose, and a button is still
  // held when the server goes.
  ASSERT_TRUE(capture_frame(screen, VideoMode::Bitmap));
  ASSERT_TRUE(injector.apply_input(DesktopInput::Button{2, true}));
  // The fixture's connection goes before the server does: Xlib's default handler exits the process
  // when a connection in use breaks.
  XCloseDisplay(display_);
  display_ = nullptr;
  server_->stop();

  auto bmp = capture_frame(screen, VideoMode::Bitmap);
  ASSERT_FALSE(bmp);
  EXPECT_EQ(bmp.error(), CoreError::malformed(kNoDesktop));
  EXPECT_EQ(injector.apply_input(DesktopInput::Move{1, 1}).error(), CoreError::malformed(kInputRefused));
}

TEST(X11NoDisplay, RefusesWithoutCrashing) {
  platform::x11::X11Screen screen(":4999");
  EXPECT_EQ(capture_frame(screen, VideoMode::BalancedJpeg).error(), CoreError::malformed(kNoDesktop));
  platform::x11::X11InputSink sink(":4999");
  InputInjector injector(sink);
  EXPECT_EQ(injector.apply_input(DesktopInput::Key{65, true, false}).error(), CoreError::malformed(kInputRefused));
  // A press that was refused must not be remembered as held.
  EXPECT_TRUE(injector.held_keys().empty());
}

}  // namespace
}  // namespace lm
