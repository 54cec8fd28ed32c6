#pragma once
// Taking a command's arguments from the page's call, key by key, with the
// bridge's failure texts.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/invocation.hpp"
#include "core/error.hpp"
#include "desktop/protocol.hpp"
#include "wire/desktop_input.hpp"

namespace lm::app {

// What the shell answers for a name that is not one of the nine.
std::string command_not_found_text(std::string_view name);

// The arguments' text must be one JSON value, read by the strict reader; the
// error is the reader's text with its position in the arguments. A bytes
// payload passes: only a key taken from it fails.
Result<void> check_argument_text(const Invocation& invocation);

// Reads one present, non-null value from its JSON text; the error carries the
// JSON reader's message.
template <class T>
using ValueReader = std::function<Result<T>(std::string_view)>;

// Takes keys from arguments that passed check_argument_text.
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const Invocation& invocation) : command_(command), invocation_(invocation) {}

  template <class T>
  Result<T> required(std::string_view key, const ValueReader<T>& read) const {
    auto found = find(key);
    if (!found) return unexpected(std::move(found).error());
    if (!*found) return fail(missing_key(key));
    return convert(key, read(**found));
  }

  // Absent when the key is missing or its value is null.
  template <class T>
  Result<std::optional<T>> optional(std::string_view key, const ValueReader<T>& read) const {
    auto found = find(key);
    if (!found) return unexpected(std::move(found).error());
    if (!*found || **found == "null") return std::optional<T>{};
    auto value = convert(key, read(**found));
    if (!value) return unexpected(std::move(value).error());
    return std::optional<T>(std::move(*value));
  }

 private:
  // The text of the key's value, none when missing; the bytes-payload text,
  // or the reader's duplicate-field text for a key given twice.
  Result<std::optional<std::string_view>> find(std::string_view key) const;
  std::string missing_key(std::string_view key) const;
  template <class T>
  Result<T> convert(std::string_view key, Result<T> read) const {
    if (read) return read;
    return fail(invalid_args(key, read.error().message()));
  }
  std::string invalid_args(std::string_view key, std::string_view reader_message) const;

  std::string_view command_;
  const Invocation& invocation_;
};

Result<std::string> read_text_value(std::string_view value);
Result<bool> read_bool_value(std::string_view value);

// "fast" or "balanced", exactly; anything else fails with the reader's
// message for a value that names no variant.
Result<Quality> quality_variant_visitor(std::string_view value);

// `remote_input`'s `event`, read with the input event's own JSON reader.
Result<DesktopInput> read_event_argument(const Invocation& invocation);

}  // namespace lm::app
