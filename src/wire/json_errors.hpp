#pragma once
// Every message text of the strict JSON reader, in one place. Errors raised
// while reading text carry the line and column at which reading stopped.

#include <cstddef>
#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/expected.hpp"

namespace lm::json {

struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
};

struct ReadError {
  std::string message;
  std::optional<Position> at;

  // The message, plus " at line L column C" when the error has a position.
  std::string display() const;
  Error to_error() const { return Error(display()); }
};

template <class T = void>
using ReadResult = Expected<T, ReadError>;

inline Unexpected<ReadError> read_fail(std::string message) { return {ReadError{std::move(message), std::nullopt}}; }

using Names = std::span<const std::string_view>;

// Syntax.
inline constexpr const char* kEofWhileParsingValue = "EOF while parsing a value";
inline constexpr const char* kEofWhileParsingString = "EOF while parsing a string";
inline constexpr const char* kEofWhileParsingList = "EOF while parsing a list";
inline constexpr const char* kEofWhileParsingObject = "EOF while parsing an object";
inline constexpr const char* kExpectedColon = "expected `:`";
inline constexpr const char* kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr const char* kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr const char* kExpectedIdent = "expected ident";
inline constexpr const char* kExpectedValue = "expected value";
inline constexpr const char* kInvalidEscape = "invalid escape";
inline constexpr const char* kInvalidNumber = "invalid number";
inline constexpr const char* kNumberOutOfRange = "number out of range";
inline constexpr const char* kInvalidCodePoint = "invalid unicode code point";
inline constexpr const char* kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr const char* kKeyMustBeString = "key must be a string";
inline constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
inline constexpr const char* kTrailingComma = "trailing comma";
inline constexpr const char* kTrailingCharacters = "trailing characters";

// Records.
std::string missing_field(std::string_view field);
std::string duplicate_field(std::string_view field);
std::string unknown_field(std::string_view field, Names expected);
std::string unknown_variant(std::string_view variant, Names expected);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(Names names);
// "1 element in sequence", "{n} elements in sequence".
std::string elements_in_sequence(std::size_t n);

// How a value found in the input is named in the messages above.
std::string describe_unsigned(std::uint64_t v);
std::string describe_signed(std::int64_t v);
std::string describe_float(double v);
std::string describe_bool(bool v);
std::string describe_string(std::string_view s);
inline constexpr const char* kDescribeNull = "null";
inline constexpr const char* kDescribeSequence = "sequence";
inline constexpr const char* kDescribeMap = "map";

}  // namespace lm::json
