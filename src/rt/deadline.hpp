#pragma once
// A per-operation time limit. The operation must honour cancellation: on
// expiry it is cancelled and awaited before the deadline error is returned.

#include "core/error.hpp"
#include "rt/asio.hpp"
#include "rt/race.hpp"

namespace lm {

inline constexpr const char* kDeadlineElapsed = "deadline has elapsed";

namespace detail {

inline awaitable<bool> sleep_for(Duration limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  co_await timer.async_wait(asio::use_awaitable);
  co_return true;
}

}  // namespace detail

template <class T>
awaitable<Result<T>> with_deadline(Duration limit, awaitable<Result<T>> op) {
  auto outcome = co_await race(std::move(op), detail::sleep_for(limit));
  if (outcome.a_first) co_return std::move(*outcome.a);
  co_return fail(kDeadlineElapsed, ErrorKind::Deadline);
}

}  // namespace lm
