#pragma once
// The one owner of the running share, its hand-off across an update and the
// update mark. `host`, `host_info` and `host_resume` change only here, always
// together, and so does `applying_update`; a share stopped while an update is
// applied is kept from coming back here alone.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/host_launch.hpp"
#include "wire/host_records.hpp"

namespace lm::app {

// Registers a launched share in a held State; an earlier one is dropped,
// which stops its task. Answers the share's card.
HostInfo adopt_share(State& state, LaunchedHost launched);
// The same, taking the lock: a poisoned lock answers its error and the share,
// registered nowhere, stops.
Result<void> adopt_share(App& app, LaunchedHost launched);

// Drops the share; during an update its hand-off file goes too, or the share
// would come back after the restart.
Result<void> stop_share(App& app);

// A host with a connected controller, or a controller task that has not
// ended. The caller holds the lock.
bool session_active(const State& state);
// The same test under its own holding of the lock.
Result<bool> session_active(App& app);

// The update's final session test and its mark, in one holding of the lock.
struct UpdateMark {
  bool begun = false;                   // false: a session opened, nothing changed
  std::optional<HostResume> share;      // the share to hand over, if one is registered
};
// Once begun, start_host and connect_remote refuse and `message` is shown.
Result<UpdateMark> begin_update(App& app, std::string_view message);

// The hand-off path (the data folder is created if need be) and, with a
// share, its record written there; the file goes again when the share was
// stopped meanwhile. A failure clears the mark.
Result<std::filesystem::path> write_handoff(App& app, const std::optional<HostResume>& share);

// After a failed install: the file at the hand-off path goes, whoever wrote
// it, and the mark is cleared, so start_host and connect_remote work again. A
// poisoned lock leaves the mark set.
void abandon_update(App& app, const std::filesystem::path& handoff);

// At start-up: the hand-off record, taken from its file (deleted once read);
// none when there is none. The data folder's failure is a failure too.
Result<std::optional<HostResume>> take_handoff(App& app);

// Replaces update_message; a poisoned lock changes nothing.
void set_update_message(App& app, std::string_view text);

// At start-up: the saved relay access key, present or absent. Only a
// poisoned lock fails.
Result<void> set_internet_key(App& app, std::optional<SecretText> key);
// A wiping copy of the saved relay access key; none when absent or when the
// lock is poisoned.
std::optional<SecretText> saved_internet_key(App& app);

}  // namespace lm::app
