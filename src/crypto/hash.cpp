/*
 * Wraps libsodium's SHA-2 and HMAC and builds HKDF on top of them. Extract and expand are written
 * once as templates; Sha256Hmac and Sha512Hmac supply the state type, block length and HMAC calls
 * that differ. The key that extract returns is what expand takes as prk, and the one-step forms
 * chain the two. HMAC states are zeroed after use because they are derived from key material.
 */
#include "crypto/hash.hpp"

#include <sodium.h>

#include <algorithm>

namespace lm {

// The static local runs sodium_init on the first call only; concurrent first callers wait for it
// to finish.
void ensure_sodium() {
  // sodium_init is idempotent and thread-safe; it fails only without a random
  // source, and we never use libsodium's own random source.
  static const int once = sodium_init();
  (void)once;
}

Sha256Digest sha256(ByteView data) {
  Sha256Digest out;
  crypto_hash_sha256(out.data(), nonnull(data), data.size());
  return out;
}

Sha512Digest sha512(ByteView data) {
  Sha512Digest out;
  crypto_hash_sha512(out.data(), nonnull(data), data.size());
  return out;
}

void hmac_sha512(ByteView key, ByteView data, std::span<std::uint8_t, 64> out) {
  crypto_auth_hmacsha512_state st;
  crypto_auth_hmacsha512_init(&st, nonnull(key), key.size());
  crypto_auth_hmacsha512_update(&st, nonnull(data), data.size());
  crypto_auth_hmacsha512_final(&st, out.data());
  sodium_memzero(&st, sizeof st);
}

namespace {

struct Sha256Hmac {
  static constexpr std::size_t kLen = 32;
  using State = crypto_auth_hmacsha256_state;
  static void init(State* s, ByteView k) { crypto_auth_hmacsha256_init(s, nonnull(k), k.size()); }
  static void update(State* s, ByteView d) { crypto_auth_hmacsha256_update(s, nonnull(d), d.size()); }
  static void final(State* s, std::uint8_t* out) { crypto_auth_hmacsha256_final(s, out); }
};

struct Sha512Hmac {
  static constexpr std::size_t kLen = 64;
  using State = crypto_auth_hmacsha512_state;
  static void init(State* s, ByteView k) { crypto_auth_hmacsha512_init(s, nonnull(k), k.size()); }
  static void update(State* s, ByteView d) { crypto_auth_hmacsha512_update(s, nonnull(d), d.size()); }
  static void final(State* s, std::uint8_t* out) { crypto_auth_hmacsha512_final(s, out); }
};

template <class H>
Secret<H::kLen> extract(ByteView salt, ByteView ikm) {
  Secret<H::kLen> prk;
  typename H::State st;
  H::init(&st, salt);  // HMAC pads an empty key with zeros, the RFC's default salt
  H::update(&st, ikm);
  H::final(&st, prk.data());
  sodium_memzero(&st, sizeof st);
  return prk;
}

// Each block is an HMAC under prk of the previous block, info and a one-byte counter, and the last
// block may be cut short. Asking SHA-256 for 40 bytes takes two rounds, copying 32 bytes and then
// 8.
template <class H>
bool expand(ByteView prk, ByteView info, std::span<std::uint8_t> out) {
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  // The counter is one byte and starts at 1, which caps the output at 8160 bytes for SHA-256 and
  // 16320 for SHA-512. At the full 255 blocks the final increment wraps to 0, but the loop has
  // already reached its end.
  if (out.size() > 255 * H::kLen) return false;
  Secret<H::kLen> block;
  std::size_t done = 0;
  for (std::uint8_t counter = 1; done < out.size(); ++counter) {
    typename H::State st;
    H::init(&st, prk);
    // `block` is declared outside the loop because it still holds the previous round's output
    // here. The first round has no predecessor and skips it.
    if (counter > 1) H::update(&st, block.span());
    H::update(&st, info);
    H::update(&st, ByteView(&counter, 1));
    H::final(&st, block.data());
    sodium_memzero(&st, sizeof st);
    std::size_t n = std::min(H::kLen, out.size() - done);
    std::copy_n(block.data(), n, out.begin() + static_cast<std::ptrdiff_t>(done));
    done += n;
  }
  return true;
}

}  // namespace

Secret<32> hkdf_sha256_extract(ByteView salt, ByteView ikm) { return extract<Sha256Hmac>(salt, ikm); }
Secret<64> hkdf_sha512_extract(ByteView salt, ByteView ikm) { return extract<Sha512Hmac>(salt, ikm); }

bool hkdf_sha256_expand(ByteView prk, ByteView info, std::span<std::uint8_t> out) {
  return expand<Sha256Hmac>(prk, info, out);
}
bool hkdf_sha512_expand(ByteView prk, ByteView info, std::span<std::uint8_t> out) {
  return expand<Sha512Hmac>(prk, info, out);
}

bool hkdf_sha256(ByteView salt, ByteView ikm, ByteView info, std::span<std::uint8_t> out) {
  auto prk = hkdf_sha256_extract(salt, ikm);
  return hkdf_sha256_expand(prk.span(), info, out);
}
bool hkdf_sha512(ByteView salt, ByteView ikm, ByteView info, std::span<std::uint8_t> out) {
  auto prk = hkdf_sha512_extract(salt, ikm);
  return hkdf_sha512_expand(prk.span(), info, out);
}

}  // namespace lm
