#pragma once
// Runs blocking work on the blocking pool. The result comes back through a
// one-shot channel, so an abandoned awaiter leaves the job to finish and be
// discarded instead of blocking an event-loop thread.

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/thread_pool.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include "core/error.hpp"
#include "rt/asio.hpp"

namespace lm {

inline constexpr const char* kBlockingTaskFailed = "tarefa bloqueante falhou";

template <class F, class T = std::invoke_result_t<F&>>
awaitable<Result<T>> run_blocking(asio::thread_pool& pool, F fn) {
  struct Shared {
    explicit Shared(Executor ex) : done(ex, 1) {}
    asio::experimental::concurrent_channel<void(error_code)> done;
    std::optional<Result<T>> result;
  };
  auto ex = co_await asio::this_coro::executor;
  auto shared = std::make_shared<Shared>(ex);
  asio::post(pool, [shared, fn = std::move(fn)]() mutable {
    try {
      if constexpr (std::is_void_v<T>) {
        fn();
        shared->result.emplace();
      } else {
        shared->result.emplace(fn());
      }
    } catch (const std::exception& e) {
      shared->result.emplace(Error(kBlockingTaskFailed, Error(e.what())));
    } catch (...) {
      shared->result.emplace(Error(kBlockingTaskFailed));
    }
    shared->done.try_send(error_code{});
  });
  co_await shared->done.async_receive(asio::use_awaitable);
  co_return std::move(*shared->result);
}

}  // namespace lm
