/*
 * Carries a host share across a restart: take the record, launch from it, then register the
 * launched share with the app. Each step depends on the one before, and a failure ends the attempt
 * with a log entry.
 */
#include "update/resume.hpp"

#include "app/host_launch.hpp"
#include "app/share_control.hpp"
#include "update/update_log.hpp"

namespace lm::update {

void resume_host_after_update(app::App& app) {
  append_update_log(app, "startup");
  auto record = app::take_handoff(app);
  if (!record) {
    append_update_log(app, "handoff-rejected");
    return;
  }
  // A successful read without a record means nothing was handed over, so this ordinary start logs
  // no failure.
  if (!*record) return;

  auto launched = app::launch_host(app, **record, false, app::saved_internet_key(app));
  if (!launched) {
    append_update_log(app, "host-resume-failed");
    app::set_update_message(app, kResumeFailed);
    return;
  }
  // A poisoned lock leaves the share registered nowhere: dropping its task stops it.
  if (!app::adopt_share(app, std::move(*launched))) {
    append_update_log(app, "host-resume-failed");
    return;
  }
  append_update_log(app, "host-resumed-after-update");
}

}  // namespace lm::update
