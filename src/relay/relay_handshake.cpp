#include "relay/relay_handshake.hpp"

#include <vector>

#include "core/utf8.hpp"
#include "rt/io_error.hpp"

namespace lm {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one scalar at `i`, advancing past it; an invalid sequence yields
// U+FFFD for its longest valid prefix (at least one byte).
char32_t decode_one(std::string_view s, std::size_t& i) {
  auto b0 = static_cast<std::uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t len;
  char32_t c;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return kReplacement;
  }
  ++i;
  for (std::size_t k = 1; k < len; ++k) {
    if (i >= s.size()) return kReplacement;
    auto b = static_cast<std::uint8_t>(s[i]);
    if (b < lo || b > hi) return kReplacement;
    lo = 0x80;
    hi = 0xBF;
    c = (c << 6) | (b & 0x3F);
    ++i;
  }
  return c;
}

std::vector<std::string> split_whitespace(std::string_view line) {
  std::vector<std::string> tokens;
  std::string current;
  bool in_token = false;
  for (std::size_t i = 0; i < line.size();) {
    char32_t c = decode_one(line, i);
    if (is_unicode_whitespace(c)) {
      if (in_token) tokens.push_back(std::move(current));
      current.clear();
      in_token = false;
    } else {
      append_utf8(current, c);
      in_token = true;
    }
  }
  if (in_token) tokens.push_back(std::move(current));
  return tokens;
}

}  // namespace

Result<std::string> parse_relay_handshake(std::string_view line) {
  auto tokens = split_whitespace(line);
  if (tokens.empty() || tokens[0] != kRelayProtocol) {
    return fail("protocolo de relay desconhecido: " + (tokens.empty() ? std::string() : quoted_excerpt(tokens[0])));
  }
  if (tokens.size() < 2) return fail("id de sessao ausente no handshake");
  return std::move(tokens[1]);
}

awaitable<Result<std::string>> read_relay_handshake(asio::ip::tcp::socket& stream) {
  std::string line;
  line.reserve(kRelayLineMax);
  for (;;) {
    char byte = 0;
    auto [ec, n] = co_await stream.async_read_some(asio::buffer(&byte, 1), use_tuple);
    if (ec == asio::error::eof) break;
    if (ec) co_return unexpected(io_error(ec));
    if (n == 0 || byte == '\n') break;
    line += byte;
    if (line.size() > kRelayLineMax) co_return fail("handshake de relay longo demais");
  }
  co_return parse_relay_handshake(line);
}

}  // namespace lm
