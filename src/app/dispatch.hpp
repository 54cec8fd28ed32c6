#pragma once
// Routes the page's nine commands to their bodies.

#include "app/app.hpp"
#include "app/command_args.hpp"  // command_not_found_text
#include "app/invocation.hpp"

namespace lm::app {

// True when the name is one of the nine: the call is then answered, at once or
// later from the runtime. False otherwise; the caller rejects with
// "Command {} not found".
bool dispatch_command(App& app, Invocation invocation);

}  // namespace lm::app
