#pragma once
// Runs blocking work on the blocking pool. The result comes back through a
// one-shot channel, so an abandoned awaiter leaves the job to finish and be
// discarded instead of blocking an event-loop thread. A job that throws (a
// broken invariant) ends the awaiting task with the same exception.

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

namespace detail {

// The hand-off between a pool thread and the awaiting coroutine. The wake-up
// channel belongs to the awaiter's executor, never to the pool; the awaiter
// withdraws it when it goes, so a job that outlives the runtime touches
// nothing of the event loop.
template <class T>
struct BlockingJob {
  using Wake = asio::experimental::concurrent_channel<void(error_code)>;
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  std::mutex mutex;
  bool done = false;
  std::optional<Value> value;
  std::exception_ptr failure;
  std::shared_ptr<Wake> waiter;

  template <class F>
  void run(F& fn) {
    std::optional<Value> out;
    std::exception_ptr thrown;
    try {
      if constexpr (std::is_void_v<T>) {
        fn();
        out.emplace();
      } else {
        out.emplace(fn());
      }
    } catch (...) {
      thrown = std::current_exception();
    }
    std::lock_guard lock(mutex);
    value = std::move(out);
    failure = thrown;
    done = true;
    if (waiter) waiter->try_send(error_code{});
  }
};

template <class T>
awaitable<T> await_blocking(std::shared_ptr<BlockingJob<T>> job) {
  struct Withdraw {
    BlockingJob<T>& job;
    ~Withdraw() {
      std::lock_guard lock(job.mutex);
      job.waiter.reset();
    }
  };
  auto wake = std::make_shared<typename BlockingJob<T>::Wake>(co_await asio::this_coro::executor, 1);
  Withdraw withdraw{*job};
  bool done = false;
  {
    std::lock_guard lock(job->mutex);
    done = job->done;
    if (!done) job->waiter = wake;
  }
  if (!done) co_await wake->async_receive(asio::use_awaitable);
  std::lock_guard lock(job->mutex);
  if (job->failure) std::rethrow_exception(job->failure);
  if constexpr (!std::is_void_v<T>) co_return std::move(*job->value);
}

}  // namespace detail

// Deliberately not a coroutine: the job is posted at once and the returned
// awaitable only collects its result. (It also keeps callers clear of a GCC 12
// fault that mis-copies closure arguments written inside a co_await.)
template <class F, class T = std::invoke_result_t<F&>>
awaitable<T> run_blocking(asio::thread_pool& pool, F fn) {
  auto job = std::make_shared<detail::BlockingJob<T>>();
  asio::post(pool, [job, fn = std::move(fn)]() mutable { job->run(fn); });
  return detail::await_blocking<T>(std::move(job));
}

}  // namespace lm
