/*
 * Converts bytes to unpadded base64 and back. Decoding first runs first_fault over the whole text,
 * so the loop that builds the bytes can use the table without tests and no partial result is
 * returned. Empty input gives empty output both ways.
 */
#include "wire/base64.hpp"

#include <array>
#include <string>

namespace lm {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_decode_table() {
  std::array<std::int8_t, 256> t{};
  // -1 marks a byte outside the alphabet; a zero fill would make such bytes read as 'A'.
  t.fill(-1);
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kDecode = make_decode_table();

// The decoder's detail, or an empty string when the text is valid.
std::string first_fault(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (kDecode[byte] >= 0) continue;
    // Only an unbroken run of '=' up to the end is called padding: "QQ==" gives "Invalid padding",
    // "Q=Q" gives "Invalid symbol 61, offset 1.".
    if (byte == '=' && text.find_first_not_of('=', i) == std::string_view::npos) return "Invalid padding";
    return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(i) + ".";
  }
  // One leftover symbol carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return "Invalid input length: " + std::to_string(text.size());
  // The last symbol of a 2- or 3-symbol tail must not carry bits past the last byte.
  std::size_t tail = text.size() % 4;
  if (tail != 0) {
    std::size_t last = text.size() - 1;
    int bits = kDecode[static_cast<unsigned char>(text[last])];
    // Two symbols hold 12 bits for one byte, leaving 4 spare; three hold 18 for two bytes, leaving
    // 2. "QQ" ends in 16 and passes; "QR" ends in 17, has a spare bit set and fails.
    int spare_mask = tail == 2 ? 0x0f : 0x03;
    if ((bits & spare_mask) != 0) {
      return "Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[last])) + ", offset " +
             std::to_string(last) + ".";
    }
  }
  return {};
}

}  // namespace

std::string encode_b64(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Rounds 4n/3 up: 1, 2 and 3 bytes need 2, 3 and 4 symbols.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t v = std::uint32_t(bytes[i]) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
  } else if (rest == 2) {
    std::uint32_t v = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

Result<std::vector<std::uint8_t>> decode_b64_field(std::string_view text) {
  if (auto fault = first_fault(text); !fault.empty()) return fail("campo base64 invalido: " + fault);
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    acc = (acc << 6) | static_cast<std::uint32_t>(kDecode[static_cast<unsigned char>(c)]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      // Keeps just the bits not yet written. "QUI" (16, 20, 8) gives 0x41 with 4 bits left, then
      // 0x42 with 2 zero bits left, which are dropped.
      acc &= (1u << bits) - 1;
    }
  }
  return out;
}

}  // namespace lm
