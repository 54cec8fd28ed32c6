#pragma once
// The input records each desktop event turns into.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/input_sink.hpp"

namespace lm {

platform::MouseRecord move_record(std::uint16_t x, std::uint16_t y);
// Nullopt for a button other than 0 (left), 1 (middle) or 2 (right).
std::optional<platform::MouseRecord> button_record(std::uint8_t button, bool pressed);
platform::MouseRecord wheel_record(std::int16_t delta);
platform::KeyboardRecord key_record(std::uint16_t code, bool pressed, bool extended);
platform::KeyboardRecord unicode_record(char16_t unit, bool pressed);

// UTF-16 code units of UTF-8 text; an invalid sequence becomes U+FFFD.
std::u16string utf16_units(std::string_view utf8);

}  // namespace lm
