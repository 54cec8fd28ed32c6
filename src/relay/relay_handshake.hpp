#pragma once
// Reading the line a relay connection opens with (see wire/relay_line.hpp).

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "rt/asio.hpp"
#include "wire/relay_line.hpp"

namespace lm {

// The room label of a line (without its LF), decoded as UTF-8 with invalid
// sequences replaced and split on Unicode whitespace.
Result<std::string> parse_relay_handshake(std::string_view line);

// Reads one byte per call so nothing past the LF is consumed: those bytes
// belong to the partner. The end of the stream also ends the line.
awaitable<Result<std::string>> read_relay_handshake(asio::ip::tcp::socket& stream);

}  // namespace lm
