// Host and controller end to end on a private X server: what the host screen
// shows reaches the controller's slot, and the controller's pointer lands on
// the host.

#include <sodium.h>
#include <turbojpeg.h>

#include "desktop_fixture.hpp"
#include "platform/x11/x11_input_sink.hpp"
#include "platform/x11/x11_screen.hpp"
#include "support/xvfb.hpp"

// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>

// libXrandr keeps 32 bytes of a connection that dies under it; not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libXrandr.so\n"; }

namespace lm::test {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

struct Rgb {
  int r, g, b;
};

// Paints the root window: left half red, right half blue.
void paint_halves(Display* dpy) {
  Window root = DefaultRootWindow(dpy);
  GC gc = XCreateGC(dpy, root, 0, nullptr);
  XSetForeground(dpy, gc, 0xFF0000);
  XFillRectangle(dpy, root, gc, 0, 0, kWidth / 2, kHeight);
  XSetForeground(dpy, gc, 0x0000FF);
  XFillRectangle(dpy, root, gc, kWidth / 2, 0, kWidth / 2, kHeight);
  XFreeGC(dpy, gc);
  XSync(dpy, False);
}

// Decodes a JPEG data URL and samples one pixel at a fraction of its size.
std::optional<Rgb> sample(const std::string& url, double fx, double fy) {
  std::string b64 = url.substr(url.find(',') + 1);
  std::vector<std::uint8_t> jpeg(b64.size());
  std::size_t len = 0;
  if (sodium_base642bin(jpeg.data(), jpeg.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = 0, space = 0;
  std::optional<Rgb> out;
  if (tjDecompressHeader3(tj, jpeg.data(), len, &w, &h, &sub, &space) == 0) {
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    if (tjDecompress2(tj, jpeg.data(), len, rgb.data(), w, 0, h, TJPF_RGB, 0) == 0) {
      std::size_t at = (std::size_t(fy * h) * w + std::size_t(fx * w)) * 3;
      out = Rgb{rgb[at], rgb[at + 1], rgb[at + 2]};
    }
  }
  tjDestroy(tj);
  return out;
}

class X11Session : public DesktopSessionTest {
 protected:
  void SetUp() override {
    if (!Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    DesktopSessionTest::SetUp();
    xvfb = Xvfb::start(kWidth, kHeight);
    ASSERT_TRUE(xvfb) << "Xvfb did not start";
    dpy = XOpenDisplay(xvfb->display().c_str());
    ASSERT_NE(dpy, nullptr);
    screen = nullptr;
    x11_screen = std::make_shared<platform::x11::X11Screen>(xvfb->display());
    x11_sink = std::make_shared<platform::x11::X11InputSink>(xvfb->display());
  }
  void TearDown() override {
    if (dpy) XCloseDisplay(dpy);
    DesktopSessionTest::TearDown();
  }

  DesktopContext x11_context() {
    auto ctx = context();
    ctx.screen = x11_screen;
    ctx.input_sink = x11_sink;
    return ctx;
  }

  std::unique_ptr<Xvfb> xvfb;
  Display* dpy = nullptr;
  std::shared_ptr<platform::x11::X11Screen> x11_screen;
  std::shared_ptr<platform::x11::X11InputSink> x11_sink;
};

TEST_F(X11Session, ScreenReachesTheControllerAndPointerReachesTheHost) {
  paint_halves(dpy);
  auto host = spawn_task(
      rt.executor(),
      [](HostSessionArgs a, DesktopContext c, std::shared_ptr<SessionResult> out) -> awaitable<void> {
        out->set(co_await run_host_session(std::move(a), std::move(c)));
      }(host_args(), x11_context(), host_result),
      "host");
  auto controller = start_controller(Quality::Balanced);

  ASSERT_TRUE(eventually([&] { return frames_rx->get() != nullptr; }));
  auto left = sample(*frames_rx->get(), 0.25, 0.5);
  auto right = sample(*frames_rx->get(), 0.75, 0.5);
  ASSERT_TRUE(left && right);
  EXPECT_GT(left->r, 200);
  EXPECT_LT(left->b, 60);
  EXPECT_GT(right->b, 200);
  EXPECT_LT(right->r, 60);

  input_tx->try_send(DesktopInput::Move{16384, 49152});  // a quarter across, three quarters down
  EXPECT_TRUE(eventually([&] {
    Window root_ret, child;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy, DefaultRootWindow(dpy), &root_ret, &child, &rx, &ry, &wx, &wy, &mask);
    return rx == kWidth / 4 && ry == kHeight * 3 / 4;
  }));

  input_tx.reset();
  ASSERT_TRUE(eventually([&] { return host_result->get() && ctrl_result->get(); }));
  EXPECT_TRUE(host_result->get()->ok()) << host_result->get()->error().message();
  EXPECT_TRUE(ctrl_result->get()->ok()) << ctrl_result->get()->error().message();
}

}  // namespace
}  // namespace lm::test
