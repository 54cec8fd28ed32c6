#pragma once
// Tasks: each coroutine runs on a strand of its own and is owned by a handle
// that cancels it on destruction without waiting for it.

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "rt/asio.hpp"

namespace lm {

// A strand of its own for a new task. When `ex` is already some task's strand,
// the new strand sits on the executor beneath it: a strand nested in another
// would make the two tasks take turns instead of running side by side.
asio::strand<Executor> own_strand(Executor ex);

class TaskHandle {
 public:
  TaskHandle() = default;
  TaskHandle(TaskHandle&&) noexcept = default;
  TaskHandle& operator=(TaskHandle&& other) noexcept;
  ~TaskHandle() { cancel(); }

  // Requests cancellation; the task unwinds on its own strand (RAII cleanup runs).
  // The handle can still tell when the task has ended.
  void cancel() noexcept;
  // Lets the task run on with nobody to cancel it.
  void detach() noexcept { state_.reset(); }
  bool finished() const noexcept;
  // Blocks a non-runtime thread until the task ends; false on timeout.
  bool wait_finished(std::chrono::milliseconds timeout) const;
  bool valid() const noexcept { return state_ != nullptr; }

  struct State;

 private:
  friend TaskHandle spawn_task(Executor ex, awaitable<void> body, std::string name);
  explicit TaskHandle(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

struct TaskHandle::State {
  explicit State(Executor ex, std::string n) : strand(own_strand(std::move(ex))), name(std::move(n)) {}
  asio::strand<Executor> strand;
  asio::cancellation_signal signal;
  std::atomic<bool> cancel_requested{false};
  std::string name;
  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  bool done = false;

  // Requests cancellation once; the task unwinds on its own strand.
  static void cancel(const std::shared_ptr<State>& s) noexcept;
};

// Starts `body` on a new strand. An exception that is not a cancellation (a
// broken invariant) ends only this task and is reported on stderr.
TaskHandle spawn_task(Executor ex, awaitable<void> body, std::string name = "task");

// Cancels every task still running on `ctx`, handles held or not, and waits up
// to `grace` for them to unwind while the event loop still runs: cleanup that
// meets a torn-down loop (a pipe end waking its reader) is not safe. A task
// spawned on `ctx` from then on never runs. For the context's owner, once.
void cancel_all_tasks(asio::execution_context& ctx, std::chrono::milliseconds grace);

}  // namespace lm
