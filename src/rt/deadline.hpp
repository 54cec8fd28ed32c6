#pragma once
// A per-operation time limit. The operation must honour cancellation: on
// expiry it is cancelled and awaited before the deadline error is returned.

#include "core/error.hpp"
#include "rt/asio.hpp"
#include "rt/race.hpp"
#include "rt/sleep.hpp"

namespace lm {

inline constexpr const char* kDeadlineElapsed = "deadline has elapsed";

namespace detail {

// The limit's side of the race, which needs a value.
inline awaitable<bool> elapse(Duration limit) {
  co_await sleep_for(limit);
  co_return true;
}

}  // namespace detail

template <class T>
awaitable<Result<T>> with_deadline(Duration limit, awaitable<Result<T>> op) {
  auto outcome = co_await race(std::move(op), detail::elapse(limit));
  if (outcome.a_first) co_return std::move(*outcome.a);
  co_return fail(kDeadlineElapsed, ErrorKind::Deadline);
}

}  // namespace lm
