#pragma once
// The 6-symbol access code: the password of the authenticated handshake.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/core_error.hpp"

namespace lm {

class AccessCode {
 public:
  static constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  static constexpr std::size_t kLength = 6;

  static CoreResult<AccessCode> generate();
  // Symbol i is the alphabet entry at (byte i AND 0x1F).
  static AccessCode from_random(const std::array<std::uint8_t, kLength>& bytes) noexcept;
  // Forgiving about spaces, dashes and letter case; strict about the symbols.
  static CoreResult<AccessCode> parse(std::string_view text);

  // "AB-CD-EF-..." with one dash between symbols.
  std::string display() const;
  // The six symbols alone, as the handshake password and the host records use them.
  std::string plain() const { return std::string(symbols_.data(), symbols_.size()); }

  friend bool operator==(const AccessCode&, const AccessCode&) = default;

 private:
  explicit AccessCode(const std::array<char, kLength>& s) noexcept : symbols_(s) {}
  std::array<char, kLength> symbols_;
};

// Drops Unicode white space and "-", upper-cases ASCII letters, keeps the rest.
// Works on UTF-8; invalid sequences pass through byte by byte.
std::string normalize_access_code(std::string_view text);

}  // namespace lm
