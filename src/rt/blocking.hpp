#pragma once
// Runs blocking work on the blocking pool. The result comes back through a
// one-shot channel, so an abandoned awaiter leaves the job to finish and be
// discarded instead of blocking an event-loop thread.

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/thread_pool.hpp>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "core/error.hpp"
#include "rt/asio.hpp"

namespace lm {

inline constexpr const char* kBlockingTaskFailed = "tarefa bloqueante falhou";

namespace detail {

// The hand-off between a pool thread and the awaiting coroutine. The wake-up
// channel belongs to the awaiter's executor, never to the pool, so it stays
// valid however the pool and the event loop are torn down.
template <class T>
struct BlockingJob {
  using Wake = asio::experimental::concurrent_channel<void(error_code)>;
  std::mutex mutex;
  std::optional<Result<T>> result;
  std::shared_ptr<Wake> waiter;

  void finish(Result<T> r) {
    std::shared_ptr<Wake> wake;
    {
      std::lock_guard lock(mutex);
      result.emplace(std::move(r));
      wake = waiter;
    }
    if (wake) wake->try_send(error_code{});
  }
};

template <class T>
awaitable<Result<T>> await_blocking(std::shared_ptr<BlockingJob<T>> job) {
  auto wake = std::make_shared<typename BlockingJob<T>::Wake>(co_await asio::this_coro::executor, 1);
  {
    std::lock_guard lock(job->mutex);
    if (!job->result) job->waiter = wake;
  }
  if (job->waiter) co_await wake->async_receive(asio::use_awaitable);
  std::lock_guard lock(job->mutex);
  co_return std::move(*job->result);
}

template <class T, class F>
Result<T> run_job(F& fn) {
  try {
    if constexpr (std::is_void_v<T>) {
      fn();
      return {};
    } else {
      return fn();
    }
  } catch (const std::exception& e) {
    return Error(kBlockingTaskFailed, Error(e.what()));
  } catch (...) {
    return Error(kBlockingTaskFailed);
  }
}

}  // namespace detail

// Deliberately not a coroutine: the job is posted at once and the returned
// awaitable only collects its result. (It also keeps callers clear of a GCC 12
// fault that mis-copies closure arguments written inside a co_await.)
template <class F, class T = std::invoke_result_t<F&>>
awaitable<Result<T>> run_blocking(asio::thread_pool& pool, F fn) {
  auto job = std::make_shared<detail::BlockingJob<T>>();
  asio::post(pool, [job, fn = std::move(fn)]() mutable { job->finish(detail::run_job<T>(fn)); });
  return detail::await_blocking<T>(std::move(job));
}

}  // namespace lm
