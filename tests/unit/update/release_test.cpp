/*
 * Feeds JSON release descriptions to parse_release and checks the fields picked for one platform,
 * or the exact message when a description cannot be used. Optional fields may be absent but must
 * be text when present, and members the reader does not know are ignored.
 */
#include <gtest/gtest.h>

#include "update/release.hpp"

namespace lm::update {
namespace {

TEST(Release, ReadsTheFieldsOfThisPlatform) {
  // The entry for the other platform comes first and must not be picked. The unknown members
  // "extra" and "more" sit at two different depths, and neither disturbs the reading.
  auto r = parse_release(R"({"version":"0.5.0","notes":"n","pub_date":"2026-12-01T00:00:00Z","platforms":{
      "windows-x86_64":{"url":"https://x/w.exe","signature":"w"},
      "linux-x86_64":{"url":"https://x/l.tar.gz","signature":"c2ln","extra":1}},"more":[1,2]})",
                         "linux-x86_64");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->version, "0.5.0");
  EXPECT_EQ(r->notes, "n");
  EXPECT_EQ(r->pub_date, "2026-12-01T00:00:00Z");
  EXPECT_EQ(r->url, "https://x/l.tar.gz");
  EXPECT_EQ(r->signature, "c2ln");
}

TEST(Release, NotesAndDateMayBeMissing) {
  auto r = parse_release(R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://u","signature":"s"}}})",
                         "linux-x86_64");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->notes, "");
}

TEST(Release, RefusesDescriptionsItCannotUse) {
  struct Case {
    const char* body;
    const char* text;
  };
  // Some bodies hold several faults, which fixes the order of the checks: version, then notes and
  // pub_date, then platforms. With numeric notes and an empty platforms object, for example, the
  // notes are reported and not the absent platform.
  const Case cases[] = {
      {"", "the release description is not a JSON object"},
      {"[1]", "the release description is not a JSON object"},
      {R"({"version":1)", "the release description is not a JSON object"},
      {R"({"platforms":{}})", "the release description has no version text"},
      {R"({"version":5,"platforms":{}})", "the release description has no version text"},
      {R"({"version":"1.0.0","notes":3,"platforms":{}})",
       "the release description has notes or pub_date that are not text"},
      {R"({"version":"1.0.0"})", "the release description has no platforms"},
      {R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
       "the release has no package for platform linux-x86_64"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"u"}}})",
       "the package entry for linux-x86_64 lacks its url or signature"},
  };
  for (const auto& c : cases) {
    auto r = parse_release(c.body, "linux-x86_64");
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error().message(), c.text) << c.body;
  }
}

}  // namespace
}  // namespace lm::update
