#pragma once
// The setup hook: runs once at start, on the main thread, before the event loop.

#include "app/app.hpp"

namespace lm::shell {

// Brings back what the previous run left on disk. Always succeeds; a poisoned
// State lock ends the program.
void setup_app(app::App& app);

}  // namespace lm::shell
