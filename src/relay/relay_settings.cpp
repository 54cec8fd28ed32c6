/*
 * Finds an event's field by a linear scan, so the first of duplicate names wins, and builds an
 * event only when a sink is set.
 */
#include "relay/relay_settings.hpp"

namespace lm {

std::string RelayEvent::field(const std::string& name) const {
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return {};
}

void RelaySettings::emit(RelayEventLevel level, std::string message,
                         std::vector<std::pair<std::string, std::string>> fields) const {
  if (sink) sink(RelayEvent{level, std::move(message), std::move(fields)});
}

}  // namespace lm
