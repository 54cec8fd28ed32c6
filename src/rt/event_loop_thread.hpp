#pragma once
// Which threads drive an event loop: the runtime's own and the window's. Such
// a thread must never block waiting for the runtime, or the work it waits on
// may be the work it should be running.

namespace lm {

// Marks the calling thread for the rest of its life.
void mark_event_loop_thread() noexcept;
bool on_event_loop_thread() noexcept;

}  // namespace lm
