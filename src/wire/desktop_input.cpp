#include "wire/desktop_input.hpp"

namespace lm {

std::string serialize_desktop_input(const DesktopInput&) { return {}; }
Result<DesktopInput> deserialize_desktop_input(std::string_view) { return fail("todo"); }
Result<DesktopInput> desktop_input_from_json(const nlohmann::ordered_json&) { return fail("todo"); }
Result<DesktopInput> desktop_input_from_json(const nlohmann::json& value) {
  return desktop_input_from_json(nlohmann::ordered_json(value));
}
CoreResult<void> check_input_bounds(const DesktopInput&) { return {}; }

}  // namespace lm
