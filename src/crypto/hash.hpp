#pragma once
// Hashes, HMAC and HKDF (RFC 5869) over libsodium. HKDF's expand fails only
// when more than 255 blocks are asked for.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/secret.hpp"
#include "crypto/bytes.hpp"

namespace lm {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Sha512Digest = std::array<std::uint8_t, 64>;

Sha256Digest sha256(ByteView data);
Sha512Digest sha512(ByteView data);
void hmac_sha512(ByteView key, ByteView data, std::span<std::uint8_t, 64> out);

// An empty salt stands for HashLen zero bytes, as RFC 5869 says.
Secret<32> hkdf_sha256_extract(ByteView salt, ByteView ikm);
Secret<64> hkdf_sha512_extract(ByteView salt, ByteView ikm);
// false when out is longer than 255 blocks; `out` is then left zeroed.
bool hkdf_sha256_expand(ByteView prk, ByteView info, std::span<std::uint8_t> out);
bool hkdf_sha512_expand(ByteView prk, ByteView info, std::span<std::uint8_t> out);
// Extract then expand in one step.
bool hkdf_sha256(ByteView salt, ByteView ikm, ByteView info, std::span<std::uint8_t> out);
bool hkdf_sha512(ByteView salt, ByteView ikm, ByteView info, std::span<std::uint8_t> out);

}  // namespace lm
