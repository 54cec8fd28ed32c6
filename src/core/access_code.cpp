/*
 * Makes access codes from random bytes or typed text and formats them for reading. Parsing first
 * normalizes the text, then checks its length, then each symbol, so a code from either route holds
 * only symbols of kAlphabet. Text is walked through next_character, which keeps multi-byte
 * characters whole for counting and for error messages.
 */
#include "core/access_code.hpp"

#include "core/random.hpp"
#include "core/utf8.hpp"

namespace lm {
namespace {

// Length of the UTF-8 sequence at text[i] and its code point; a malformed
// sequence is taken as one byte whose code point matches nothing we drop.
std::size_t next_character(std::string_view text, std::size_t i, char32_t& cp) {
  auto unit = decode_utf8(text, i);
  cp = unit.valid() ? unit.cp : 0xFFFFFFFF;
  return unit.valid() ? unit.length : 1;
}

}  // namespace

AccessCode AccessCode::from_random(const std::array<std::uint8_t, kLength>& bytes) noexcept {
  std::array<char, kLength> s{};
  // The alphabet has 32 entries, so five bits index it without overrun or bias: 0xE3 gives 3, the
  // symbol "3".
  for (std::size_t i = 0; i < kLength; ++i) s[i] = kAlphabet[bytes[i] & 0x1F];
  return AccessCode(s);
}

CoreResult<AccessCode> AccessCode::generate() {
  std::array<std::uint8_t, kLength> b{};
  if (auto r = fill_random(b); !r) return std::move(r).error();
  return from_random(b);
}

std::string normalize_access_code(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t len = next_character(text, i, cp);
    if (!is_unicode_whitespace(cp) && cp != U'-') {
      // Only a to z are folded; other characters keep all their bytes, so parse can quote them in
      // its error.
      if (cp >= U'a' && cp <= U'z') {
        out += static_cast<char>(cp - U'a' + U'A');
      } else {
        out.append(text.substr(i, len));
      }
    }
    i += len;
  }
  return out;
}

CoreResult<AccessCode> AccessCode::parse(std::string_view text) {
  std::string cleaned = normalize_access_code(text);
  // Lengths and the offending character are counted in characters, not bytes.
  std::size_t count = 0;
  for (std::size_t i = 0; i < cleaned.size(); ++count) {
    char32_t cp = 0;
    i += next_character(cleaned, i, cp);
  }
  if (count != kLength) {
    return CoreError::invalid_id("esperado 6 caracteres, recebido " + std::to_string(count));
  }
  // The count above guarantees kLength characters here, so cleaned[i] stays in range. "ab-12 3z"
  // arrives as AB123Z.
  std::array<char, kLength> s{};
  std::size_t i = 0;
  for (std::size_t k = 0; k < kLength; ++k) {
    char32_t cp = 0;
    std::size_t len = next_character(cleaned, i, cp);
    // The length test turns away multi-byte characters before the byte lookup. A malformed byte
    // has length 1 and fails the lookup instead; so do I, L, O and U, which the alphabet leaves
    // out.
    if (len != 1 || kAlphabet.find(cleaned[i]) == std::string_view::npos) {
      return CoreError::invalid_id("caractere invalido no codigo de acesso: " + cleaned.substr(i, len));
    }
    s[k] = cleaned[i];
    i += len;
  }
  return AccessCode(s);
}

std::string AccessCode::display() const {
  std::string out;
  for (std::size_t i = 0; i < kLength; ++i) {
    if (i) out += '-';
    out += symbols_[i];
  }
  return out;
}

}  // namespace lm
