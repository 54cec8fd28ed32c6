#pragma once
// A strict JSON text reader: exact UTF-8, escapes and surrogate pairs decoded,
// positions tracked as the 1-based line and byte column where reading stopped.
// Skipping a value is iterative, so nesting depth costs heap, never stack.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "wire/json_errors.hpp"
#include "wire/json_token.hpp"

namespace lm::json {

class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  // Skips white space; the next byte, or none at the end of the text.
  std::optional<unsigned char> peek();
  void eat() { ++index_; }

  Position position() const { return position_of(index_); }
  // The byte index reading has reached.
  std::size_t offset() const { return index_; }
  // Errors at the current index, or including the byte about to be read.
  ReadError error(std::string message) const { return {std::move(message), position_of(index_)}; }
  ReadError peek_error(std::string message) const;
  // Gives an error without a position the current one.
  ReadError locate(ReadError e) const;

  // The next value. Scalars are consumed; for '[' and '{' only the kind is
  // returned and the bracket is left in place.
  ReadResult<Token> value();
  // Skips one whole value of any depth.
  ReadResult<> skip();

  // Object members: the next key, or none at '}' (left in place); then ':'.
  ReadResult<std::optional<std::string>> next_key(bool& first);
  ReadResult<> colon();
  // Array elements: whether another one follows (its ',' consumed).
  ReadResult<bool> next_element(bool& first);
  ReadResult<> end_object();
  ReadResult<> end_array();
  // Only white space may remain.
  ReadResult<> end();

 private:
  Position position_of(std::size_t index) const;
  // Reads a string whose opening quote is consumed; appends to out when given.
  ReadResult<> scan_string(std::string* out);
  ReadResult<> scan_escape(std::string* out);
  ReadResult<unsigned> hex4();
  ReadResult<> scan_utf8();
  ReadResult<Number> number();
  ReadResult<> ident(std::string_view rest);

  std::string_view text_;
  std::size_t index_ = 0;
};

}  // namespace lm::json
