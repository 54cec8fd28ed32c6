/*
 * Draws device IDs from system randomness, reads them from loosely formatted text and prints them
 * in groups of three. Both ways of making one keep the value at exactly nine digits, which display
 * relies on.
 */
#include "core/device_id.hpp"

#include <array>

#include "core/little_endian.hpp"
#include "core/random.hpp"

namespace lm {

std::string digits_only(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

CoreResult<DeviceId> DeviceId::generate() {
  std::array<std::uint8_t, 4> b{};
  if (auto r = fill_random(b); !r) return std::move(r).error();
  return from_random(load_le<std::uint32_t>(b.data()));
}

CoreResult<DeviceId> DeviceId::parse(std::string_view text) {
  std::string digits = digits_only(text);
  if (digits.size() != 9) {
    return CoreError::invalid_id("esperado 9 digitos, recebido " + std::to_string(digits.size()));
  }
  std::uint32_t v = 0;
  for (char c : digits) v = v * 10 + std::uint32_t(c - '0');
  // Nine digits fit 32 bits and cannot exceed kMax, so only the lower bound is tested: "012345678"
  // becomes 12345678 and is refused.
  if (v < kMin) {
    return CoreError::invalid_id("ID " + std::to_string(v) + " fora da faixa 100000000-999999999");
  }
  return DeviceId(v);
}

std::string DeviceId::display() const {
  std::string d = std::to_string(value_);
  return d.substr(0, 3) + ' ' + d.substr(3, 3) + ' ' + d.substr(6, 3);
}

}  // namespace lm
