#pragma once
// The start of every TLS test server here: a server identity loaded into its
// context and an acceptor listening on 127.0.0.1.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <cstdint>
#include <string>

namespace lm::test {

// Listens on 127.0.0.1:`port` (0: ephemeral) and answers the port taken.
inline std::uint16_t listen_with_tls(boost::asio::ip::tcp::acceptor& acceptor, boost::asio::ssl::context& ctx,
                                     const std::string& cert_pem, const std::string& key_pem, std::uint16_t port) {
  namespace asio = boost::asio;
  using asio::ip::tcp;
  ctx.use_certificate_chain(asio::buffer(cert_pem));
  ctx.use_private_key(asio::buffer(key_pem), asio::ssl::context::pem);
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  acceptor.open(endpoint.protocol());
  acceptor.set_option(tcp::acceptor::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen();
  return acceptor.local_endpoint().port();
}

}  // namespace lm::test
