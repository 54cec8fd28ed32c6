#pragma once
// Small UTF-8 helpers shared by the text parsers.

#include <string>

namespace lm {

// The Unicode White_Space set: what a user or a peer may put between words.
// Deliberately spelled out: neither iswspace nor any locale gives exactly this.
bool is_unicode_whitespace(char32_t c);

// Appends the UTF-8 encoding of one scalar value.
void append_utf8(std::string& out, char32_t c);

}  // namespace lm
