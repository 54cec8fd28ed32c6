// Host and controller sessions for a fixed time on a 1920x1080 Xvfb showing
// changing content, through the LAN relay. The host runs in a child process
// (so its CPU time is its own); the controller and the painter in this one.
//
//   desktop_bench [seconds]
//
// Reports per quality: frames per second received, capture-to-slot latency
// p50/p95, bytes per frame, host CPU time and page faults per frame, the
// controller process's page faults per frame (receive loop and slot reader), and the resident memory
// of host and controller at the 60th frame beside each process's peak (the
// handshake's Argon2id). The controller's process also holds the painter.

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "crypto/identity.hpp"
#include "desktop/controller_session.hpp"
#include "desktop/host_session.hpp"
#include "platform/x11/x11_input_sink.hpp"
#include "platform/x11/x11_screen.hpp"
#include "relay/relay_server.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"
#include "support/xvfb.hpp"

#include <X11/Xlib.h>

using namespace lm;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr const char* kCode = "BENCH1";

// CLOCK_MONOTONIC is one clock for the whole machine, so the child's grab times can be subtracted
// from the parent's arrival times.
std::int64_t mono_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Counts grabs on the host and slot versions on the controller. A run that ends sooner leaves the
// resident figure at 0.
constexpr std::size_t kRssSampleFrame = 60;

// Resident set size now, and its peak, in MB (10^6 bytes).
double status_mb(const char* field) {
  // field is a line prefix including its colon. The kernel gives the value in units of 1024 bytes,
  // so "VmRSS: 51200 kB" becomes 52.4. An unreadable file or a missing field gives 0.
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, field, n) == 0) kb = std::atof(line + n);
  }
  std::fclose(f);
  return kb * 1024 / 1e6;
}
double resident_mb() { return status_mb("VmRSS:"); }
double peak_resident_mb() { return status_mb("VmHWM:"); }

// Counts the faults of all the process's threads, so the controller's figure includes the painter.
long minor_faults() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_minflt;
}

double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Records when each grab starts, so frames can be matched on arrival.
class TimedScreen final : public platform::Screen {
 public:
  explicit TimedScreen(std::string display) : inner_(std::move(display)) {}
  Expected<platform::MonitorSize, platform::ScreenFailure> primary_monitor() override {
    return inner_.primary_monitor();
  }
  Expected<void, platform::ScreenFailure> grab(int w, int h, platform::PixelLayout layout, std::size_t stride,
                                               std::span<std::uint8_t> out) override {
    {
      // The lock covers the bookkeeping and is released before the slow grab, so a getter never
      // waits for a capture. The stamp comes first, so the latency includes the grab itself.
      std::lock_guard lock(mutex_);
      starts_.push_back(mono_ns());
      // CPU time and faults are counted from the first grab, which leaves start-up and handshake
      // out of the per-frame figures.
      if (starts_.size() == 1) {
        cpu_at_first_ = cpu_seconds();
        faults_at_first_ = minor_faults();
      }
      // Steady state: well after the handshake, every buffer in use.
      if (starts_.size() == kRssSampleFrame) rss_mb_ = resident_mb();
    }
    return inner_.grab(w, h, layout, stride, out);
  }
  // The getters take the same mutex as grab, so they may be called from a thread other than the
  // one capturing.
  long faults_at_first() const {
    std::lock_guard lock(mutex_);
    return faults_at_first_;
  }
  double rss_mb() const {
    std::lock_guard lock(mutex_);
    return rss_mb_;
  }
  std::vector<std::int64_t> starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
  }
  double cpu_at_first() const {
    std::lock_guard lock(mutex_);
    return cpu_at_first_;
  }

 private:
  platform::x11::X11Screen inner_;
  mutable std::mutex mutex_;
  std::vector<std::int64_t> starts_;
  double cpu_at_first_ = 0;
  double rss_mb_ = 0;
  long faults_at_first_ = 0;
};

// Moving coloured blocks over a gradient-like background, redrawn every 20 ms.
void paint_loop(const std::string& display, std::atomic<bool>& stop) {
  // The painter uses a connection of its own. If it cannot open one, it returns and the screen
  // stays still.
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return;
  Window root = DefaultRootWindow(dpy);
  GC gc = XCreateGC(dpy, root, 0, nullptr);
  std::minstd_rand rng(7);
  for (int step = 0; !stop; ++step) {
    // 27 bands of 40 rows cover all 1080 rows, so each pass repaints the whole screen.
    for (int band = 0; band < 27; ++band) {
      // The multiplication copies one grey level into all three channels: band 2 at step 5 gives
      // 23, or 0x171717. Adding step changes each band on each pass.
      XSetForeground(dpy, gc, (unsigned long)((band * 9 + step) % 256) * 0x010101);
      XFillRectangle(dpy, root, gc, 0, band * 40, kWidth, 40);
    }
    for (int i = 0; i < 40; ++i) {
      XSetForeground(dpy, gc, rng() & 0xFFFFFF);
      XFillRectangle(dpy, root, gc, int(rng() % kWidth), int(rng() % kHeight), 40 + rng() % 300, 20 + rng() % 200);
    }
    // Waits for the server to finish drawing, so requests cannot pile up. A pass therefore takes
    // the drawing time plus 20 ms.
    XSync(dpy, False);
    std::this_thread::sleep_for(20ms);
  }
  XFreeGC(dpy, gc);
  XCloseDisplay(dpy);
}

// The host: relay server on the inherited listener and one session.
[[noreturn]] void run_host_child(int listen_fd, const std::string& display, int report_fd) {
  // Runs in the forked child, where only the forking thread exists, so it builds its own runtime
  // and shares none with the parent.
  Runtime rt(2, 2);
  asio::ip::tcp::acceptor acceptor(rt.executor());
  // Adopts the listening socket opened before the fork; the acceptor owns it from here on.
  acceptor.assign(asio::ip::tcp::v4(), listen_fd);
  // Has to be read before the acceptor is moved into the relay task below.
  const auto port = acceptor.local_endpoint().port();
  auto relay = spawn_task(rt.executor(), [](asio::ip::tcp::acceptor a) -> awaitable<void> {
    (void)co_await run_relay_server(std::move(a), new_relay_registry());
  }(std::move(acceptor)));

  auto screen = std::make_shared<TimedScreen>(display);
  auto [status_tx, status_rx] = make_watch(SessionStatus{});
  DesktopContext ctx;
  ctx.blocking_pool = &rt.blocking_pool();
  ctx.screen = screen;
  ctx.input_sink = std::make_shared<platform::x11::X11InputSink>(display);
  HostSessionArgs args{"127.0.0.1:" + std::to_string(port), std::nullopt, DeviceId::from_random(42), kCode,
                       std::make_shared<const SigningKey>(std::move(*generate_signing_key())), status_tx};
  // Blocks until the session ends, which follows from the controller leaving. The screen's records
  // are complete after that.
  auto result = block_on(rt.executor(), run_host_session(std::move(args), ctx));
  // Taken before the report is built, so formatting thousands of timestamps is not charged to the
  // frames.
  const double cpu_end = cpu_seconds();
  const long faults_end = minor_faults();
  const auto starts = screen->starts();

  // One line of text: success, CPU seconds, faults, resident MB, peak MB, number of grabs, then
  // each grab's start in nanoseconds. run_quality parses the fields by position, so both ends must
  // change together.
  std::string report = std::to_string(result.ok() ? 1 : 0) + " " + std::to_string(cpu_end - screen->cpu_at_first()) +
                       " " + std::to_string(faults_end - screen->faults_at_first()) + " " +
                       std::to_string(screen->rss_mb()) + " " + std::to_string(peak_resident_mb()) + " " +
                       std::to_string(starts.size());
  for (auto s : starts) report += " " + std::to_string(s);
  report += "\n";
  (void)!write(report_fd, report.data(), report.size());
  close(report_fd);
  relay.cancel();
  // Leaves without running destructors or flushing stdio. The fork copied the parent's stdout
  // buffer, and a normal exit could print the table's header a second time.
  _exit(0);
}

struct Figures {
  double fps = 0, p50_ms = 0, p95_ms = 0, bytes_per_frame = 0, host_cpu_ms_per_frame = 0;
  double host_faults_per_frame = 0, host_rss_mb = 0, host_peak_mb = 0, controller_rss_mb = 0, controller_peak_mb = 0;
  double controller_faults_per_frame = 0;
  std::size_t frames = 0;
  bool ok = false;
};

Figures run_quality(Quality quality, const std::string& display, std::chrono::seconds duration) {
  // The socket listens before the fork, so both sides know the port and the controller can connect
  // even before the child's relay starts accepting. The port is left at 0 and read back with
  // getsockname.
  int listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listen_fd, 16);
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  int report[2];
  if (::pipe(report) != 0) return {};

  // Forks before this round's Runtime exists; the previous round's was destroyed with its block.
  // run_host_child never returns, so the code below belongs to the parent.
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    run_host_child(listen_fd, display, report[1]);
  }
  close(listen_fd);
  // The parent's copy of the write end must go, or the read loop further down would never see end
  // of file.
  close(report[1]);

  Figures fig;
  std::vector<std::int64_t> arrivals;  // arrival time of frame i (1-based version i)
  std::uint64_t total_bytes = 0;
  {
    Runtime rt(2, 2);
    auto [frames_tx, frames_rx] = make_watch(FrameUrl{});
    auto [status_tx, status_rx] = make_watch(SessionStatus{});
    auto [input_tx, input_rx] = make_bounded_queue<DesktopInput>(rt.executor(), kInputQueueSlots);
    // Optional so that it can be destroyed on demand: dropping the input sender is how this run
    // asks the session to end.
    auto sender = std::make_optional(std::move(input_tx));
    DesktopContext ctx;
    ctx.blocking_pool = &rt.blocking_pool();
    ControllerSessionArgs args{"127.0.0.1:" + std::to_string(port), kCode, std::nullopt, std::move(input_rx),
                               frames_tx, status_tx, DeviceId::from_random(42), quality};
    std::atomic<bool> done{false};
    // done is set however the session ends, so a failed connection also stops the polling loop.
    auto controller = spawn_task(rt.executor(), [](ControllerSessionArgs a, DesktopContext c, std::atomic<bool>* d) -> awaitable<void> {
      (void)co_await run_controller_session(std::move(a), std::move(c));
      *d = true;
    }(std::move(args), ctx, &done));

    // Poll the slot finely enough to see every version.
    std::uint64_t seen = 0;
    std::int64_t first_at = 0;
    long faults_at_first = 0, faults_at_end = 0;
    std::uint64_t version_at_end = 0;
    while (!done) {
      auto version = frames_rx.version();
      if (version != seen) {
        auto now = mono_ns();
        // A newer frame may have come since version() was read, so value and version are fetched
        // together. If v jumps from 4 to 7, frames 5, 6 and 7 all get this arrival time, which
        // keeps the index equal to version minus 1.
        auto [value, v] = frames_rx.get_versioned();
        while (arrivals.size() < v) arrivals.push_back(now);
        // The image follows the comma as base64, four characters for three bytes: 200,000
        // characters count as 150,000 bytes. Padding is counted too, at most two bytes per frame.
        if (value) total_bytes += (value->size() - value->find(',') - 1) * 3 / 4;
        seen = v;
        if (first_at == 0) {
          first_at = now;
          faults_at_first = minor_faults();
        }
        if (v >= kRssSampleFrame && fig.controller_rss_mb == 0) fig.controller_rss_mb = resident_mb();
      }
      // The duration runs from the first frame, so connecting does not shorten it. Testing sender
      // makes this happen once, after which the loop waits for done.
      if (first_at && mono_ns() - first_at >= std::chrono::nanoseconds(duration).count() && sender) {
        // Both are read before the sender is dropped, so the faults of shutting down are left out.
        faults_at_end = minor_faults();
        version_at_end = seen;
        sender.reset();
      }
      // Sets the resolution of the arrival times: a frame can be stamped about 0.2 ms late, or
      // more if the thread wakes late.
      std::this_thread::sleep_for(200us);
    }
    controller.wait_finished(5s);
    fig.controller_peak_mb = peak_resident_mb();
    if (arrivals.size() > 1) {
      fig.frames = arrivals.size();
      // N frames span N - 1 intervals, so 101 frames over 10 s make 10 fps.
      fig.fps = double(arrivals.size() - 1) / (double(arrivals.back() - arrivals.front()) / 1e9);
    }
    fig.bytes_per_frame = arrivals.empty() ? 0 : double(total_bytes) / double(seen);
    if (version_at_end > 1) fig.controller_faults_per_frame = double(faults_at_end - faults_at_first) / double(version_at_end - 1);
  }

  std::string text;
  char buf[65536];
  // Reads to end of file before waitpid. A long report can exceed the pipe's capacity, and a child
  // blocked in write would never exit.
  for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
  close(report[0]);
  waitpid(child, nullptr, 0);

  std::vector<std::int64_t> numbers;
  int host_ok = 0;
  double host_cpu = 0;
  std::size_t captures = 0;
  long host_faults = 0;
  // If the six leading fields do not all parse, no timestamps are read and the run is reported as
  // failed.
  if (std::sscanf(text.c_str(), "%d %lf %ld %lf %lf %zu", &host_ok, &host_cpu, &host_faults, &fig.host_rss_mb,
                  &fig.host_peak_mb, &captures) == 6) {
    const char* p = text.c_str();
    // Six hops lead to the space before the first timestamp. With no timestamps the last hop gives
    // null, which the loop below checks.
    for (int skip = 0; skip < 6; ++skip) p = std::strchr(p + 1, ' ');
    while (p && *p == ' ') {
      numbers.push_back(std::strtoll(p + 1, nullptr, 10));
      p = std::strchr(p + 1, ' ');
    }
  }
  fig.ok = host_ok == 1;
  fig.host_cpu_ms_per_frame = captures ? host_cpu * 1000 / double(captures) : 0;
  fig.host_faults_per_frame = captures ? double(host_faults) / double(captures) : 0;
  std::vector<double> latencies;
  // Pairs the i-th grab with the i-th version, which holds as long as each grab publishes exactly
  // one frame. Grabs that never arrived are left over at the end.
  for (std::size_t i = 0; i < arrivals.size() && i < numbers.size(); ++i) {
    latencies.push_back(double(arrivals[i] - numbers[i]) / 1e6);
  }
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    // With 100 latencies these are entries 50 and 95 of the sorted list.
    fig.p50_ms = latencies[latencies.size() / 2];
    fig.p95_ms = latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)];
  }
  return fig;
}

}  // namespace

int main(int argc, char** argv) {
  const auto seconds = std::chrono::seconds(argc > 1 ? std::atoi(argv[1]) : 10);
  auto xvfb = test::Xvfb::start(kWidth, kHeight);
  if (!xvfb) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  std::atomic<bool> stop{false};
  // One painter runs through both qualities, so they face the same kind of content. std::ref is
  // needed because std::thread copies its arguments and an atomic cannot be copied.
  std::thread painter(paint_loop, xvfb->display(), std::ref(stop));

  std::printf("%-9s %7s %6s %7s %7s %11s %14s %16s %16s %19s %19s\n", "quality", "frames", "fps", "p50 ms", "p95 ms",
              "bytes/frame", "host cpu ms/fr", "host faults/fr", "ctrl faults/fr", "host rss/peak MB", "ctrl rss/peak MB");
  for (auto [quality, name] : {std::pair{Quality::Fast, "fast"}, std::pair{Quality::Balanced, "balanced"}}) {
    auto f = run_quality(quality, xvfb->display(), seconds);
    std::printf("%-9s %7zu %6.2f %7.2f %7.2f %11.0f %14.2f %16.1f %16.1f %9.1f/%-9.1f %9.1f/%-9.1f%s\n", name,
                f.frames, f.fps, f.p50_ms, f.p95_ms, f.bytes_per_frame, f.host_cpu_ms_per_frame, f.host_faults_per_frame,
                f.controller_faults_per_frame, f.host_rss_mb, f.host_peak_mb,
                f.controller_rss_mb, f.controller_peak_mb, f.ok ? "" : "  (host session failed)");
    // Shows each row as soon as it is measured and empties the buffer before the next fork.
    std::fflush(stdout);
  }
  // The painter must be joined before xvfb goes out of scope, since it still draws on that server.
  stop = true;
  painter.join();
  return 0;
}
