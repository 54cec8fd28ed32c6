/*
 * Learns which IPv4 address the system would send from by connecting a UDP socket, and falls back
 * to a fixed text when a step fails.
 */
#include "app/local_address.hpp"

namespace lm::app {

std::optional<std::string> local_ipv4_text(asio::ip::udp::socket& socket) {
  error_code ec;
  const asio::ip::udp::endpoint probe(asio::ip::make_address_v4("192.0.2.1"), 9);
  socket.connect(probe, ec);
  std::optional<std::string> text;
  if (!ec) {
    auto local = socket.local_endpoint(ec);
    if (!ec) text = local.address().to_string();
  }
  // A separate error variable keeps a failed close from affecting the address already read.
  error_code ignored;
  socket.close(ignored);
  return text;
}

std::string unknown_local_ip_text() { return kUnknownLocalIp; }

std::string local_address_text(Executor ex) {
  asio::ip::udp::socket socket(ex);
  error_code ec;
  socket.open(asio::ip::udp::v4(), ec);
  if (!ec) socket.bind({asio::ip::address_v4::any(), 0}, ec);
  if (ec) return unknown_local_ip_text();
  return local_ipv4_text(socket).value_or(unknown_local_ip_text());
}

}  // namespace lm::app
