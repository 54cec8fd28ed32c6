/*
 * Builds the mouse and keyboard records for single input events and turns UTF-8 text into the
 * UTF-16 units that unicode_record takes one at a time. The functions share no state; a press and
 * its release differ only in their flags.
 */
#include "capture/input_records.hpp"

#include "core/utf8.hpp"

namespace lm {

using namespace platform;

MouseRecord move_record(std::uint16_t x, std::uint16_t y) { return {x, y, 0, kMouseMove | kMouseAbsolute}; }

std::optional<MouseRecord> button_record(std::uint8_t button, bool pressed) {
  switch (button) {
    case 0: return MouseRecord{0, 0, 0, pressed ? kMouseLeftDown : kMouseLeftUp};
    case 1: return MouseRecord{0, 0, 0, pressed ? kMouseMiddleDown : kMouseMiddleUp};
    case 2: return MouseRecord{0, 0, 0, pressed ? kMouseRightDown : kMouseRightUp};
    default: return std::nullopt;
  }
}

MouseRecord wheel_record(std::int16_t delta) { return {0, 0, delta, kMouseWheel}; }

// A press has no flag of its own: it is the absence of kKeyUp.
KeyboardRecord key_record(std::uint16_t code, bool pressed, bool extended) {
  return {code, 0, (extended ? kKeyExtended : 0u) | (pressed ? 0u : kKeyUp)};
}

KeyboardRecord unicode_record(char16_t unit, bool pressed) {
  return {0, unit, kKeyUnicode | (pressed ? 0u : kKeyUp)};
}

std::u16string utf16_units(std::string_view utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    auto unit = decode_utf8(utf8, i);
    if (!unit.valid()) {
      out.push_back(u'\uFFFD');
      // Steps one byte, not unit.length, so the bytes after a bad lead are decoded afresh: E2 82
      // 41 gives two U+FFFD, then "A".
      ++i;
      continue;
    }
    i += unit.length;
    char32_t cp = unit.cp;
    if (cp >= 0x10000) {
      // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, whose upper bits give
      // D83D and lower ten bits DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

}  // namespace lm
