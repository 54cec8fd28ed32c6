#pragma once
// The LAN relay's limits, with their production values, and its diagnostic
// events. The program installs no event sink; tests do, and shorten the timings.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lm {

enum class RelayEventLevel { debug, info, warning };

struct RelayEvent {
  RelayEventLevel level;
  std::string message;
  std::vector<std::pair<std::string, std::string>> fields;

  // The value of `name`, or empty.
  std::string field(const std::string& name) const;
};

using RelayEventSink = std::function<void(const RelayEvent&)>;

struct RelaySettings {
  std::size_t permits = 64;
  std::size_t max_waiting = 128;
  std::chrono::steady_clock::duration handshake_limit = std::chrono::seconds(10);
  // Entries aged this many whole seconds or more are pruned.
  std::chrono::seconds max_age{60};
  std::chrono::steady_clock::duration prune_interval = std::chrono::seconds(5);
  std::size_t copy_buffer = 8192;
  // Empty in the program: events go nowhere.
  RelayEventSink sink;

  void emit(RelayEventLevel level, std::string message,
            std::vector<std::pair<std::string, std::string>> fields = {}) const;
};

}  // namespace lm
