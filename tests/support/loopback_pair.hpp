#pragma once
// Two transports joined by a real TCP connection on 127.0.0.1, with no-delay
// set on both ends as the relay client sets it.

#include <boost/asio/ip/tcp.hpp>

#include <utility>

#include "rt/transport.hpp"

namespace lm::test {

// Blocking set-up; call it from a test or benchmark thread, not a runtime thread.
inline std::pair<Transport, Transport> loopback_transport_pair(const Executor& ex) {
  asio::ip::tcp::acceptor acceptor(ex, {asio::ip::make_address("127.0.0.1"), 0});
  asio::ip::tcp::socket a(ex);
  a.connect(acceptor.local_endpoint());
  auto b = acceptor.accept();
  a.set_option(asio::ip::tcp::no_delay(true));
  b.set_option(asio::ip::tcp::no_delay(true));
  return {Transport::tcp(std::move(a)), Transport::tcp(std::move(b))};
}

}  // namespace lm::test
