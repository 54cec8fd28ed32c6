/*
 * Encodes and decodes UTF-8, and builds validation, repair, trimming and shortening on top.
 * decode_utf8 is the centre: it reads one sequence at an index and reports its code point, length
 * and fault, and the loops step through the text with it. What a fault means is up to the caller:
 * validation stops, repair substitutes U+FFFD, trimming treats one byte as text, and the excerpt
 * counts one character.
 */
#include "core/utf8.hpp"

namespace lm {

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The caller must pass a scalar value, since surrogates and values above U+10FFFF are not checked
// for. U+20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Needs i < s.size(), because the lead byte is read without a bounds check.
Utf8Unit decode_utf8(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  Utf8Unit unit;
  std::size_t extra = 0;
  if (lead < 0x80) {
    unit.cp = lead;
    return unit;
  }
  // C0 and C1 are left out because they could only begin overlong forms. They end up as bad_lead,
  // together with stray continuation bytes and leads above F4.
  if (lead >= 0xC2 && lead <= 0xDF) {
    unit.cp = lead & 0x1F, extra = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    unit.cp = lead & 0x0F, extra = 2;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    unit.cp = lead & 0x07, extra = 3;
  } else {
    unit.fault = Utf8Fault::bad_lead;
    return unit;
  }
  for (std::size_t k = 1; k <= extra; ++k) {
    if (i + k >= s.size()) {
      unit.fault = Utf8Fault::truncated;
      unit.length = k;
      return unit;
    }
    if ((byte(i + k) & 0xC0) != 0x80) {
      unit.fault = Utf8Fault::bad_continuation;
      // Counts just the bytes before the offending one, which may itself start a character: E2 82
      // 41 gives length 2, leaving 41 to be read as "A".
      unit.length = k;
      return unit;
    }
    unit.cp = (unit.cp << 6) | (byte(i + k) & 0x3F);
  }
  unit.length = extra + 1;
  const char32_t cp = unit.cp;
  // Two-byte overlongs are already excluded by the lead range. E0 80 80 decodes to 0, below 0x800,
  // and so is not a scalar value, though its length stays 3.
  const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
  if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) unit.fault = Utf8Fault::not_scalar;
  return unit;
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto unit = decode_utf8(s, i);
    if (!unit.valid()) return false;
    i += unit.length;
  }
  return true;
}

namespace {

// Whether the second byte of a sequence keeps it on the way to a scalar
// value: the lead narrows its range to rule out overlongs, surrogates and
// values above U+10FFFF.
bool second_byte_fits(unsigned char lead, unsigned char second) {
  switch (lead) {
    case 0xE0: return second >= 0xA0;
    case 0xED: return second <= 0x9F;
    case 0xF0: return second >= 0x90;
    case 0xF4: return second <= 0x8F;
    default: return true;
  }
}

// Bytes of a malformed sequence that one U+FFFD stands for: the longest
// prefix some valid sequence could start with.
std::size_t malformed_prefix(std::string_view s, std::size_t i, const Utf8Unit& unit) {
  // In a complete sequence that is no scalar value, the second byte already rules out every valid
  // continuation, so one byte is taken. ED A0 80 thus yields three U+FFFD, the last two as bad
  // leads.
  if (unit.fault == Utf8Fault::bad_lead || unit.fault == Utf8Fault::not_scalar) return 1;
  const auto lead = static_cast<unsigned char>(s[i]);
  // A length of 2 or more also guarantees that s[i + 1] exists. ED A0 41 takes one byte here,
  // while E2 82 41 takes two.
  if (unit.length >= 2 && !second_byte_fits(lead, static_cast<unsigned char>(s[i + 1]))) return 1;
  return unit.length;
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto unit = decode_utf8(s, i);
    if (unit.valid()) {
      out.append(s.substr(i, unit.length));
      i += unit.length;
    } else {
      append_utf8(out, 0xFFFD);
      i += malformed_prefix(s, i, unit);
    }
  }
  return out;
}

std::string_view trim_unicode_whitespace(std::string_view s) {
  // begin at s.size() marks that no text has been found yet. For " a b " begin becomes 1 and end
  // 4, giving "a b"; text of white space alone leaves begin past end and gives an empty view.
  std::size_t begin = s.size(), end = 0;
  for (std::size_t i = 0; i < s.size();) {
    auto unit = decode_utf8(s, i);
    const std::size_t length = unit.valid() ? unit.length : 1;
    if (!unit.valid() || !is_unicode_whitespace(unit.cp)) {
      if (begin == s.size()) begin = i;
      // Moves on with every non-space character, so white space inside the text is kept and only
      // the trailing run falls away.
      end = i + length;
    }
    i += length;
  }
  // The result points into the caller's text and must not outlive it.
  return begin < end ? s.substr(begin, end - begin) : std::string_view{};
}

std::string quoted_excerpt(std::string_view value, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < value.size(); ++chars) {
    // Checked only while bytes remain, so a text of exactly max_chars characters comes back whole;
    // with a limit of 3, "abcd" becomes "abc…". The cut is at i, where a sequence starts, so no
    // character is split.
    if (chars == max_chars) return std::string(value.substr(0, i)) + "\xE2\x80\xA6";  // …
    i += decode_utf8(value, i).length;
  }
  return std::string(value);
}

}  // namespace lm
