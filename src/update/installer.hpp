#pragma once
// The quiet install on Linux: the new executable takes the running one's
// place atomically, is started detached with the same arguments, and this
// program ends.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace lm::update {

struct InstallTarget {
  // Empty: the running executable.
  std::filesystem::path executable;
  // Absent: the running program's own arguments (argv[1] onwards).
  std::optional<std::vector<std::string>> arguments;
  // Ends the program once the new one runs; empty: exit code 0 at once.
  std::function<void()> exit_program;
};

// Writes `executable` beside the target under a temporary name, syncs it and
// renames it over the target, then starts it. Any failure leaves the old
// executable in place and this program running.
Result<> install_executable(std::span<const std::uint8_t> executable, const InstallTarget& target);

// The environment entry through which a started program learns which
// process it replaces.
inline constexpr const char* kReplacedPidVariable = "LUMORA_REPLACED_PID";

// In a program started by an install: waits (at most `limit`) until the
// program it replaces has ended, so that its port and files are free. Returns
// at once otherwise.
void wait_for_replaced_program(std::chrono::milliseconds limit);

}  // namespace lm::update
