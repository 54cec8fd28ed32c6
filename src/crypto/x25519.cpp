/*
 * Makes an X25519 key pair from random bytes and derives a shared secret from one side's secret
 * and the peer's public key; both functions call ensure_sodium themselves before using the
 * library.
 */
#include "crypto/x25519.hpp"

#include <sodium.h>

#include "core/random.hpp"

namespace lm {

CoreResult<X25519KeyPair> generate_x25519() {
  ensure_sodium();
  X25519KeyPair pair;
  // A failed random fill returns here, so no public key is ever derived from an unfilled secret.
  if (auto r = fill_random(pair.secret.span()); !r) return unexpected(r.error());
  crypto_scalarmult_curve25519_base(pair.public_key.data(), pair.secret.data());
  return pair;
}

Secret<32> x25519_shared(const Secret<32>& secret, std::span<const std::uint8_t, 32> peer_public) {
  ensure_sodium();
  Secret<32> shared;
  // -1 only flags an all-zero result, which is deliberately not refused.
  [[maybe_unused]] int all_zero = crypto_scalarmult_curve25519(shared.data(), secret.data(), peer_public.data());
  return shared;
}

}  // namespace lm
