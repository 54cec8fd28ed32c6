#include "rt/task.hpp"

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

  void add(const std::shared_ptr<TaskHandle::State>& s) {
    std::lock_guard lock(mutex_);
    if (tasks_.size() >= 2 * live_after_prune_ + 16) {
      std::erase_if(tasks_, [](const auto& w) { return w.expired(); });
      live_after_prune_ = tasks_.size();
    }
    tasks_.push_back(s);
  }
  std::vector<std::shared_ptr<TaskHandle::State>> live() {
    std::lock_guard lock(mutex_);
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
    std::lock_guard lock(state->mutex);
    state->done = true;
    state->cv.notify_all();
  };
  asio::use_service<TaskRegistry>(asio::query(state->strand, asio::execution::context)).add(state);
  asio::co_spawn(state->strand, std::move(body), asio::bind_cancellation_slot(state->signal.slot(), std::move(on_end)));
  return TaskHandle(state);
}

void cancel_all_tasks(asio::execution_context& ctx, std::chrono::milliseconds grace) {
  auto tasks = asio::use_service<TaskRegistry>(ctx).live();
  for (const auto& t : tasks) TaskHandle::State::cancel(t);
  const auto until = std::chrono::steady_clock::now() + grace;
  for (const auto& t : tasks) {
    std::unique_lock lock(t->mutex);
    if (!t->cv.wait_until(lock, until, [&] { return t->done; })) return;
  }
}

}  // namespace lm
