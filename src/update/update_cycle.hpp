#pragma once
// The update loop and one update cycle: check for a newer signed release,
// hold it back while a session is open, hand a running share over to the
// next start, and install quietly. The session test, the mark, the hand-off
// and the status texts go through the share's owner (app/share_control.hpp).

#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/share_control.hpp"
#include "rt/asio.hpp"
#include "update/http_client.hpp"
#include "update/root_certificate.hpp"
#include "update/update_settings.hpp"
#include "update/update_texts.hpp"

namespace lm::update {

// The client hook: the update root beside the system's roots, and no proxy
// at all (none set on the client, none from the environment).
ClientHook trust_update_root(RootCertificate root);

// What the loop carries from one cycle to the next, for the life of the run.
struct CycleMemory {
  // The last announced version whose install could not create a file beside
  // the program: reported once, never downloaded again in this run.
  std::optional<std::string> uninstallable_version;
};

awaitable<Result<>> check_and_apply_update(app::App& app, const UpdaterSettings& settings, CycleMemory& memory);

// Never returns: first wait, then a cycle every pause after the previous one.
awaitable<void> run_updater_task(app::App& app, UpdaterSettings settings);

// "check-or-install-failed {text}" with every control character and the
// line and paragraph separators a space, so one event stays one line.
std::string failure_event(std::string_view text);

}  // namespace lm::update
