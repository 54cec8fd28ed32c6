#pragma once
// A stand-in for the Internet relay service on 127.0.0.1: TLS WebSocket with
// the test CA's certificate, bearer-key check, refusals by HTTP status, and
// pairing of "host" and "controller" of one label, carrying binary messages
// in order. A side that connects first has its messages kept until its
// partner arrives; when one side ends, the other is sent a close message.
//
//   Runtime rt;
//   RelayService service(rt.executor(), key);
//   auto t = co_await connect_relay(service.url(), label, SecretText(key), RelayRole::host, service.config());

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/internet_relay_config.hpp"
#include "rt/asio.hpp"

namespace lm::test {

class RelayService {
 public:
  // Listens on 127.0.0.1:`port` (0: ephemeral) and serves until destroyed.
  RelayService(Executor ex, std::string key, std::uint16_t port = 0);
  ~RelayService();
  RelayService(const RelayService&) = delete;
  RelayService& operator=(const RelayService&) = delete;

  std::uint16_t port() const;
  // "wss://localhost:<port>/internet"
  std::string url() const;
  // Built-in URL and fallback address pointing here, trusting the test root.
  InternetRelayConfig config() const;

  // Refuses every later upgrade with `status` (0: back to normal service).
  void answer_with(unsigned status);

  // The `authorization` header and the target of every upgrade request seen.
  std::vector<std::string> authorizations() const;
  std::vector<std::string> targets() const;
  // Sizes of the binary messages received so far from one side.
  std::vector<std::size_t> message_sizes(const std::string& role, const std::string& label) const;

  // Waits until that side is upgraded and registered.
  bool wait_connected(const std::string& role, const std::string& label,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
  // Sends to that side; false when it is not connected.
  bool send_binary(const std::string& role, const std::string& label, std::string payload);
  bool send_text(const std::string& role, const std::string& label, std::string text);
  bool send_ping(const std::string& role, const std::string& label);
  bool send_close(const std::string& role, const std::string& label);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace lm::test
