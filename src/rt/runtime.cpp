#include "rt/runtime.hpp"

#include <boost/asio/use_future.hpp>

namespace lm {

Runtime::Runtime(unsigned io_threads, unsigned blocking_threads)
    : guard_(io_.get_executor()), blocking_(blocking_threads) {
  for (unsigned i = 0; i < io_threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  guard_.reset();
  io_.stop();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
  blocking_.join();
}

}  // namespace lm
