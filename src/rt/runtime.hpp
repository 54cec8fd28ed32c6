#pragma once
// The program's async runtime: an io_context on a few threads for tasks, and
// a separate pool for blocking work (capture, JPEG, Argon2id).

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <thread>
#include <vector>

#include "core/invariant.hpp"
#include "rt/asio.hpp"
#include "rt/event_loop_thread.hpp"

namespace lm {

class Runtime {
 public:
  explicit Runtime(unsigned io_threads = 2, unsigned blocking_threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Executor executor() { return io_.get_executor(); }
  asio::thread_pool& blocking_pool() { return *blocking_; }
  // Cancels every task and lets them unwind, then stops the event loop and
  // joins its threads; a task that will not end in a moment is dropped.
  // Blocking jobs are not waited for: a running one finishes on its own
  // thread and is discarded, queued ones never start.
  void shutdown();

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::shared_ptr<asio::thread_pool> blocking_;
  std::vector<std::thread> threads_;
};

inline constexpr const char* kBlockOnEventLoop = "block_on called on an event-loop thread";

// Runs one coroutine on `ex` and blocks the calling thread until it completes.
// For tests, benchmarks and start-up code; on a thread that drives an event
// loop it would stall that loop, so it refuses as a broken invariant.
template <class T>
T block_on(Executor ex, awaitable<T> op) {
  if (on_event_loop_thread()) throw InvariantViolation(kBlockOnEventLoop);
  if constexpr (std::is_void_v<T>) {
    asio::co_spawn(asio::make_strand(ex), std::move(op), asio::use_future).get();
  } else {
    // Wrapped so T need not be default-constructible.
    auto wrapped = [](awaitable<T> inner) -> awaitable<std::optional<T>> { co_return co_await std::move(inner); };
    return std::move(*asio::co_spawn(asio::make_strand(ex), wrapped(std::move(op)), asio::use_future).get());
  }
}

}  // namespace lm
