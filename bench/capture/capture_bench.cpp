// The stages of one frame on a 1920 x 1080 Xvfb, per preset, each beside its
// reference in the same run:
//   grab    X server copy + scale into the preset's layout (Screen::grab)
//   scale   the scale alone, from a 1920 x 1080 picture in memory
//   encode  our JPEG encoder on the scaled picture   | ref: plain TurboJPEG, 24-bit rows
//   seal    sealing the encoded frame                | ref: raw libsodium ChaCha20-Poly1305
//   write   one frame onto a loopback TCP connection
//   capture the whole capture as a session runs it   | ref: one memcpy of the full screen image
// Every figure is a median over the run, in milliseconds.

#include <benchmark/benchmark.h>
#include <sodium.h>
#include <sys/socket.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "capture/bmp.hpp"
#include "capture/frame_capture.hpp"
#include "capture/jpeg.hpp"
#include "crypto/channel.hpp"
#include "platform/scale.hpp"
#include "platform/x11/x11_screen.hpp"
#include "rt/runtime.hpp"
#include "support/xvfb.hpp"
#include "wire/frame.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using lm::VideoMode;
using lm::platform::PixelLayout;

// The Xvfb screen, the drawn pictures and the row strides (kWidth * 4) take their size from these
// two, so a shown picture covers the root window exactly.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Both are set in main before the benchmarks run. show() draws through display, while each
// X11Screen is given the server's display name instead.
std::unique_ptr<lm::test::Xvfb> server;
Display* display = nullptr;

// Paints a rectangle given by its top left corner and size, cut to the picture: x = 1900 with w =
// 40 fills columns 1900 to 1919. One lying wholly above or below draws nothing, but callers must
// keep some horizontal overlap, because each side is clamped at its own edge only.
void fill(std::vector<std::uint32_t>& px, int x, int y, int w, int h, std::uint32_t rgb) {
  for (int j = std::max(y, 0); j < std::min(y + h, kHeight); ++j)
    std::fill(px.begin() + j * kWidth + std::max(x, 0), px.begin() + j * kWidth + std::min(x + w, kWidth), rgb);
}

// Wallpaper gradient, a taskbar, windows with title bars and lines of "text".
std::vector<std::uint32_t> desktop_picture() {
  // One 32-bit word per pixel, red in bits 16 to 23, green in 8 to 15, blue in 0 to 7, rows from
  // the top down.
  std::vector<std::uint32_t> px(static_cast<std::size_t>(kWidth) * kHeight);
  // Integer steps keep each channel within a byte, so none spills into its neighbour: red runs 20
  // to 79, green 60 to 139, blue 120 to 219.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      px[y * kWidth + x] = (std::uint32_t(20 + x * 60 / kWidth) << 16) | (std::uint32_t(60 + y * 80 / kHeight) << 8) |
                           std::uint32_t(120 + (x + y) * 100 / (kWidth + kHeight));
  fill(px, 0, kHeight - 48, kWidth, 48, 0x202020);
  // A fixed seed gives the same text in each call and run, so encoded sizes and times stay
  // comparable.
  std::mt19937 rng(7);
  struct Win {
    int x, y, w, h;
  };
  // Drawn in list order, so a later window covers the parts of earlier ones it overlaps.
  for (Win w : {Win{80, 60, 1100, 760}, Win{700, 200, 1000, 700}, Win{1300, 80, 560, 400}}) {
    fill(px, w.x, w.y, w.w, w.h, 0xF4F4F4);
    fill(px, w.x, w.y, w.w, 32, 0x3A6EA5);
    // Text starts below the 32-pixel title bar and stops 14 rows short of the bottom. The first
    // window (y = 60, h = 760) gets 32 lines, at 110, 132 and so on up to 792.
    for (int line = w.y + 50; line + 14 < w.y + w.h; line += 22) {
      int x = w.x + 16;
      // The limit applies to where a word starts. A word of 71 pixels begun 61 before the right
      // edge ends its last stroke 14 pixels past it, which fill() would clip only at the screen's
      // edge.
      while (x < w.x + w.w - 60) {
        int word = 12 + static_cast<int>(rng() % 60);
        // Strokes 5 pixels wide every 7 leave 2-pixel gaps, and the 0 to 2 row jitter plus 11 rows
        // of height stays inside the 14 rows reserved above. These sharp edges give the JPEG
        // encoder something harder than the smooth gradient.
        for (int g = x; g < x + word; g += 7) fill(px, g, line + static_cast<int>(rng() % 3), 5, 11, 0x222222);
        x += word + 8;
      }
    }
  }
  return px;
}

std::vector<std::uint32_t> noise_picture() {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(kWidth) * kHeight);
  // Independent random pixels leave JPEG almost nothing to compress, so this picture stands for
  // the expensive end of BM_Capture.
  std::mt19937 rng(11);
  for (auto& p : px) p = rng() & 0xFFFFFF;
  return px;
}

// Puts the picture on the root window, from where the screen grabs read it. Call it before
// capturing.
void show(std::vector<std::uint32_t>& px) {
  int screen = DefaultScreen(display);
  // The XImage points at the vector's memory and does not copy it: depth 24, 32 bits per pixel, no
  // padding between rows.
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                               reinterpret_cast<char*>(px.data()), kWidth, kHeight, 32, kWidth * 4);
  GC gc = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
  XPutImage(display, DefaultRootWindow(display), gc, image, 0, 0, 0, 0, kWidth, kHeight);
  XFreeGC(display, gc);
  // XDestroyImage frees the data it points to, and this memory belongs to the vector, so the
  // pointer is cleared first.
  image->data = nullptr;
  XDestroyImage(image);
  // Waits until the server has carried out the drawing. Requests from another connection have no
  // order relative to this one, so without the wait a grab could still see the old screen.
  XSync(display, False);
}

const char* preset_name(VideoMode m) {
  return m == VideoMode::FastJpeg ? "fast" : m == VideoMode::BalancedJpeg ? "balanced" : "bitmap";
}

// Reads the first benchmark argument. BM_Capture has the picture there and the preset second, so
// it does its own cast.
VideoMode mode_arg(const benchmark::State& state) { return static_cast<VideoMode>(state.range(0)); }

// A preset without a JPEG quality is the bitmap one, which takes 24-bit rows from the bottom up as
// a BMP file stores them.
PixelLayout layout_of(VideoMode m) {
  return lm::capture_preset(m).jpeg_quality ? PixelLayout::Bgrx32TopDown : PixelLayout::Bgr24BottomUp;
}

// The preset's picture of the desktop, laid out as its encoder reads it.
struct Scaled {
  // stride is in bytes per row, and pixels holds stride * size.height of them.
  lm::FrameSize size;
  PixelLayout layout;
  std::size_t stride;
  std::vector<std::uint8_t> pixels;
};

Scaled scaled_desktop(VideoMode mode, const std::vector<std::uint32_t>& picture) {
  const auto& p = lm::capture_preset(mode);
  Scaled s{lm::fit_into(kWidth, kHeight, p.max_width, p.max_height), layout_of(mode), 0, {}};
  // The stride depends on the fitted width, so it is filled in after the size. 32-bit rows need no
  // padding, whereas BMP rows are padded to four bytes.
  s.stride = s.layout == PixelLayout::Bgrx32TopDown ? 4 * static_cast<std::size_t>(s.size.width)
                                                    : lm::bmp_stride(s.size.width);
  s.pixels.assign(s.stride * s.size.height, 0);
  lm::platform::XrgbView view{reinterpret_cast<const std::uint8_t*>(picture.data()), kWidth, kHeight, kWidth * 4};
  lm::platform::scale_xrgb(view, s.size.width, s.size.height, s.layout, s.pixels.data(), s.stride);
  return s;
}

// The bytes a session seals for this preset.
std::vector<std::uint8_t> encoded_desktop(VideoMode mode) {
  auto picture = desktop_picture();
  // The capture below reads the live screen, so the picture has to be on it first.
  show(picture);
  lm::platform::x11::X11Screen screen(server->display());
  return lm::capture_frame(screen, mode).value();
}

template <class F>
void timed(benchmark::State& state, F&& body) {
  // Keeps one sample per iteration, because the library's own time is an average and a few slow
  // iterations would shift it. The push_back falls outside the sample, though inside the library's
  // figure.
  std::vector<double> ms;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    body();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  // With 200 samples these are entries 100 and 190 of the sorted list. At least one sample is
  // needed, so a benchmark must not skip before it calls timed().
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

void BM_Grab(benchmark::State& state) {
  const VideoMode mode = mode_arg(state);
  auto picture = desktop_picture();
  show(picture);
  lm::platform::x11::X11Screen screen(server->display());
  // Used here for its size, layout, stride and a buffer of the right length; grab writes over the
  // pixels.
  Scaled s = scaled_desktop(mode, picture);
  timed(state, [&] {
    if (!screen.grab(s.size.width, s.size.height, s.layout, s.stride, s.pixels)) state.SkipWithError("grab failed");
  });
  state.SetLabel(preset_name(mode));
}

void BM_Scale(benchmark::State& state) {
  const VideoMode mode = mode_arg(state);
  auto picture = desktop_picture();
  Scaled s = scaled_desktop(mode, picture);
  lm::platform::XrgbView view{reinterpret_cast<const std::uint8_t*>(picture.data()), kWidth, kHeight, kWidth * 4};
  timed(state, [&] {
    lm::platform::scale_xrgb(view, s.size.width, s.size.height, s.layout, s.pixels.data(), s.stride);
    // Makes the compiler assume the pixels are read, so the writes cannot be dropped as dead.
    benchmark::ClobberMemory();
  });
  state.SetLabel(std::string(preset_name(mode)) + " " + std::to_string(s.size.width) + "x" +
                 std::to_string(s.size.height));
}

void BM_Encode(benchmark::State& state) {
  const VideoMode mode = mode_arg(state);
  Scaled s = scaled_desktop(mode, desktop_picture());
  lm::JpegEncoder encoder;
  std::size_t bytes = 0;
  // Dereferencing jpeg_quality needs a preset that has one, which is why this is registered with
  // kJpegPresets. A failed encode shows up as a byte count of 0.
  timed(state, [&] {
    auto jpeg = encoder.encode(s.pixels.data(), s.size.width, s.size.height, s.stride, s.layout,
                               *lm::capture_preset(mode).jpeg_quality);
    bytes = jpeg ? jpeg->size() : 0;
  });
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetLabel(preset_name(mode));
}

// TurboJPEG as a plain user calls it on the same picture: packed 24-bit rows,
// handle and output buffer kept.
void BM_RefTurbojpeg(benchmark::State& state) {
  const VideoMode mode = mode_arg(state);
  auto picture = desktop_picture();
  Scaled s = scaled_desktop(mode, picture);
  const int w = s.size.width, h = s.size.height;
  std::vector<std::uint8_t> bgr(static_cast<std::size_t>(w) * h * 3);
  lm::platform::XrgbView view{reinterpret_cast<const std::uint8_t*>(picture.data()), kWidth, kHeight, kWidth * 4};
  // Rows are packed at exactly 3 * w bytes, without BMP padding, to match the pitch of 0 passed to
  // tjCompress2, which means tightly packed.
  lm::platform::scale_xrgb(view, w, h, PixelLayout::Bgr24BottomUp, bgr.data(), 3 * static_cast<std::size_t>(w));
  tjhandle tj = tjInitCompress();
  // tjBufSize gives the worst case for this size and subsampling, so TJFLAG_NOREALLOC can hold the
  // buffer fixed.
  unsigned long capacity = tjBufSize(w, h, TJSAMP_420);
  unsigned char* out = tjAlloc(static_cast<int>(capacity));
  std::size_t bytes = 0;
  timed(state, [&] {
    // size goes in as the buffer's capacity and comes back as the JPEG's length, so it is set
    // again before each call.
    unsigned long size = capacity;
    tjCompress2(tj, bgr.data(), w, 0, h, TJPF_BGR, &out, &size, TJSAMP_420, *lm::capture_preset(mode).jpeg_quality,
                TJFLAG_NOREALLOC | TJFLAG_BOTTOMUP);
    bytes = size;
  });
  tjFree(out);
  tjDestroy(tj);
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetLabel(preset_name(mode));
}

lm::ChannelCipher bench_cipher() {
  // Constant input bytes give the same key in each run.
  std::vector<std::uint8_t> k(32, 1), x(32, 2);
  auto keys = lm::ChannelKeys::derive(k, x, lm::SessionParams{});
  return lm::ChannelCipher::create(keys.key(lm::Channel::Video, lm::Direction::Host2Ctrl));
}

void BM_Seal(benchmark::State& state) {
  const VideoMode mode = mode_arg(state);
  const auto frame = encoded_desktop(mode);
  auto cipher = bench_cipher();
  std::vector<std::uint8_t> sealed;
  // sealed lives outside the loop, so its storage can be reused from one frame to the next, as in
  // a session.
  timed(state, [&] { cipher.seal_into(lm::as_bytes("lm-kestro/v1/video"), frame, sealed); });
  state.counters["bytes"] = static_cast<double>(frame.size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
  state.SetLabel(preset_name(mode));
}

void BM_RefSodiumSeal(benchmark::State& state) {
  const VideoMode mode = mode_arg(state);
  const auto frame = encoded_desktop(mode);
  // The 16 extra bytes hold the Poly1305 tag that libsodium appends to the ciphertext.
  std::vector<std::uint8_t> out(frame.size() + 16);
  // The first byte is set and the rest are zero. Key and nonce repeat in each iteration, which is
  // tolerable only because the output is thrown away.
  std::uint8_t key[32] = {1}, nonce[12] = {2};
  const auto ad = lm::as_bytes("lm-kestro/v1/video");
  timed(state, [&] {
    unsigned long long n = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &n, frame.data(), frame.size(), ad.data(), ad.size(),
                                              nullptr, nonce, key);
    benchmark::DoNotOptimize(out.data());
  });
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
  state.SetLabel(preset_name(mode));
}

// write_frame of the sealed frame onto loopback TCP; a thread drains the peer.
void BM_Write(benchmark::State& state) {
  const VideoMode mode = mode_arg(state);
  auto cipher = bench_cipher();
  const auto sealed = cipher.seal(lm::as_bytes("lm-kestro/v1/video"), encoded_desktop(mode));
  lm::Runtime rt(1, 1);
  // Never run: the acceptor and the peer are used through blocking calls alone.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
  boost::asio::ip::tcp::socket client(rt.executor()), peer(io);
  // Connecting before accepting works on one thread, because the kernel completes the handshake in
  // the listen queue. Port 0 above let the system choose a free port.
  client.connect(acceptor.local_endpoint());
  acceptor.accept(peer);
  client.set_option(boost::asio::ip::tcp::no_delay(true));
  // Without a reader the socket buffers would fill and write_frame would never finish. The thread
  // holds just the descriptor, so peer must stay open until the join.
  std::thread drain([fd = peer.native_handle()] {
    std::vector<char> sink(1 << 16);
    while (::read(fd, sink.data(), sink.size()) > 0) {
    }
  });
  auto transport = lm::Transport::tcp(std::move(client));
  constexpr int kFramesPerIteration = 8;
  for (auto _ : state) {
    // The coroutine reads the clock itself, which keeps the cost of block_on's hand-over out of
    // the result. Its reference parameters stay valid because block_on waits for it here.
    const double seconds = lm::block_on(rt.executor(), [](lm::Transport& t, const std::vector<std::uint8_t>& f) -> lm::awaitable<double> {
      auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < kFramesPerIteration; ++i) (void)co_await lm::write_frame(t, f);
      co_return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }(transport, sealed));
    // Eight frames taking 4 ms are reported as 0.5 ms each. UseManualTime in the registration
    // makes the library use this value.
    state.SetIterationTime(seconds / kFramesPerIteration);
  }
  (void)lm::block_on(rt.executor(), transport.shutdown());
  // The shutdown comes first: it ends the stream, the drain's read returns 0, and the join can
  // complete.
  drain.join();
  state.counters["bytes"] = static_cast<double>(sealed.size());
  state.SetLabel(preset_name(mode));
}

enum Picture { kDesktop = 0, kNoise = 1 };

// The whole capture, as a session runs it with its storage kept.
void BM_Capture(benchmark::State& state) {
  auto picture = state.range(0) == kDesktop ? desktop_picture() : noise_picture();
  show(picture);
  const auto mode = static_cast<VideoMode>(state.range(1));
  lm::platform::x11::X11Screen screen(server->display());
  lm::FrameCapture capture(mode);
  std::size_t bytes = 0;
  timed(state, [&] {
    auto frame = capture.capture(screen);
    if (!frame) {
      // The return leaves this one call of the lambda and not the loop in timed(), and bytes keeps
      // the last good size.
      state.SkipWithError(frame.error().display().c_str());
      return;
    }
    bytes = frame->size();
  });
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetLabel(std::string(state.range(0) == kDesktop ? "desktop " : "noise ") + preset_name(mode));
}

// The floor: one memcpy of the full 1920 x 1080 x 32-bit screen image.
void BM_RefMemcpy(benchmark::State& state) {
  // 8,294,400 bytes, filled beforehand so that first-touch page faults stay out of the timing.
  std::vector<std::uint8_t> from(static_cast<std::size_t>(kWidth) * kHeight * 4, 0x5A), to(from.size());
  timed(state, [&] {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  });
  state.counters["bytes"] = static_cast<double>(from.size());
}

// Benchmark arguments are integers, so presets travel as their enum values and are cast back in
// each benchmark.
const std::vector<std::int64_t> kAllPresets = {static_cast<int>(VideoMode::FastJpeg),
                                               static_cast<int>(VideoMode::BalancedJpeg),
                                               static_cast<int>(VideoMode::Bitmap)};
const std::vector<std::int64_t> kJpegPresets = {static_cast<int>(VideoMode::FastJpeg),
                                                static_cast<int>(VideoMode::BalancedJpeg)};

BENCHMARK(BM_Grab)->ArgsProduct({kAllPresets})->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Scale)->ArgsProduct({kAllPresets})->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Encode)->ArgsProduct({kJpegPresets})->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RefTurbojpeg)->ArgsProduct({kJpegPresets})->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Seal)->ArgsProduct({kAllPresets})->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RefSodiumSeal)->ArgsProduct({kAllPresets})->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Write)->ArgsProduct({kAllPresets})->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);
// Two pictures times three presets give six runs, with the picture as argument 0 and the preset as
// argument 1.
BENCHMARK(BM_Capture)
    ->ArgsProduct({{kDesktop, kNoise}, kAllPresets})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_RefMemcpy)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!lm::test::Xvfb::installed()) {
    std::fprintf(stderr, "Xvfb is not installed\n");
    return 1;
  }
  // sodium_init returns 1 when it was already initialised, so only negative values are failures.
  // It must precede the sealing benchmarks.
  if (sodium_init() < 0) return 1;
  server = lm::test::Xvfb::start(kWidth, kHeight);
  if (!server || !(display = XOpenDisplay(server->display().c_str()))) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The connection is closed while the server still runs; Xlib treats losing its server as fatal
  // and ends the process.
  XCloseDisplay(display);
  server.reset();
  return 0;
}
