// The command path the page polls: snapshot then latest_frame, through
// dispatch_command, while a controller session publishes a 150 KB data URL
// every 50 ms and updates its status. Reports the time per poll, how long the
// State lock is held, and the producer's page faults per frame.
//
//   app_bench [seconds=5]

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/commands.hpp"
#include "app/dispatch.hpp"

using namespace std::chrono;
using namespace lm;
using namespace lm::app;

namespace {

using Json = nlohmann::ordered_json;

struct Spread {
  std::vector<double> us;
  void add(steady_clock::duration d) { us.push_back(duration<double, std::micro>(d).count()); }
  void print(const char* what) {
    if (us.empty()) return std::printf("%-44s no samples\n", what), void();
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))]; };
    double sum = 0;
    for (double v : us) sum += v;
    std::printf("%-44s n=%-6zu mean %8.2f us  p50 %8.2f  p99 %8.2f  max %8.2f\n", what, us.size(), sum / us.size(),
                at(0.5), at(0.99), us.back());
  }
};

// Answers the call on the spot, as the shell would before writing it out.
Answer call(App& app, const char* command) {
  Answer answer{Json()};
  Invocation inv{command, std::string("{}"), [&](Answer v) { answer = std::move(v); }, [&](Json v) { answer = std::move(v); }};
  dispatch_command(app, std::move(inv));
  return answer;
}

long thread_minor_faults() {
  rusage ru{};
  getrusage(RUSAGE_THREAD, &ru);
  return ru.ru_minflt;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  Runtime rt(2, 2);
  App app(rt, AppConfig{}, AppPlatform{});

  // A controller session's three cells, held by the "task" side here.
  auto [status_tx, status_rx] = make_watch(SessionStatus{"Conectado", true, std::string(64, 'f'), 20, 3.1});
  auto [frames_tx, frames_rx] = make_watch(FrameUrl{});
  auto [input_tx, input_rx] = make_bounded_queue<DesktopInput>(rt.executor(), kInputQueueSlots);
  {
    auto state = app.state().lock();
    (*state)->viewer.emplace(SessionTask(TaskHandle{}, status_rx), std::move(input_tx), std::move(frames_rx));
    (*state)->host_info = HostInfo{"123 456 789", "XJ2QK9", "192.168.0.20:47799", false};
  }

  // The producer writes its data URLs as the receive loop does; its page
  // faults per frame show whether their storage is reused.
  std::atomic<bool> stop{false};
  double producer_faults_per_frame = 0;
  std::thread producer([&, frames = frames_tx, status = status_tx] {
    std::vector<std::uint8_t> payload(150 * 1024 * 3 / 4, 0x5A);
    FrameUrlWriter urls;
    auto next = steady_clock::now();
    long faults_at_start = 0;
    int n = 0;
    for (; !stop; ++n) {
      if (n == 10) faults_at_start = thread_minor_faults();
      payload[30] = static_cast<std::uint8_t>(n);
      urls.publish(frames, "image/jpeg", payload);
      status.send_replace(SessionStatus{"Conectado", true, std::string(64, 'f'), 20.0 + n % 3, 3.1});
      next += milliseconds(50);
      std::this_thread::sleep_until(next);
    }
    if (n > 10) producer_faults_per_frame = double(thread_minor_faults() - faults_at_start) / (n - 10);
  });
  // Another thread takes the lock now and then, as the asynchronous commands
  // do: how long it waits is how long the page's commands hold the lock.
  Spread waited;
  std::thread prober([&] {
    while (!stop) {
      auto t0 = steady_clock::now();
      { auto state = app.state().lock(); }
      waited.add(steady_clock::now() - t0);
      std::this_thread::sleep_for(microseconds(200));
    }
  });

  Spread poll, snap, frame_null, frame_copy;
  std::size_t frames_seen = 0;
  const auto until = steady_clock::now() + seconds * 1s;
  while (steady_clock::now() < until) {
    auto t0 = steady_clock::now();
    Answer s = call(app, "snapshot");
    auto t1 = steady_clock::now();
    Answer f = call(app, "latest_frame");
    auto t2 = steady_clock::now();
    poll.add(t2 - t0);
    snap.add(t1 - t0);
    if (f.text()) {
      frame_copy.add(t2 - t1);
      ++frames_seen;
    } else {
      frame_null.add(t2 - t1);
    }
    // The page waits about a round trip through the web view between polls.
    std::this_thread::sleep_for(milliseconds(1));
  }
  // The latest_frame body alone, without the dispatcher: it holds the lock
  // from its first step to its return, so this bounds the hold time.
  Spread body_copy;
  const auto body_until = steady_clock::now() + 2s;
  while (steady_clock::now() < body_until) {
    auto t0 = steady_clock::now();
    auto frame = latest_frame(app);
    auto t1 = steady_clock::now();
    if (frame && *frame) body_copy.add(t1 - t0);
    std::this_thread::sleep_for(milliseconds(1));
  }
  stop = true;
  producer.join();
  prober.join();

  std::printf("app_bench: %d s, 150 KB frame every 50 ms, %zu frames handed out\n", seconds, frames_seen);
  poll.print("poll (snapshot + latest_frame)");
  snap.print("snapshot");
  frame_null.print("latest_frame, nothing new");
  frame_copy.print("latest_frame, new frame");
  body_copy.print("latest_frame body, new frame (~lock hold)");
  waited.print("another thread's wait for the lock");
  std::printf("producer page faults per frame: %.2f\n", producer_faults_per_frame);
  return 0;
}
