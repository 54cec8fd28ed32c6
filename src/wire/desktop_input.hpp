#pragma once
// The one input event type of the desktop protocol, its JSON form in both
// directions and the range check applied by the command, the controller's
// input loop and the injector.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/core_error.hpp"
#include "core/error.hpp"
#include "wire/json_decode.hpp"

namespace lm {

struct DesktopInput {
  // Absolute position on the primary monitor, 0..65535 edge to edge.
  struct Move {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    friend bool operator==(const Move&, const Move&) = default;
  };
  // 0 left, 1 middle, 2 right.
  struct Button {
    std::uint8_t button = 0;
    bool pressed = false;
    friend bool operator==(const Button&, const Button&) = default;
  };
  // Windows wheel units (120 per notch); positive turns away from the user.
  struct Scroll {
    std::int16_t delta = 0;
    friend bool operator==(const Scroll&, const Scroll&) = default;
  };
  // Windows virtual-key code.
  struct Key {
    std::uint16_t code = 0;
    bool pressed = false;
    bool extended = false;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  // Release every held key and button.
  struct Release {
    friend bool operator==(const Release&, const Release&) = default;
  };
  // Keep-alive, no effect.
  struct Ping {
    friend bool operator==(const Ping&, const Ping&) = default;
  };
  // The controller's last event.
  struct Close {
    friend bool operator==(const Close&, const Close&) = default;
  };

  using Variant = std::variant<Move, Button, Scroll, Key, Text, Release, Ping, Close>;
  Variant value;

  DesktopInput() = default;
  template <class V>
    requires std::is_constructible_v<Variant, V&&> && (!std::is_same_v<std::remove_cvref_t<V>, DesktopInput>)
  DesktopInput(V&& v) : value(std::forward<V>(v)) {}

  template <class V>
  bool is() const noexcept {
    return std::holds_alternative<V>(value);
  }
  template <class V>
  const V* get_if() const noexcept {
    return std::get_if<V>(&value);
  }

  friend bool operator==(const DesktopInput&, const DesktopInput&) = default;
};

// Compact JSON, "type" first, then the fields in declared order. Cannot fail.
std::string serialize_desktop_input(const DesktopInput& event);

// The whole text must be one value, followed only by white space. Errors are
// the reader's texts; those of the tag and of syntax carry the position suffix.
Result<DesktopInput> deserialize_desktop_input(std::string_view json_text);

// The same rules on an already-parsed value (the page command's argument);
// no error carries a position.
Result<DesktopInput> desktop_input_from_json(const nlohmann::ordered_json& value);
Result<DesktopInput> desktop_input_from_json(const nlohmann::json& value);

// The same rules on one value of any source; errors as the source places them.
json::ReadResult<DesktopInput> read_desktop_input(json::Source& src);

inline constexpr const char* kInputOutOfBounds = "entrada fora dos limites";

// Malformed("entrada fora dos limites") when a field is outside its range.
CoreResult<void> check_input_bounds(const DesktopInput& event);

}  // namespace lm
