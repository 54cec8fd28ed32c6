/*
 * Turns a session's two secrets into one key per channel and direction, then seals and opens
 * frames under such a key. ChannelKeys::derive extracts once and expands once per label;
 * ChannelCipher::create takes one key and derives a 4-byte nonce prefix from it. A frame travels
 * as prefix, counter, ciphertext and tag, so the receiver reads the nonce from the frame itself.
 * Sealing advances the send counter and opening advances the last accepted one, so frames must be
 * opened in increasing counter order, though gaps are accepted.
 */
#include "crypto/channel.hpp"

#include <sodium.h>

#include <algorithm>
#include <limits>
#include <string>

#include "core/invariant.hpp"
#include "core/little_endian.hpp"
#include "crypto/hash.hpp"

namespace lm {
namespace {

// The order must follow the Channel and Direction enums, whose numeric values select the label and
// the key slot.
constexpr std::array<const char*, kChannelCount> kChannelLabels = {"video", "input", "control", "file"};
constexpr std::array<const char*, kDirectionCount> kDirectionLabels = {"host2ctrl", "ctrl2host"};
constexpr std::string_view kNoncePrefixInfo = "lm/v1/nonce-prefix";
constexpr std::size_t kHeaderLen = 12;

// key_label(1, 0) gives "lm/v1/input/host2ctrl/v1". Both ends must build identical strings, or
// they derive different keys.
std::string key_label(std::size_t channel, std::size_t direction) {
  return std::string("lm/v1/") + kChannelLabels[channel] + "/" + kDirectionLabels[direction] + "/v1";
}

CoreError crypto_error(std::string text) { return CoreError::crypto(std::move(text)); }

}  // namespace

ChannelKeys ChannelKeys::derive(ByteView session_key, ByteView shared_secret, const SessionParams& params) {
  SecretBuffer ikm(session_key.size() + shared_secret.size());
  std::copy(session_key.begin(), session_key.end(), ikm.data());
  std::copy(shared_secret.begin(), shared_secret.end(), ikm.data() + session_key.size());
  auto prk = hkdf_sha256_extract(params.session_id, ikm.span());
  ChannelKeys keys;
  for (std::size_t c = 0; c < kChannelCount; ++c) {
    for (std::size_t d = 0; d < kDirectionCount; ++d) {
      // 2 * c + d is the slot that ChannelKeys::index computes: input (1) with ctrl2host (1) lands
      // in slot 3. The temporary label outlives the call that views it.
      if (!hkdf_sha256_expand(prk.span(), as_bytes(key_label(c, d)), keys.keys_[2 * c + d].span())) {
        throw InvariantViolation("HKDF-SHA256 com 32 bytes de saida nunca falha");
      }
    }
  }
  return keys;
}

ChannelCipher ChannelCipher::create(const ChannelKey& key) {
  ensure_sodium();  // picks the vectorised ChaCha20 before the first frame
  ChannelCipher cipher;
  cipher.channel_key_ = key;
  // The prefix depends on the key alone, so both ends reach the same four bytes without agreeing
  // on them.
  if (!hkdf_sha256({}, key.span(), as_bytes(kNoncePrefixInfo), cipher.nonce_prefix_)) {
    throw InvariantViolation("HKDF-SHA256 com 4 bytes de saida nunca falha");
  }
  return cipher;
}

void aead_seal(const ChannelKey& key, std::span<const std::uint8_t, 12> nonce, ByteView ad, ByteView plaintext,
               std::uint8_t* out) {
  unsigned long long written = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(out, &written, nonnull(plaintext), plaintext.size(), nonnull(ad), ad.size(),
                                            nullptr, nonce.data(), key.data());
}

bool aead_open(const ChannelKey& key, std::span<const std::uint8_t, 12> nonce, ByteView ad, ByteView sealed,
               std::uint8_t* out) {
  unsigned long long written = 0;
  return crypto_aead_chacha20poly1305_ietf_decrypt(out, &written, nullptr, sealed.data(), sealed.size(), nonnull(ad),
                                                   ad.size(), nonce.data(), key.data()) == 0;
}

Bytes ChannelCipher::seal(ByteView associated_data, ByteView plaintext) {
  Bytes frame;
  seal_into(associated_data, plaintext, frame);
  return frame;
}

void ChannelCipher::seal_into(ByteView associated_data, ByteView plaintext, Bytes& frame) {
  // Checked before the increment, so the maximum is never used in a nonce and the counter cannot
  // wrap to 0.
  if (send_counter_ == std::numeric_limits<std::uint64_t>::max()) throw InvariantViolation(kCounterExhausted);
  const std::uint64_t counter = send_counter_++;
  // A 100-byte plaintext makes a 128-byte frame: 12 header, 100 ciphertext, 16 tag. The plaintext
  // must not lie inside `frame`, which may be reallocated here and is overwritten below.
  frame.resize(kSealOverhead + plaintext.size());
  std::copy(nonce_prefix_.begin(), nonce_prefix_.end(), frame.begin());
  store_le(frame.data() + 4, counter);
  aead_seal(channel_key_, std::span<const std::uint8_t, 12>(frame.data(), kHeaderLen), associated_data, plaintext,
            frame.data() + kHeaderLen);
}

CoreResult<Bytes> ChannelCipher::open(ByteView associated_data, ByteView frame) {
  Bytes plaintext;
  if (auto opened = open_into(associated_data, frame, plaintext); !opened) return std::move(opened).error();
  return plaintext;
}

CoreResult<void> ChannelCipher::open_into(ByteView associated_data, ByteView frame, Bytes& plaintext) {
  // Must come before the header is read. A frame of exactly 28 bytes passes and carries an empty
  // plaintext.
  if (frame.size() < kSealOverhead) return unexpected(crypto_error("quadro cifrado curto demais"));
  if (!std::equal(nonce_prefix_.begin(), nonce_prefix_.end(), frame.begin())) {
    return unexpected(crypto_error("prefixo de nonce nao corresponde"));
  }
  const auto counter = load_le<std::uint64_t>(frame.data() + 4);
  // After accepting 7, a frame with 7 or 5 is refused and 9 is accepted, after which 8 is too
  // late. Before the first accepted frame even counter 0 passes.
  if (last_received_ && counter <= *last_received_) {
    return unexpected(crypto_error("quadro rejeitado: contador " + std::to_string(counter) + " nao avanca alem de " +
                                   std::to_string(*last_received_)));
  }
  plaintext.resize(frame.size() - kSealOverhead);
  if (!aead_open(channel_key_, std::span<const std::uint8_t, 12>(frame.data(), kHeaderLen), associated_data,
                 frame.subspan(kHeaderLen), plaintext.data())) {
    return unexpected(crypto_error("falha de autenticacao do quadro"));
  }
  // Recorded only once the tag has verified; otherwise a forged frame with a huge counter would
  // block every genuine frame after it.
  last_received_ = counter;
  return {};
}

}  // namespace lm
