/*
 * Builds Ed25519 key pairs from 32-byte seeds, signs with them and checks signatures. Random and
 * given seeds end in the same constructor, so a seed fully determines its pair. Verification needs
 * no SigningKey and reports every failure with the same error.
 */
#include "crypto/identity.hpp"

#include <sodium.h>

#include "core/random.hpp"

namespace lm {

SigningKey::SigningKey(const Secret<32>& seed) {
  ensure_sodium();
  crypto_sign_ed25519_seed_keypair(public_key_.data(), secret_key_.data(), seed.data());
}

Secret<32> SigningKey::seed() const {
  Secret<32> out;
  crypto_sign_ed25519_sk_to_seed(out.data(), secret_key_.data());
  return out;
}

Signature SigningKey::sign(ByteView message) const {
  Signature sig;
  crypto_sign_ed25519_detached(sig.data(), nullptr, nonnull(message), message.size(), secret_key_.data());
  return sig;
}

CoreResult<SigningKey> generate_signing_key() {
  Secret<32> seed;
  // A failed draw returns before a key is built, so no key ever comes from an unfilled seed.
  if (auto r = fill_random(seed.span()); !r) return unexpected(r.error());
  return SigningKey(seed);
}

SigningKey signing_key_from_seed(const Secret<32>& seed) { return SigningKey(seed); }

// The sizes are tested first because libsodium receives bare pointers and reads 32 and 64 bytes
// from them.
CoreResult<void> verify_signature(ByteView public_key, ByteView message, ByteView signature) {
  ensure_sodium();
  // libsodium's verify (without ED25519_COMPAT) applies exactly the strict rules:
  // canonical s, no small-order R or key, canonical key, no cofactor.
  if (public_key.size() != crypto_sign_ed25519_PUBLICKEYBYTES || signature.size() != crypto_sign_ed25519_BYTES ||
      crypto_sign_ed25519_verify_detached(signature.data(), nonnull(message), message.size(), public_key.data()) != 0) {
    return unexpected(CoreError::identity(kSignatureError));
  }
  return {};
}

}  // namespace lm
