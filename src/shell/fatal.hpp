#pragma once
// Start-up failures the program cannot go on from.

#include <string_view>

namespace lm::shell {

// The exit code of a program stopped by a fatal error.
inline constexpr int kFatalExitCode = 101;

// Writes `message` to standard error and ends the process with kFatalExitCode.
[[noreturn]] void fatal(std::string_view message);

}  // namespace lm::shell
