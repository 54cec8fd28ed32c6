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

// An asynchronous command's body: takes its arguments from the call and answers it.
using AsyncCommandBody = awaitable<void> (*)(App&, Invocation&);

// Runs `body` as a task of its own on the runtime. A body that fails instead
// of answering is answered with the failure's text; only the runtime's own
// cancellation leaves the call unanswered.
void spawn_async_command(App& app, Invocation invocation, AsyncCommandBody body);

}  // namespace lm::app
