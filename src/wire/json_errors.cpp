/*
 * Builds the sentences JSON errors carry and the phrases that name a found value inside them. The
 * describe_ functions turn a value into text such as "integer `5`", which fits the found argument
 * of invalid_type and invalid_value, while one_of lists the allowed names for the unknown_
 * messages. Nothing here keeps state, and display adds a position only when the error already has
 * one.
 */
#include "wire/json_errors.hpp"

#include <charconv>
#include <cmath>

#include "core/utf8.hpp"

namespace lm::json {

std::string ReadError::display() const {
  if (!at) return message;
  return message + " at line " + std::to_string(at->line) + " column " + std::to_string(at->column);
}

// The name goes in whole; duplicate_field and the two unknown_ builders pass theirs through
// quoted_excerpt instead.
std::string missing_field(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

std::string duplicate_field(std::string_view field) { return "duplicate field `" + quoted_excerpt(field) + "`"; }

std::string unknown_field(std::string_view field, Names expected) {
  // one_of has no wording for an empty list and would end in a bare "one of ", so that case is
  // answered first.
  if (expected.empty()) return "unknown field `" + quoted_excerpt(field) + "`, there are no fields";
  return "unknown field `" + quoted_excerpt(field) + "`, expected " + one_of(expected);
}

std::string unknown_variant(std::string_view variant, Names expected) {
  if (expected.empty()) return "unknown variant `" + quoted_excerpt(variant) + "`, there are no variants";
  return "unknown variant `" + quoted_excerpt(variant) + "`, expected " + one_of(expected);
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string one_of(Names names) {
  auto quoted = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  if (names.size() == 1) return quoted(names[0]);
  if (names.size() == 2) return quoted(names[0]) + " or " + quoted(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += quoted(names[i]);
  }
  return out;
}

std::string elements_in_sequence(std::size_t n) {
  return n == 1 ? "1 element in sequence" : std::to_string(n) + " elements in sequence";
}

std::string describe_unsigned(std::uint64_t v) { return "integer `" + std::to_string(v) + "`"; }

std::string describe_signed(std::int64_t v) { return "integer `" + std::to_string(v) + "`"; }

// Shortest round-trip digits written out without an exponent (so 2^64 shows
// as 18446744073709552000), and always with a decimal point.
std::string describe_float(double v) {
  // NaN and infinity are written by to_chars without an exponent, which the parsing below relies
  // on finding.
  if (std::isnan(v)) return "floating point `NaN`";
  if (std::isinf(v)) return v > 0 ? "floating point `inf`" : "floating point `-inf`";
  char buf[64];
  // The longest shortest-form doubles, such as -1.7976931348623157e+308, take 24 characters, so
  // the buffer always suffices and ec is not tested.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const auto e = sci.find('e');
  // Dropping the dot lets the digits be split anew: 12.5 arrives as 1.25e+01, giving digits 125
  // and point 2.
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  const int exponent = std::stoi(std::string(sci.substr(e + 1)));
  const int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    // 1.5e-04 has digits 15 and point -3, so three zeros follow "0." and the result is 0.00015.
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // For 2^64 there are 17 digits and point is 20, so three zeros are added. Zero has the digit 0
    // and point 1, giving 0.0.
    out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return "floating point `" + out + "`";
}

std::string describe_bool(bool v) { return v ? "boolean `true`" : "boolean `false`"; }

std::string describe_string(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "string \"";
  // Unsigned, because a signed char would make UTF-8 bytes from 0x80 up negative and send them
  // into the control-character branch.
  for (unsigned char c : quoted_excerpt(s)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 15];
          out += "}";
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace lm::json
