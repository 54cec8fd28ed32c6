#pragma once
// Runs a call that could block for good (an open of a FIFO, say) on its own
// thread, so that a test fails instead of hanging.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <type_traits>

namespace lm::test {

// The call's result, or none when it did not return within `limit`: that is
// a test failure, and `unblock` must then make the call return (for a FIFO:
// open its other end) so that its thread can end. A call that still does not
// return ends the test program, failed.
template <class F>
std::optional<std::invoke_result_t<F&>> returns_within(std::chrono::milliseconds limit, F call,
                                                       const std::function<void()>& unblock) {
  auto running = std::async(std::launch::async, call);
  if (running.wait_for(limit) == std::future_status::ready) return running.get();
  ADD_FAILURE() << "the call blocked for more than " << limit.count() << " ms";
  unblock();
  if (running.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    std::fprintf(stderr, "a blocked call could not be released; giving up\n");
    std::fflush(nullptr);
    std::_Exit(1);
  }
  [[maybe_unused]] auto late = running.get();
  return std::nullopt;
}

}  // namespace lm::test
