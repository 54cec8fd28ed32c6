#pragma once
// The async runtime's vocabulary, in one place.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/experimental/channel_error.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <exception>
#include <tuple>
#include <type_traits>

namespace lm {

namespace asio = boost::asio;
using boost::system::error_code;
using asio::awaitable;
using Executor = asio::any_io_executor;
using Clock = std::chrono::steady_clock;
using Duration = std::chrono::steady_clock::duration;

// The completion errors of an operation cut short by cancellation (a channel
// reports its own code).
inline bool is_cancellation(const error_code& ec) {
  return ec == asio::error::operation_aborted || ec == asio::experimental::error::channel_cancelled;
}
bool is_cancellation(const std::exception_ptr& e);

// A cancelled task runs no further code of its own: from here on it unwinds.
inline awaitable<void> end_if_cancelled() {
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    throw boost::system::system_error(asio::error::operation_aborted);
  }
}

// Completion token: the operation's results as a tuple, errors as values, except
// that an operation cut short by the task's own cancellation ends the task
// there instead of handing back an error the task would carry on with.
struct UseTuple {};
inline constexpr UseTuple use_tuple{};

}  // namespace lm

template <class R, class... Args>
struct boost::asio::async_result<lm::UseTuple, R(Args...)> {
  using return_type = lm::awaitable<std::tuple<std::decay_t<Args>...>>;

  template <class Initiation, class... InitArgs>
  static return_type initiate(Initiation initiation, lm::UseTuple, InitArgs... args) {
    auto results = co_await async_initiate<const as_tuple_t<use_awaitable_t<>>&, R(Args...)>(
        std::move(initiation), as_tuple(use_awaitable), std::move(args)...);
    co_await lm::end_if_cancelled();
    co_return results;
  }
};
