#include "session/session_status.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

#include "wire/json_writer.hpp"

namespace lm {

std::string json_number(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

std::string serialize_session_status(const SessionStatus& s) {
  auto str = [](const std::string& text) { return compact_json(nlohmann::json(text)); };
  std::string out = "{\"message\":" + str(s.message);
  out += ",\"connected\":";
  out += s.connected ? "true" : "false";
  out += ",\"fingerprint\":" + str(s.fingerprint);
  out += ",\"fps\":" + json_number(s.fps);
  out += ",\"mbps\":" + json_number(s.mbps);
  out += '}';
  return out;
}

void publish_status(const StatusSender& tx, std::string_view message, bool connected, std::string_view fingerprint) {
  tx.send_replace(SessionStatus{std::string(message), connected, std::string(fingerprint), 0, 0});
}

std::string relay_session_label(std::uint32_t device_id) {
  std::string digits(9, '0');
  for (int i = 8; i >= 0; --i) {
    digits[i] = char('0' + device_id % 10);
    device_id /= 10;
  }
  return "kestro-v1-" + digits;
}

}  // namespace lm
