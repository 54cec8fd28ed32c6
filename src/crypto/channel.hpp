#pragma once
// The session's eight channel keys and the cipher that seals and opens the
// frames of one channel in one direction.

#include <array>
#include <cstdint>
#include <optional>

#include "core/core_error.hpp"
#include "core/secret.hpp"
#include "crypto/bytes.hpp"
#include "crypto/pake.hpp"

namespace lm {

enum class Channel : std::uint8_t { Video, Input, Control, File };
enum class Direction : std::uint8_t { Host2Ctrl, Ctrl2Host };

inline constexpr std::size_t kChannelCount = 4;
inline constexpr std::size_t kDirectionCount = 2;
using ChannelKey = Secret<32>;

class ChannelKeys {
 public:
  // HKDF-SHA256: salt session_id, input session key || shared secret, one
  // "lm/v1/{channel}/{direction}/v1" expansion per key.
  static ChannelKeys derive(ByteView session_key, ByteView shared_secret, const SessionParams& params);

  const ChannelKey& key(Channel c, Direction d) const noexcept { return keys_[index(c, d)]; }
  static constexpr std::size_t index(Channel c, Direction d) noexcept {
    return 2 * static_cast<std::size_t>(c) + static_cast<std::size_t>(d);
  }
  // Overwrites every key; for a session that has built the ciphers it needs.
  void wipe() noexcept {
    for (auto& k : keys_) k.wipe();
  }
  friend bool operator==(const ChannelKeys&, const ChannelKeys&) = default;

 private:
  std::array<ChannelKey, kChannelCount * kDirectionCount> keys_;
};

inline constexpr std::size_t kSealOverhead = 28;  // prefix 4 + counter 8 + tag 16
inline constexpr const char* kCounterExhausted = "contador de sessao esgotou";

// Seals with a counter that never wraps, so a nonce is never reused; opens
// only frames whose counter is above the last one it accepted.
class ChannelCipher {
 public:
  static ChannelCipher create(const ChannelKey& key);

  // Throws InvariantViolation when the counter is exhausted.
  Bytes seal(ByteView associated_data, ByteView plaintext);
  // The same, into `frame` (resized to the sealed length): a session keeps
  // one buffer instead of a fresh frame-sized allocation per frame.
  void seal_into(ByteView associated_data, ByteView plaintext, Bytes& frame);

  // No state changes on failure.
  CoreResult<Bytes> open(ByteView associated_data, ByteView frame);
  // The same, into `plaintext`, whose contents are unspecified on failure.
  CoreResult<void> open_into(ByteView associated_data, ByteView frame, Bytes& plaintext);

  std::optional<std::uint64_t> last_received() const noexcept { return last_received_; }
  std::uint64_t send_counter() const noexcept { return send_counter_; }
  const std::array<std::uint8_t, 4>& nonce_prefix() const noexcept { return nonce_prefix_; }
  // For tests of the exhaustion rule.
  void set_send_counter_for_test(std::uint64_t c) noexcept { send_counter_ = c; }

 private:
  ChannelCipher() = default;
  std::optional<std::uint64_t> last_received_;
  ChannelKey channel_key_;  // wiped on destruction
  std::uint64_t send_counter_ = 0;
  std::array<std::uint8_t, 4> nonce_prefix_{};
};

// ChaCha20-Poly1305 (RFC 8439, 96-bit nonce); out holds ciphertext || tag.
void aead_seal(const ChannelKey& key, std::span<const std::uint8_t, 12> nonce, ByteView ad, ByteView plaintext,
               std::uint8_t* out);
bool aead_open(const ChannelKey& key, std::span<const std::uint8_t, 12> nonce, ByteView ad, ByteView sealed,
               std::uint8_t* out);

}  // namespace lm
