#pragma once
// Runs one coroutine to completion on a private io_context, for unit tests.

#include <boost/asio/use_future.hpp>

#include <optional>
#include <type_traits>

#include "rt/asio.hpp"

namespace lm::test {

template <class T>
T run(awaitable<T> op) {
  asio::io_context io;
  if constexpr (std::is_void_v<T>) {
    auto fut = asio::co_spawn(io, std::move(op), asio::use_future);
    io.run();
    fut.get();
  } else {
    auto wrapped = [](awaitable<T> inner) -> awaitable<std::optional<T>> { co_return co_await std::move(inner); };
    auto fut = asio::co_spawn(io, wrapped(std::move(op)), asio::use_future);
    io.run();
    return std::move(*fut.get());
  }
}

}  // namespace lm::test
