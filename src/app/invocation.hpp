#pragma once
// One call from the page: a command name, its arguments and the two ways to
// answer it. resolve/reject may be called from any thread, exactly once in
// total; the shell carries the answer back to its own thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace lm::app {

// What a call resolves with: a JSON value, or a JSON string whose text stays
// shared with where it was made, so a frame's data URL reaches the page's
// reply without a copy.
class Answer {
 public:
  Answer(nlohmann::ordered_json value) : value_(std::move(value)) {}
  // A null pointer answers null.
  explicit Answer(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}

  // The shared text, or null for an answer held as JSON.
  const std::string* text() const { return text_.get(); }
  // The JSON value when there is no shared text.
  const nlohmann::ordered_json& value() const { return value_; }
  // The answer as one JSON value (copies a shared text).
  nlohmann::ordered_json to_json() && { return text_ ? nlohmann::ordered_json(*text_) : std::move(value_); }

 private:
  nlohmann::ordered_json value_;
  std::shared_ptr<const std::string> text_;
};

struct Invocation {
  std::string command;
  // The JSON text of the page's arguments, as it was sent (the dispatcher reads
  // it strictly), or the raw bytes of a call that sent bytes instead.
  std::variant<std::string, std::vector<std::uint8_t>> args;
  std::function<void(Answer)> resolve;
  std::function<void(nlohmann::ordered_json)> reject;
};

}  // namespace lm::app
