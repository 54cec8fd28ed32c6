#pragma once
// Little-endian loads and stores: the byte order of every length, counter and
// header field we put on the wire or in a file.

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lm {

template <std::unsigned_integral T>
constexpr T byte_swap(T v) {
  T out = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) out = static_cast<T>(out << 8 | ((v >> (8 * i)) & 0xFF));
  return out;
}

template <std::unsigned_integral T>
T load_le(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = byte_swap(v);
  return v;
}

template <std::unsigned_integral T>
void store_le(std::uint8_t* p, T v) {
  if constexpr (std::endian::native == std::endian::big) v = byte_swap(v);
  std::memcpy(p, &v, sizeof v);
}

template <std::unsigned_integral T>
void append_le(std::vector<std::uint8_t>& out, T v) {
  const auto at = out.size();
  out.resize(at + sizeof v);
  store_le(out.data() + at, v);
}

}  // namespace lm
