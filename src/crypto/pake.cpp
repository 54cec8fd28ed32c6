/*
 * Runs both roles of a password-authenticated exchange through one start and one finish, with
 * Party selecting the points and the order. start stretches the password into w, draws a random
 * scalar and produces the message for the peer. finish strips the password blind from the peer's
 * message, computes the shared point and hashes a transcript into a session key and two MACs.
 * PakeState carries the secrets between the two steps and serves one finish.
 * verify_confirmation_mac comes last and returns the session key only if the peer's MAC matches.
 */
#include "crypto/pake.hpp"

#include <argon2.h>
#include <sodium.h>

#include <algorithm>
#include <string>

#include "core/little_endian.hpp"
#include "core/random.hpp"
#include "crypto/hash.hpp"

namespace lm {
namespace {

enum class Party { A, B };

// M blinds A's message and N blinds B's. Both ends must hold the same bytes, or removing the blind
// leaves the wrong point and confirmation fails.
constexpr PakeMessage kPointM = {0x30, 0x8d, 0x1f, 0x6c, 0x2a, 0xe5, 0xfe, 0x3b, 0x53, 0x83, 0x32,
                                 0x32, 0xda, 0x21, 0x72, 0x13, 0x3c, 0x34, 0xd5, 0xea, 0x7e, 0x28,
                                 0xa3, 0x72, 0xb0, 0x42, 0x02, 0x92, 0x3e, 0xc3, 0x7b, 0x31};
constexpr PakeMessage kPointN = {0xdc, 0x64, 0xb1, 0x1f, 0xd2, 0x14, 0x11, 0xba, 0xc1, 0xef, 0xaf,
                                 0x6b, 0x5e, 0x69, 0xd4, 0x3c, 0xbc, 0xb6, 0x71, 0xe1, 0x2b, 0x1a,
                                 0x5a, 0xd8, 0xbf, 0x32, 0xab, 0x40, 0xde, 0xb0, 0xfa, 0x2d};

constexpr std::size_t kTranscriptItems = 6;
// Six items of an 8-byte length and 32 bytes of data make 240 bytes. A new transcript item must
// raise kTranscriptItems too, since append_item does no bounds check.
constexpr std::size_t kTranscriptLen = kTranscriptItems * (8 + 32);
constexpr std::string_view kConfirmationInfo = "ConfirmationKeys";

const char* name(Party p) { return p == Party::A ? "SPAKE2 A" : "SPAKE2 B"; }

CoreError start_error(Party p, const std::string& what) { return CoreError::pake(std::string(name(p)) + ": " + what); }
CoreError finish_error(Party p, const std::string& what) {
  return CoreError::pake(std::string(name(p)) + " finish: " + what);
}

// 64 bytes read as a little-endian integer, reduced modulo l.
void reduce_wide(Secret<64>& wide, Secret<32>& out) {
  // Reducing 64 bytes rather than 32 keeps the scalar's bias negligible. The input is wiped here,
  // so the caller's buffer is spent afterwards.
  crypto_core_ristretto255_scalar_reduce(out.data(), wide.data());
  wide.wipe();
}

// Copies everything finish will need into `pending`, so finish takes only the state and the peer's
// message.
CoreResult<PakeState> start(Party party, ByteView password, const SessionParams& params) {
  ensure_sodium();
  auto w = derive_password_scalar(password);
  if (!w) return unexpected(w.error());

  PakeState state;
  auto& pending = state.pending.emplace();
  pending.w = *w;
  pending.identity_a = params.controller_public_key;
  pending.identity_b = params.host_public_key;
  pending.context = pake_context(params);

  Secret<64> wide;
  if (auto r = fill_random(wide.span()); !r) return unexpected(start_error(party, r.error().display()));
  reduce_wide(wide, pending.scalar);

  // own message = scalar*P + w*(M for A, N for B)
  Secret<32> scalar_p;
  Secret<32> w_blind;
  const auto& blind = party == Party::A ? kPointM : kPointN;
  // libsodium returns nonzero when a multiplication yields the identity, so a zero scalar or zero
  // w also ends here.
  if (crypto_scalarmult_ristretto255_base(scalar_p.data(), pending.scalar.data()) != 0 ||
      crypto_scalarmult_ristretto255(w_blind.data(), pending.w.data(), blind.data()) != 0 ||
      crypto_core_ristretto255_add(pending.own_message.data(), scalar_p.data(), w_blind.data()) != 0) {
    return unexpected(start_error(party, kIdentityPoint));
  }
  state.own_message = pending.own_message;
  return state;
}

void append_item(Secret<kTranscriptLen>& tt, std::size_t& at, const std::uint8_t* bytes) {
  store_le<std::uint64_t>(tt.data() + at, 32);
  at += 8;
  std::copy_n(bytes, 32, tt.data() + at);
  at += 32;
}

CoreResult<PakeConfirmation> finish(Party party, PakeState& state, ByteView peer_message) {
  ensure_sodium();
  if (!state.pending) return unexpected(CoreError::invalid_state(kPakeAlreadyFinished));
  // The secrets are taken out before the peer's message is checked, so a rejected message uses up
  // the state as well. This keeps one scalar from being tried against several peer messages; a
  // second finish gets kPakeAlreadyFinished.
  PakePending pending = std::move(*state.pending);
  state.pending.reset();

  // The length test must come first, because the point check reads 32 bytes.
  if (peer_message.size() != 32 || crypto_core_ristretto255_is_valid_point(peer_message.data()) != 1) {
    return unexpected(finish_error(party, kInvalidPoint));
  }
  // The identity has a valid encoding (all zeros) and must be refused by name.
  if (sodium_is_zero(peer_message.data(), 32)) return unexpected(finish_error(party, kIdentityPoint));

  // K = scalar * (peer - w*(N for A, M for B)); libsodium reports an identity result as -1.
  const auto& peer_blind = party == Party::A ? kPointN : kPointM;
  Secret<32> w_blind;
  Secret<32> unblinded;
  Secret<32> k;
  // For A the peer sent y*P + w*N, so subtracting w*N leaves y*P and k becomes x*y*P; B reaches
  // the same point from x*P. With different passwords the blind does not cancel and the two values
  // of k differ.
  if (crypto_scalarmult_ristretto255(w_blind.data(), pending.w.data(), peer_blind.data()) != 0 ||
      crypto_core_ristretto255_sub(unblinded.data(), peer_message.data(), w_blind.data()) != 0 ||
      crypto_scalarmult_ristretto255(k.data(), pending.scalar.data(), unblinded.data()) != 0) {
    return unexpected(finish_error(party, kIdentityPoint));
  }

  // Both sides place A's message before B's, whichever is their own, so that they hash identical
  // transcripts.
  const std::uint8_t* message_a = party == Party::A ? pending.own_message.data() : peer_message.data();
  const std::uint8_t* message_b = party == Party::A ? peer_message.data() : pending.own_message.data();
  Secret<kTranscriptLen> tt;
  std::size_t at = 0;
  // The order is part of the protocol: swapping two items at one end changes the session key and
  // both MACs.
  const std::array<const std::uint8_t*, kTranscriptItems> items = {
      pending.identity_a.data(), pending.identity_b.data(), message_a, message_b, k.data(), pending.w.data()};
  for (const std::uint8_t* item : items) {
    append_item(tt, at, item);
  }

  Secret<64> h;
  crypto_hash_sha512(h.data(), tt.data(), tt.size());
  PakeConfirmation conf;
  // The first half of the hash becomes the session key and the second half feeds only the
  // confirmation keys, so the MACs are not computed from the session key.
  std::copy_n(h.data(), 32, conf.session_key.data());
  ByteView ka(h.data() + 32, 32);

  Bytes info(kConfirmationInfo.begin(), kConfirmationInfo.end());
  // The session id enters here and not in the transcript. Ends that disagree on it get different
  // confirmation keys, so their MACs do not match.
  info.insert(info.end(), pending.context.begin(), pending.context.end());
  Secret<64> kc;  // KcA || KcB
  if (!hkdf_sha512({}, ka, info, kc.span())) {
    return unexpected(finish_error(party, "internal error: KDF expand failed"));
  }
  Secret<64> tag_a;
  Secret<64> tag_b;
  hmac_sha512(ByteView(kc.data(), 32), tt.span(), tag_a.span());
  hmac_sha512(ByteView(kc.data() + 32, 32), tt.span(), tag_b.span());
  // Both sides compute both tags; A's own tag is the one B expects, and the reverse.
  conf.own_mac = party == Party::A ? tag_a : tag_b;
  conf.expected_peer_mac = party == Party::A ? tag_b : tag_a;
  return conf;
}

}  // namespace

CoreResult<SessionId> random_session_id() {
  SessionId id;
  if (auto r = fill_random(id); !r) return unexpected(r.error());
  return id;
}

PakeContext pake_context(const SessionParams& params) {
  PakeContext ctx;
  // 1 + 16 + 32 + 32 bytes fill the 81-byte array exactly. Both ends must put the controller's key
  // before the host's.
  ctx[0] = 0x01;
  auto it = std::copy(params.session_id.begin(), params.session_id.end(), ctx.begin() + 1);
  it = std::copy(params.controller_public_key.begin(), params.controller_public_key.end(), it);
  std::copy(params.host_public_key.begin(), params.host_public_key.end(), it);
  return ctx;
}

CoreResult<PasswordScalar> derive_password_scalar(ByteView password) {
  Secret<64> stretched;
  // Passes, memory in KiB, lanes and output length all influence the result, so a change at one
  // end alone gives a different w and a failed confirmation.
  int rc = argon2_hash(3, 65536, 4, password.data(), password.size(), kPasswordSalt.data(), kPasswordSalt.size(),
                       stretched.data(), stretched.size(), nullptr, 0, Argon2_id, ARGON2_VERSION_13);
  if (rc != ARGON2_OK) {
    return unexpected(CoreError::pake(std::string("argon2 falhou: ") + argon2_error_message(rc)));
  }
  PasswordScalar w;
  reduce_wide(stretched, w);
  return w;
}

CoreResult<PakeState> start_spake2_a(ByteView password, const SessionParams& params) {
  return start(Party::A, password, params);
}
CoreResult<PakeState> start_spake2_b(ByteView password, const SessionParams& params) {
  return start(Party::B, password, params);
}
CoreResult<PakeConfirmation> finish_spake2_a(PakeState& state, ByteView peer_message) {
  return finish(Party::A, state, peer_message);
}
CoreResult<PakeConfirmation> finish_spake2_b(PakeState& state, ByteView peer_message) {
  return finish(Party::B, state, peer_message);
}

CoreResult<Secret<32>> verify_confirmation_mac(PakeConfirmation confirmation, ByteView peer_mac) {
  // The size test guards crypto_verify_64, which reads 64 bytes from each pointer.
  if (peer_mac.size() != confirmation.expected_peer_mac.size() ||
      crypto_verify_64(peer_mac.data(), confirmation.expected_peer_mac.data()) != 0) {
    return unexpected(CoreError::pake(std::string("MAC de confirmacao invalido: ") + kKeyConfirmationFailed));
  }
  return confirmation.session_key;
}

}  // namespace lm
