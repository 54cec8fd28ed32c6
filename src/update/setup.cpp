#include "update/setup.hpp"

#include "app/internet_key.hpp"
#include "core/fatal.hpp"
#include "app/share_control.hpp"
#include "rt/task.hpp"
#include "update/installer.hpp"
#include "update/resume.hpp"
#include "update/update_cycle.hpp"

namespace lm::update {
namespace {

// The poisoned-lock policy of start-up: nothing has run yet that could be
// kept, so the program ends.
[[noreturn]] void end_process_at_startup(const Error& error) { fatal(error.message()); }

}  // namespace

void setup_app(app::App& app, UpdaterSettings settings) {
  // A program started by an install shares the machine with the one it
  // replaces for a moment: let that one release the share's port first.
  wait_for_replaced_program(std::chrono::seconds(10));

  if (auto loaded = app::load_internet_key(app)) {
    if (auto set = app::set_internet_key(app, std::move(*loaded)); !set) end_process_at_startup(set.error());
  }
  resume_host_after_update(app);
  spawn_task(app.runtime().executor(), run_updater_task(app, std::move(settings)), "updater").detach();
}

}  // namespace lm::update
