#pragma once
// Whole-file reads and writes of the program's per-user files. A write goes to
// a temporary name beside the target, is synced and then renamed, so a crash
// never leaves a half-written file; the file is readable by its owner only.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace lm::platform {

// The system's own wording of an errno value.
std::string system_error_text(int err);

// Creates or replaces `path` as a whole, mode 0600.
Result<void> write_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Like write_private_file, but leaves a file already at `path` untouched:
// true when this call created it, false when one was there.
Result<bool> create_private_file_once(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path);

}  // namespace lm::platform
