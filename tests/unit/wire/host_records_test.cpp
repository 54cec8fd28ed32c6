/*
 * Pins the JSON text of the host records: the key order on output, the seed as an array of 32
 * numbers, and which shortened or positional forms can be read back. Small builders supply a
 * sample record and seed arrays of chosen length and value, which the tests splice into
 * handwritten payloads.
 */
#include "wire/host_records.hpp"

#include <gtest/gtest.h>

namespace lm {
namespace {

HostResume sample() {
  HostResume r;
  // The values run from 0 to 31 * 8 = 248, so they fit a byte and are all different, which exposes
  // a swapped or dropped element.
  for (std::size_t i = 0; i < 32; ++i) r.seed[i] = static_cast<std::uint8_t>(i * 8);
  r.id = "123 456 789";
  r.code = "ab-cd-ef";
  r.internet = true;
  return r;
}

// Builds a JSON array of n copies of value, for instance [1,1,1] for n = 3. The value is an int so
// that 256, one past a byte, can be produced too.
std::string seed_array(std::size_t n, int value = 1) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(value);
  return s + "]";
}

TEST(HostInfo, WritesKeysInTableOrder) {
  HostInfo lan{"123 456 789", "ABC234", "IP-DESTA-MAQUINA:47799", false};
  EXPECT_EQ(serialize_host_info(lan),
            R"({"id":"123 456 789","code":"ABC234","address":"IP-DESTA-MAQUINA:47799","internet":false})");
  // The two ways of writing must agree byte for byte, so the JSON value also has to keep this key
  // order instead of sorting.
  EXPECT_EQ(host_info_to_json(lan).dump(), serialize_host_info(lan));
}

TEST(HostResume, RoundTripsWithSeedAsNumbers) {
  const auto r = sample();
  const auto text = r.serialize();
  EXPECT_EQ(text.rfind(R"({"seed":[0,8,16,24,)", 0), 0u) << text;
  EXPECT_NE(text.find(R"(],"id":"123 456 789","code":"ab-cd-ef","internet":true})"), std::string::npos) << text;
  auto back = HostResume::deserialize(text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, r);
}

TEST(HostResume, AcceptedForms) {
  const std::string seed = seed_array(32);
  // The flag in each pair is the expected internet value. That field alone may be left out, as a
  // key or as the fourth array element, and then reads as false.
  const std::pair<std::string, bool> cases[] = {
      {R"({"seed":)" + seed + R"(,"id":"1","code":"c"})", false},
      {R"({"code":"c","internet":true,"id":"1","extra":{"a":[1]},"seed":)" + seed + "}", true},
      {"[" + seed + R"(,"1","c"])", false},
      {"[" + seed + R"(,"1","c",true])", true},
  };
  for (const auto& [text, internet] : cases) {
    auto r = HostResume::deserialize(text);
    ASSERT_TRUE(r) << text << ": " << r.error().message();
    EXPECT_EQ(r->internet, internet) << text;
    EXPECT_EQ(r->id, "1");
    EXPECT_EQ(r->code, "c");
    EXPECT_EQ(r->seed[31], 1);
  }
}

TEST(HostResume, Refusals) {
  auto with_seed = [](const std::string& seed) { return R"({"seed":)" + seed + R"(,"id":"1","code":"c"})"; };
  // Prefixes stop before the column number, so payload lengths need no counting. A seed of 31 is
  // reported by its length, but with 33 the reader has its 32 values and finds the extra one as
  // trailing characters.
  const std::pair<std::string, std::string> cases[] = {
      {with_seed(seed_array(31)), "invalid length 31, expected an array of length 32 at line 1 column "},
      {with_seed(seed_array(33)), "trailing characters at line 1 column "},
      {with_seed(seed_array(32, 256)), "invalid value: integer `256`, expected u8 at line 1 column "},
      {with_seed(R"("AAAA")"), "invalid type: string \"AAAA\", expected an array of length 32 at line 1 column "},
      {R"({"id":"1","code":"c"})", "missing field `seed` at line 1 column "},
      {R"({"seed":)" + seed_array(32) + R"(,"code":"c"})", "missing field `id` at line 1 column "},
      {R"({"seed":)" + seed_array(32) + R"(,"id":"1"})", "missing field `code` at line 1 column "},
      {R"({"seed":)" + seed_array(32) + R"(,"id":"1","code":"c","internet":false,"internet":true})",
       "duplicate field `internet` at line 1 column "},
      {"[" + seed_array(32) + R"(,"1"])", "invalid length 2, expected struct HostResume at line 1 column "},
      {R"("x")", "invalid type: string \"x\", expected struct HostResume at line 1 column "},
      {R"({"seed":)" + seed_array(32) + R"(,"id":"1","code":"c","internet":1})",
       "invalid type: integer `1`, expected a boolean at line 1 column "},
  };
  for (const auto& [text, prefix] : cases) {
    auto r = HostResume::deserialize(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message().rfind(prefix, 0), 0u) << text << " -> " << r.error().message();
  }
  EXPECT_EQ(host_resume_expecting(), "struct HostResume");
}

}  // namespace
}  // namespace lm
