/*
 * Takes arguments out of the page's JSON text without building a tree. check_argument_text first
 * establishes that the text is one complete value; CommandArgs::find then walks the top-level
 * object and returns the slice holding one key's value, which a reader function parses on its own.
 * The walk starts afresh for each key taken. find stops at the closing brace and does not look at
 * what follows, so the check has to come first.
 */
#include "app/command_args.hpp"

#include <array>
#include <type_traits>

#include "core/utf8.hpp"
#include "wire/json_decode.hpp"
#include "wire/json_errors.hpp"
#include "wire/json_reader.hpp"
#include "wire/json_token.hpp"

namespace lm::app {
namespace {

// The order matters: quality_variant_visitor ties index 0 to Fast and index 1 to Balanced, and the
// list also goes into the unknown-variant message.
constexpr std::array<std::string_view, 2> kQualityNames = {"fast", "balanced"};

// A key's value is read on its own, as a value the page handed over rather
// than a text someone wrote: its errors carry no position.
template <class Read>
auto read_argument(std::string_view text, Read read)
    -> Result<typename std::invoke_result_t<Read&, json::Source&>::value_type> {
  json::TextReader reader(text);
  json::TextSource src(reader);
  auto value = read(src);
  if (!value) {
    json::ReadError e = std::move(value).error();
    // The position counts from the start of the slice, not of the arguments, so it would mislead.
    e.at.reset();
    return unexpected(e.to_error());
  }
  return std::move(*value);
}

}  // namespace

std::string command_not_found_text(std::string_view name) { return "Command " + quoted_excerpt(name) + " not found"; }

Result<void> check_argument_text(const Invocation& invocation) {
  const auto* text = std::get_if<std::string>(&invocation.args);
  if (!text) return {};
  json::TextReader reader(*text);
  if (auto value = reader.skip(); !value) return unexpected(value.error().to_error());
  // Skipping one value says nothing of what follows it; this turns away text such as "{} 1".
  if (auto end = reader.end(); !end) return unexpected(end.error().to_error());
  return {};
}

// For {"id":"a","internet":null} and the key "internet" the result is the slice null: present, so
// required passes it to its reader, while optional turns it into an absent value. The slice points
// into the invocation's own text and is valid as long as that is.
Result<std::optional<std::string_view>> CommandArgs::find(std::string_view key) const {
  if (std::holds_alternative<std::vector<std::uint8_t>>(invocation_.args)) {
    return fail("command " + std::string(command_) + " expected a value for key " + std::string(key) +
                " but the IPC call used a bytes payload");
  }
  const std::string_view text = std::get<std::string>(invocation_.args);
  json::TextReader reader(text);
  // Arguments that are not an object have no keys.
  if (reader.peek() != '{') return std::optional<std::string_view>{};
  reader.eat();
  std::optional<std::string_view> found;
  bool first = true;
  for (;;) {
    auto name = reader.next_key(first);
    if (!name) return unexpected(name.error().to_error());
    if (!*name) break;
    if (auto colon = reader.colon(); !colon) return unexpected(colon.error().to_error());
    (void)reader.peek();
    // The peek before this is made for its effect of passing blanks, so the slice starts at the
    // value's first byte; optional compares it with "null" exactly.
    const std::size_t begin = reader.offset();
    if (auto skipped = reader.skip(); !skipped) return unexpected(skipped.error().to_error());
    // The walk goes on to the end even after a match, since a second occurrence of the key must
    // still be noticed.
    if (**name != key) continue;
    // Taken twice, a key would be read one way here and another way elsewhere.
    if (found) return fail(invalid_args(key, json::duplicate_field(key)));
    found = text.substr(begin, reader.offset() - begin);
  }
  return found;
}

std::string CommandArgs::missing_key(std::string_view key) const {
  return "command " + std::string(command_) + " missing required key " + std::string(key);
}

std::string CommandArgs::invalid_args(std::string_view key, std::string_view reader_message) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
         "`: " + std::string(reader_message);
}

Result<std::string> read_text_value(std::string_view value) { return read_argument(value, json::read_string); }

Result<bool> read_bool_value(std::string_view value) { return read_argument(value, json::read_bool); }

Result<Quality> quality_variant_visitor(std::string_view value) {
  return read_argument(value, [](json::Source& src) -> json::ReadResult<Quality> {
    auto token = src.value();
    if (!token) return unexpected(std::move(token).error());
    // A value of another kind, such as 5, gets the invalid-type message; a string that matches no
    // name, such as "Fast", gets the unknown-variant one.
    if (token->kind != json::Token::Kind::String) {
      return json::read_fail(json::invalid_type(json::describe(*token), "variant identifier"));
    }
    if (token->string == kQualityNames[0]) return Quality::Fast;
    if (token->string == kQualityNames[1]) return Quality::Balanced;
    return json::read_fail(json::unknown_variant(token->string, kQualityNames));
  });
}

Result<DesktopInput> read_event_argument(const Invocation& invocation) {
  // The name goes into the failure texts: without the key the answer is "command remote_input
  // missing required key event".
  CommandArgs args("remote_input", invocation);
  return args.required<DesktopInput>("event",
                                     [](std::string_view value) { return read_argument(value, read_desktop_input); });
}

}  // namespace lm::app
