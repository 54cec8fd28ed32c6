#pragma once
// One call from the page: a command name, its arguments and the two ways to
// answer it. resolve/reject may be called from any thread, exactly once in
// total; the shell carries the answer back to its own thread.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace lm::app {

struct Invocation {
  std::string command;
  // The JSON text of the page's arguments, as it was sent (the dispatcher reads
  // it strictly), or the raw bytes of a call that sent bytes instead.
  std::variant<std::string, std::vector<std::uint8_t>> args;
  std::function<void(nlohmann::ordered_json)> resolve;
  std::function<void(nlohmann::ordered_json)> reject;
};

}  // namespace lm::app
