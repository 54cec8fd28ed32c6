/*
 * Plays either side of the handshake over a Transport, in wire order: announce, initiate, respond,
 * the host's confirm, the controller's confirm. A plan with its defaults follows the rules, and
 * each field changes one step. Session parameters are filled in before the PAKE starts, because it
 * takes them as input and both ends must hold the same ones. Failed steps unwrapped with value()
 * are not reported in FakeRun.
 */
#pragma once
// Hand-driven handshake peers that can bend one rule at a time, so the real
// driver on the other end meets each fault the way a hostile peer sends it.

#include <functional>
#include <optional>
#include <string>

#include "crypto/pake.hpp"
#include "crypto/x25519.hpp"
#include "rt/transport.hpp"
#include "session/handshake_data.hpp"
#include "wire/base64.hpp"
#include "wire/frame.hpp"
#include "wire/handshake_messages.hpp"

namespace lm::test {

// The default code is the one the tests give the real host. With raw_initiate set, the run ends
// right after that frame and the other fields play no part.
struct FakeControllerPlan {
  std::string code = "7K4Q9M";
  std::optional<std::uint64_t> started_at_ms;
  bool zero_ecdh = false;
  std::optional<Bytes> pake;  // sent and signed instead of a real message
  // Has no effect when pake is set: the fake then has no PAKE state to compute a tag from and
  // leaves before its confirm.
  bool send_confirm = true;
  // Last touch on the message after it is signed.
  std::function<void(InitiateMessage&)> edit;
  // Sent instead of the initiate frame.
  std::optional<Bytes> raw_initiate;
};

// Filled by the fake controller only; the fake host returns it with both fields false.
struct FakeRun {
  bool got_respond = false;
  bool got_confirm = false;
};

// The plan is taken by value and so lives in the coroutine frame, but the transport is a reference
// and must outlive the run.
inline awaitable<FakeRun> fake_controller(Transport& s, FakeControllerPlan plan) {
  FakeRun run;
  auto announce = AnnounceMessage::deserialize((co_await read_frame(s)).value()).value();
  auto host_key = decode_b64_field(announce.public_key).value();
  if (plan.raw_initiate) {
    (void)co_await write_frame(s, *plan.raw_initiate);
    co_return run;
  }
  auto identity = generate_signing_key().value();
  SessionParams params;
  params.controller_public_key = identity.public_key();
  std::copy(host_key.begin(), host_key.end(), params.host_public_key.begin());
  params.session_id = random_session_id().value();
  params.started_at_ms = plan.started_at_ms.value_or(1700000000000);
  auto x = generate_x25519().value();
  if (plan.zero_ecdh) x.public_key.fill(0);  // a low-order point: X25519 gives all zeros
  std::optional<PakeState> pake;
  Bytes pake_bytes;
  if (plan.pake) {
    pake_bytes = *plan.pake;
  } else {
    pake = start_spake2_a(as_bytes(plan.code), params).value();
    pake_bytes.assign(pake->own_message.begin(), pake->own_message.end());
  }
  InitiateMessage m;
  m.public_key = encode_b64(params.controller_public_key);
  m.session_id = encode_b64(params.session_id);
  m.started_at_ms = params.started_at_ms;
  m.pake = encode_b64(pake_bytes);
  m.ecdh = encode_b64(x.public_key);
  // The substitute pake and the zeroed point are already in place here, so the host gets a valid
  // signature over them. The edit runs after this, so changing a signed field leaves the signature
  // stale.
  m.signature = encode_b64(identity.sign(initiate_data(params.session_id, params.started_at_ms, pake_bytes, x.public_key)));
  if (plan.edit) plan.edit(m);
  (void)co_await write_frame(s, m.encode());

  auto respond_frame = co_await read_frame(s);
  // No frame means that the host refused the initiate and its end was closed; got_respond then
  // stays false.
  if (!respond_frame) co_return run;
  auto respond = RespondMessage::deserialize(*respond_frame);
  run.got_respond = respond.ok();
  auto confirm_frame = co_await read_frame(s);
  if (!confirm_frame || !pake) co_return run;
  run.got_confirm = true;
  auto conf = finish_spake2_a(*pake, decode_b64_field(respond->pake).value()).value();
  if (plan.send_confirm) {
    ConfirmMessage c;
    c.mac = encode_b64(conf.own_mac.span());
    (void)co_await write_frame(s, c.encode());
  }
  co_return run;
}

struct FakeHostPlan {
  std::string code = "7K4Q9M";
  bool corrupt_announce_signature = false;
  bool respond_with_other_key = false;
  std::optional<Bytes> mac;  // sent instead of the real tag
  bool send_confirm = true;
};

// The transport must outlive the run here too. The session id, start time and controller key are
// taken from the initiate, so both ends feed equal parameters to the PAKE.
inline awaitable<FakeRun> fake_host(Transport& s, FakeHostPlan plan) {
  auto identity = generate_signing_key().value();
  AnnounceMessage a;
  a.public_key = encode_b64(identity.public_key());
  auto sig = identity.sign(announce_data(identity.public_key()));
  // Flips a single bit, so the signature keeps its length and fails only when it is verified.
  if (plan.corrupt_announce_signature) sig[10] ^= 1;
  a.signature = encode_b64(sig);
  (void)co_await write_frame(s, a.encode());
  auto initiate_frame = co_await read_frame(s);
  if (!initiate_frame) co_return FakeRun{};
  auto init = InitiateMessage::deserialize(*initiate_frame).value();
  SessionParams params;
  auto ck = decode_b64_field(init.public_key).value();
  std::copy(ck.begin(), ck.end(), params.controller_public_key.begin());
  params.host_public_key = identity.public_key();
  auto sid = decode_b64_field(init.session_id).value();
  std::copy(sid.begin(), sid.end(), params.session_id.begin());
  params.started_at_ms = init.started_at_ms;

  // The other key signs the respond correctly with itself, while the parameters keep the announced
  // key. The change of identity is then the only thing wrong.
  auto signer = plan.respond_with_other_key ? generate_signing_key().value() : identity;
  auto x = generate_x25519().value();
  auto pake = start_spake2_b(as_bytes(plan.code), params).value();
  RespondMessage r;
  r.public_key = encode_b64(signer.public_key());
  r.pake = encode_b64(pake.own_message);
  r.ecdh = encode_b64(x.public_key);
  r.signature = encode_b64(signer.sign(respond_data(params.session_id, pake.own_message, x.public_key)));
  (void)co_await write_frame(s, r.encode());
  auto conf = finish_spake2_b(pake, decode_b64_field(init.pake).value()).value();
  // The caller still holds the transport open, so the controller meets silence here and not end of
  // stream.
  if (!plan.send_confirm) co_return FakeRun{};
  ConfirmMessage c;
  c.mac = plan.mac ? encode_b64(*plan.mac) : encode_b64(conf.own_mac.span());
  (void)co_await write_frame(s, c.encode());
  (void)co_await read_frame(s);  // the controller's confirm, or its end of stream
  co_return FakeRun{};
}

}  // namespace lm::test
