#include "core/access_code.hpp"

#include "core/random.hpp"
#include "core/utf8.hpp"

namespace lm {
namespace {

// Length of the UTF-8 sequence at text[i] and its code point; a malformed
// sequence is taken as one byte whose code point matches nothing we drop.
std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& cp) {
  auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > text.size()) {
    cp = 0xFFFFFFFF;
    return 1;
  }
  cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(text[i + k]);
    if ((b >> 6) != 0x2) {
      cp = 0xFFFFFFFF;
      return 1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  return len;
}

}  // namespace

AccessCode AccessCode::from_random(const std::array<std::uint8_t, kLength>& bytes) noexcept {
  std::array<char, kLength> s{};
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
    std::size_t len = decode_utf8(text, i, cp);
    if (!is_unicode_whitespace(cp) && cp != U'-') {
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
    i += decode_utf8(cleaned, i, cp);
  }
  if (count != kLength) {
    return CoreError::invalid_id("esperado 6 caracteres, recebido " + std::to_string(count));
  }
  std::array<char, kLength> s{};
  std::size_t i = 0;
  for (std::size_t k = 0; k < kLength; ++k) {
    char32_t cp = 0;
    std::size_t len = decode_utf8(cleaned, i, cp);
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
