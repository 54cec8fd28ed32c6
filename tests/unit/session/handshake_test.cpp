/*
 * Runs the real host and controller handshakes against each other and against the fakes, over
 * loopback connections. One side runs in the background while the test thread blocks on the other,
 * because each side waits for the other's frames. A finished side's transport is dropped before
 * the background future is collected, which releases a peer that is still reading. Most failures
 * are matched by their full text, so rewording an error means changing it here too.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "crypto/channel.hpp"
#include "session/handshake.hpp"
#include "support/hex.hpp"
#include "unit/session/fake_peers.hpp"
#include "unit/session/handshake_fixture.hpp"

namespace lm {
namespace {

using namespace std::chrono_literals;
using test::FakeControllerPlan;
using test::FakeHostPlan;

// The same text is expected for a wrong access code and for a tag of the wrong length.
constexpr const char* kMismatch =
    "codigo de acesso nao corresponde: falha no handshake autenticado: MAC de confirmacao invalido: key confirmation "
    "failed";

TEST(KeyFingerprint, ZeroKeyAndShape) {
  EXPECT_EQ(key_fingerprint(Bytes(32, 0)), "66:68:7a:ad:f8:62:bd:77:6c:8f");
  // Ten bytes as pairs of hex digits with nine colons between them: 10 * 2 + 9 = 29.
  EXPECT_EQ(key_fingerprint(Bytes(32, 1)).size(), 29u);
}

TEST(NowMs, FollowsTheSystemClock) {
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  auto now = now_ms();
  // Equality must pass, since both readings can fall in the same millisecond. The upper bound
  // leaves a minute for a slow machine.
  EXPECT_GE(now, static_cast<std::uint64_t>(before));
  EXPECT_LT(now, static_cast<std::uint64_t>(before) + 60000);
}

class Handshake : public test::LoopbackFixture {
 protected:
  SigningKey host_identity = generate_signing_key().value();
  SigningKey controller_identity = generate_signing_key().value();

  // Runs the real host on the test thread against a fake controller in the background. The host's
  // result is returned, and the fake's view goes to run when that is given.
  Result<HandshakeOutcome> host_against(FakeControllerPlan plan, test::FakeRun* run = nullptr,
                                        Duration confirm_wait = kConfirmWait) {
    auto [host_end, ctrl_end] = connected_pair();
    auto fake = spawn(test::fake_controller(ctrl_end, std::move(plan)));
    auto result =
        block_on(rt.executor(), host_handshake(host_end, host_identity, "7K4Q9M", rt.blocking_pool(), confirm_wait));
    // Has to come before get(): a refused fake is still reading, and get() would block for as long
    // as this end stayed open.
    host_end = Transport(nullptr);  // the fake controller sees end of stream
    auto fake_run = fake.get();
    if (run) *run = *fake_run;
    return result;
  }

  Result<HandshakeOutcome> controller_against(FakeHostPlan plan, Duration confirm_wait = kConfirmWait) {
    auto [host_end, ctrl_end] = connected_pair();
    auto fake = spawn(test::fake_host(host_end, std::move(plan)));
    auto result = block_on(rt.executor(), controller_handshake(ctrl_end, controller_identity, "7K4Q9M",
                                                               rt.blocking_pool(), confirm_wait));
    ctrl_end = Transport(nullptr);  // the fake host sees end of stream
    // The value is not needed, but get() waits until the fake is done with host_end, a local of
    // this function, and rethrows whatever the fake threw.
    fake.get();
    return result;
  }
};

TEST_F(Handshake, SameCodeGivesEqualKeysAndCrossedFingerprints) {
  auto [host_end, ctrl_end] = connected_pair();
  auto host = spawn(host_handshake(host_end, host_identity, "7K4Q9M", rt.blocking_pool()));
  auto ctrl = block_on(rt.executor(), controller_handshake(ctrl_end, controller_identity, "7K4Q9M", rt.blocking_pool()));
  auto host_result = *host.get();
  ASSERT_TRUE(ctrl.ok()) << ctrl.error().message();
  ASSERT_TRUE(host_result.ok()) << host_result.error().message();
  EXPECT_TRUE(ctrl->channel_keys == host_result->channel_keys);
  // Each side reports the fingerprint of its peer, not its own.
  EXPECT_EQ(host_result->fingerprint, key_fingerprint(controller_identity.public_key()));
  EXPECT_EQ(ctrl->fingerprint, key_fingerprint(host_identity.public_key()));
  EXPECT_EQ(host_result->peer_public_key, controller_identity.public_key());
  EXPECT_EQ(ctrl->peer_public_key, host_identity.public_key());

  // A video frame sealed by the host opens at the controller.
  auto seal = ChannelCipher::create(host_result->channel_keys.key(Channel::Video, Direction::Host2Ctrl));
  // Both ciphers use the Host2Ctrl key, since the direction names the flow of the data and not the
  // end that holds the key.
  auto open = ChannelCipher::create(ctrl->channel_keys.key(Channel::Video, Direction::Host2Ctrl));
  auto frame = seal.seal(as_bytes("lm-kestro/v1/video"), as_bytes("jpeg"));
  EXPECT_TRUE(open.open(as_bytes("lm-kestro/v1/video"), frame).ok());
}

TEST_F(Handshake, WrongCodeFailsAtControllerAndHostWaitsInVain) {
  auto [host_end, ctrl_end] = connected_pair();
  auto host = spawn(host_handshake(host_end, host_identity, "7K4Q9M", rt.blocking_pool()));
  // The code differs from the host's in its last character only.
  auto ctrl = block_on(rt.executor(), controller_handshake(ctrl_end, controller_identity, "7K4Q9N", rt.blocking_pool()));
  ASSERT_FALSE(ctrl.ok());
  EXPECT_EQ(ctrl.error().message(), kMismatch);
  // No frame 5 went out: the host reads end of stream, not a wrong MAC.
  ctrl_end = Transport(nullptr);
  // With the stream still open, the host would sit out its confirm wait and report a timeout in
  // place of end of stream.
  auto host_result = *host.get();
  ASSERT_FALSE(host_result.ok());
  EXPECT_EQ(host_result.error().message(), "early eof");
}

TEST_F(Handshake, HostRefusesBadInitiates) {
  // Builds an edit that overwrites one text field after signing. The signature is not made again,
  // so the size errors expected below also fix that the host checks field sizes before it verifies
  // the signature.
  auto field = [](std::string InitiateMessage::*f, std::string value) {
    return [f, value](InitiateMessage& m) { m.*f = value; };
  };
  auto b64 = [](std::size_t n) { return encode_b64(Bytes(n, 7)); };
  struct Case {
    const char* name;
    FakeControllerPlan plan;
    std::string error;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, std::function<void(FakeControllerPlan&)> setup, std::string error) {
    FakeControllerPlan plan;
    plan.pake = Bytes(32, 9);  // these fail before the host's own exchange
    setup(plan);
    cases.push_back({name, std::move(plan), std::move(error)});
  };
  add("tag of another message", [&](auto& p) { p.edit = field(&InitiateMessage::t, "confirmar"); },
      "mensagem inesperada: confirmar");
  // The error quotes only the first 64 characters of the tag and then an ellipsis, whose UTF-8
  // form is the three bytes E2 80 A6, so the peer's input does not set the length of the message.
  add("tag of 100,000 bytes", [&](auto& p) { p.edit = field(&InitiateMessage::t, std::string(100'000, 'c')); },
      "mensagem inesperada: " + std::string(64, 'c') + "\xE2\x80\xA6");
  add("controller key of 31 bytes", [&](auto& p) { p.edit = field(&InitiateMessage::public_key, b64(31)); },
      "chave publica do controlador com tamanho errado");
  add("session_id of 15 bytes", [&](auto& p) { p.edit = field(&InitiateMessage::session_id, b64(15)); },
      "session_id com tamanho errado");
  add("padded base64", [&](auto& p) { p.edit = field(&InitiateMessage::session_id, b64(16) + "=="); },
      "campo base64 invalido: Invalid padding");
  add("ecdh of 33 bytes", [&](auto& p) { p.edit = field(&InitiateMessage::ecdh, b64(33)); },
      "chave X25519 do controlador com tamanho errado");
  add("signature of 63 bytes", [&](auto& p) { p.edit = field(&InitiateMessage::signature, b64(63)); },
      "assinatura do controlador com tamanho errado");
  // Every field keeps its proper form here, so the signature over the start time is the only check
  // left to fail.
  add("started_at_ms changed after signing", [&](auto& p) { p.edit = [](auto& m) { m.started_at_ms += 1; }; },
      "assinatura do controlador invalida: identidade de dispositivo invalida: signature error");
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeRun run;
    auto r = host_against(std::move(c.plan), &run);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.error);
    // Each of these must be refused before the host sends its respond.
    EXPECT_FALSE(run.got_respond);
  }
}

TEST_F(Handshake, HostReaderNamesTheMissingField) {
  FakeControllerPlan plan;
  ConfirmMessage confirm;
  confirm.mac = encode_b64(Bytes(64, 1));
  // A well-formed confirm sent where the initiate belongs: it parses as JSON but lacks the
  // initiate's fields. Only the part of the error that names the field is compared.
  plan.raw_initiate = confirm.encode();
  auto r = host_against(std::move(plan));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("missing field `public_key`"), std::string::npos) << r.error().message();
}

// A 31-byte pake passes every check of the host and fails only in its
// finish, after the respond has gone out.
TEST_F(Handshake, ShortPakeFailsAfterTheRespond) {
  FakeControllerPlan plan;
  plan.pake = Bytes(31, 9);
  test::FakeRun run;
  auto r = host_against(std::move(plan), &run);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "falha no handshake autenticado: SPAKE2 B finish: invalid point encoding");
  EXPECT_TRUE(run.got_respond);
  EXPECT_FALSE(run.got_confirm);
}

TEST_F(Handshake, HostAcceptsAllZeroSharedSecretAndAnyStartTime) {
  // The two ends of the 64-bit range, 0 and 2^64 - 1. An ok result means the start time came
  // through the message unchanged and that the host sets no window for it.
  for (std::uint64_t started : {std::uint64_t{0}, std::numeric_limits<std::uint64_t>::max()}) {
    FakeControllerPlan plan;
    plan.zero_ecdh = true;
    plan.started_at_ms = started;
    auto r = host_against(std::move(plan));
    EXPECT_TRUE(r.ok()) << started << ": " << r.error().message();
  }
}

TEST_F(Handshake, StalledConfirmsRunOutTheirWait) {
  FakeControllerPlan silent_controller;
  silent_controller.send_confirm = false;
  // The short wait replaces kConfirmWait to keep the test quick. The fake's end stays open in
  // host_against, so the timeout fires and not end of stream.
  auto at_host = host_against(std::move(silent_controller), nullptr, 300ms);
  ASSERT_FALSE(at_host.ok());
  EXPECT_EQ(at_host.error().message(), "tempo esgotado aguardando o MAC do controlador");

  FakeHostPlan silent_host;
  silent_host.send_confirm = false;
  auto at_controller = controller_against(silent_host, 300ms);
  ASSERT_FALSE(at_controller.ok());
  EXPECT_EQ(at_controller.error().message(), "tempo esgotado aguardando o MAC do hospedeiro");
}

TEST_F(Handshake, ControllerRefusesBadHosts) {
  struct Case {
    const char* name;
    FakeHostPlan plan;
    std::string error;
  };
  // Each plan departs from the rules in one point, so each error can be traced to one check.
  FakeHostPlan rewritten, swapped, short_mac;
  rewritten.corrupt_announce_signature = true;
  swapped.respond_with_other_key = true;
  // A tag too short to be real must give the same text as a wrong code.
  short_mac.mac = Bytes(10, 1);
  const Case cases[] = {
      {"announce signature broken", rewritten,
       "anuncio do hospedeiro reescrito no caminho: identidade de dispositivo invalida: signature error"},
      {"respond signed by another key", swapped, "hospedeiro mudou de identidade durante o handshake"},
      {"10-byte mac", short_mac, kMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = controller_against(c.plan);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.error);
  }
}

}  // namespace
}  // namespace lm
