#include "rt/runtime.hpp"

#include "rt/task.hpp"

namespace lm {
namespace {

// Tasks honour cancellation at once; this only bounds a misbehaving one.
constexpr std::chrono::milliseconds kTaskUnwindGrace{2000};

}  // namespace

Runtime::Runtime(unsigned io_threads, unsigned blocking_threads)
    : guard_(io_.get_executor()), blocking_(std::make_shared<asio::thread_pool>(blocking_threads)) {
  for (unsigned i = 0; i < io_threads; ++i) {
    threads_.emplace_back([this] {
      mark_event_loop_thread();
      io_.run();
    });
  }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  guard_.reset();
  if (!threads_.empty()) cancel_all_tasks(io_, kTaskUnwindGrace);
  io_.stop();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
  if (!blocking_) return;
  // A job may run for long (a download): the pool is left to a thread of its
  // own that outlives the runtime until the running jobs return.
  blocking_->stop();
  std::thread([pool = std::move(blocking_)] { pool->join(); }).detach();
}

}  // namespace lm
