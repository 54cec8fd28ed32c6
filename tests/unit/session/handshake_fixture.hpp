#pragma once
// Two ends of a loopback TCP connection on a small runtime, and a way to run
// one side of a handshake in the background while the test drives the other.

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <optional>

#include "rt/runtime.hpp"
#include "rt/transport.hpp"

namespace lm::test {

class LoopbackFixture : public ::testing::Test {
 protected:
  Runtime rt{2, 4};

  std::pair<Transport, Transport> connected_pair() {
    asio::ip::tcp::acceptor acceptor(rt.executor(), {asio::ip::make_address("127.0.0.1"), 0});
    asio::ip::tcp::socket a(rt.executor());
    a.connect(acceptor.local_endpoint());
    auto b = acceptor.accept();
    a.set_option(asio::ip::tcp::no_delay(true));
    b.set_option(asio::ip::tcp::no_delay(true));
    return {Transport::tcp(std::move(a)), Transport::tcp(std::move(b))};
  }

  template <class T>
  std::future<std::optional<T>> spawn(awaitable<T> op) {
    auto wrapped = [](awaitable<T> inner) -> awaitable<std::optional<T>> { co_return co_await std::move(inner); };
    return asio::co_spawn(asio::make_strand(rt.executor()), wrapped(std::move(op)), asio::use_future);
  }
};

}  // namespace lm::test
