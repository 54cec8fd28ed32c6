#pragma once
// Whole-file reads and writes of the program's per-user files. A write goes to
// a temporary name beside the target, is synced and then renamed, so a crash
// never leaves a half-written file; the file is readable by its owner only.
// Reads and appends accept only a regular file of the current user's: a link,
// FIFO or device named like one of our files never blocks nor feeds us.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/secret.hpp"

namespace lm::platform {

// The system's own wording of an errno value.
std::string system_error_text(int err);

// Fsyncs a folder so that a rename in it survives a crash; failures are ignored.
void sync_directory(const std::filesystem::path& dir);

// A synced copy of `bytes` with permission bits `mode` under a fresh name
// beside `path`: "." + its name + `tag` + six letters or digits. It is locked
// (flock) while it is written, so that a cleaner of copies left behind by a
// crash can tell it apart; on failure it is removed again.
Result<std::filesystem::path> write_sibling_file(const std::filesystem::path& path, std::string_view tag,
                                                 std::span<const std::uint8_t> bytes, std::uint32_t mode);
// Whether `name` is one that write_sibling_file gives beside `path` with `tag`.
bool is_sibling_file_name(std::string_view name, const std::filesystem::path& path, std::string_view tag);

// Creates or replaces `path` as a whole, mode 0600.
Result<void> write_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Like write_private_file, but leaves a file already at `path` untouched:
// true when this call created it, false when one was there.
Result<bool> create_private_file_once(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// What a bounded read found. `bytes` holds the whole file only when Read.
struct PrivateFileRead {
  enum class Found { Read, Absent, TooLarge };
  Found found = Found::Absent;
  SecretBuffer bytes;
  // The file's permission bits.
  std::uint32_t mode = 0;
};

// Reads a file of at most `max_bytes`, never more than one byte past it
// whatever the file claims. A missing file is Absent and a larger one
// TooLarge; a link, anything but a regular file, or another user's file is a
// failure, as are the system's own.
Result<PrivateFileRead> read_private_file(const std::filesystem::path& path, std::size_t max_bytes);

// Appends `bytes` in one write, creating the file with mode 0600 when absent.
// A link, anything but a regular file, or another user's file is refused and
// left untouched.
Result<void> append_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace lm::platform
