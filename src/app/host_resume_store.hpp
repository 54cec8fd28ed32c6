#pragma once
// The hand-off file that carries a running share across an update.

#include "app/app.hpp"

namespace lm::app {

// Deletes the hand-off file if there is one.
void remove_host_resume(App& app);

}  // namespace lm::app
