#include "update/setup.hpp"

#include "app/internet_key.hpp"
#include "core/fatal.hpp"
#include "rt/task.hpp"
#include "update/installer.hpp"
#include "update/resume.hpp"
#include "update/update_cycle.hpp"

namespace lm::update {

void setup_app(app::App& app, UpdaterSettings settings) {
  // A program started by an install shares the machine with the one it
  // replaces for a moment: let that one release the share's port first.
  wait_for_replaced_program(std::chrono::seconds(10));

  if (auto loaded = app::load_internet_key(app)) {
    auto state = app.state().lock();
    if (!state) fatal(state.error().message());
    if (*loaded) {
      (*state)->internet_key = std::move(**loaded);
    } else {
      (*state)->internet_key.reset();
    }
  }
  resume_host_after_update(app);
  spawn_task(app.runtime().executor(), run_updater_task(app, std::move(settings)), "updater").detach();
}

}  // namespace lm::update
