/*
 * Keeps one flag per thread, so marking a thread affects no other and needs no lock.
 */
#include "rt/event_loop_thread.hpp"

namespace lm {
namespace {
thread_local bool event_loop_thread = false;
}  // namespace

void mark_event_loop_thread() noexcept { event_loop_thread = true; }
bool on_event_loop_thread() noexcept { return event_loop_thread; }

}  // namespace lm
