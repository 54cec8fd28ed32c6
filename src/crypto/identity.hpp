#pragma once
// Ed25519 identity keys and the strict signature check.

#include <array>
#include <cstdint>

#include "core/core_error.hpp"
#include "core/secret.hpp"
#include "crypto/bytes.hpp"

namespace lm {

using PublicKey = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

inline constexpr const char* kSignatureError = "signature error";

class SigningKey {
 public:
  explicit SigningKey(const Secret<32>& seed);

  const PublicKey& public_key() const noexcept { return public_key_; }
  // The seed the key was made from (the host keeps it for the whole share).
  Secret<32> seed() const;
  Signature sign(ByteView message) const;

 private:
  Secret<64> secret_key_;  // libsodium's seed || public key
  PublicKey public_key_;
};

// A fresh key from a 32-byte draw; the drawn seed is wiped.
CoreResult<SigningKey> generate_signing_key();
SigningKey signing_key_from_seed(const Secret<32>& seed);

// RFC 8032 with the strict rules: canonical s, R and the public key decode and
// are not of small order, and [s]B - [k]A encodes to R exactly (no cofactor).
// Any failure is `Identity` "signature error".
CoreResult<void> verify_signature(ByteView public_key, ByteView message, ByteView signature);

}  // namespace lm
