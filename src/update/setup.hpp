#pragma once
// The setup hook the shell runs once at start, before its event loop.

#include "app/app.hpp"
#include "update/update_settings.hpp"

namespace lm::update {

// Loads the saved relay access key, resumes a share handed over by an update
// and starts the update loop, in that order.
void setup_app(app::App& app, UpdaterSettings settings = default_updater_settings());

}  // namespace lm::update
