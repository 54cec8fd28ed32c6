#pragma once
// Rooms with one connection waiting for its partner, shared by the server task
// and every connection task of one LAN share.

#include <boost/asio/ip/tcp.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "relay/relay_settings.hpp"
#include "rt/asio.hpp"

namespace lm {

struct WaitingPeer {
  Clock::time_point since;
  // Dropping the entry closes the connection.
  asio::ip::tcp::socket stream;
};

using WaitingPeers = std::map<std::string, WaitingPeer>;

// The lock is held only for a prune, a lookup and an insert, never across an
// await, so a plain mutex serves.
struct RelayRegistryState {
  std::mutex mutex;
  WaitingPeers peers;
};

using RelayRegistry = std::shared_ptr<RelayRegistryState>;

RelayRegistry new_relay_registry();

// Removes (and so closes) every entry aged `max_age` whole seconds or more at
// `now`; an instant in the future counts as age 0.
void prune_waiting_peers(WaitingPeers& peers, Clock::time_point now, std::chrono::seconds max_age);

}  // namespace lm
