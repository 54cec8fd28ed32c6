#pragma once
// A per-operation time limit. The operation must honour cancellation: on
// expiry it is cancelled and awaited before the deadline error is returned.

#include <boost/asio/async_result.hpp>  // parallel_group.hpp uses it without including it
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/system/system_error.hpp>

#include <optional>

#include "core/error.hpp"
#include "rt/asio.hpp"

namespace lm {

inline constexpr const char* kDeadlineElapsed = "deadline has elapsed";

template <class T>
awaitable<Result<T>> with_deadline(Duration limit, awaitable<Result<T>> op) {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex, limit);
  auto wrapped = [](awaitable<Result<T>> inner) -> awaitable<std::optional<Result<T>>> {
    co_return co_await std::move(inner);
  };
  auto [order, op_error, result, timer_error] =
      co_await asio::experimental::make_parallel_group(asio::co_spawn(ex, wrapped(std::move(op)), asio::deferred),
                                                       timer.async_wait(asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (order[0] == 0) {
    if (op_error) std::rethrow_exception(op_error);
    co_return std::move(*result);
  }
  if (!timer_error) co_return fail(kDeadlineElapsed);
  // The whole wait was cancelled from outside.
  if (op_error) std::rethrow_exception(op_error);
  throw boost::system::system_error(asio::error::operation_aborted);
}

}  // namespace lm
