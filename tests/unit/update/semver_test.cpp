/*
 * Checks how version texts are parsed and ordered. Unlike the Semantic Versioning rules, which
 * ignore build metadata for precedence, compare uses it as a last tie-breaker.
 */
#include <gtest/gtest.h>

#include "update/semver.hpp"

namespace lm::update {
namespace {

// Reduces the comparison to -1, 0 or 1 so that tables can hold plain numbers. Both texts must
// parse, since the results are dereferenced even after a failed expectation.
int order(const char* a, const char* b) {
  auto x = parse_semver(a);
  auto y = parse_semver(b);
  EXPECT_TRUE(x.ok() && y.ok()) << a << " " << b;
  auto c = compare(*x, *y);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

TEST(SemVer, OrdersByCoreThenPreReleaseThenBuild) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Numeric parts compare as numbers, so beta.2 is below beta.11. In build metadata 010 counts as
  // 10 and beats 9, while 01 and 1 are equal in value and the longer text wins.
  const Case cases[] = {
      {"0.4.0", "0.4.0", 0},
      {"0.4.0", "0.5.0", -1},
      {"0.10.0", "0.9.9", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.4.1", "0.4.0", 1},
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"0.4.0+1", "0.4.0", 1},
      {"0.4.0+build.2", "0.4.0+build.10", -1},
      {"0.4.0+01", "0.4.0+2", -1},
      {"0.4.0+010", "0.4.0+9", 1},
      {"0.4.0+01", "0.4.0+1", 1},
      {"0.4.0+1", "0.4.0+a", -1},
      {"0.4.0-rc.1+zzz", "0.4.0", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(SemVer, RefusesWhatIsNotASemanticVersion) {
  // The last text exceeds the largest 64-bit number, 18446744073709551615, and must be refused,
  // not wrapped. A leading zero is invalid in a pre-release, though build metadata allows it.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "v1.2.3", "1.2.3-", "1.2.3-01",
                          "1.2.3-a..b", "1.2.3+", "1.2.3+a_b", " 1.2.3", "1.2.3 ", "1.2.x",
                          "99999999999999999999.0.0"}) {
    auto v = parse_semver(bad);
    ASSERT_FALSE(v.ok()) << bad;
    EXPECT_EQ(v.error().message(), "invalid semantic version: " + std::string(bad));
  }
}

}  // namespace
}  // namespace lm::update
