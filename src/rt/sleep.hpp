#pragma once
// A pause on the current executor. Cancelling the task ends it with the
// cancellation exception, like any other wait.

#include "rt/asio.hpp"

namespace lm {

inline awaitable<void> sleep_for(Duration length) {
  asio::steady_timer timer(co_await asio::this_coro::executor, length);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace lm
