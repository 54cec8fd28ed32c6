/*
 * Pins down the session key schedule and the sealed frames built on it. ScheduleInputs supplies
 * fixed secrets and session parameters, and the keys derived from them cover four channels in two
 * directions. SealedFrames then gives one of those keys to a sender and a receiver, so what one
 * seals the other can open. The two ciphers keep counters that run through a whole test, so the
 * order of seal and open calls decides which frames are accepted. Error texts are compared word
 * for word.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/invariant.hpp"
#include "crypto/channel.hpp"
#include "support/hex.hpp"

namespace lm {
namespace {

using test::to_hex;

// The label is not carried in the frame, whose size is just the text plus kSealOverhead, so the
// opening side has to supply the same one itself.
const std::string_view kInputAd = "lm-kestro/v1/input";
const std::string_view kVideoAd = "lm-kestro/v1/video";

// Each secret and the session_id has its own fill byte, so a schedule that swapped two of them
// would miss the frozen values.
struct ScheduleInputs {
  Bytes session_key = Bytes(32, 0x11);
  Bytes shared = Bytes(32, 0x22);
  SessionParams params;
  ScheduleInputs() { params.session_id.fill(0x33); }
  ChannelKeys derive() const { return ChannelKeys::derive(session_key, shared, params); }
};

// Frozen: both ends of every released build must derive these.
TEST(ChannelKeys, FrozenSchedule) {
  auto keys = ScheduleInputs().derive();
  const char* expected[8] = {
      "b9bc06cffc63095038311182ac6160c712c68472b0b60e5e995b8d635eacd0a2",
      "725d6790b8d4ee5e56b9ed8552c0906880b450229cb401c15c6ca3ac00c1e096",
      "6e909b9ff4aa15daf62e2d4c35d7fbd5dd58352cb11cedb9f44424f2a3b9b7f5",
      "f14c9f0a8ef0ebe8b75d0e52c36354318cdf106c010551d58252adb05ef428ee",
      "c4bb40c2ba70fa1b844e2d1dd10b28c3f1cea86fb676f8db942569d0ac018da2",
      "d62b03b2f020499d509b4fcc19c6c9c4049d2ec3fac936e4667fcabb83d1a792",
      "13b61a13c623727579f7b700691d6584b8173aaeee4acfdcb66dd766edec0beb",
      "607aaec56b54e8005634142077b10b37522f741a7382c926b4ac667c0c33ad53",
  };
  // This order, not the enum's numbering, picks the rows of the table: Control is at c = 2, so its
  // second direction reads expected[2 * 2 + 1], the sixth entry.
  const Channel channels[] = {Channel::Video, Channel::Input, Channel::Control, Channel::File};
  for (std::size_t c = 0; c < 4; ++c) {
    for (std::size_t d = 0; d < 2; ++d) {
      EXPECT_EQ(to_hex(keys.key(channels[c], Direction(d)).span()), expected[2 * c + d]) << c << "/" << d;
    }
  }
  // The nonce prefix is frozen too. It depends on the key alone, so both ends compute the same
  // four bytes without sending them ahead.
  auto cipher = ChannelCipher::create(keys.key(Channel::Video, Direction::Host2Ctrl));
  EXPECT_EQ(to_hex(cipher.nonce_prefix()), "accc4692");
}

TEST(ChannelKeys, EveryInputChangesAllEightKeys) {
  ScheduleInputs base;
  auto reference = base.derive();
  // Three copies of base, each then changed by a single bit in a different input, so a key that
  // stays the same points at the input it ignores.
  std::vector<std::pair<const char*, ScheduleInputs>> variants(3, {"", base});
  variants[0].first = "session key";
  variants[0].second.session_key[5] ^= 1;
  variants[1].first = "shared secret";
  variants[1].second.shared[31] ^= 1;
  variants[2].first = "session_id";
  variants[2].second.params.session_id[0] ^= 1;
  for (const auto& [name, inputs] : variants) {
    SCOPED_TRACE(name);
    auto changed = inputs.derive();
    for (std::size_t c = 0; c < 4; ++c) {
      for (std::size_t d = 0; d < 2; ++d) {
        EXPECT_FALSE(changed.key(Channel(c), Direction(d)) == reference.key(Channel(c), Direction(d)));
      }
    }
  }
  // Deriving again from the unchanged inputs must match, otherwise the differences above could
  // come from a derivation that is not repeatable.
  EXPECT_TRUE(base.derive() == reference);
}

// GoogleTest builds a new fixture for each test, so sealing starts at counter 0 and the receiver
// has accepted nothing. keys must stay declared before the ciphers: members initialise in
// declaration order and both create calls read it.
class SealedFrames : public ::testing::Test {
 protected:
  ChannelKeys keys = ScheduleInputs().derive();
  ChannelCipher sender = ChannelCipher::create(keys.key(Channel::Input, Direction::Ctrl2Host));
  ChannelCipher receiver = ChannelCipher::create(keys.key(Channel::Input, Direction::Ctrl2Host));

  Bytes seal(std::string_view text, std::string_view ad = kInputAd) {
    return sender.seal(as_bytes(ad), as_bytes(text));
  }
  // EXPECT_FALSE does not stop the function, so a frame that opens by mistake still reaches the
  // return; the empty string then avoids asking a success for its error and fails the caller's
  // comparison.
  std::string open_error(const Bytes& frame, std::string_view ad = kInputAd) {
    auto r = receiver.open(as_bytes(ad), frame);
    EXPECT_FALSE(r.ok());
    return r ? "" : r.error().detail();
  }
};

TEST_F(SealedFrames, LayoutCountersAndRoundTrip) {
  auto first = seal("abc");
  auto second = seal("");
  EXPECT_EQ(first.size(), 3 + kSealOverhead);
  EXPECT_EQ(second.size(), kSealOverhead);
  EXPECT_TRUE(std::equal(sender.nonce_prefix().begin(), sender.nonce_prefix().end(), first.begin()));
  // Byte 4 comes right after the four prefix bytes and already tells counter 0 from counter 1, so
  // the counter is stored with its low byte first.
  EXPECT_EQ(first[4], 0);
  EXPECT_EQ(second[4], 1);
  EXPECT_EQ(to_hex(*receiver.open(as_bytes(kInputAd), first)), "616263");
  EXPECT_TRUE(receiver.open(as_bytes(kInputAd), second)->empty());
  EXPECT_EQ(receiver.last_received(), 1u);
}

TEST_F(SealedFrames, RefusalsInOrderAndWithoutStateChange) {
  auto f0 = seal("zero");
  auto f1 = seal("one");
  auto f2 = seal("two");
  ASSERT_TRUE(receiver.open(as_bytes(kInputAd), f0).ok());

  // Replay, then reordering 0, 2, 1.
  EXPECT_EQ(open_error(f0), "quadro rejeitado: contador 0 nao avanca alem de 0");
  // Counter 2 is accepted although 1 was never seen. That moves the mark to 2, so the genuine f1
  // arriving afterwards is refused.
  ASSERT_TRUE(receiver.open(as_bytes(kInputAd), f2).ok());
  EXPECT_EQ(open_error(f1), "quadro rejeitado: contador 1 nao avanca alem de 2");

  auto f3 = seal("three");
  // The cut keeps the correct prefix and a fresh counter, so the length alone is what gets this
  // frame refused.
  EXPECT_EQ(open_error(Bytes(f3.begin(), f3.begin() + 27)), "quadro cifrado curto demais");
  EXPECT_EQ(open_error(f3, kVideoAd), "falha de autenticacao do quadro");
  auto forged = f3;
  forged.back() ^= 1;
  EXPECT_EQ(open_error(forged), "falha de autenticacao do quadro");
  // The text differs from an authentication failure, which shows that the prefix is compared on
  // its own before the frame is authenticated.
  auto wrong_prefix = f3;
  wrong_prefix[0] ^= 1;
  EXPECT_EQ(open_error(wrong_prefix), "prefixo de nonce nao corresponde");
  // Still 2 after four refusals of counter 3. Had one of them moved the mark, the genuine f3 below
  // would be refused as a replay.
  EXPECT_EQ(receiver.last_received(), 2u);
  // The genuine frame with the forged frame's counter still opens.
  EXPECT_TRUE(receiver.open(as_bytes(kInputAd), f3).ok());
  EXPECT_EQ(receiver.last_received(), 3u);
}

// The label matches on both sides here. The frame is refused because another channel's key yields
// another prefix.
TEST_F(SealedFrames, OtherKeyFailsAtPrefix) {
  auto video = ChannelCipher::create(keys.key(Channel::Video, Direction::Host2Ctrl));
  auto frame = video.seal(as_bytes(kVideoAd), as_bytes("img"));
  EXPECT_EQ(open_error(frame, kVideoAd), "prefixo de nonce nao corresponde");
}

TEST_F(SealedFrames, GapsAcceptedAndErrorsAreCryptoKind) {
  // Jumps straight to counter 1000, since a receiver asks for a higher counter and not for the
  // next one.
  sender.set_send_counter_for_test(1000);
  auto far = seal("x");
  EXPECT_TRUE(receiver.open(as_bytes(kInputAd), far).ok());
  auto r = receiver.open(as_bytes(kInputAd), Bytes(3));
  EXPECT_EQ(r.error().display(), "erro criptografico de sessao: quadro cifrado curto demais");
}

TEST_F(SealedFrames, LastCounterUsableThenExhausted) {
  // The largest 64-bit value is never used to seal: max - 1 is the last counter that works, and
  // the next call throws instead of wrapping to 0 and repeating a nonce.
  sender.set_send_counter_for_test(std::numeric_limits<std::uint64_t>::max() - 1);
  auto last = seal("last");
  EXPECT_TRUE(receiver.open(as_bytes(kInputAd), last).ok());
  try {
    seal("never");
    ADD_FAILURE() << "sealing past the last counter must throw";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "contador de sessao esgotou");
  }
}

}  // namespace
}  // namespace lm
