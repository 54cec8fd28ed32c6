#include "shell/envelope.hpp"

#include "wire/json_writer.hpp"

namespace lm::shell {

std::string reply_envelope(bool ok, const nlohmann::ordered_json& value) {
  nlohmann::ordered_json envelope{{"ok", ok}, {"value", value}};
  return compact_json(envelope);
}

}  // namespace lm::shell
