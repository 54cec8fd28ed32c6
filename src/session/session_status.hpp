#pragma once
// What the page shows about one running session, published through a watch
// channel that the session's task owns.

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

// {"message":…,"connected":…,"fingerprint":…,"fps":…,"mbps":…} in that order;
// non-finite rates as null, finite ones in the shortest round-trip form.
std::string serialize_session_status(const SessionStatus& status);
// The shortest decimal text that reads back to `v`, or null when not finite.
std::string json_number(double v);

// Replaces the channel's status with a fresh one whose rates are zero.
void publish_status(const StatusSender& tx, std::string_view message, bool connected, std::string_view fingerprint);

// "kestro-v1-123456789": the relay room of a device ID.
std::string relay_session_label(std::uint32_t device_id);

}  // namespace lm
