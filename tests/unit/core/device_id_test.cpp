/*
 * Checks parsing, display and random creation of nine-digit device IDs. Parsing keeps the ASCII
 * digits and ignores other characters, then checks the digit count and after that the range, with
 * exact error texts for both.
 */
#include "core/device_id.hpp"

#include <gtest/gtest.h>

namespace lm {
namespace {

struct ParseCase {
  const char* text;
  // 0 can stand for failure because the smallest valid ID is 100000000.
  std::uint32_t value;  // 0 when the parse must fail
  const char* error;
};

class DeviceIdParse : public testing::TestWithParam<ParseCase> {};

TEST_P(DeviceIdParse, GivesValueOrExactText) {
  const auto& c = GetParam();
  auto r = DeviceId::parse(c.text);
  if (c.value != 0) {
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->value(), c.value);
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), CoreErrorKind::InvalidId);
    EXPECT_EQ(r.error().display(), c.error);
  }
}

// The leading-zero cases pass the count of nine digits and fail on range, which is why their
// message shows the number without its zeros.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceIdParse,
    testing::Values(ParseCase{"123456789", 123456789, ""}, ParseCase{"123 456 789", 123456789, ""},
                    ParseCase{"123-456-789", 123456789, ""}, ParseCase{"ID: 123 456 789", 123456789, ""},
                    ParseCase{"123456789\n", 123456789, ""}, ParseCase{"999999999", 999999999, ""},
                    ParseCase{"12345678", 0, "identificador invalido: esperado 9 digitos, recebido 8"},
                    ParseCase{"1234567890", 0, "identificador invalido: esperado 9 digitos, recebido 10"},
                    ParseCase{"", 0, "identificador invalido: esperado 9 digitos, recebido 0"},
                    ParseCase{"012345678", 0, "identificador invalido: ID 12345678 fora da faixa 100000000-999999999"},
                    ParseCase{"000000000", 0, "identificador invalido: ID 0 fora da faixa 100000000-999999999"},
                    // Full-width digits are not ASCII digits and are dropped.
                    ParseCase{"12345678\xEF\xBC\x99", 0, "identificador invalido: esperado 9 digitos, recebido 8"}));

TEST(DeviceId, DisplayGroupsDigitsByThree) {
  EXPECT_EQ(DeviceId::parse("123456789")->display(), "123 456 789");
  EXPECT_EQ(DeviceId::parse("100000000")->display(), "100 000 000");
}

// The draw is taken modulo 900000000 and shifted up by 100000000. So 899999999 gives the highest
// ID, 900000000 wraps to the lowest, and 0xFFFFFFFF leaves 694967295 and becomes 794967295.
TEST(DeviceId, RandomDrawMapsIntoRange) {
  EXPECT_EQ(DeviceId::from_random(0).value(), 100000000u);
  EXPECT_EQ(DeviceId::from_random(899999999).value(), 999999999u);
  EXPECT_EQ(DeviceId::from_random(900000000).value(), 100000000u);
  EXPECT_EQ(DeviceId::from_random(0xFFFFFFFF).value(), 0xFFFFFFFFu % 900000000u + 100000000u);
}

TEST(DeviceId, GeneratedIdsAreInRangeAndRoundTrip) {
  for (int i = 0; i < 1000; ++i) {
    auto id = DeviceId::generate();
    ASSERT_TRUE(id.ok());
    EXPECT_GE(id->value(), DeviceId::kMin);
    EXPECT_LE(id->value(), DeviceId::kMax);
    // The displayed form contains spaces, so this also relies on parse skipping them.
    EXPECT_EQ(DeviceId::parse(id->display())->value(), id->value());
  }
}

}  // namespace
}  // namespace lm
