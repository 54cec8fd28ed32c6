#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <string>

namespace lm::test {

// A loopback port that refuses connections for as long as this lives: bound
// but not listening, so no other test can be given it meanwhile.
class ClosedPort {
 public:
  template <class Executor>
  explicit ClosedPort(Executor ex) : holder_(ex) {
    holder_.open(boost::asio::ip::tcp::v4());
    holder_.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
  }
  std::uint16_t port() const { return holder_.local_endpoint().port(); }
  std::string text() const { return std::to_string(port()); }

 private:
  boost::asio::ip::tcp::socket holder_;
};

}  // namespace lm::test
