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
#include "support/loopback_pair.hpp"

namespace lm::test {

class LoopbackFixture : public ::testing::Test {
 protected:
  Runtime rt{2, 4};

  std::pair<Transport, Transport> connected_pair() { return test::loopback_transport_pair(rt.executor()); }

  template <class T>
  std::future<std::optional<T>> spawn(awaitable<T> op) {
    auto wrapped = [](awaitable<T> inner) -> awaitable<std::optional<T>> { co_return co_await std::move(inner); };
    return asio::co_spawn(asio::make_strand(rt.executor()), wrapped(std::move(op)), asio::use_future);
  }
};

}  // namespace lm::test
