/*
 * Checks how access codes are normalized, parsed, drawn from random bytes and shown. Parsing drops
 * separators and raises ASCII letters to capitals before it judges characters and length, so the
 * typed, plain and displayed forms lead to the same code.
 */
#include "core/access_code.hpp"

#include <gtest/gtest.h>

namespace lm {
namespace {

struct ParseCase {
  const char* text;
  const char* plain;  // empty when the parse must fail
  const char* error;
};

class AccessCodeParse : public testing::TestWithParam<ParseCase> {};

TEST_P(AccessCodeParse, GivesCodeOrExactText) {
  const auto& c = GetParam();
  auto r = AccessCode::parse(c.text);
  // An empty plain text marks a case that must fail, which works because a valid code has six
  // characters.
  if (*c.plain) {
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->plain(), c.plain);
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), c.error);
  }
}

// Length is counted after separators are dropped: A-B-1-2-C-D has 11 characters and is accepted. A
// bad character is reported as normalized, so a typed u appears as U, and a multi-byte one is
// quoted whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccessCodeParse,
    testing::Values(
        ParseCase{"AB12CD", "AB12CD", ""}, ParseCase{"ab12cd", "AB12CD", ""},
        ParseCase{"A-B-1-2-C-D", "AB12CD", ""}, ParseCase{"AB1 2CD", "AB12CD", ""},
        ParseCase{"AB1\xC2\xA0" "2CD", "AB12CD", ""},        // no-break space
        ParseCase{"AB1\xE3\x80\x80" "2CD", "AB12CD", ""},    // ideographic space
        ParseCase{"\tAB12CD\r\n", "AB12CD", ""},
        ParseCase{"AB1O2C", "", "identificador invalido: caractere invalido no codigo de acesso: O"},
        ParseCase{"AB12C\xC3\xA9", "", "identificador invalido: caractere invalido no codigo de acesso: \xC3\xA9"},
        ParseCase{"AB12C", "", "identificador invalido: esperado 6 caracteres, recebido 5"},
        ParseCase{"AB12CDE", "", "identificador invalido: esperado 6 caracteres, recebido 7"},
        ParseCase{"", "", "identificador invalido: esperado 6 caracteres, recebido 0"},
        // Look-alikes are never mapped.
        ParseCase{"AB12CI", "", "identificador invalido: caractere invalido no codigo de acesso: I"},
        ParseCase{"ab12cu", "", "identificador invalido: caractere invalido no codigo de acesso: U"}));

TEST(AccessCode, NormalizeKeepsNonAsciiCase) {
  EXPECT_EQ(normalize_access_code("a-b c\xC3\xA9"), "ABC\xC3\xA9");
  EXPECT_EQ(normalize_access_code("x\xE2\x80\xAFy\xE2\x81\x9Fz"), "XYZ");  // U+202F, U+205F
  EXPECT_EQ(normalize_access_code("\xE2\x80\x8B"), "\xE2\x80\x8B");       // U+200B is not in the set
}

TEST(AccessCode, RandomBytesUseLowFiveBits) {
  // Five bits pick one of 32 symbols: 0x20 & 0x1F is 0, giving 0 again; 0xFF gives 31, which is Z;
  // 0x2B gives 11, which is B.
  auto code = AccessCode::from_random({0x00, 0x1F, 0x20, 0xFF, 0x0A, 0x2B});
  EXPECT_EQ(code.plain(), "0Z0ZAB");
  EXPECT_EQ(code.display(), "0-Z-0-Z-A-B");
}

TEST(AccessCode, GeneratedCodesRoundTripFromBothForms) {
  for (int i = 0; i < 1000; ++i) {
    auto code = AccessCode::generate();
    ASSERT_TRUE(code.ok());
    // Six symbols and five hyphens.
    EXPECT_EQ(code->display().size(), 11u);
    EXPECT_EQ(AccessCode::parse(code->display()).value(), *code);
    EXPECT_EQ(AccessCode::parse(code->plain()).value(), *code);
  }
}

}  // namespace
}  // namespace lm
