#include "update/resume.hpp"

#include "app/host_launch.hpp"
#include "app/protected_files.hpp"
#include "update/update_log.hpp"

namespace lm::update {

void resume_host_after_update(app::App& app) {
  append_update_log(app, "startup");
  auto dir = local_data_dir(app);
  if (!dir) {
    append_update_log(app, "handoff-rejected");
    return;
  }
  auto record = app::take_host_resume(app, *dir / app::kHostResumeFile);
  if (!record) {
    append_update_log(app, "handoff-rejected");
    return;
  }
  if (!*record) return;

  std::optional<SecretText> key;
  if (auto state = app.state().lock(); state && (*state)->internet_key) key = (*state)->internet_key;

  auto launched = app::launch_host(app, **record, false, std::move(key));
  if (!launched) {
    append_update_log(app, "host-resume-failed");
    if (auto state = app.state().lock()) (*state)->update_message = kResumeFailed;
    return;
  }
  {
    auto state = app.state().lock();
    if (!state) {
      // Nowhere to register the share: dropping its task stops it.
      append_update_log(app, "host-resume-failed");
      return;
    }
    (*state)->host = std::move(launched->task);
    (*state)->host_info = std::move(launched->info);
    (*state)->host_resume = std::move(launched->resume);
  }
  append_update_log(app, "host-resumed-after-update");
}

}  // namespace lm::update
