/*
 * Creates the shared room table and prunes it by age; whoever prunes a shared table holds its
 * mutex.
 */
#include "relay/relay_registry.hpp"

namespace lm {

RelayRegistry new_relay_registry() { return std::make_shared<RelayRegistryState>(); }

void prune_waiting_peers(WaitingPeers& peers, Clock::time_point now, std::chrono::seconds max_age) {
  std::erase_if(peers, [&](const auto& entry) {
    auto since = entry.second.since;
    if (since >= now) return false;
    // Truncated to whole seconds: 29.9 counts as 29, so a limit of 30 keeps the entry.
    return std::chrono::duration_cast<std::chrono::seconds>(now - since) >= max_age;
  });
}

}  // namespace lm
