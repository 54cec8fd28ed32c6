#include "rt/task.hpp"

#include <boost/asio/dispatch.hpp>

#include <cstdio>
#include <exception>
#include <vector>

namespace lm {
namespace {

// The tasks of one execution context, so its owner can end them all.
class TaskRegistry : public asio::execution_context::service {
 public:
  using key_type = TaskRegistry;
  static inline asio::execution_context::id id;
  explicit TaskRegistry(asio::execution_context& ctx) : asio::execution_context::service(ctx) {}

  // False once the context's tasks are being ended: the new task must not run.
  bool add(const std::shared_ptr<TaskHandle::State>& s) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    if (tasks_.size() >= 2 * live_after_prune_ + 16) {
      std::erase_if(tasks_, [](const auto& w) { return w.expired(); });
      live_after_prune_ = tasks_.size();
    }
    tasks_.push_back(s);
    return true;
  }
  // The tasks still running; no task is added from now on.
  std::vector<std::shared_ptr<TaskHandle::State>> close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    std::vector<std::shared_ptr<TaskHandle::State>> out;
    for (const auto& w : tasks_) {
      if (auto s = w.lock()) out.push_back(std::move(s));
    }
    return out;
  }

 private:
  void shutdown() override {}
  std::mutex mutex_;
  std::vector<std::weak_ptr<TaskHandle::State>> tasks_;
  std::size_t live_after_prune_ = 0;
  bool closed_ = false;
};

}  // namespace

asio::strand<Executor> own_strand(Executor ex) {
  for (;;) {
    if (const auto* outer = ex.target<asio::strand<Executor>>()) {
      ex = outer->get_inner_executor();
    } else if (const auto* outer_io = ex.target<asio::strand<asio::io_context::executor_type>>()) {
      ex = outer_io->get_inner_executor();
    } else {
      return asio::make_strand(std::move(ex));
    }
  }
}

TaskHandle& TaskHandle::operator=(TaskHandle&& other) noexcept {
  if (this != &other) {
    cancel();
    state_ = std::move(other.state_);
  }
  return *this;
}

void TaskHandle::State::cancel(const std::shared_ptr<State>& s) noexcept {
  if (s->cancel_requested.exchange(true)) return;
  // The signal is not thread-safe: emit it on the task's own strand.
  asio::post(s->strand, [s] { s->signal.emit(asio::cancellation_type::terminal); });
}

void TaskHandle::cancel() noexcept {
  if (state_) State::cancel(state_);
}

bool TaskHandle::finished() const noexcept {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->done;
}

bool TaskHandle::wait_finished(std::chrono::milliseconds timeout) const {
  if (!state_) return true;
  std::unique_lock lock(state_->mutex);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->done; });
}

namespace {

void mark_done(TaskHandle::State& state) {
  std::lock_guard lock(state.mutex);
  state.done = true;
  state.cv.notify_all();
}

}  // namespace

TaskHandle spawn_task(Executor ex, awaitable<void> body, std::string name) {
  auto state = std::make_shared<TaskHandle::State>(std::move(ex), std::move(name));
  auto on_end = [state](std::exception_ptr e) {
    // A cancelled task is not a failure, whichever operation it was in.
    if (e && !is_cancellation(e)) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& err) {
        std::fprintf(stderr, "task %s ended: %s\n", state->name.c_str(), err.what());
      } catch (...) {
        std::fprintf(stderr, "task %s ended by an unknown exception\n", state->name.c_str());
      }
    }
    mark_done(*state);
  };
  // Spawned while the runtime ends (by a task not yet cancelled): it never runs.
  const bool refused =
      !asio::use_service<TaskRegistry>(asio::query(state->strand, asio::execution::context)).add(state);
  // Started on its own strand, where cancellation is emitted too (at once when
  // spawned from a runtime thread). Started outside it, the signal would be
  // connected there while the runtime's end emits it here: a cancellation
  // could then be lost, or be seen as the task starts and thrown out of
  // co_spawn into whoever spawned it.
  asio::dispatch(state->strand, [state, refused, body = std::move(body), on_end = std::move(on_end)]() mutable {
    if (refused) {
      { [[maybe_unused]] auto dropped = std::move(body); }
      mark_done(*state);
      return;
    }
    asio::co_spawn(state->strand, std::move(body), asio::bind_cancellation_slot(state->signal.slot(), std::move(on_end)));
    // A cancellation requested before the task began found nothing to cancel:
    // it reaches the task now, at its first suspension.
    if (state->cancel_requested) state->signal.emit(asio::cancellation_type::terminal);
  });
  return TaskHandle(state);
}

void cancel_all_tasks(asio::execution_context& ctx, std::chrono::milliseconds grace) {
  auto tasks = asio::use_service<TaskRegistry>(ctx).close();
  for (const auto& t : tasks) TaskHandle::State::cancel(t);
  const auto until = std::chrono::steady_clock::now() + grace;
  for (const auto& t : tasks) {
    std::unique_lock lock(t->mutex);
    if (!t->cv.wait_until(lock, until, [&] { return t->done; })) return;
  }
}

}  // namespace lm
