#pragma once
// The one UTF-8 decoder, and the small helpers built on it.

#include <cstddef>
#include <string>
#include <string_view>

namespace lm {

// The Unicode White_Space set: what a user or a peer may put between words.
// Deliberately spelled out: neither iswspace nor any locale gives exactly this.
bool is_unicode_whitespace(char32_t c);

// Appends the UTF-8 encoding of one scalar value.
void append_utf8(std::string& out, char32_t c);

enum class Utf8Fault {
  none,
  bad_lead,          // a byte no sequence starts with
  truncated,         // the text ends inside the sequence
  bad_continuation,  // a byte inside the sequence is not 10xxxxxx
  not_scalar,        // well formed, but overlong, a surrogate or above U+10FFFF
};

struct Utf8Unit {
  char32_t cp = 0;  // the scalar value when fault is none
  // Bytes read: the whole sequence; for a fault, up to (not including) the
  // offending byte, at least one.
  std::size_t length = 1;
  Utf8Fault fault = Utf8Fault::none;

  bool valid() const { return fault == Utf8Fault::none; }
};

// Decodes the sequence that starts at s[i] (i < s.size()).
Utf8Unit decode_utf8(std::string_view s, std::size_t i);

bool is_valid_utf8(std::string_view s);

// `s` with every maximal malformed subpart replaced by U+FFFD (the WHATWG rule).
std::string utf8_lossy(std::string_view s);

// `s` without Unicode white space at either end; malformed bytes count as text.
std::string_view trim_unicode_whitespace(std::string_view s);

// A value from outside quoted in an error text: whole when it has at most
// `max_chars` characters, else its first ones and "…". A peer can send
// megabytes where a name is expected, and the text may end up on a status line.
// A malformed subpart counts as one character.
inline constexpr std::size_t kQuotedCharsMax = 64;
std::string quoted_excerpt(std::string_view value, std::size_t max_chars = kQuotedCharsMax);

}  // namespace lm
