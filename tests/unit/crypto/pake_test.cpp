/*
 * Follows the password exchange from the short code to the shared key. The code is stretched with
 * Argon2id into a scalar, each side's start call yields a state and a message, finish takes the
 * other side's message and yields confirmation tags, and verify_confirmation_mac releases the key
 * once the peer's tag matches. The calls must come in that order, and a state can be finished
 * once. Malformed messages stop at finish, while a wrong code comes to light at confirmation.
 */
#include <argon2.h>
#include <gtest/gtest.h>

#include "crypto/pake.hpp"
#include "support/hex.hpp"

namespace lm {
namespace {

using test::from_hex;
using test::to_hex;

// RFC 9106, section 5.3: the Argon2id vector checks the library and its version.
TEST(Argon2id, Rfc9106Vector) {
  std::vector<std::uint8_t> out(32), pwd(32, 0x01), salt(16, 0x02), secret(8, 0x03), ad(12, 0x04);
  // The context interface is needed because the vector has a secret and associated data, which the
  // library's simple hash functions do not take. Zeroing the struct leaves the allocator callbacks
  // null, so the library uses its own allocation.
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = 32;
  ctx.pwd = pwd.data();
  ctx.pwdlen = 32;
  ctx.salt = salt.data();
  ctx.saltlen = 16;
  ctx.secret = secret.data();
  ctx.secretlen = 8;
  ctx.ad = ad.data();
  ctx.adlen = 12;
  ctx.t_cost = 3;
  // 32 KiB is the least Argon2 accepts for four lanes, which is eight blocks of 1 KiB for each.
  ctx.m_cost = 32;
  ctx.lanes = 4;
  ctx.threads = 4;
  ctx.version = ARGON2_VERSION_13;
  ASSERT_EQ(argon2_ctx(&ctx, Argon2_id), ARGON2_OK);
  EXPECT_EQ(to_hex(out), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

// Frozen: a change of salt or parameters breaks every older peer.
TEST(PasswordScalar, FrozenVector) {
  // The salt is compared on its own first, so a failure tells a changed salt from changed
  // stretching parameters.
  EXPECT_EQ(to_hex(kPasswordSalt), "8e3b0def41afadc439da43413fb01b34");
  auto w = derive_password_scalar(as_bytes("7K4Q9M"));
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(to_hex(w->span()), "18616cf4a8974c7290baa5488fec87912089d79d5b6c01e89955eeda295adf02");
}

// The three fields get neighbouring fill bytes, for 0x10: controller 0x10, host 0x11, session_id
// 0x12. That makes a byte's origin visible in the packed context.
SessionParams params_with(std::uint8_t seed) {
  SessionParams p;
  p.controller_public_key.fill(seed);
  p.host_public_key.fill(std::uint8_t(seed + 1));
  p.session_id.fill(std::uint8_t(seed + 2));
  p.started_at_ms = 1700000000000;
  return p;
}

// Tests the first and last byte of each field: version at 0, session_id at 1 to 16, controller key
// at 17 to 48, host key at 49 to 80. A field that moved by one byte would fail at one of these
// edges.
TEST(PakeContext, LayoutIsVersionSessionControllerHost) {
  auto ctx = pake_context(params_with(0x10));
  EXPECT_EQ(ctx[0], 0x01);
  EXPECT_EQ(ctx[1], 0x12);
  EXPECT_EQ(ctx[16], 0x12);
  EXPECT_EQ(ctx[17], 0x10);
  EXPECT_EQ(ctx[48], 0x10);
  EXPECT_EQ(ctx[49], 0x11);
  EXPECT_EQ(ctx[80], 0x11);
}

// Keeps both parties' states next to their confirmations, so a test can pass either side's tag to
// the other.
struct Exchange {
  PakeState a, b;
  PakeConfirmation conf_a, conf_b;
};

// The Argon2id stretching dominates; run the two parties once per fixture.
class Spake2 : public ::testing::Test {
 protected:
  static Exchange run(std::string_view code_a, std::string_view code_b, const SessionParams& pa,
                      const SessionParams& pb) {
    // Both sides must start before either finishes, because each finish needs the message the
    // other's start produced.
    Exchange e{start_spake2_a(as_bytes(code_a), pa).value(), start_spake2_b(as_bytes(code_b), pb).value(), {}, {}};
    e.conf_a = finish_spake2_a(e.a, e.b.own_message).value();
    // A has already finished here, yet its own_message is still read, so finishing must leave that
    // field in place.
    e.conf_b = finish_spake2_b(e.b, e.a.own_message).value();
    return e;
  }
};

TEST_F(Spake2, SameCodeSameKeyAndCrossedTags) {
  auto p = params_with(1);
  auto e = run("7K4Q9M", "7K4Q9M", p, p);
  // The tags are crossed: what one side sends is what the other has computed in advance as
  // expected.
  EXPECT_TRUE(e.conf_a.own_mac == e.conf_b.expected_peer_mac);
  EXPECT_TRUE(e.conf_b.own_mac == e.conf_a.expected_peer_mac);
  // Both tags are copied out first, so nothing done to one confirmation during verification can
  // reach the tag meant for the other side.
  Secret<64> mac_a = e.conf_a.own_mac, mac_b = e.conf_b.own_mac;
  auto key_a = verify_confirmation_mac(e.conf_a, mac_b.span());
  auto key_b = verify_confirmation_mac(e.conf_b, mac_a.span());
  ASSERT_TRUE(key_a.ok());
  ASSERT_TRUE(key_b.ok());
  EXPECT_TRUE(*key_a == *key_b);
}

// run unwraps the result of both finish calls, so these cases also show that finish succeeds when
// codes or parameters differ.
TEST_F(Spake2, MismatchShowsOnlyAtConfirmation) {
  auto p = params_with(1);
  auto changed_session = p;
  changed_session.session_id[15] ^= 1;
  auto changed_host = p;
  changed_host.host_public_key[0] ^= 1;
  auto changed_time = p;
  // The start time is not bound into the exchange, so two sides that disagree on it still reach
  // confirmation and pass.
  changed_time.started_at_ms = 0;
  struct Case {
    const char* name;
    const char* code_b;
    SessionParams pb;
    bool confirms;
  };
  const Case cases[] = {{"different code", "7K4Q9N", p, false},
                        {"different session_id", "7K4Q9M", changed_session, false},
                        {"different host key", "7K4Q9M", changed_host, false},
                        {"started_at_ms alone", "7K4Q9M", changed_time, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = run("7K4Q9M", c.code_b, p, c.pb);
    Secret<64> mac_a = e.conf_a.own_mac, mac_b = e.conf_b.own_mac;
    auto at_a = verify_confirmation_mac(e.conf_a, mac_b.span());
    auto at_b = verify_confirmation_mac(e.conf_b, mac_a.span());
    EXPECT_EQ(at_a.ok(), c.confirms);
    EXPECT_EQ(at_b.ok(), c.confirms);
    if (!c.confirms) {
      // A wrong code and a wrong session give the same text, so the error does not reveal which of
      // them differed.
      EXPECT_EQ(at_a.error().display(),
                "falha no handshake autenticado: MAC de confirmacao invalido: key confirmation failed");
    }
  }
}

TEST_F(Spake2, BadPeerMessages) {
  auto p = params_with(3);
  auto good = start_spake2_b(as_bytes("ABCDEF"), p).value().own_message;
  // Not canonical because a ristretto255 encoding must be below 2^255 - 19. The 32 zero bytes in
  // the table do decode, to the identity, and so get a different error.
  Bytes not_canonical(32, 0xff);
  struct Case {
    const char* name;
    Bytes message;
    const char* detail;
  };
  const Case cases[] = {
      {"31 bytes", Bytes(good.begin(), good.end() - 1), "SPAKE2 A finish: invalid point encoding"},
      {"33 bytes", [&] { Bytes b(good.begin(), good.end()); b.push_back(0); return b; }(),
       "SPAKE2 A finish: invalid point encoding"},
      {"not an encoding", not_canonical, "SPAKE2 A finish: invalid point encoding"},
      {"identity", Bytes(32, 0), "SPAKE2 A finish: identity point encountered"},
  };
  auto a = start_spake2_a(as_bytes("ABCDEF"), p).value();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case works on a copy, because even a failed finish uses up the pending state, as
    // checked below. Starting anew each time would repeat the slow stretching.
    auto state = a;
    auto r = finish_spake2_a(state, c.message);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), CoreError::pake(c.detail));
    EXPECT_FALSE(state.pending.has_value());
  }
  // The host's finish names its own side.
  auto b = start_spake2_b(as_bytes("ABCDEF"), p).value();
  EXPECT_EQ(finish_spake2_b(b, Bytes(31, 1)).error(), CoreError::pake("SPAKE2 B finish: invalid point encoding"));
}

// peer = w*N makes peer - w*N the identity, so K is the identity.
TEST_F(Spake2, PeerThatCancelsTheBlindGivesIdentityK) {
  auto p = params_with(4);
  auto w = derive_password_scalar(as_bytes("ABCDEF")).value();
  // This has to be the same N that side A removes from its peer's message, and w must come from
  // the same code, or nothing cancels.
  auto n = from_hex("dc64b11fd21411bac1efaf6b5e69d43cbcb671e12b1a5ad8bf32ab40deb0fa2d");
  Bytes w_n(32);
  ASSERT_EQ(crypto_scalarmult_ristretto255(w_n.data(), w.data(), n.data()), 0);
  auto a = start_spake2_a(as_bytes("ABCDEF"), p).value();
  // w*N itself is a well-formed point other than the identity, so the message passes decoding and
  // the refusal comes from the computed K.
  EXPECT_EQ(finish_spake2_a(a, w_n).error(), CoreError::pake("SPAKE2 A finish: identity point encountered"));
}

// The second call repeats a message that was just accepted, so the refusal comes from the spent
// state. It is reported as a session state error, not as a PAKE failure.
TEST_F(Spake2, SecondFinishIsInvalidState) {
  auto p = params_with(5);
  auto a = start_spake2_a(as_bytes("ABCDEF"), p).value();
  auto b = start_spake2_b(as_bytes("ABCDEF"), p).value();
  ASSERT_TRUE(finish_spake2_a(a, b.own_message).ok());
  auto again = finish_spake2_a(a, b.own_message);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().display(), "estado de sessao invalido: PAKE ja finalizado");
}

TEST_F(Spake2, ConfirmationTagSizeAndBits) {
  auto p = params_with(6);
  auto e = run("ABCDEF", "ABCDEF", p, p);
  Bytes good(e.conf_b.own_mac.data(), e.conf_b.own_mac.data() + 64);
  Bytes short_tag(good.begin(), good.end() - 1);
  Bytes flipped = good;
  // Byte 40 lies in the second half of the 64-byte tag, so a comparison that stopped after 32
  // bytes would be noticed.
  flipped[40] ^= 0x08;
  for (const Bytes& tag : {short_tag, flipped, Bytes(10, 0)}) {
    EXPECT_EQ(verify_confirmation_mac(e.conf_a, tag).error(),
              CoreError::pake("MAC de confirmacao invalido: key confirmation failed"));
  }
  // The same confirmation still accepts the right tag after three refusals, so a failed check does
  // not use it up.
  EXPECT_TRUE(verify_confirmation_mac(e.conf_a, good).ok());
}

}  // namespace
}  // namespace lm
