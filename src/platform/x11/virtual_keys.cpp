/*
 * Turns Windows virtual-key codes and Unicode code points into X keysyms, without state or a
 * server connection. A virtual key is resolved in three steps: the extended variant if that flag
 * is set, then contiguous ranges computed by offset, then a linear search of the table. The result
 * may carry a second keysym for keyboards that lack the first, and a zero keysym means no match.
 * Code points take a separate path that yields one keysym and no fallback.
 */
#include "platform/x11/virtual_keys.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>


namespace lm::platform::x11 {
namespace {

// One table row. Rows that name only a keysym leave `fallback` at 0, which callers read as
// "nothing else to try".
struct Entry {
  std::uint16_t vk;
  unsigned long keysym;
  unsigned long fallback = 0;
};

// Letters, digits, keypad digits and F-keys are ranges, handled in code.
constexpr Entry kTable[] = {
    {0x03, XK_Cancel},
    {0x08, XK_BackSpace},
    {0x09, XK_Tab},
    {0x0C, XK_Clear},
    {0x0D, XK_Return},
    {0x10, XK_Shift_L},
    {0x11, XK_Control_L},
    {0x12, XK_Alt_L},
    {0x13, XK_Pause},
    {0x14, XK_Caps_Lock},
    {0x15, XK_Hangul, XK_Kana_Shift},
    {0x17, XK_Hangul_Jeonja},
    {0x19, XK_Hangul_Hanja, XK_Kanji},
    {0x1B, XK_Escape},
    {0x1C, XK_Henkan},
    {0x1D, XK_Muhenkan},
    {0x1F, XK_Mode_switch},
    {0x20, XK_space},
    {0x21, XK_Prior},
    {0x22, XK_Next},
    {0x23, XK_End},
    {0x24, XK_Home},
    {0x25, XK_Left},
    {0x26, XK_Up},
    {0x27, XK_Right},
    {0x28, XK_Down},
    {0x29, XK_Select},
    {0x2A, XK_Print},
    {0x2B, XK_Execute},
    {0x2C, XK_Print},
    {0x2D, XK_Insert},
    {0x2E, XK_Delete},
    {0x2F, XK_Help},
    {0x5B, XK_Super_L},
    {0x5C, XK_Super_R, XK_Super_L},
    {0x5D, XK_Menu},
    {0x5F, XF86XK_Sleep},
    {0x6A, XK_KP_Multiply},
    {0x6B, XK_KP_Add},
    {0x6C, XK_KP_Separator, XK_KP_Decimal},
    {0x6D, XK_KP_Subtract},
    {0x6E, XK_KP_Decimal},
    {0x6F, XK_KP_Divide},
    {0x90, XK_Num_Lock},
    {0x91, XK_Scroll_Lock},
    {0xA0, XK_Shift_L},
    {0xA1, XK_Shift_R},
    {0xA2, XK_Control_L},
    {0xA3, XK_Control_R},
    {0xA4, XK_Alt_L},
    {0xA5, XK_Alt_R, XK_ISO_Level3_Shift},
    {0xA6, XF86XK_Back},
    {0xA7, XF86XK_Forward},
    {0xA8, XF86XK_Refresh},
    {0xA9, XF86XK_Stop},
    {0xAA, XF86XK_Search},
    {0xAB, XF86XK_Favorites},
    {0xAC, XF86XK_HomePage},
    {0xAD, XF86XK_AudioMute},
    {0xAE, XF86XK_AudioLowerVolume},
    {0xAF, XF86XK_AudioRaiseVolume},
    {0xB0, XF86XK_AudioNext},
    {0xB1, XF86XK_AudioPrev},
    {0xB2, XF86XK_AudioStop},
    {0xB3, XF86XK_AudioPlay},
    {0xB4, XF86XK_Mail},
    {0xB5, XF86XK_AudioMedia},
    {0xB6, XF86XK_MyComputer},
    {0xB7, XF86XK_Calculator},
    {0xBA, XK_semicolon},
    {0xBB, XK_equal},
    {0xBC, XK_comma},
    {0xBD, XK_minus},
    {0xBE, XK_period},
    {0xBF, XK_slash},
    {0xC0, XK_grave},
    {0xC1, XK_slash},        // ABNT C1: the extra slash key of Brazilian keyboards
    {0xC2, XK_KP_Separator, XK_KP_Decimal},  // ABNT C2: the keypad's dot
    {0xDB, XK_bracketleft},
    {0xDC, XK_backslash},
    {0xDD, XK_bracketright},
    {0xDE, XK_apostrophe},
    {0xE2, XK_less},
};

// With the extended flag, Windows tells apart the right-hand modifiers and
// the keypad's Enter and Divide.
KeysymChoice extended_variant(std::uint16_t vk) {
  // Zero in `keysym` tells the caller that the flag makes no difference for this code, so the
  // ordinary lookup goes on.
  switch (vk) {
    case 0x0D: return {XK_KP_Enter, XK_Return};
    case 0x10: return {XK_Shift_R, XK_Shift_L};
    case 0x11: return {XK_Control_R, XK_Control_L};
    case 0x12: return {XK_Alt_R, XK_ISO_Level3_Shift};
    default: return {};
  }
}

}  // namespace

KeysymChoice keysym_for_virtual_key(std::uint16_t vk, bool extended) {
  if (extended) {
    if (auto v = extended_variant(vk); v.keysym) return v;
  }
  if (vk >= '0' && vk <= '9') return {static_cast<unsigned long>(XK_0 + (vk - '0'))};
  // Letters map to the lower-case keysym because the code names a key, not a character: 0x43 gives
  // XK_a + 2, which is XK_c. Shift arrives as a key of its own.
  if (vk >= 'A' && vk <= 'Z') return {static_cast<unsigned long>(XK_a + (vk - 'A'))};
  if (vk >= 0x60 && vk <= 0x69) return {static_cast<unsigned long>(XK_KP_0 + (vk - 0x60))};
  // The last code of the range, 0x87, is 23 past the first and so gives XK_F24.
  if (vk >= 0x70 && vk <= 0x87) return {static_cast<unsigned long>(XK_F1 + (vk - 0x70))};
  for (const Entry& e : kTable)
    if (e.vk == vk) return {e.keysym, e.fallback};
  return {};
}

unsigned long keysym_for_code_point(char32_t cp) {
  // Control characters that have a key of their own come first, since the ranges below leave them
  // out. Both line endings type Return.
  switch (cp) {
    case U'\b': return XK_BackSpace;
    case U'\t': return XK_Tab;
    case U'\n':
    case U'\r': return XK_Return;
    case 0x1B: return XK_Escape;
    case 0x7F: return XK_Delete;
    default: break;
  }
  // Latin-1 keysyms equal their code points; everything else has the Unicode form.
  if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return cp;
  // Example: U+20AC becomes 0x010020AC, and U+1F600 becomes 0x0101F600.
  return 0x01000000UL | cp;
}

}  // namespace lm::platform::x11
