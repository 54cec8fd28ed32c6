// The relay in a child process whose descriptor limit is nearly reached: an
// accept that fails for want of descriptors must not end the server.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

#include "relay/relay_server.hpp"
#include "support/loopback_client.hpp"

namespace lm::test {
namespace {

using namespace std::chrono_literals;

constexpr int kSpareDescriptors = 3;
constexpr int kServerEnded = 3;

// Runs in the child: a relay on an ephemeral port, written to `port_out`, with
// room for only `spare` more descriptors. Exits only if the server ends.
[[noreturn]] void serve_with_few_descriptors(int port_out, int spare) {
  ::alarm(30);  // never outlives a lost parent
  asio::io_context io;
  asio::ip::tcp::acceptor listener(io, {asio::ip::make_address("127.0.0.1"), 0});
  const std::uint16_t port = listener.local_endpoint().port();
  const int lowest_free = ::dup(listener.native_handle());
  ::close(lowest_free);
  const rlimit limit{static_cast<rlim_t>(lowest_free + spare), static_cast<rlim_t>(lowest_free + spare)};
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
  if (::write(port_out, &port, sizeof port) != sizeof port) ::_exit(2);
  asio::co_spawn(
      io,
      [](asio::ip::tcp::acceptor l) -> awaitable<void> {
        (void)co_await run_relay_server(std::move(l), new_relay_registry());
        ::_exit(kServerEnded);
      }(std::move(listener)),
      asio::detached);
  io.run();
  ::_exit(kServerEnded);
}

class ChildRelay {
 public:
  ChildRelay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      serve_with_few_descriptors(fds[1], kSpareDescriptors);
    }
    ::close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    if (pid_ > 0 && ::poll(&p, 1, 10000) == 1 && ::read(fds[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    ::close(fds[0]);
  }
  ~ChildRelay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::uint16_t port() const { return port_; }
  // True while the child (and so its server) is still running.
  bool serving() {
    int status = 0;
    return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

TEST(RelayAcceptLimit, OutOfDescriptorsPausesAcceptingAndServesOnceSomeAreFree) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own memory checks open a pipe; with no descriptor left
  // they fail and report a fault that is not there.
  GTEST_SKIP() << "needs descriptors the sanitizer runtime would take";
#endif
  ChildRelay child;
  ASSERT_NE(child.port(), 0);
  // Silent connections hold the child's last descriptors in their handshake.
  std::vector<std::unique_ptr<LoopbackClient>> holders;
  for (int i = 0; i < kSpareDescriptors; ++i) {
    holders.push_back(std::make_unique<LoopbackClient>(child.port()));
    ASSERT_TRUE(holders.back()->connected());
  }
  LoopbackClient late(child.port());
  ASSERT_TRUE(late.send("lm-relay/1 room\n"));
  // Not taken while no descriptor is free: the accept keeps failing.
  EXPECT_EQ(late.read(3, 500ms), "");
  EXPECT_TRUE(child.serving());

  holders.clear();
  EXPECT_EQ(late.read(3), "OK\n");
  EXPECT_TRUE(child.serving());
}

}  // namespace
}  // namespace lm::test
