#pragma once
// The program's entry: start-up in its fixed order, then the window's event loop.

#include "app/app.hpp"
#include "app/invocation.hpp"

namespace lm::shell {

// The executable's entry; calls run.
int app_main(int argc, char** argv);

// Builds and runs the shell; returns only by ending the process.
[[noreturn]] void run(int argc, char** argv);

// The command handler: forwards the call unchanged to the dispatcher.
bool invoke_handler(app::App& app, app::Invocation invocation);

}  // namespace lm::shell
