#pragma once
// The line a connection opens with: "lm-relay/1 <room> [ignored...]\n".

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "rt/asio.hpp"

namespace lm {

inline constexpr std::size_t kRelayLineMax = 256;
inline constexpr std::string_view kRelayProtocol = "lm-relay/1";
inline constexpr std::string_view kRelayOk = "OK\n";

// The room label of a line (without its LF), decoded as UTF-8 with invalid
// sequences replaced and split on Unicode whitespace.
Result<std::string> parse_relay_handshake(std::string_view line);

// Reads one byte per call so nothing past the LF is consumed: those bytes
// belong to the partner. The end of the stream also ends the line.
awaitable<Result<std::string>> read_relay_handshake(asio::ip::tcp::socket& stream);

}  // namespace lm
