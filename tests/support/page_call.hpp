#pragma once
// Calls a page command the way the window does: a name and JSON arguments in,
// the answer read back as JSON.

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch.hpp"

namespace lm::test {

struct PageAnswer {
  bool found = false;     // false: the shell would answer "Command {} not found"
  bool answered = false;  // false: no answer within the wait
  bool ok = false;        // resolved (true) or rejected (false)
  nlohmann::ordered_json value;

  // The rejection text, or "" for a resolved call.
  std::string error() const { return !ok && value.is_string() ? value.get<std::string>() : std::string(); }
};

// `args` as the window sends them: the JSON text of the arguments, or bytes.
inline PageAnswer page_call_sent(app::App& app, std::string command,
                                 std::variant<std::string, std::vector<std::uint8_t>> args,
                                 std::chrono::milliseconds wait = std::chrono::seconds(10)) {
  struct Reply {
    bool ok;
    nlohmann::ordered_json value;
  };
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  app::Invocation call{std::move(command), std::move(args),
                       [promise](app::Answer v) { promise->set_value({true, std::move(v).to_json()}); },
                       [promise](nlohmann::ordered_json v) { promise->set_value({false, std::move(v)}); }};
  PageAnswer answer;
  answer.found = app::dispatch_command(app, std::move(call));
  if (!answer.found) return answer;
  if (future.wait_for(wait) != std::future_status::ready) return answer;
  auto reply = future.get();
  answer.answered = true;
  answer.ok = reply.ok;
  answer.value = std::move(reply.value);
  return answer;
}

// The arguments' text is passed on as written, well-formed or not.
inline PageAnswer page_call(app::App& app, std::string command, std::string_view json_args = "{}") {
  return page_call_sent(app, std::move(command), std::string(json_args));
}

inline PageAnswer page_call(app::App& app, std::string command, const nlohmann::ordered_json& args) {
  return page_call_sent(app, std::move(command), args.dump());
}

inline PageAnswer page_call(app::App& app, std::string command, std::vector<std::uint8_t> bytes) {
  return page_call_sent(app, std::move(command), std::move(bytes));
}

}  // namespace lm::test
