/*
 * Reads the opening line of a relay connection and extracts the room label. Bytes are gathered up
 * to a line feed or the end of the stream, then parsed as a protocol word followed by the label.
 */
#include "relay/relay_handshake.hpp"

#include <vector>

#include "core/utf8.hpp"
#include "rt/io_error.hpp"

namespace lm {
namespace {

// Runs of whitespace yield no empty tokens, because a token is stored only if a character came
// before the separator.
std::vector<std::string> split_whitespace(std::string_view line) {
  const std::string text = utf8_lossy(line);
  std::vector<std::string> tokens;
  std::string current;
  bool in_token = false;
  for (std::size_t i = 0; i < text.size();) {
    auto unit = decode_utf8(text, i);
    if (is_unicode_whitespace(unit.cp)) {
      if (in_token) tokens.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next token.
      current.clear();
      in_token = false;
    } else {
      current.append(text, i, unit.length);
      in_token = true;
    }
    i += unit.length;
  }
  if (in_token) tokens.push_back(std::move(current));
  return tokens;
}

}  // namespace

Result<std::string> parse_relay_handshake(std::string_view line) {
  auto tokens = split_whitespace(line);
  if (tokens.empty() || tokens[0] != kRelayProtocol) {
    return fail("protocolo de relay desconhecido: " + (tokens.empty() ? std::string() : tokens[0]));
  }
  if (tokens.size() < 2) return fail("id de sessao ausente no handshake");
  // Tokens after the label are ignored.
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
    // Tested after appending: a line of exactly kRelayLineMax bytes still passes, one more fails.
    if (line.size() > kRelayLineMax) co_return fail("handshake de relay longo demais");
  }
  co_return parse_relay_handshake(line);
}

}  // namespace lm
