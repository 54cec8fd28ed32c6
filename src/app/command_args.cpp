#include "app/command_args.hpp"

#include <array>

#include "wire/json_decode.hpp"
#include "wire/json_errors.hpp"
#include "wire/json_token.hpp"

namespace lm::app {
namespace {

constexpr std::array<std::string_view, 2> kQualityNames = {"fast", "balanced"};

template <class T>
Result<T> from_reader(json::ReadResult<T> read) {
  if (!read) return unexpected(read.error().to_error());
  return std::move(*read);
}

}  // namespace

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

Result<const nlohmann::ordered_json*> CommandArgs::find(std::string_view key) const {
  if (std::holds_alternative<std::vector<std::uint8_t>>(invocation_.args)) {
    return fail("command " + std::string(command_) + " expected a value for key " + std::string(key) +
                " but the IPC call used a bytes payload");
  }
  const auto& object = std::get<nlohmann::ordered_json>(invocation_.args);
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end()) return nullptr;
  return &*it;
}

std::string CommandArgs::missing_key(std::string_view key) const {
  return "command " + std::string(command_) + " missing required key " + std::string(key);
}

std::string CommandArgs::invalid_args(std::string_view key, std::string_view reader_message) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
         "`: " + std::string(reader_message);
}

Result<std::string> read_text_value(const nlohmann::ordered_json& value) {
  json::DomSource src(value);
  return from_reader(json::read_string(src));
}

Result<bool> read_bool_value(const nlohmann::ordered_json& value) {
  json::DomSource src(value);
  return from_reader(json::read_bool(src));
}

Result<Quality> quality_variant_visitor(const nlohmann::ordered_json& value) {
  json::DomSource src(value);
  auto token = src.value();
  if (!token) return unexpected(token.error().to_error());
  if (token->kind != json::Token::Kind::String) {
    return fail(json::invalid_type(json::describe(*token), "variant identifier"));
  }
  if (token->string == kQualityNames[0]) return Quality::Fast;
  if (token->string == kQualityNames[1]) return Quality::Balanced;
  return fail(json::unknown_variant(token->string, kQualityNames));
}

Result<DesktopInput> read_event_argument(const Invocation& invocation) {
  CommandArgs args("remote_input", invocation);
  return args.required<DesktopInput>(
      "event", [](const nlohmann::ordered_json& value) { return desktop_input_from_json(value); });
}

}  // namespace lm::app
