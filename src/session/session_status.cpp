/*
 * Turns a session's status into JSON, publishes it, and names relay rooms.
 */
#include "session/session_status.hpp"

#include <cmath>

namespace lm {
namespace {

nlohmann::ordered_json rate_json(double v) {
  if (!std::isfinite(v)) return nullptr;
  // Below 2^53 a whole double fits int64 exactly: 30.0 becomes 30, while 29.97 stays a double.
  if (v == std::trunc(v) && std::fabs(v) < 9007199254740992.0) return static_cast<std::int64_t>(v);
  return v;
}

}  // namespace

nlohmann::ordered_json session_status_json(const SessionStatus& s) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["message"] = s.message;
  j["connected"] = s.connected;
  j["fingerprint"] = s.fingerprint;
  j["fps"] = rate_json(s.fps);
  j["mbps"] = rate_json(s.mbps);
  return j;
}

void publish_status(const StatusSender& tx, std::string_view message, bool connected, std::string_view fingerprint) {
  tx.send_replace(SessionStatus{std::string(message), connected, std::string(fingerprint), 0, 0});
}

// Fills digits from the right, keeping leading zeros: 42 gives "kestro-v1-000000042". Digits above
// the ninth are dropped.
std::string relay_session_label(std::uint32_t device_id) {
  std::string digits(9, '0');
  for (int i = 8; i >= 0; --i) {
    digits[i] = char('0' + device_id % 10);
    device_id /= 10;
  }
  return "kestro-v1-" + digits;
}

}  // namespace lm
