#pragma once
// Where the Internet relay service is and how it is trusted. The program uses
// the built-in values; tests inject a loopback service, a test root and
// shorter limits.

#include <chrono>
#include <string>

#include "rt/asio.hpp"

namespace lm {

struct InternetRelayConfig {
  // "wss://" + host + "/internet"; only this exact base gets the fallback.
  std::string url;
  // IPv4 address and port, e.g. "203.0.113.10:443"; empty: no fallback.
  std::string fallback_addr;
  // Root certificates (PEM) the service's certificate must chain to.
  std::string root_pem;
  Duration attempt_limit = std::chrono::seconds(4);
  Duration fallback_connect_limit = std::chrono::seconds(4);
  // Bounds TLS + upgrade over the fallback connection so a silent server
  // cannot hold the host's session forever.
  Duration fallback_handshake_limit = std::chrono::seconds(4);
};

InternetRelayConfig default_internet_relay_config();

}  // namespace lm
