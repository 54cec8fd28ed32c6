/*
 * Decodes minisign keys and signatures and checks data against them. Both inputs are wrapped
 * twice: the outer base64 gives a small text file, and some of its lines are base64 again.
 * verify_minisign checks the signature over the data first and the one over the trusted comment
 * second, and returns the comment after both pass. signed_version can then read a version out of
 * that comment; it verifies nothing itself, so it relies on being given a verified one.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace lm::update {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

void ensure_sodium() {
  // Idempotent and thread-safe; it fails only without a random source, which
  // verification does not use.
  static const int once = sodium_init();
  (void)once;
}

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text, std::string_view what) {
  // Room for three bytes per four characters plus a spare group: 56 characters give 45 bytes of
  // space for the 42 of a key.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // Blanks and line ends are skipped. Because an end pointer is passed, the decoder stops quietly
  // at a foreign character, so the end must also match the end of the text.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return fail("invalid base64 in " + std::string(what));
  }
  out.resize(len);
  return out;
}

// The file's lines without their line ends; a final empty line is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    // Without a newline nl is npos and substr takes the whole rest. "a\r\nb\n" gives "a" and "b".
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// The view borrows the bytes, so the vector must outlive it and the lines cut from it.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view encoded) {
  auto file = decode_base64(encoded, "the update public key");
  if (!file) return unexpected(file.error());
  auto lines = lines_of(as_text(*file));
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return fail("malformed update public key");
  auto raw = decode_base64(lines[1], "the update public key");
  // 42 bytes are the two algorithm letters, 8 of key id and 32 of key, which explains the offsets
  // 2 and 10 below.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return fail("malformed update public key");
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view encoded_signature,
                                    std::span<const std::uint8_t> data) {
  ensure_sodium();
  auto file = decode_base64(encoded_signature, "the package signature");
  if (!file) return unexpected(file.error());
  auto lines = lines_of(as_text(*file));
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return fail("malformed package signature");
  }
  auto sig = decode_base64(lines[1], "the package signature");
  auto global = decode_base64(lines[3], "the package signature");
  // 74 bytes are two algorithm letters, 8 of key id and the 64-byte signature. The global
  // signature has no such header.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES) {
    return fail("malformed package signature");
  }
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return fail("unsupported signature algorithm");
  // The key id only picks a clearer message for a wrong key; the proof is the signature check
  // below.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2)) {
    return fail("the package was signed with another key than the update public key");
  }
  const std::uint8_t* signature = sig->data() + 10;

  static const std::uint8_t kNothing = 0;  // libsodium is never handed a null pointer
  const std::uint8_t* bytes = data.empty() ? &kNothing : data.data();
  int verified;
  if (prehashed) {
    // The prehashed form signs the 64-byte digest, not the data, so the digest length must be the
    // maximum for the signature to match.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), bytes, data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature, digest.data(), digest.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature, bytes, data.size(), key.key.data());
  }
  if (verified != 0) return fail("the package signature does not verify with the update public key");

  const std::string_view comment = lines[2].substr(kTrusted.size());
  // The global signature covers the 64 signature bytes followed by the comment text without its
  // prefix. A comment moved over from another signature therefore fails.
  std::vector<std::uint8_t> bound(signature, signature + crypto_sign_BYTES);
  bound.insert(bound.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), bound.data(), bound.size(), key.key.data()) != 0) {
    return fail("the trusted comment of the package signature does not verify");
  }
  return std::string(comment);
}

// Splits at blanks and tabs and takes the first match: "timestamp:1 version:1.2.0" gives "1.2.0".
// Two separators in a row make an empty token, which is passed over.
std::string signed_version(std::string_view trusted_comment) {
  constexpr std::string_view kField = "version:";
  std::size_t at = 0;
  while (at < trusted_comment.size()) {
    auto end = trusted_comment.find_first_of(" \t", at);
    auto token = trusted_comment.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (token.starts_with(kField)) return std::string(token.substr(kField.size()));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return {};
}

}  // namespace lm::update
