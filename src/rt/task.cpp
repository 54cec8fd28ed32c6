#include "rt/task.hpp"

#include <boost/system/system_error.hpp>

#include <cstdio>
#include <exception>

namespace lm {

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

void TaskHandle::cancel() noexcept {
  if (!state_ || state_->cancel_requested.exchange(true)) return;
  // The signal is not thread-safe: emit it on the task's own strand.
  asio::post(state_->strand, [s = state_] { s->signal.emit(asio::cancellation_type::terminal); });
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
    if (e) {
      try {
        std::rethrow_exception(e);
      } catch (const boost::system::system_error& err) {
        if (err.code() != asio::error::operation_aborted) {
          std::fprintf(stderr, "task %s ended: %s\n", state->name.c_str(), err.what());
        }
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
  asio::co_spawn(state->strand, std::move(body), asio::bind_cancellation_slot(state->signal.slot(), std::move(on_end)));
  return TaskHandle(state);
}

}  // namespace lm
