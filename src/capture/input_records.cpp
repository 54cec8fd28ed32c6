#include "capture/input_records.hpp"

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

KeyboardRecord key_record(std::uint16_t code, bool pressed, bool extended) {
  return {code, 0, (extended ? kKeyExtended : 0u) | (pressed ? 0u : kKeyUp)};
}

KeyboardRecord unicode_record(char16_t unit, bool pressed) {
  return {0, unit, kKeyUnicode | (pressed ? 0u : kKeyUp)};
}

std::u16string utf16_units(std::string_view utf8) {
  std::u16string out;
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
  while (i < utf8.size()) {
    unsigned char b = byte(i);
    int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
    char32_t cp = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
    bool valid = extra >= 0 && i + static_cast<std::size_t>(extra) < utf8.size();
    for (int k = 1; valid && k <= extra; ++k) {
      valid = (byte(i + k) & 0xC0) == 0x80;
      cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    valid = valid && cp >= kMin[extra] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (!valid) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(extra) + 1;
    if (cp >= 0x10000) {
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
