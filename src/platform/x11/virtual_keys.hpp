#pragma once
// Windows virtual-key codes as X keysyms.

#include <cstdint>

namespace lm::platform::x11 {

struct KeysymChoice {
  unsigned long keysym = 0;    // 0: no X equivalent
  unsigned long fallback = 0;  // tried when the keyboard has no key for `keysym`
};

KeysymChoice keysym_for_virtual_key(std::uint16_t vk, bool extended);

// The keysym that types one Unicode code point.
unsigned long keysym_for_code_point(char32_t cp);

}  // namespace lm::platform::x11
