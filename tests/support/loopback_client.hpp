/*
 * Connects in the constructor and then lets a test send, read, half-close or wait for the peer to
 * hang up. Reads go through poll() first, so recv() is called once there is data, an end or an
 * error to collect. Callers check connected() because a failed connect does not throw.
 */
#pragma once
// A blocking loopback TCP client for network tests, with every wait bounded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lm::test {

class LoopbackClient {
 public:
  explicit LoopbackClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;
  ~LoopbackClient() { close(); }

  bool connected() const { return connected_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close harmless, such as the destructor's after an explicit one.
    fd_ = -1;
  }
  void shutdown_send() { ::shutdown(fd_, SHUT_WR); }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      // The kernel may take part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
      // into an error instead of a SIGPIPE that would end the test program.
      auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Up to `count` bytes; fewer when the stream ends, errs or `limit` passes.
  std::string read(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::string out;
    // One deadline covers the whole read, so a peer that trickles bytes cannot extend it.
    auto until = std::chrono::steady_clock::now() + limit;
    while (out.size() < count) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readable(left)) break;
      char buf[65536];
      auto n = ::recv(fd_, buf, std::min(sizeof buf, count - out.size()), 0);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

  // True when the peer ends the stream (or resets it) within `limit` without
  // sending anything more.
  bool closed_by_peer(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    if (!readable(limit)) return false;
    char byte;
    // An end gives 0 and a reset -1. A byte that arrives instead means false, and it is consumed.
    return ::recv(fd_, &byte, 1, 0) <= 0;
  }

 private:
  bool readable(std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
  }

  int fd_ = -1;
  bool connected_ = false;
};

}  // namespace lm::test
