#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace lm {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView as_bytes(std::string_view text) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// libsodium declares its pointers non-null even for empty inputs.
inline const std::uint8_t* nonnull(ByteView v) noexcept {
  static const std::uint8_t kNothing = 0;
  return v.empty() ? &kNothing : v.data();
}

// Makes sure libsodium picked its implementations before first use.
void ensure_sodium();

}  // namespace lm
