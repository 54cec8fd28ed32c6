/*
 * Checks that signature verification follows strict Ed25519 rules and not just the curve equation.
 * The builders produce a key, a message and a signature, and several of them use libsodium's
 * scalar and point arithmetic to make the equation hold for inputs that must still be refused.
 * StrictRules runs each builder through verify_signature and compares the verdict. The remaining
 * tests cover wrong sizes and the link between seed and key.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>

#include "crypto/hash.hpp"
#include "crypto/identity.hpp"
#include "support/hex.hpp"

namespace lm {
namespace {

using Point = std::array<std::uint8_t, 32>;
using Scalar = std::array<std::uint8_t, 32>;

// The encoding of the neutral element (y = 1) and a point of order 8.
const Point kIdentity = {0x01};
const Point kOrder8 = {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
                       0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a};
// The order l of the base point, low byte first as Ed25519 scalars are stored; the final 0x10 is
// the 2^252 term.
const Scalar kOrderL = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// libsodium draws from 1 to l - 1, so the result is never zero, a scalar that base_times would
// report as a failure.
Scalar random_scalar() {
  Scalar s;
  crypto_core_ed25519_scalar_random(s.data());
  return s;
}

// The noclamp variant multiplies by s exactly as given. Clamping would change bits of s and break
// relations such as s = r + k*a. EXPECT is used because ASSERT cannot return from a function with
// a result.
Point base_times(const Scalar& s) {
  Point p;
  EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(p.data(), s.data()), 0);
  return p;
}

// k = SHA-512(R || A || M) mod l
Scalar challenge(const Point& r, const Point& a, ByteView msg) {
  // The order R, A, M must match the verifier's, or the crafted equations would not hold and the
  // refusals would prove nothing about the strict rules.
  Bytes in(r.begin(), r.end());
  in.insert(in.end(), a.begin(), a.end());
  in.insert(in.end(), msg.begin(), msg.end());
  auto h = sha512(in);
  Scalar k;
  crypto_core_ed25519_scalar_reduce(k.data(), h.data());
  return k;
}

// A signature is 64 bytes: the encoded point R first, then the scalar s.
Signature join(const Point& r, const Scalar& s) {
  Signature sig;
  std::copy(r.begin(), r.end(), sig.begin());
  std::copy(s.begin(), s.end(), sig.begin() + 32);
  return sig;
}

struct Crafted {
  Point public_key;
  Bytes message;
  Signature signature;
};

Crafted honest() {
  auto key = generate_signing_key().value();
  Bytes msg = {'o', 'i'};
  Crafted c{key.public_key(), msg, key.sign(msg)};
  return c;
}

// s + l: the same residue, so the lax equation still holds.
Crafted non_canonical_s() {
  auto c = honest();
  unsigned carry = 0;
  // Adds byte by byte from the low end: 0x20 + 0xed = 0x10d stores 0x0d and carries 1. As s is
  // below l, the sum stays under 2^254, so it fits in 32 bytes and no carry is left over.
  for (std::size_t i = 0; i < 32; ++i) {
    unsigned sum = c.signature[32 + i] + kOrderL[i] + carry;
    c.signature[32 + i] = std::uint8_t(sum);
    carry = sum >> 8;
  }
  return c;
}

// R = identity with s = k*a: [s]B - [k]A is the identity, equal to R.
Crafted small_order_r() {
  auto a = random_scalar();
  // The signature starts empty because k hashes R and the public key, so s can be computed only
  // after both are fixed.
  Crafted c{base_times(a), {'m'}, {}};
  auto k = challenge(kIdentity, c.public_key, c.message);
  Scalar s;
  crypto_core_ed25519_scalar_mul(s.data(), k.data(), a.data());
  c.signature = join(kIdentity, s);
  return c;
}

// Public key = identity: [k]A vanishes, so R = [r]B, s = r verifies any message.
Crafted small_order_key() {
  auto r = random_scalar();
  return {kIdentity, {'m'}, join(base_times(r), r)};
}

// A = [a]B + T with T of order 8; R = [r]B, s = r + k*a. Then [s]B - [k]A =
// R - [k]T: the cofactored equation always holds, the plain one only when 8 | k.
Crafted mixed_order_key(bool k_divisible_by_8) {
  auto a = random_scalar();
  // The added point T is outside the group that the base point generates, so the key has no plain
  // secret scalar, though a still covers its [a]B part.
  Point key;
  EXPECT_EQ(crypto_core_ed25519_add(key.data(), base_times(a).data(), kOrder8.data()), 0);
  auto r = random_scalar();
  auto big_r = base_times(r);
  // n changes the message and so the hash, until k has the wanted remainder. About one k in eight
  // is divisible by 8, so the search is short.
  for (std::uint8_t n = 0;; ++n) {
    Bytes msg = {'m', n};
    auto k = challenge(big_r, key, msg);
    // k is stored low byte first, so its first byte decides divisibility by 8: 0x28 (40)
    // qualifies, 0x2b (43) leaves 3.
    if ((k[0] % 8 == 0) != k_divisible_by_8) continue;
    Scalar ka, s;
    crypto_core_ed25519_scalar_mul(ka.data(), k.data(), a.data());
    crypto_core_ed25519_scalar_add(s.data(), r.data(), ka.data());
    return {key, msg, join(big_r, s)};
  }
}

Crafted key_not_on_curve() {
  auto c = honest();
  Point dummy;
  // Starts at 2 because y = 1 is the neutral element, which has its own case. The addition serves
  // as a decoding check: libsodium returns non-zero when an operand is not a point on the curve.
  for (std::uint8_t y = 2;; ++y) {
    Point candidate = {y};
    if (crypto_core_ed25519_add(dummy.data(), candidate.data(), candidate.data()) != 0) {
      c.public_key = candidate;
      return c;
    }
  }
}

Crafted tampered_message() {
  auto c = honest();
  c.message[0] ^= 1;
  return c;
}

// make is a std::function so that plain builders and the lambdas that fix an argument of
// mixed_order_key fit in the same table.
struct StrictCase {
  const char* name;
  std::function<Crafted()> make;
  bool accepted;
};

TEST(VerifySignature, StrictRules) {
  const StrictCase cases[] = {
      {"honest signature", honest, true},
      {"s not below l", non_canonical_s, false},
      {"small-order R with the equation true", small_order_r, false},
      {"small-order public key with the equation true", small_order_key, false},
      {"mixed-order key, only the cofactored equation true", [] { return mixed_order_key(false); }, false},
      {"mixed-order key, plain equation exactly true", [] { return mixed_order_key(true); }, true},
      {"public key not on the curve", key_not_on_curve, false},
      {"message changed", tampered_message, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The builders draw new random keys and scalars on each call, so repeating them guards against
    // a verdict that was right by luck.
    for (int round = 0; round < 4; ++round) {
      auto crafted = c.make();
      auto r = verify_signature(crafted.public_key, crafted.message, crafted.signature);
      if (c.accepted) {
        EXPECT_TRUE(r.ok());
      } else {
        ASSERT_FALSE(r.ok());
        // The refusals share one error, so a caller cannot learn from it which rule failed.
        EXPECT_EQ(r.error(), CoreError::identity("signature error"));
      }
    }
  }
}

// The verifier takes views of any length, so a 31-byte key and a 65-byte signature compile and
// have to be refused at run time.
TEST(VerifySignature, WrongSizesFailAsSignatureError) {
  auto c = honest();
  Bytes short_key(c.public_key.begin(), c.public_key.end() - 1);
  Bytes long_sig(c.signature.begin(), c.signature.end());
  long_sig.push_back(0);
  EXPECT_EQ(verify_signature(short_key, c.message, c.signature).error().display(),
            "identidade de dispositivo invalida: signature error");
  EXPECT_FALSE(verify_signature(c.public_key, c.message, long_sig).ok());
}

// The seed alone determines the key pair and can be read back unchanged, so storing the seed is
// enough to restore the key.
TEST(SigningKey, SameSeedSameKeyAndSeedRoundTrips) {
  Secret<32> seed;
  seed[0] = 7;
  auto a = signing_key_from_seed(seed);
  auto b = signing_key_from_seed(seed);
  EXPECT_EQ(a.public_key(), b.public_key());
  EXPECT_TRUE(a.seed() == seed);
  EXPECT_NE(generate_signing_key()->public_key(), generate_signing_key()->public_key());
}

}  // namespace
}  // namespace lm
