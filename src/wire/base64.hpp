#pragma once
// Unpadded standard-alphabet base64: the only form handshake byte fields use.
// The decoder accepts exactly what the encoder writes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace lm {

std::string encode_b64(std::span<const std::uint8_t> bytes);

// Fails with "campo base64 invalido: {detail}"; the text never names the field.
Result<std::vector<std::uint8_t>> decode_b64_field(std::string_view text);

}  // namespace lm
