#pragma once
// Work handed to the GTK main thread from any thread.

#include <functional>

namespace lm::shell {

// Runs `fn` on the thread that runs the GTK main loop: at once when called
// there, otherwise from the loop's next iteration.
void on_main_thread(std::function<void()> fn);

}  // namespace lm::shell
