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

namespace detail {

template <class T>
struct BlockingJob {
  explicit BlockingJob(asio::thread_pool& pool) : done(pool.get_executor(), 1) {}
  asio::experimental::concurrent_channel<void(error_code)> done;
  std::optional<Result<T>> result;
};

template <class T>
awaitable<Result<T>> await_blocking(std::shared_ptr<BlockingJob<T>> job) {
  co_await job->done.async_receive(asio::use_awaitable);
  co_return std::move(*job->result);
}

}  // namespace detail

// Deliberately not a coroutine: the job is posted at once and the returned
// awaitable only collects its result. (It also keeps callers clear of a GCC 12
// fault that mis-copies closure arguments written inside a co_await.)
template <class F, class T = std::invoke_result_t<F&>>
awaitable<Result<T>> run_blocking(asio::thread_pool& pool, F fn) {
  auto job = std::make_shared<detail::BlockingJob<T>>(pool);
  asio::post(pool, [job, fn = std::move(fn)]() mutable {
    try {
      if constexpr (std::is_void_v<T>) {
        fn();
        job->result.emplace();
      } else {
        job->result.emplace(fn());
      }
    } catch (const std::exception& e) {
      job->result.emplace(Error(kBlockingTaskFailed, Error(e.what())));
    } catch (...) {
      job->result.emplace(Error(kBlockingTaskFailed));
    }
    job->done.try_send(error_code{});
  });
  return detail::await_blocking<T>(std::move(job));
}

}  // namespace lm
