#pragma once
// Where an install writes: the executable it replaces and that executable's
// folder, which must take a new file before anything is worth downloading.

#include <filesystem>

#include "core/error.hpp"
#include "update/installer.hpp"

namespace lm::update {

// The tag of the new executable's name beside the one it replaces.
inline constexpr const char* kUpdateCopyTag = ".update-";

// The target's executable, or the running one when the target names none.
Result<std::filesystem::path> install_destination(const InstallTarget& target);

// Creates a file beside `executable` the way an install does, and removes it.
// A system-wide install usually fails here ("Permission denied").
Result<> check_install_folder(const std::filesystem::path& executable);

}  // namespace lm::update
