#pragma once
// Two operations side by side on the current strand until the first one
// finishes; the other is then cancelled and awaited, and whatever it had
// produced by then is kept. Cancelling the race from outside ends the
// awaiting task. Unlike `||`, an operation that fails still wins.

#include <boost/asio/experimental/parallel_group.hpp>

#include <exception>
#include <optional>

#include "rt/asio.hpp"

namespace lm {

template <class A, class B>
struct RaceOutcome {
  bool a_first;
  // Empty for an operation that ended by cancellation.
  std::optional<A> a;
  std::optional<B> b;
};

namespace detail {

template <class T>
awaitable<std::optional<T>> optional_result(awaitable<T> op) {
  co_return co_await std::move(op);
}

}  // namespace detail

template <class A, class B>
awaitable<RaceOutcome<A, B>> race(awaitable<A> a, awaitable<B> b) {
  auto ex = co_await asio::this_coro::executor;
  auto [order, a_error, a_result, b_error, b_result] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(ex, detail::optional_result(std::move(a)), asio::deferred),
          asio::co_spawn(ex, detail::optional_result(std::move(b)), asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  co_await end_if_cancelled();
  // Anything but the loser's cancellation is a broken invariant of this task.
  const bool a_first = order[0] == 0;
  if (a_error && (a_first || !is_cancellation(a_error))) std::rethrow_exception(a_error);
  if (b_error && (!a_first || !is_cancellation(b_error))) std::rethrow_exception(b_error);
  co_return RaceOutcome<A, B>{a_first, std::move(a_result), std::move(b_result)};
}

}  // namespace lm
