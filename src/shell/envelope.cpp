#include "shell/envelope.hpp"

namespace lm::shell {

std::string reply_envelope(bool ok, const nlohmann::ordered_json& value) {
  nlohmann::ordered_json envelope{{"ok", ok}, {"value", value}};
  // Bad UTF-8 inside a value is replaced, never thrown.
  return envelope.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace lm::shell
