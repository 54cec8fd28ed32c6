// Frame cost of each capture preset on a 1920 x 1080 Xvfb, on a desktop-like
// picture and on noise, beside one plain copy of the full screen image.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "capture/bmp.hpp"
#include "capture/jpeg.hpp"
#include "platform/x11/x11_screen.hpp"
#include "support/xvfb.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

std::unique_ptr<lm::test::Xvfb> server;
Display* display = nullptr;

void fill(std::vector<std::uint32_t>& px, int x, int y, int w, int h, std::uint32_t rgb) {
  for (int j = std::max(y, 0); j < std::min(y + h, kHeight); ++j)
    std::fill(px.begin() + j * kWidth + std::max(x, 0), px.begin() + j * kWidth + std::min(x + w, kWidth), rgb);
}

// Wallpaper gradient, a taskbar, windows with title bars and lines of "text".
std::vector<std::uint32_t> desktop_picture() {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      px[y * kWidth + x] = (std::uint32_t(20 + x * 60 / kWidth) << 16) | (std::uint32_t(60 + y * 80 / kHeight) << 8) |
                           std::uint32_t(120 + (x + y) * 100 / (kWidth + kHeight));
  fill(px, 0, kHeight - 48, kWidth, 48, 0x202020);
  std::mt19937 rng(7);
  struct Win {
    int x, y, w, h;
  };
  for (Win w : {Win{80, 60, 1100, 760}, Win{700, 200, 1000, 700}, Win{1300, 80, 560, 400}}) {
    fill(px, w.x, w.y, w.w, w.h, 0xF4F4F4);
    fill(px, w.x, w.y, w.w, 32, 0x3A6EA5);
    for (int line = w.y + 50; line + 14 < w.y + w.h; line += 22) {
      int x = w.x + 16;
      while (x < w.x + w.w - 60) {
        int word = 12 + static_cast<int>(rng() % 60);
        for (int g = x; g < x + word; g += 7) fill(px, g, line + static_cast<int>(rng() % 3), 5, 11, 0x222222);
        x += word + 8;
      }
    }
  }
  return px;
}

std::vector<std::uint32_t> noise_picture() {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(kWidth) * kHeight);
  std::mt19937 rng(11);
  for (auto& p : px) p = rng() & 0xFFFFFF;
  return px;
}

void show(std::vector<std::uint32_t>& px) {
  int screen = DefaultScreen(display);
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                               reinterpret_cast<char*>(px.data()), kWidth, kHeight, 32, kWidth * 4);
  GC gc = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
  XPutImage(display, DefaultRootWindow(display), gc, image, 0, 0, 0, 0, kWidth, kHeight);
  XFreeGC(display, gc);
  image->data = nullptr;
  XDestroyImage(image);
  XSync(display, False);
}

enum Picture { kDesktop = 0, kNoise = 1 };
enum Preset { kBalanced = 0, kFast = 1, kBitmap = 2 };

void report(benchmark::State& state, std::vector<double>& ms, std::size_t bytes) {
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_Capture(benchmark::State& state) {
  auto picture = state.range(0) == kDesktop ? desktop_picture() : noise_picture();
  show(picture);
  lm::platform::x11::X11Screen screen(server->display());
  std::vector<double> ms;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto frame = state.range(1) == kBitmap ? lm::capture_bitmap_frame(screen)
                                           : lm::capture_jpeg(screen, state.range(1) == kBalanced);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!frame) {
      state.SkipWithError(frame.error().display().c_str());
      return;
    }
    bytes = frame->size();
    benchmark::DoNotOptimize(frame->data());
  }
  report(state, ms, bytes);
  state.SetLabel(std::string(state.range(0) == kDesktop ? "desktop " : "noise ") +
                 (state.range(1) == kBalanced ? "jpeg balanced" : state.range(1) == kFast ? "jpeg fast" : "bitmap"));
}
BENCHMARK(BM_Capture)
    ->ArgsProduct({{kDesktop, kNoise}, {kBalanced, kFast, kBitmap}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The floor: one memcpy of the full 1920 x 1080 x 32-bit screen image.
void BM_PlainFullScreenCopy(benchmark::State& state) {
  std::vector<std::uint8_t> from(static_cast<std::size_t>(kWidth) * kHeight * 4, 0x5A), to(from.size());
  std::vector<double> ms;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  report(state, ms, from.size());
}
BENCHMARK(BM_PlainFullScreenCopy)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!lm::test::Xvfb::installed()) {
    std::fprintf(stderr, "Xvfb is not installed\n");
    return 1;
  }
  server = lm::test::Xvfb::start(kWidth, kHeight);
  if (!server || !(display = XOpenDisplay(server->display().c_str()))) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  XCloseDisplay(display);
  server.reset();
  return 0;
}
