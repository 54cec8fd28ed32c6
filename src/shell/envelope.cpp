#include "shell/envelope.hpp"

#include <algorithm>

#include "wire/json_writer.hpp"

namespace lm::shell {
namespace {

// What the JSON writer puts out unchanged between quotes: printable ASCII
// other than '"' and '\'. A data URL always is.
bool is_plain_json_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}

std::string envelope_prefix(bool ok) { return ok ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)"; }

}  // namespace

// The text of {"ok":…,"value":…} written as one JSON object, built around
// the value's text so a large value is not first copied into a second tree.
std::string reply_envelope(bool ok, const nlohmann::ordered_json& value) {
  return envelope_prefix(ok) + compact_json(value) + '}';
}

// A shared text that needs no escaping is appended as it stands: a frame's
// data URL is copied once, into the reply.
std::string reply_envelope(bool ok, const app::Answer& answer) {
  const std::string* text = answer.text();
  if (!text) return reply_envelope(ok, answer.value());
  if (!is_plain_json_text(*text)) return reply_envelope(ok, nlohmann::ordered_json(*text));
  std::string out = envelope_prefix(ok);
  out.reserve(out.size() + text->size() + 3);
  out += '"';
  out += *text;
  out += "\"}";
  return out;
}

}  // namespace lm::shell
