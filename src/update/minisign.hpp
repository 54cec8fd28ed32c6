#pragma once
// Verification of minisign signatures: Ed25519 over the data ("Ed", legacy)
// or over its BLAKE2b-512 hash ("ED"), plus the global signature that binds
// the trusted comment to the signature.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace lm::update {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// `encoded`: base64 of a minisign public-key file (comment line, key line).
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view encoded);

// Verifies `data` against `encoded_signature` (base64 of a minisign signature
// file) and answers the trusted comment, which the signer vouches for.
Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view encoded_signature,
                                    std::span<const std::uint8_t> data);

// The value of the "version:" field of a trusted comment, or empty.
std::string signed_version(std::string_view trusted_comment);

}  // namespace lm::update
