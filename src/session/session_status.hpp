#pragma once
// What the page shows about one running session, published through a watch
// channel that the session's task owns.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "rt/watch.hpp"

namespace lm {

struct SessionStatus {
  std::string message;
  bool connected = false;
  std::string fingerprint;
  double fps = 0;
  double mbps = 0;

  friend bool operator==(const SessionStatus&, const SessionStatus&) = default;
};

using StatusSender = WatchSender<SessionStatus>;
using StatusReceiver = WatchReceiver<SessionStatus>;

// {"message":…,"connected":…,"fingerprint":…,"fps":…,"mbps":…} in that order,
// as the page reads it: whole rates as integers (0 reads "0"), other finite
// ones in the shortest round-trip form, the rest as null.
nlohmann::ordered_json session_status_json(const SessionStatus& status);

// Replaces the channel's status with a fresh one whose rates are zero.
void publish_status(const StatusSender& tx, std::string_view message, bool connected, std::string_view fingerprint);

// "kestro-v1-123456789": the relay room of a device ID.
std::string relay_session_label(std::uint32_t device_id);

}  // namespace lm
