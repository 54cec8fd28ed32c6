#pragma once
// Failures the program cannot go on from, at start-up.

#include <string_view>

namespace lm {

// The exit code of a program stopped by a fatal error.
inline constexpr int kFatalExitCode = 101;

// Writes `message` to standard error and ends the process at once with
// kFatalExitCode: no exit handlers or destructors run, so nothing waits on
// the threads or state that failed.
[[noreturn]] void fatal(std::string_view message);

}  // namespace lm
