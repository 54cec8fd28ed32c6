#pragma once
// The text of this PC's own IPv4 address for the host card.

#include <boost/asio/ip/udp.hpp>

#include <optional>
#include <string>

#include "app/page_texts.hpp"
#include "rt/asio.hpp"

namespace lm::app {

// Connects `socket` (bound to 0.0.0.0:0) towards a documentation address,
// which sends nothing but makes the system choose the outgoing interface, and
// answers that interface's address. None when either step fails. The socket
// is closed in every case.
std::optional<std::string> local_ipv4_text(asio::ip::udp::socket& socket);

std::string unknown_local_ip_text();

// The whole probe: a fresh socket, local_ipv4_text, or the fallback text.
std::string local_address_text(Executor ex);

}  // namespace lm::app
