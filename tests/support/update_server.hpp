#pragma once
// A small HTTPS server on 127.0.0.1 for updater tests: serves fixed answers by
// path with the test CA's certificate, can stall part way through a body, and
// records every path asked for. One request per connection.
//
//   UpdateServer server(rt.executor(), 47800);
//   server.serve("/latest.json", {200, release_json});

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rt/asio.hpp"

namespace lm::test {

struct UpdateAnswer {
  unsigned status = 200;
  std::string body;
  // Sends the headers and this many body bytes, then nothing more until the
  // client gives up or the server is destroyed.
  std::optional<std::size_t> stall_after;
  // Waits this long after the request before answering.
  std::chrono::milliseconds delay{0};
  // False: no Content-Length, the body ends when the connection closes.
  bool announce_length = true;
  // Sent as the Location header when not empty (for redirects).
  std::string location;
};

class UpdateServer {
 public:
  // Listens on 127.0.0.1:`port` (0: ephemeral) until destroyed, with the
  // test CA's server certificate or the one given.
  explicit UpdateServer(Executor ex, std::uint16_t port = 0);
  UpdateServer(Executor ex, std::uint16_t port, const std::string& cert_pem, const std::string& key_pem);
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  std::uint16_t port() const;
  // "https://127.0.0.1:<port><path>"
  std::string url(const std::string& path) const;
  // Unknown paths answer 404.
  void serve(const std::string& path, UpdateAnswer answer);
  std::vector<std::string> requested() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace lm::test
