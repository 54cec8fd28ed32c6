/*
 * Checks HKDF, HMAC and the AEAD against published vectors and against each other. Extract turns
 * salt and input key into a pseudorandom key, and expand stretches that key over whatever buffer
 * it is handed. SHA-256 is compared with RFC vectors, while the SHA-512 variant is rebuilt from
 * plain HMAC calls.
 */
#include <gtest/gtest.h>

#include "crypto/channel.hpp"
#include "crypto/hash.hpp"
#include "support/hex.hpp"

namespace lm {
namespace {

using test::from_hex;
using test::to_hex;

// All fields but name are hex. prk is the result after extract and okm the one after expand, so a
// failure shows which of the two steps went wrong.
struct HkdfCase {
  const char* name;
  const char* ikm;
  const char* salt;
  const char* info;
  const char* prk;
  const char* okm;
};

// RFC 5869, appendix A, test cases 1 and 3 (SHA-256).
const HkdfCase kHkdfCases[] = {
    {"basic", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9",
     "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
     "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
    {"empty salt and info", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "",
     "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
     "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
};

TEST(Hkdf, Rfc5869Vectors) {
  for (const auto& c : kHkdfCases) {
    SCOPED_TRACE(c.name);
    auto ikm = from_hex(c.ikm);
    auto salt = from_hex(c.salt);
    auto info = from_hex(c.info);
    auto prk = hkdf_sha256_extract(salt, ikm);
    EXPECT_EQ(to_hex(prk.span()), c.prk);
    // The buffer's size sets the output length. 42 bytes need two SHA-256 blocks, 32 + 10, so
    // chaining and cutting the last block are both tested.
    std::vector<std::uint8_t> okm(42);
    ASSERT_TRUE(hkdf_sha256_expand(prk.span(), info, okm));
    EXPECT_EQ(to_hex(okm), c.okm);
  }
}

TEST(Hkdf, ExpandRefusesMoreThan255Blocks) {
  Secret<32> prk;
  // HKDF numbers its blocks with a single byte starting at 1, so 255 blocks is the limit: 8160
  // bytes for SHA-256 and 16320 for SHA-512. One byte more would need block 256.
  std::vector<std::uint8_t> fits(255 * 32), too_long(255 * 32 + 1);
  EXPECT_TRUE(hkdf_sha256_expand(prk.span(), {}, fits));
  EXPECT_FALSE(hkdf_sha256_expand(prk.span(), {}, too_long));
  std::vector<std::uint8_t> fits512(255 * 64), too_long512(255 * 64 + 1);
  EXPECT_TRUE(hkdf_sha512_expand(prk.span(), {}, fits512));
  EXPECT_FALSE(hkdf_sha512_expand(prk.span(), {}, too_long512));
}

// The SHA-512 variant shares the code path; check its first block against
// the definition T(1) = HMAC(PRK, info || 0x01).
TEST(Hkdf, Sha512FirstBlockIsHmacOfInfoAndCounter) {
  auto ikm = from_hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
  auto prk = hkdf_sha512_extract({}, ikm);
  Sha512Digest direct;
  // A missing salt stands for a hash-length run of zeros, here 64 bytes, so extract must equal
  // this direct HMAC.
  hmac_sha512(std::vector<std::uint8_t>(64, 0), ikm, direct);
  EXPECT_EQ(to_hex(prk.span()), to_hex(direct));

  // The first block has no previous block in front of it, so its input is just the info followed
  // by counter 1.
  std::vector<std::uint8_t> info = {'x', 0x01};
  Sha512Digest t1;
  hmac_sha512(prk.span(), info, t1);
  // Exactly one SHA-512 block, so nothing of a second block enters the comparison.
  std::vector<std::uint8_t> okm(64);
  ASSERT_TRUE(hkdf_sha512_expand(prk.span(), as_bytes("x"), okm));
  EXPECT_EQ(to_hex(okm), to_hex(t1));
}

// RFC 8439, section 2.8.2.
TEST(Aead, Rfc8439Vector) {
  ChannelKey key;
  auto key_bytes = from_hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  std::copy(key_bytes.begin(), key_bytes.end(), key.data());
  auto nonce = from_hex("070000004041424344454647");
  auto ad = from_hex("50515253c0c1c2c3c4c5c6c7");
  std::string_view text =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be "
      "it.";
  // Room for the 114 bytes of text plus the 16-byte tag that seal appends, which is the last row
  // of the expected hex.
  std::vector<std::uint8_t> out(text.size() + 16);
  // A vector does not convert to a fixed-size span, so pointer and length are spelled out; the
  // length must be exactly 12.
  aead_seal(key, std::span<const std::uint8_t, 12>(nonce.data(), 12), ad, as_bytes(text), out.data());
  EXPECT_EQ(to_hex(out),
            "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
            "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
            "3ff4def08e4b7a9de576d26586cec64b6116"
            "1ae10b594f09e26a7e902ecbd0600691");
  std::vector<std::uint8_t> back(text.size());
  // Asserted because the buffer is meaningful only when the tag has been verified.
  ASSERT_TRUE(aead_open(key, std::span<const std::uint8_t, 12>(nonce.data(), 12), ad, out, back.data()));
  EXPECT_EQ(std::string(back.begin(), back.end()), text);
}

}  // namespace
}  // namespace lm
