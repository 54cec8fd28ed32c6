/*
 * Checks the translation of Windows virtual-key codes, together with their extended flag, and of
 * Unicode code points into X11 keysyms. A keysym of 0 means that the key has no equivalent.
 */
#include "platform/x11/virtual_keys.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace lm::platform::x11 {
namespace {

TEST(VirtualKeys, EveryKeyThePageSendsHasAKeysym) {
  // Pairs of virtual-key code and extended flag. A key added to the page belongs here too, with
  // the flag it is sent with.
  std::vector<std::pair<int, bool>> page_keys = {
      {13, false},  {8, false},   {9, false},   {32, false},  {160, false}, {161, false}, {162, false},
      {163, true},  {164, false}, {165, true},  {91, true},   {92, true},   {37, true},   {38, true},
      {39, true},   {40, true},   {46, true},   {45, true},   {36, true},   {35, true},   {33, true},
      {34, true},   {20, false},  {189, false}, {187, false}, {219, false}, {221, false}, {220, false},
      {186, false}, {222, false}, {188, false}, {190, false}, {191, false}, {192, false}};
  // Letter and digit codes equal their ASCII characters, capitals for the letters; 112 to 123 are
  // F1 to F12.
  for (int c = 'A'; c <= 'Z'; ++c) page_keys.push_back({c, false});
  for (int c = '0'; c <= '9'; ++c) page_keys.push_back({c, false});
  for (int c = 112; c <= 123; ++c) page_keys.push_back({c, false});
  for (auto [vk, extended] : page_keys)
    EXPECT_NE(keysym_for_virtual_key(static_cast<std::uint16_t>(vk), extended).keysym, 0u) << vk;
  // And the usual rest: keypad, F13-F24, lock keys.
  for (int vk : {0x60, 0x69, 0x6A, 0x6F, 0x86, 0x87, 0x90, 0x91, 0x14})
    EXPECT_NE(keysym_for_virtual_key(static_cast<std::uint16_t>(vk), false).keysym, 0u) << vk;
}

TEST(VirtualKeys, ExtendedFlagPicksTheRightHandKey) {
  EXPECT_EQ(keysym_for_virtual_key(13, true).keysym, 0xFF8Du);   // KP_Enter
  EXPECT_EQ(keysym_for_virtual_key(13, false).keysym, 0xFF0Du);  // Return
  EXPECT_EQ(keysym_for_virtual_key(0x11, true).keysym, 0xFFE4u);  // Control_R
  // The code is that of capital A, yet the keysym is the lowercase one.
  EXPECT_EQ(keysym_for_virtual_key(65, false).keysym, static_cast<unsigned long>('a'));
  EXPECT_EQ(keysym_for_virtual_key(0xFF, false).keysym, 0u);  // no equivalent
}

TEST(VirtualKeys, CodePointKeysyms) {
  EXPECT_EQ(keysym_for_code_point(U'a'), static_cast<unsigned long>('a'));
  // Latin-1 characters are their own keysym.
  EXPECT_EQ(keysym_for_code_point(U'\u00E9'), 0xE9u);
  // Beyond Latin-1 the keysym is 0x1000000 plus the code point.
  EXPECT_EQ(keysym_for_code_point(U'\u20AC'), 0x10020ACu);
  // A line feed becomes the Return key, not a character.
  EXPECT_EQ(keysym_for_code_point(U'\n'), 0xFF0Du);
}

}  // namespace
}  // namespace lm::platform::x11
