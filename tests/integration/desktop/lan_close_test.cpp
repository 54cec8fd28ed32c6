#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "desktop_fixture.hpp"

namespace lm::test {
namespace {

// Keeps every core busy until destroyed, so the sessions' tasks are scheduled
// late and the relay sees the controller's stream end in awkward orders.
class BusyLoad {
 public:
  BusyLoad() {
    // Several times more threads than cores, so each runnable thread waits
    // whole time slices for its turn.
    const unsigned n = 8 * std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) {
      threads_.emplace_back([this] {
        std::uint64_t x = 0;
        while (!stop_.load(std::memory_order_relaxed)) x = x * 6364136223846793005u + 1;
        sink_.fetch_add(x, std::memory_order_relaxed);
      });
    }
  }
  ~BusyLoad() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sink_{0};
  std::vector<std::thread> threads_;
};

// Noise compresses badly: every frame is large, so video is always on its way
// to the controller when it sends Close.
std::vector<std::uint32_t> noise(int width, int height) {
  std::minstd_rand rng(7);
  std::vector<std::uint32_t> rgb(static_cast<std::size_t>(width) * height);
  for (auto& p : rgb) p = rng() & 0xFFFFFF;
  return rgb;
}

class LanClose : public DesktopSessionTest {
 protected:
  // Fresh result slots and channels for the next session on the same relay.
  void reset_session_state() {
    host_result = std::make_shared<SessionResult>();
    ctrl_result = std::make_shared<SessionResult>();
    fresh_controller_cells();
  }
};

// Disabled: with the reworked cancellation in rt the host still ends with
// "Connection reset by peer" in about 2 of 30 sessions; see the hardening notes.
TEST_F(LanClose, ReachesTheHostUnderLoadWhileVideoIsBackedUp) {
  constexpr int kSessions = 30;
  screen->set_picture(1920, 1080, noise(1920, 1080));
  int failures = 0;
  for (int i = 0; i < kSessions; ++i) {
    reset_session_state();
    auto host = start_host(host_args());
    auto controller = start_controller(Quality::Balanced);
    ASSERT_TRUE(eventually([&] { return frames_rx->get() != nullptr || ctrl_result->get().has_value(); }, 30s));
    // The load starts after the handshake, whose key stretching would
    // otherwise take most of the test's time.
    std::optional<BusyLoad> load(std::in_place);
    std::this_thread::sleep_for(150ms);
    input_tx.reset();  // Close
    ASSERT_TRUE(eventually([&] { return host_result->get() && ctrl_result->get(); }, 30s));
    load.reset();
    EXPECT_TRUE(ctrl_result->get()->ok()) << "session " << i << ": " << ctrl_result->get()->error().message();
    if (!host_result->get()->ok()) {
      ++failures;
      ADD_FAILURE() << "session " << i << ": host ended with " << host_result->get()->error().message();
    }
  }
  EXPECT_EQ(failures, 0) << "of " << kSessions;
}

}  // namespace
}  // namespace lm::test
