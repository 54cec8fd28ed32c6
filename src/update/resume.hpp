#pragma once
// At start: bring back a host share that an update handed over.

#include "app/app.hpp"
#include "update/update_texts.hpp"

namespace lm::update {

// Logs "startup", then takes the hand-off file (it is deleted once read) and
// relaunches its share with the same identity, ID and code. Failures are
// logged and, for a failed relaunch, shown in update_message.
void resume_host_after_update(app::App& app);

}  // namespace lm::update
