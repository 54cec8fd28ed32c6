#pragma once
// What the native side answers every page call with, as JSON text:
// {"ok":true,"value":…} resolves the call with value, {"ok":false,"value":…}
// rejects it with value itself (the bare error text, not an Error object).

#include <string>

#include "app/invocation.hpp"

namespace lm::shell {

std::string reply_envelope(bool ok, const nlohmann::ordered_json& value);
std::string reply_envelope(bool ok, const app::Answer& value);

}  // namespace lm::shell
