/*
 * Moves a share between running, stopped and handed over across an update. State changes happen
 * under the State lock, file work outside it. An update runs begin_update, then write_handoff, and
 * abandon_update if the install fails; at start-up take_handoff reads the record back. A stop can
 * fall between those steps, so both stop_share and write_handoff can delete the file.
 */
#include "app/share_control.hpp"

#include <unistd.h>

#include "app/protected_files.hpp"

namespace lm::app {
namespace {

void clear_update_mark(App& app) {
  if (auto state = app.state().lock_or_skip()) (*state)->applying_update = false;
}

void drop_share(State& s) {
  // Destroying the task requests its cancellation without waiting, so this may run under the State
  // lock.
  s.host.reset();
  s.host_info.reset();
  s.host_resume.reset();
}

}  // namespace

HostInfo adopt_share(State& s, LaunchedHost launched) {
  s.host = std::move(launched.task);
  // Copied, since the same card is moved out as the answer below.
  s.host_info = launched.info;
  s.host_resume = std::move(launched.resume);
  return std::move(launched.info);
}

Result<void> adopt_share(App& app, LaunchedHost launched) {
  auto state = app.state().lock();
  if (!state) return std::move(state).error();
  adopt_share(**state, std::move(launched));
  return {};
}

Result<void> stop_share(App& app) {
  bool applying_update = false;
  {
    auto state = app.state().lock();
    if (!state) return std::move(state).error();
    drop_share(**state);
    applying_update = (*state)->applying_update;
  }
  // The update may already have written the hand-off file.
  if (applying_update) remove_host_resume(app);
  return {};
}

// A controller that is still connecting counts too, because the task's end is tested and not its
// connection. A share waiting without a controller does not.
bool session_active(const State& state) {
  if (state.host && state.host->status.get().connected) return true;
  return state.viewer && !state.viewer->session.task.finished();
}

Result<bool> session_active(App& app) {
  auto state = app.state().lock();
  if (!state) return std::move(state).error();
  return session_active(**state);
}

Result<UpdateMark> begin_update(App& app, std::string_view message) {
  auto state = app.state().lock();
  if (!state) return std::move(state).error();
  State& s = **state;
  // start_host and connect_remote test the mark under this lock: no session
  // starts after it, and every one started before is seen here.
  if (session_active(s)) return UpdateMark{};
  s.applying_update = true;
  s.update_message = std::string(message);
  // The record is copied: the share keeps running and its own stays in State, where write_handoff
  // looks for it again.
  return UpdateMark{true, s.host_resume};
}

Result<std::filesystem::path> write_handoff(App& app, const std::optional<HostResume>& share) {
  auto path = host_resume_path(app);
  if (!path) {
    clear_update_mark(app);
    return std::move(path).error();
  }
  if (!share) return path;
  // Written before host_resume is read again: a stop before that reading is noticed below, and one
  // after it finds the finished file and removes it itself.
  if (auto saved = save_host_resume(app, *path, *share); !saved) {
    clear_update_mark(app);
    return std::move(saved).error();
  }
  // Stopped between the mark and the write: stop_share found no file to remove.
  bool share_gone = false;
  if (auto state = app.state().lock_or_skip()) share_gone = !(*state)->host_resume.has_value();
  if (share_gone) ::unlink(path->c_str());
  return path;
}

void abandon_update(App& app, const std::filesystem::path& handoff) {
  ::unlink(handoff.c_str());
  clear_update_mark(app);
}

Result<std::optional<HostResume>> take_handoff(App& app) {
  auto path = host_resume_path(app);
  if (!path) return std::move(path).error();
  return take_host_resume(app, *path);
}

void set_update_message(App& app, std::string_view text) {
  if (auto state = app.state().lock_or_skip()) (*state)->update_message = std::string(text);
}

Result<void> set_internet_key(App& app, std::optional<SecretText> key) {
  auto state = app.state().lock();
  if (!state) return std::move(state).error();
  (*state)->internet_key = std::move(key);
  return {};
}

std::optional<SecretText> saved_internet_key(App& app) {
  auto state = app.state().lock();
  if (!state) return std::nullopt;
  return (*state)->internet_key;
}

}  // namespace lm::app
