#pragma once
// SPAKE2 (RFC 9382) over ristretto255 with key confirmation. Party A is the
// controller, party B the host. The password is stretched with Argon2id into
// the scalar w before it enters the exchange.

#include <array>
#include <cstdint>
#include <optional>

#include "core/core_error.hpp"
#include "core/secret.hpp"
#include "crypto/bytes.hpp"
#include "crypto/identity.hpp"

namespace lm {

using SessionId = std::array<std::uint8_t, 16>;
using PakeMessage = std::array<std::uint8_t, 32>;
using PakeContext = std::array<std::uint8_t, 81>;
using PasswordScalar = Secret<32>;

struct SessionParams {
  PublicKey controller_public_key{};
  PublicKey host_public_key{};
  SessionId session_id{};
  std::uint64_t started_at_ms = 0;  // signed by the controller; no part in the exchange
};

// The Argon2id salt: the same on every installation and at both ends. Changing
// it makes every older peer fail as if the access code were wrong.
inline constexpr std::array<std::uint8_t, 16> kPasswordSalt = {0x8e, 0x58, 0xe3, 0xe7, 0x7b, 0x8f, 0xf4, 0xee,
                                                               0x9f, 0x7d, 0x4b, 0x66, 0xd3, 0x15, 0xd2, 0x6d};

inline constexpr const char* kInvalidPoint = "invalid point encoding";
inline constexpr const char* kIdentityPoint = "identity point encountered";
inline constexpr const char* kPakeAlreadyFinished = "PAKE ja finalizado";
inline constexpr const char* kKeyConfirmationFailed = "key confirmation failed";

CoreResult<SessionId> random_session_id();
// version 0x01 || session_id || controller key || host key
PakeContext pake_context(const SessionParams& params);
// Argon2id (v0x13, 64 MiB, 3 passes, 4 lanes, 64 bytes) reduced modulo l.
CoreResult<PasswordScalar> derive_password_scalar(ByteView password);

struct PakePending {
  Secret<32> scalar;  // x for A, y for B
  PasswordScalar w;
  PublicKey identity_a{};
  PublicKey identity_b{};
  PakeMessage own_message{};
  PakeContext context{};
};

struct PakeState {
  PakeMessage own_message{};
  std::optional<PakePending> pending;  // emptied by the finish
};

struct PakeConfirmation {
  Secret<32> session_key;  // released only by verify_confirmation_mac
  Secret<64> own_mac;
  Secret<64> expected_peer_mac;
};

CoreResult<PakeState> start_spake2_a(ByteView password, const SessionParams& params);
CoreResult<PakeState> start_spake2_b(ByteView password, const SessionParams& params);
CoreResult<PakeConfirmation> finish_spake2_a(PakeState& state, ByteView peer_message);
CoreResult<PakeConfirmation> finish_spake2_b(PakeState& state, ByteView peer_message);
// Constant-time comparison over all 64 bytes; consumes the confirmation.
CoreResult<Secret<32>> verify_confirmation_mac(PakeConfirmation confirmation, ByteView peer_mac);

}  // namespace lm
