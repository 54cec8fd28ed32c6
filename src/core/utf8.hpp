#pragma once
// Small UTF-8 helpers shared by the text parsers.

#include <cstddef>
#include <string>
#include <string_view>

namespace lm {

// The Unicode White_Space set: what a user or a peer may put between words.
// Deliberately spelled out: neither iswspace nor any locale gives exactly this.
bool is_unicode_whitespace(char32_t c);

// Appends the UTF-8 encoding of one scalar value.
void append_utf8(std::string& out, char32_t c);

}  // namespace lm

namespace lm {

// Length of the well-formed UTF-8 sequence at s[i] (1 to 4) with its scalar
// value in `cp`; 0 for a malformed, overlong or surrogate sequence.
std::size_t decode_utf8_strict(std::string_view s, std::size_t i, char32_t& cp);

bool is_valid_utf8(std::string_view s);

// `s` without Unicode white space at either end; malformed bytes count as text.
std::string_view trim_unicode_whitespace(std::string_view s);

// A value from outside quoted in an error text: whole when it has at most
// `kQuotedCharsMax` characters, else its first ones and "…". A peer can send
// megabytes where a name is expected, and the text may end up on a status line.
// Malformed bytes count as one character each.
inline constexpr std::size_t kQuotedCharsMax = 64;
std::string quoted_excerpt(std::string_view value);

}  // namespace lm
