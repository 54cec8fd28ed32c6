#include "core/utf8.hpp"

#include <gtest/gtest.h>

namespace lm {
namespace {

// Every reader of peer text decodes through this one function, so each fault
// kind and the bytes it covers are pinned here.
TEST(Utf8, DecodeNamesTheFaultAndTheBytesRead) {
  struct Case {
    std::string_view text;
    Utf8Fault fault;
    std::size_t length;
    char32_t cp;
  };
  const Case cases[] = {
      {"A", Utf8Fault::none, 1, U'A'},
      {"\xC3\xA9", Utf8Fault::none, 2, U'\u00E9'},
      {"\xE2\x82\xAC", Utf8Fault::none, 3, U'\u20AC'},
      {"\xF0\x9F\x98\x80", Utf8Fault::none, 4, U'\U0001F600'},
      {"\x80", Utf8Fault::bad_lead, 1, 0},
      {"\xC1\xBF", Utf8Fault::bad_lead, 1, 0},
      {"\xF5\x80\x80\x80", Utf8Fault::bad_lead, 1, 0},
      {"\xE2\x82", Utf8Fault::truncated, 2, 0},
      {"\xE2\x82x", Utf8Fault::bad_continuation, 2, 0},
      {"\xC3x", Utf8Fault::bad_continuation, 1, 0},
      {"\xE0\x80\x80", Utf8Fault::not_scalar, 3, 0},      // overlong
      {"\xED\xA0\x80", Utf8Fault::not_scalar, 3, 0},      // surrogate
      {"\xF4\x90\x80\x80", Utf8Fault::not_scalar, 4, 0},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    auto unit = decode_utf8(c.text, 0);
    EXPECT_EQ(unit.fault, c.fault);
    EXPECT_EQ(unit.length, c.length);
    if (c.fault == Utf8Fault::none) {
      EXPECT_EQ(unit.cp, c.cp);
    }
  }
}

TEST(Utf8, LossyReplacesEachMaximalMalformedSubpart) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"plain \xC3\xA9", "plain \xC3\xA9"},
      {"a\xE2\x82", "a\xEF\xBF\xBD"},                                   // one for the truncated tail
      {"\xE2\x82x", "\xEF\xBF\xBDx"},                                   // one for the cut sequence
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},         // a surrogate: one per byte
      {"\xE0\x80\x41", "\xEF\xBF\xBD\xEF\xBF\xBD" "A"},                 // overlong start, then text
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(utf8_lossy(c.text), c.expected);
  }
}

TEST(Utf8, TrimKeepsMalformedBytesAsText) {
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x83 key\t\xC2\xA0"), "key");
  EXPECT_EQ(trim_unicode_whitespace(" \xFF "), "\xFF");
  EXPECT_EQ(trim_unicode_whitespace("\xE3\x80\x80"), "");
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("ok\xED\xA0\x80"));
}

}  // namespace
}  // namespace lm
