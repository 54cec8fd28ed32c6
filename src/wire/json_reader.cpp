/*
 * Walks one index forward over a text and turns it into tokens, keys and separators, or into the
 * first error met. A caller takes a value with value(); for a container it eats the bracket
 * itself, then alternates next_key, colon and a value, or next_element and a value, and closes
 * with end_object or end_array. skip() runs the same steps on its own stack of brackets. Methods
 * that hit an error leave the index where they stopped, so a reader that has failed is not rewound
 * for another try.
 */
#include "wire/json_reader.hpp"

#include "core/utf8.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace lm::json {
namespace {

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string describe(const Token& t) {
  switch (t.kind) {
    case Token::Kind::Null: return kDescribeNull;
    case Token::Kind::Bool: return describe_bool(t.boolean);
    case Token::Kind::String: return describe_string(t.string);
    case Token::Kind::Array: return kDescribeSequence;
    case Token::Kind::Object: return kDescribeMap;
    // Numbers are told apart by the second switch, since number.kind decides which of u, i and f
    // holds the value.
    case Token::Kind::Number: break;
  }
  switch (t.number.kind) {
    case Number::Kind::Unsigned: return describe_unsigned(t.number.u);
    case Number::Kind::Signed: return describe_signed(t.number.i);
    case Number::Kind::Float: break;
  }
  return describe_float(t.number.f);
}

Position TextReader::position_of(std::size_t index) const {
  Position p;
  for (std::size_t i = 0; i < index && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++p.line;
      p.column = 0;
    } else {
      ++p.column;
    }
  }
  return p;
}

// The byte only peeked at is not yet behind index_, so one is added to make the column point at
// it. At the end of the text there is no such byte, and the minimum keeps the position at the end.
ReadError TextReader::peek_error(std::string message) const {
  return {std::move(message), position_of(std::min(text_.size(), index_ + 1))};
}

ReadError TextReader::locate(ReadError e) const {
  // An error that already has a position keeps it, so passing it through locate again does no harm
  // to the more exact place.
  if (!e.at) e.at = position();
  return e;
}

// Moves index_ past the white space for good, but not past the byte it returns; eat() does that.
std::optional<unsigned char> TextReader::peek() {
  while (index_ < text_.size() && is_space(static_cast<unsigned char>(text_[index_]))) ++index_;
  if (index_ == text_.size()) return std::nullopt;
  return static_cast<unsigned char>(text_[index_]);
}

// Matches the rest of a literal whose first letter value() has eaten. The differing byte is
// consumed before the comparison, so the error's column includes it. What follows the literal is
// not looked at: in "nullx" the x is left for the next call.
ReadResult<> TextReader::ident(std::string_view rest) {
  for (char expected : rest) {
    if (index_ == text_.size()) return unexpected(error(kEofWhileParsingValue));
    if (text_[index_++] != expected) return unexpected(error(kExpectedIdent));
  }
  return {};
}

ReadResult<Token> TextReader::value() {
  auto c = peek();
  if (!c) return unexpected(peek_error(kEofWhileParsingValue));
  Token t;
  switch (*c) {
    case 'n':
      eat();
      if (auto r = ident("ull"); !r) return unexpected(r.error());
      // A fresh Token is already of kind Null.
      return t;
    case 't':
    case 'f': {
      eat();
      t.kind = Token::Kind::Bool;
      t.boolean = *c == 't';
      if (auto r = ident(t.boolean ? "rue" : "alse"); !r) return unexpected(r.error());
      return t;
    }
    case '"': {
      eat();
      t.kind = Token::Kind::String;
      if (auto r = scan_string(&t.string); !r) return unexpected(r.error());
      return t;
    }
    case '[': t.kind = Token::Kind::Array; return t;
    case '{': t.kind = Token::Kind::Object; return t;
    default: break;
  }
  if (*c == '-' || is_digit(*c)) {
    auto n = number();
    if (!n) return unexpected(n.error());
    t.kind = Token::Kind::Number;
    t.number = *n;
    return t;
  }
  return unexpected(peek_error(kExpectedValue));
}

// Expects index_ on '-' or a digit. Checks the grammar by hand while gathering the integer part,
// then returns an exact integer if it fits and otherwise converts the whole slice to a double.
ReadResult<Number> TextReader::number() {
  const std::size_t start = index_;
  const bool negative = text_[index_] == '-';
  if (negative) ++index_;
  // Gives 0 past the end, which is no digit, dot or exponent letter, so the tests below need no
  // bounds check of their own.
  auto at = [&](std::size_t i) { return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0; };
  if (index_ == text_.size()) return unexpected(error(kEofWhileParsingValue));
  if (!is_digit(at(index_))) {
    ++index_;
    return unexpected(error(kInvalidNumber));
  }
  std::uint64_t magnitude = 0;
  bool overflow = false;
  if (at(index_) == '0') {
    ++index_;
    // A leading zero must stand alone: 0 and 0.5 pass, 01 is refused at the 1.
    if (is_digit(at(index_))) return unexpected(peek_error(kInvalidNumber));
  } else {
    while (is_digit(at(index_))) {
      unsigned d = at(index_++) - '0';
      // Tests before multiplying whether magnitude * 10 + d would pass the maximum,
      // 18446744073709551615. With 1844674407370955161 so far, a 5 still fits and a 6 does not.
      // Once set, the flag stays, and the wrapped magnitude is no longer used.
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
      magnitude = magnitude * 10 + d;
    }
  }
  bool is_float = overflow;
  bool negative_exponent = false;
  if (at(index_) == '.') {
    ++index_;
    // A missing digit at the end of the text means the input was cut short, which gets a different
    // message from a wrong byte.
    if (!is_digit(at(index_))) return unexpected(index_ < text_.size() ? peek_error(kInvalidNumber)
                                                                       : error(kEofWhileParsingValue));
    while (is_digit(at(index_))) ++index_;
    is_float = true;
  }
  if (at(index_) == 'e' || at(index_) == 'E') {
    ++index_;
    if (at(index_) == '+' || at(index_) == '-') negative_exponent = text_[index_++] == '-';
    if (!is_digit(at(index_))) return unexpected(index_ < text_.size() ? peek_error(kInvalidNumber)
                                                                       : error(kEofWhileParsingValue));
    while (is_digit(at(index_))) ++index_;
    is_float = true;
  }
  Number n;
  if (!is_float) {
    if (!negative) {
      n.kind = Number::Kind::Unsigned;
      n.u = magnitude;
      return n;
    }
    constexpr std::uint64_t kMinMagnitude = std::uint64_t(1) << 63;
    // Negative zero and values below -2^63 fall through to the float path. -2^63 itself is set
    // directly, because its magnitude does not fit in int64_t and could not be negated there.
    if (magnitude != 0 && magnitude <= kMinMagnitude) {
      n.kind = Number::Kind::Signed;
      n.i = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                       : -static_cast<std::int64_t>(magnitude);
      return n;
    }
  }
  n.kind = Number::Kind::Float;
  auto [end, ec] = std::from_chars(text_.data() + start, text_.data() + index_, n.f);
  // from_chars reports too large and too small alike and leaves n.f unchanged, so the exponent's
  // sign decides: 1e-400 becomes 0.0 and -1e-400 becomes -0.0, while 1e400 is refused.
  if (ec == std::errc::result_out_of_range) {
    if (!negative_exponent) return unexpected(error(kNumberOutOfRange));
    n.f = negative ? -0.0 : 0.0;
  } else if (ec != std::errc{} || end != text_.data() + index_ || !std::isfinite(n.f)) {
    return unexpected(error(kNumberOutOfRange));
  }
  return n;
}

// With a null out the string is checked just as strictly but nothing is stored. On failure, out
// may already hold the part before the fault.
ReadResult<> TextReader::scan_string(std::string* out) {
  while (true) {
    if (index_ >= text_.size()) return unexpected(error(kEofWhileParsingString));
    auto c = static_cast<unsigned char>(text_[index_]);
    if (c == '"') {
      ++index_;
      return {};
    }
    if (c == '\\') {
      ++index_;
      if (auto r = scan_escape(out); !r) return r;
    } else if (c < 0x20) {
      // Steps over the byte first so that error() counts it in the column.
      ++index_;
      return unexpected(error(kControlCharacter));
    } else if (c < 0x80) {
      if (out) *out += static_cast<char>(c);
      ++index_;
    } else {
      std::size_t begin = index_;
      if (auto r = scan_utf8(); !r) return r;
      if (out) out->append(text_.substr(begin, index_ - begin));
    }
  }
}

ReadResult<> TextReader::scan_utf8() {
  auto unit = decode_utf8(text_, index_);
  // Advances before looking at the fault, so the error positions below take in the bytes
  // decode_utf8 counted.
  index_ += unit.length;
  switch (unit.fault) {
    case Utf8Fault::none: return {};
    case Utf8Fault::truncated: return unexpected(error(kEofWhileParsingString));
    // Reported where the offending byte is, like any unexpected character.
    case Utf8Fault::bad_continuation: return unexpected(peek_error(kInvalidCodePoint));
    case Utf8Fault::bad_lead:
    case Utf8Fault::not_scalar: break;
  }
  return unexpected(error(kInvalidCodePoint));
}

// Reads exactly four digits of either case, so the result is at most 0xFFFF. Surrogates are left
// for scan_escape to judge.
ReadResult<unsigned> TextReader::hex4() {
  unsigned v = 0;
  for (int k = 0; k < 4; ++k) {
    if (index_ >= text_.size()) return unexpected(error(kEofWhileParsingString));
    auto c = static_cast<unsigned char>(text_[index_++]);
    unsigned d;
    if (is_digit(c)) {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return unexpected(error(kInvalidEscape));
    }
    v = v << 4 | d;
  }
  return v;
}

// Starts just after the backslash, which scan_string has consumed.
ReadResult<> TextReader::scan_escape(std::string* out) {
  if (index_ >= text_.size()) return unexpected(error(kEofWhileParsingString));
  char c = text_[index_++];
  char plain;
  switch (c) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': {
      auto first = hex4();
      if (!first) return unexpected(first.error());
      unsigned cp = *first;
      // A trailing surrogate cannot come first.
      if (cp >= 0xDC00 && cp <= 0xDFFF) return unexpected(error(kInvalidCodePoint));
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        // A leading surrogate must be followed at once by its trailing partner.
        if (index_ + 1 >= text_.size() || text_[index_] != '\\' || text_[index_ + 1] != 'u') {
          return unexpected(error(kLoneSurrogate));
        }
        index_ += 2;
        auto second = hex4();
        if (!second) return unexpected(second.error());
        if (*second < 0xDC00 || *second > 0xDFFF) return unexpected(error(kInvalidCodePoint));
        // Each half supplies ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
      }
      if (out) append_utf8(*out, cp);
      return {};
    }
    default: return unexpected(error(kInvalidEscape));
  }
  if (out) *out += plain;
  return {};
}

// The caller starts each object with first set to true and passes the same flag on; it turns false
// once a member begins, and from then on a comma is required. An empty key is still a key,
// distinct from the empty optional that means '}'.
ReadResult<std::optional<std::string>> TextReader::next_key(bool& first) {
  auto c = peek();
  if (!c) return unexpected(peek_error(kEofWhileParsingObject));
  if (*c == '}') return std::optional<std::string>{};
  if (!first) {
    if (*c != ',') return unexpected(peek_error(kExpectedObjectCommaOrEnd));
    eat();
    c = peek();
    if (!c) return unexpected(peek_error(kEofWhileParsingValue));
  }
  first = false;
  // Only reachable after a comma, since a '}' without one has returned above.
  if (*c == '}') return unexpected(peek_error(kTrailingComma));
  if (*c != '"') return unexpected(peek_error(kKeyMustBeString));
  eat();
  std::string key;
  if (auto r = scan_string(&key); !r) return unexpected(r.error());
  return std::optional<std::string>{std::move(key)};
}

ReadResult<> TextReader::colon() {
  auto c = peek();
  if (!c) return unexpected(peek_error(kEofWhileParsingObject));
  if (*c != ':') return unexpected(peek_error(kExpectedColon));
  eat();
  return {};
}

ReadResult<bool> TextReader::next_element(bool& first) {
  auto c = peek();
  if (!c) return unexpected(peek_error(kEofWhileParsingList));
  if (*c == ']') return false;
  // No comma is due before the first element. A stray one, as in [,1], is left in place and
  // refused by value().
  if (first) {
    first = false;
    return true;
  }
  if (*c != ',') return unexpected(peek_error(kExpectedListCommaOrEnd));
  eat();
  c = peek();
  if (!c) return unexpected(peek_error(kEofWhileParsingValue));
  if (*c == ']') return unexpected(peek_error(kTrailingComma));
  return true;
}

ReadResult<> TextReader::end_object() {
  auto c = peek();
  if (!c) return unexpected(peek_error(kEofWhileParsingObject));
  if (*c == ',') return unexpected(peek_error(kTrailingComma));
  if (*c != '}') return unexpected(peek_error(kTrailingCharacters));
  eat();
  return {};
}

ReadResult<> TextReader::end_array() {
  auto c = peek();
  if (!c) return unexpected(peek_error(kEofWhileParsingList));
  if (*c == ',') {
    eat();
    auto next = peek();
    // Looks beyond the comma to tell [1,] from an array with more elements than the caller read.
    // At the end of the text next is empty, compares unequal and gives trailing characters.
    return unexpected(peek_error(next == ']' ? kTrailingComma : kTrailingCharacters));
  }
  if (*c != ']') return unexpected(peek_error(kTrailingCharacters));
  eat();
  return {};
}

ReadResult<> TextReader::end() {
  if (peek()) return unexpected(peek_error(kTrailingCharacters));
  return {};
}

// The outer loop reads the start of a value, the inner one handles what follows its end. In
// [1,{"a":2}] the 1 ends, next_element eats the comma, the object is pushed and its key and colon
// read; after the 2, both brackets are closed in turn. Keys are checked as strings but not
// compared, so duplicates pass.
ReadResult<> TextReader::skip() {
  // One byte per open container: '[' or '{'. A peer's frame may nest a
  // million levels, so this must not recurse.
  std::vector<char> open;
  while (true) {
    // A value is expected here.
    auto c = peek();
    if (!c) return unexpected(peek_error(kEofWhileParsingValue));
    if (*c == '[' || *c == '{') {
      eat();
      open.push_back(static_cast<char>(*c));
      auto next = peek();
      if (!next) return unexpected(peek_error(*c == '[' ? kEofWhileParsingList : kEofWhileParsingObject));
      // An empty container is complete at once and goes on to the inner loop like any ended value.
      if (*next == (*c == '[' ? ']' : '}')) {
        eat();
        open.pop_back();
      } else if (*c == '{') {
        // The first key has no comma before it, unlike those read in the inner loop.
        bool first = true;
        if (auto key = next_key(first); !key) return unexpected(key.error());
        if (auto r = colon(); !r) return r;
        continue;
      } else {
        continue;
      }
    } else if (*c == '"') {
      eat();
      // Scanned without an output, so a skipped string is never built; value() would copy it into
      // a token.
      if (auto r = scan_string(nullptr); !r) return r;
    } else {
      // Brackets and quotes are handled above, so this meets only literals, numbers or an error.
      if (auto r = value(); !r) return unexpected(r.error());
    }
    // A value ended: close containers until one continues with another value.
    while (true) {
      // Returns as soon as the outermost value ends, leaving whatever follows it unread.
      if (open.empty()) return {};
      // A value has just ended, so another one needs a comma before it.
      bool first = false;
      if (open.back() == '[') {
        auto more = next_element(first);
        if (!more) return unexpected(more.error());
        if (*more) break;
      } else {
        auto key = next_key(first);
        if (!key) return unexpected(key.error());
        if (*key) {
          if (auto r = colon(); !r) return r;
          break;
        }
      }
      // next_element and next_key leave the bracket in place, and index_ is already on it.
      eat();  // the closing bracket
      open.pop_back();
    }
  }
}

}  // namespace lm::json
