#pragma once
// One JSON value as the typed decoders see it: a scalar with its content, or
// only the kind of an array or object (whose contents a source reads on).

#include <cstdint>
#include <string>

namespace lm::json {

struct Number {
  // Integers keep their exact value; only fractions, exponents and integers
  // beyond 64 bits become floats (as does "-0", which has no integer form).
  enum class Kind { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

struct Token {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  Number number;
  std::string string;

  bool is_container() const noexcept { return kind == Kind::Array || kind == Kind::Object; }
};

// The value's name in "invalid type: {}, expected …".
std::string describe(const Token& token);

}  // namespace lm::json
