/*
 * Checks quoted_excerpt, which shortens a text to a number of characters, 64 unless a bound is
 * given, and adds an ellipsis if something was cut. Counting goes by UTF-8 character, so a
 * sequence is never split, and malformed input is counted and kept as it is.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/utf8.hpp"

namespace lm {
namespace {

// U+2026 in UTF-8. It comes on top of the bound: a cut text has 64 characters and then this one.
const std::string kEllipsis = "\xE2\x80\xA6";

// Repeats a multi-byte character, which the fill constructor of std::string cannot do as it takes
// a single char.
std::string times(std::size_t n, const std::string& unit) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// With 63 letters in front, the first emoji is character 64 and stays whole, and the second is
// replaced by the ellipsis. Likewise E2 82, a sequence missing its last byte, counts as one
// character and fills the 64 without a cut.
TEST(QuotedExcerpt, CutsAfter64CharactersOnACharacterBoundary) {
  const std::string e_acute = "\xC3\xA9";
  const std::string emoji = "\xF0\x9F\x98\x80";
  const struct {
    const char* name;
    std::string value;
    std::string quoted;
  } cases[] = {
      {"empty", "", ""},
      {"short", "confirmar", "confirmar"},
      {"exactly 64", std::string(64, 'a'), std::string(64, 'a')},
      {"65", std::string(65, 'a'), std::string(64, 'a') + kEllipsis},
      {"2 MiB", std::string(2 << 20, 't'), std::string(64, 't') + kEllipsis},
      {"64 two-byte characters", times(64, e_acute), times(64, e_acute)},
      {"65 two-byte characters", times(65, e_acute), times(64, e_acute) + kEllipsis},
      {"four-byte character at the cut", std::string(63, 'a') + emoji + emoji, std::string(63, 'a') + emoji + kEllipsis},
      {"malformed bytes count one each", std::string(70, '\xFF'), std::string(64, '\xFF') + kEllipsis},
      {"truncated sequence is one character", std::string(63, 'a') + "\xE2\x82", std::string(63, 'a') + "\xE2\x82"},
      {"cut after a truncated sequence", std::string(63, 'a') + "\xE2\x82z", std::string(63, 'a') + "\xE2\x82" + kEllipsis},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_excerpt(c.value), c.quoted) << c.name;
}

// 300 two-byte characters are cut to 256 characters, which is 512 bytes; a bound counted in bytes
// would keep half as many.
TEST(QuotedExcerpt, CutsAtAGivenBoundTheSameWay) {
  const std::string e_acute = "\xC3\xA9";
  const struct {
    const char* name;
    std::string value;
    std::size_t bound;
    std::string quoted;
  } cases[] = {
      {"a URL under the bound", "https://updates.example.com/" + std::string(100, 'p'), 256,
       "https://updates.example.com/" + std::string(100, 'p')},
      {"exactly the bound", std::string(256, 'u'), 256, std::string(256, 'u')},
      {"900 KiB", std::string(900 << 10, 'u'), 256, std::string(256, 'u') + kEllipsis},
      {"characters, not bytes", times(300, e_acute), 256, times(256, e_acute) + kEllipsis},
      {"a small bound", "abcdef", 3, "abc" + kEllipsis},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_excerpt(c.value, c.bound), c.quoted) << c.name;
}

}  // namespace
}  // namespace lm
