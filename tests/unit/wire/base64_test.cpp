/*
 * Checks the unpadded base64 used for wire fields, in both directions. Decoding is strict, and
 * each refusal carries a fixed prefix plus a detail that names the offending symbol by its byte
 * value and offset.
 */
#include "wire/base64.hpp"

#include <gtest/gtest.h>

namespace lm {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesWithoutPadding) {
  EXPECT_EQ(encode_b64(bytes("ab")), "YWI");
  // Each character carries 6 bits, rounded up: 16 bytes are 128 bits and need 22 characters, 32
  // bytes need 43 and 64 bytes need 86.
  EXPECT_EQ(encode_b64(std::vector<std::uint8_t>(16, 0xA5)).size(), 22u);
  EXPECT_EQ(encode_b64(std::vector<std::uint8_t>(32, 0xFF)).size(), 43u);
  EXPECT_EQ(encode_b64(std::vector<std::uint8_t>(64, 0x01)).size(), 86u);
  EXPECT_EQ(encode_b64({}), "");
}

TEST(Base64, RoundTripsEveryLength) {
  std::vector<std::uint8_t> data;
  // The byte is appended after the check, so lengths 0 to 69 are tested, covering every remainder
  // of a division by 3.
  for (int n = 0; n < 70; ++n) {
    auto decoded = decode_b64_field(encode_b64(data));
    ASSERT_TRUE(decoded) << n;
    EXPECT_EQ(*decoded, data);
    data.push_back(static_cast<std::uint8_t>(n * 37 + 11));
  }
}

TEST(Base64, RejectsWithTheDecodersDetail) {
  const std::string session_id = encode_b64(std::vector<std::uint8_t>(16, 7));
  struct Case {
    std::string text;
    std::string detail;
  };
  // Unused low bits of the last symbol must be zero. In "YWJ" the J stands for 9, binary 001001,
  // whose last two bits are left over and not zero. An equals sign counts as padding only when
  // nothing but padding follows it; otherwise it is an invalid symbol.
  const Case cases[] = {
      {session_id + "==", "Invalid padding"},
      {"YWI=", "Invalid padding"},
      {"YW\nI", "Invalid symbol 10, offset 2."},
      {"YW I", "Invalid symbol 32, offset 2."},
      {"YW-I", "Invalid symbol 45, offset 2."},
      {"YW_I", "Invalid symbol 95, offset 2."},
      {"Y=WI", "Invalid symbol 61, offset 1."},
      {"YWI=x", "Invalid symbol 61, offset 3."},
      {"YWJjZ", "Invalid input length: 5"},
      {"YWJ", "Invalid last symbol 74, offset 2."},
      {"YR", "Invalid last symbol 82, offset 1."},
      // Scan order: a bad symbol wins over a bad length.
      {"YWJj!", "Invalid symbol 33, offset 4."},
  };
  for (const auto& c : cases) {
    auto r = decode_b64_field(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), "campo base64 invalido: " + c.detail) << c.text;
  }
}

TEST(Base64, EmptyTextIsZeroBytes) {
  auto r = decode_b64_field("");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
}

}  // namespace
}  // namespace lm
