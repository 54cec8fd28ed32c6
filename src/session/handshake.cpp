/*
 * Runs both ends of a handshake that turns a shared access code into channel keys. The host
 * announces its signed key, the controller initiates with its own key, a session id, a SPAKE2
 * message and an X25519 key, the host responds, and then the host's MAC and the controller's MAC
 * cross in that order. Both sides fill the same SessionParams, which go into the SPAKE2 start and
 * again into the key derivation, so they must be complete and equal before the slow password step.
 * Any failed step returns its error at once and sends nothing further.
 */
#include "session/handshake.hpp"

#include <algorithm>
#include <chrono>

#include "core/invariant.hpp"
#include "core/utf8.hpp"
#include "crypto/hash.hpp"
#include "crypto/pake.hpp"
#include "crypto/x25519.hpp"
#include "rt/blocking.hpp"
#include "rt/deadline.hpp"
#include "session/handshake_data.hpp"
#include "wire/base64.hpp"
#include "wire/frame.hpp"
#include "wire/handshake_messages.hpp"

namespace lm {
namespace {

Unexpected<Error> fail_with(const CoreError& e) { return unexpected(e.to_error()); }
Unexpected<Error> fail_wrapped(const char* prefix, const CoreError& e) { return fail(prefix + e.display()); }

// The tag is compared only after the payload has parsed as M, so a frame of another kind may
// surface as a parse error instead of the unexpected-message one.
template <class M>
Result<M> parse_message(const Bytes& payload, std::string_view tag) {
  auto msg = M::deserialize(payload);
  if (!msg) return unexpected(msg.error());
  if (msg->t != tag) return fail("mensagem inesperada: " + quoted_excerpt(msg->t));
  return msg;
}

template <class M>
awaitable<Result<M>> read_message(Transport& stream, std::string_view tag) {
  auto frame = co_await read_frame(stream);
  if (!frame) co_return unexpected(frame.error());
  co_return parse_message<M>(*frame, tag);
}

// The confirm wait: the limit covers reading the frame, not what follows.
awaitable<Result<ConfirmMessage>> read_confirm_within(Transport& stream, Duration limit, const char* timeout_text) {
  auto frame = co_await with_deadline<Bytes>(limit, read_frame(stream));
  if (!frame) {
    // Only an expired limit gets the caller's text, which names the side that kept us waiting;
    // other read errors pass through unchanged.
    if (frame.error().is(ErrorKind::Deadline)) co_return fail(timeout_text);
    co_return unexpected(frame.error());
  }
  co_return parse_message<ConfirmMessage>(*frame, kConfirmTag);
}

template <class M>
awaitable<Result<void>> send(Transport& stream, const M& msg) {
  co_return co_await write_frame(stream, msg.encode());
}

// decode_b64_field, then an exact length.
Result<Bytes> decode_sized(std::string_view text, std::size_t size, const char* wrong_size) {
  auto bytes = decode_b64_field(text);
  // The size test is skipped when decoding failed, so the decode error reaches the caller as it
  // is.
  if (bytes && bytes->size() != size) return fail(wrong_size);
  return bytes;
}

// Copies N bytes without checking the length: b must hold at least N. The callers here pass only
// values that decode_sized has already measured.
template <std::size_t N>
std::array<std::uint8_t, N> to_array(const Bytes& b) {
  std::array<std::uint8_t, N> out;
  std::copy_n(b.begin(), N, out.begin());
  return out;
}

using PakeStart = CoreResult<PakeState> (*)(ByteView, const SessionParams&);

// Argon2id takes 64 MiB and a noticeable time: never on an event-loop thread.
awaitable<Result<PakeState>> start_pake(asio::thread_pool& pool, PakeStart start, std::string password,
                                        const SessionParams& params) {
  // Named, not a temporary inside the co_await: GCC 12 destroys such
  // temporaries twice.
  auto job = [start, password = std::move(password), params] { return start(as_bytes(password), params); };
  // The job carries its own password and params, so the pool thread shares no data with the
  // caller, which stays suspended until the result is back.
  auto started = co_await run_blocking(pool, std::move(job));
  if (!started) co_return fail_with(started.error());
  co_return std::move(*started);
}

// Verifies the peer's tag, then derives the channel keys. The SPAKE2 session
// key and the X25519 shared secret are wiped as soon as the keys exist.
Result<ChannelKeys> confirm_and_derive(PakeConfirmation confirmation, const ConfirmMessage& peer_confirm,
                                       const X25519KeyPair& own_x25519, const Bytes& peer_ecdh,
                                       const SessionParams& params) {
  auto mac = decode_b64_field(peer_confirm.mac);
  if (!mac) return unexpected(mac.error());
  // The session key comes out only when the peer's MAC matches, so no channel key can be derived
  // for a peer that failed the check. A failure here is reported with the code-mismatch prefix.
  auto session_key = verify_confirmation_mac(std::move(confirmation), *mac);
  if (!session_key) return fail_wrapped(kCodeMismatchPrefix, session_key.error());
  // The fixed-size span needs 32 bytes behind peer_ecdh; both drivers obtained it through
  // decode_sized with that length.
  auto shared = x25519_shared(own_x25519.secret, std::span<const std::uint8_t, 32>(peer_ecdh.data(), 32));
  return ChannelKeys::derive(session_key->span(), shared.span(), params);
}

// Must be called before the confirmation is moved into confirm_and_derive, since it reads own_mac
// from it.
ConfirmMessage confirm_of(const PakeConfirmation& c) {
  ConfirmMessage m;
  m.mac = encode_b64(c.own_mac.span());
  return m;
}

}  // namespace

// The host speaks first and also gives its MAC first, before it has seen the controller's. The
// controller's fields are decoded, measured and checked against its signature before the access
// code is used, so a malformed or badly signed initiate ends the handshake without the cost of
// stretching the password.
awaitable<Result<HandshakeOutcome>> host_handshake(Transport& stream, const SigningKey& identity,
                                                   std::string access_code, asio::thread_pool& blocking_pool,
                                                   Duration confirm_wait) {
  const PublicKey& own_key = identity.public_key();
  AnnounceMessage announce;
  announce.public_key = encode_b64(own_key);
  // No session id exists yet, so this signature covers only a fixed label and the host key.
  announce.signature = encode_b64(identity.sign(announce_data(own_key)));
  if (auto sent = co_await send(stream, announce); !sent) co_return unexpected(sent.error());

  auto initiate = co_await read_message<InitiateMessage>(stream, kInitiateTag);
  if (!initiate) co_return unexpected(initiate.error());
  auto controller_key = decode_sized(initiate->public_key, 32, "chave publica do controlador com tamanho errado");
  if (!controller_key) co_return unexpected(controller_key.error());
  auto session_id = decode_sized(initiate->session_id, 16, "session_id com tamanho errado");
  if (!session_id) co_return unexpected(session_id.error());
  auto peer_pake = decode_b64_field(initiate->pake);
  if (!peer_pake) co_return unexpected(peer_pake.error());
  auto peer_ecdh = decode_sized(initiate->ecdh, 32, "chave X25519 do controlador com tamanho errado");
  if (!peer_ecdh) co_return unexpected(peer_ecdh.error());
  // The controller's key, the session id and the start time come from the initiate, while the host
  // key is our own. The controller fills the same four fields from its side.
  SessionParams params;
  params.controller_public_key = to_array<32>(*controller_key);
  params.host_public_key = own_key;
  params.session_id = to_array<16>(*session_id);
  params.started_at_ms = initiate->started_at_ms;
  auto signed_data = initiate_data(params.session_id, params.started_at_ms, *peer_pake, *peer_ecdh);
  auto signature = decode_sized(initiate->signature, 64, "assinatura do controlador com tamanho errado");
  if (!signature) co_return unexpected(signature.error());
  // The verifying key arrived in the same message, so this shows that the sender holds that key
  // and that the signed fields belong to it. Knowledge of the access code is shown later, by the
  // MAC.
  if (auto ok = verify_signature(*controller_key, signed_data, *signature); !ok) {
    co_return fail_wrapped("assinatura do controlador invalida: ", ok.error());
  }

  // A new pair for each handshake; its secret is used once the peer's MAC has passed.
  auto x25519 = generate_x25519();
  if (!x25519) co_return fail_with(x25519.error());
  auto pake = co_await start_pake(blocking_pool, start_spake2_b, std::move(access_code), params);
  if (!pake) co_return unexpected(pake.error());

  RespondMessage respond;
  respond.public_key = encode_b64(own_key);
  respond.pake = encode_b64(pake->own_message);
  respond.ecdh = encode_b64(x25519->public_key);
  respond.signature = encode_b64(identity.sign(respond_data(params.session_id, pake->own_message, x25519->public_key)));
  if (auto sent = co_await send(stream, respond); !sent) co_return unexpected(sent.error());

  // Combines the state kept from start_spake2_b with the controller's message. The resulting MAC
  // is sent straight away because the controller will not send its own until this one has arrived;
  // if both sides waited, both would time out.
  auto confirmation = finish_spake2_b(*pake, *peer_pake);
  if (!confirmation) co_return fail_with(confirmation.error());
  if (auto sent = co_await send(stream, confirm_of(*confirmation)); !sent) co_return unexpected(sent.error());

  auto peer_confirm = co_await read_confirm_within(stream, confirm_wait, kControllerMacTimeout);
  if (!peer_confirm) co_return unexpected(peer_confirm.error());
  auto keys = confirm_and_derive(std::move(*confirmation), *peer_confirm, *x25519, *peer_ecdh, params);
  if (!keys) co_return unexpected(keys.error());
  co_return HandshakeOutcome{key_fingerprint(params.controller_public_key), std::move(*keys),
                             params.controller_public_key};
}

// Mirrors host_handshake as the other SPAKE2 party. The host key from the announce is fixed early,
// as it goes into params, and the later response must carry the same key and be signed by it.
awaitable<Result<HandshakeOutcome>> controller_handshake(Transport& stream, const SigningKey& identity,
                                                         std::string access_code, asio::thread_pool& blocking_pool,
                                                         Duration confirm_wait) {
  auto announce = co_await read_message<AnnounceMessage>(stream, kAnnounceTag);
  if (!announce) co_return unexpected(announce.error());
  auto host_key = decode_sized(announce->public_key, 32, "chave publica do hospedeiro com tamanho errado");
  if (!host_key) co_return unexpected(host_key.error());
  const PublicKey announced = to_array<32>(*host_key);
  auto signed_announce = announce_data(announced);
  auto announce_signature = decode_sized(announce->signature, 64, "assinatura do anuncio com tamanho errado");
  if (!announce_signature) co_return unexpected(announce_signature.error());
  if (auto ok = verify_signature(announced, signed_announce, *announce_signature); !ok) {
    co_return fail_wrapped("anuncio do hospedeiro reescrito no caminho: ", ok.error());
  }

  // The controller chooses the session id and the start time and the host copies both from the
  // initiate, so the two sides agree on the time even when their clocks differ.
  auto session_id = random_session_id();
  if (!session_id) co_return fail_with(session_id.error());
  SessionParams params;
  params.controller_public_key = identity.public_key();
  params.host_public_key = announced;
  params.session_id = *session_id;
  params.started_at_ms = now_ms();

  auto x25519 = generate_x25519();
  if (!x25519) co_return fail_with(x25519.error());
  auto pake = co_await start_pake(blocking_pool, start_spake2_a, std::move(access_code), params);
  if (!pake) co_return unexpected(pake.error());

  InitiateMessage initiate;
  initiate.public_key = encode_b64(params.controller_public_key);
  initiate.session_id = encode_b64(params.session_id);
  initiate.started_at_ms = params.started_at_ms;
  initiate.pake = encode_b64(pake->own_message);
  initiate.ecdh = encode_b64(x25519->public_key);
  // Signs the raw bytes, not their base64 text; the host decodes the fields first and rebuilds the
  // same string from them.
  initiate.signature = encode_b64(
      identity.sign(initiate_data(params.session_id, params.started_at_ms, pake->own_message, x25519->public_key)));
  if (auto sent = co_await send(stream, initiate); !sent) co_return unexpected(sent.error());

  auto respond = co_await read_message<RespondMessage>(stream, kRespondTag);
  if (!respond) co_return unexpected(respond.error());
  auto respond_key = decode_sized(respond->public_key, 32, "chave publica de resposta com tamanho errado");
  if (!respond_key) co_return unexpected(respond_key.error());
  // Both keys are known to be 32 bytes here, so the comparison cannot run past the end of
  // respond_key. The announced key has already gone into the SPAKE2 start, so it can no longer be
  // exchanged for another.
  if (!std::equal(announced.begin(), announced.end(), respond_key->begin())) {
    co_return fail("hospedeiro mudou de identidade durante o handshake");
  }
  auto peer_pake = decode_b64_field(respond->pake);
  if (!peer_pake) co_return unexpected(peer_pake.error());
  auto peer_ecdh = decode_sized(respond->ecdh, 32, "chave X25519 do hospedeiro com tamanho errado");
  if (!peer_ecdh) co_return unexpected(peer_ecdh.error());
  // Uses our own session id, not one taken from the response, so a response signed for another
  // session fails the check.
  auto signed_respond = respond_data(params.session_id, *peer_pake, *peer_ecdh);
  auto respond_signature = decode_sized(respond->signature, 64, "assinatura da resposta com tamanho errado");
  if (!respond_signature) co_return unexpected(respond_signature.error());
  if (auto ok = verify_signature(announced, signed_respond, *respond_signature); !ok) {
    co_return fail_wrapped("resposta do hospedeiro reescrita no caminho: ", ok.error());
  }

  auto confirmation = finish_spake2_a(*pake, *peer_pake);
  if (!confirmation) co_return fail_with(confirmation.error());
  auto peer_confirm = co_await read_confirm_within(stream, confirm_wait, kHostMacTimeout);
  if (!peer_confirm) co_return unexpected(peer_confirm.error());
  // Our own MAC goes out only after the host's has passed.
  const ConfirmMessage own_confirm = confirm_of(*confirmation);
  auto keys = confirm_and_derive(std::move(*confirmation), *peer_confirm, *x25519, *peer_ecdh, params);
  if (!keys) co_return unexpected(keys.error());
  // The keys reach the caller only if this send succeeds: without our MAC the host cannot finish
  // its side.
  if (auto sent = co_await send(stream, own_confirm); !sent) co_return unexpected(sent.error());
  co_return HandshakeOutcome{key_fingerprint(announced), std::move(*keys), announced};
}

std::string key_fingerprint(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  auto digest = sha256(bytes);
  std::string out;
  for (std::size_t i = 0; i < 10; ++i) {
    // The colon precedes each byte but the first, so ten bytes give 20 digits and 9 colons. The
    // high half of a byte comes first and zeros are kept: 0xa7 then 0x05 reads "a7:05".
    if (i > 0) out.push_back(':');
    out.push_back(kDigits[digest[i] >> 4]);
    out.push_back(kDigits[digest[i] & 15]);
  }
  return out;
}

std::uint64_t now_ms() {
  using namespace std::chrono;
  auto since_epoch = system_clock::now().time_since_epoch();
  // A negative count would turn into a huge number in the unsigned result, so it is refused before
  // the cast.
  if (since_epoch.count() < 0) throw InvariantViolation("relogio antes da epoch");
  auto secs = duration_cast<seconds>(since_epoch);
  auto nanos = duration_cast<nanoseconds>(since_epoch - secs);
  // The whole seconds were taken off before nanos was computed, so it stays below one second. At
  // 1.234567891 s, secs is 1 and nanos 234567891, giving 1000 + 234 = 1234; the rest of the
  // millisecond is dropped.
  return static_cast<std::uint64_t>(secs.count()) * 1000 + static_cast<std::uint64_t>(nanos.count()) / 1000000;
}

}  // namespace lm
