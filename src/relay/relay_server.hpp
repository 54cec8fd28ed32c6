#pragma once
// The relay on the host's LAN port: every connection names a room with one
// handshake line, the first of a room waits in the registry, the second is
// paired with it and bytes are copied both ways until either direction ends.

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/error.hpp"
#include "relay/relay_registry.hpp"
#include "relay/relay_settings.hpp"
#include "rt/asio.hpp"

namespace lm {

// One of the server's connection permits, tried and never awaited; it returns
// when dropped.
class RelayPermit {
 public:
  static std::optional<RelayPermit> try_take(const std::shared_ptr<std::atomic<std::size_t>>& available);
  RelayPermit(RelayPermit&&) noexcept = default;
  RelayPermit& operator=(RelayPermit&&) = delete;
  ~RelayPermit();

 private:
  explicit RelayPermit(std::shared_ptr<std::atomic<std::size_t>> a) : available_(std::move(a)) {}
  std::shared_ptr<std::atomic<std::size_t>> available_;
};

// Serves `listener` until it is really gone; completes only with that error.
// A short lack of descriptors, buffers or memory, or a client that aborted
// before it was taken, pauses accepting for a moment instead.
awaitable<Error> run_relay_server(asio::ip::tcp::acceptor listener, RelayRegistry registry,
                                  std::shared_ptr<const RelaySettings> settings);
awaitable<Error> run_relay_server(asio::ip::tcp::acceptor listener, RelayRegistry registry);

awaitable<void> handle_relay_connection(asio::ip::tcp::socket stream, asio::ip::tcp::endpoint peer,
                                        RelayRegistry registry, RelayPermit permit,
                                        std::shared_ptr<const RelaySettings> settings);

struct RelayPairEnd {
  // True when the waiting-to-newcomer copy ended first.
  bool from_waiting;
  // What that direction copied, or 0 when it ended with an error.
  std::uint64_t bytes;
};

// Copies both directions until the first one ends, abandons the other and
// closes both connections: an end of stream is not passed on as a half-close.
awaitable<RelayPairEnd> pump_relay_pair(asio::ip::tcp::socket& waiting, asio::ip::tcp::socket& newcomer,
                                        std::size_t buffer_size);

}  // namespace lm
