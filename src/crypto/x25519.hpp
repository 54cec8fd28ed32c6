#pragma once
// Ephemeral X25519 (RFC 7748) for one handshake run.

#include <array>
#include <cstdint>

#include "core/core_error.hpp"
#include "core/secret.hpp"
#include "crypto/bytes.hpp"

namespace lm {

using X25519Public = std::array<std::uint8_t, 32>;

struct X25519KeyPair {
  Secret<32> secret;  // wiped on every exit of the run that holds it
  X25519Public public_key{};
};

CoreResult<X25519KeyPair> generate_x25519();
// The all-zero result of a low-order peer key is accepted: the channel keys
// still depend on the SPAKE2 session key.
Secret<32> x25519_shared(const Secret<32>& secret, std::span<const std::uint8_t, 32> peer_public);

}  // namespace lm
