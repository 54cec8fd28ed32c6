#pragma once
// The program's two protected files in the data folder: the relay access key
// and the hand-off record of a share that an update interrupts.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "app/app.hpp"
#include "core/secret.hpp"
#include "platform/paths.hpp"
#include "platform/private_file.hpp"
#include "wire/host_records.hpp"

namespace lm::platform {
class DataProtection;
}

namespace lm::app {

inline constexpr const char* kInternetKeyFile = "internet-key.dpapi";
inline constexpr const char* kHostResumeFile = "update-handoff.dpapi";
// Far above either file's largest valid size (a blob of a 128-byte key, of a
// record of a few hundred bytes); a larger file is damaged.
inline constexpr std::size_t kProtectedFileLimit = 4096;

// The folders of this application as its configuration chooses them.
platform::Paths app_paths(const App& app);
// The per-user data folder, created with its missing parents (new ones 0700).
Result<std::filesystem::path> local_data_dir(const App& app);

// Protects (true) or unprotects (false) for the current user. Every failure,
// a missing protection handle included, answers kProtectionFailed.
Result<SecretBuffer> dpapi_transform(platform::DataProtection* protection, std::span<const std::uint8_t> bytes,
                                     bool protect);

// Reads the protected file at `path` with the bound kProtectedFileLimit.
// Absent as well when its metadata cannot be read (a dangling link, say).
Result<platform::PrivateFileRead> read_protected_file(const std::filesystem::path& path);

// Writes the record's JSON form, protected, replacing the whole file.
Result<void> save_host_resume(const App& app, const std::filesystem::path& path, const HostResume& record);
// None when the file is absent. A file that could be read, or one too large
// to be a record, is deleted before anything else is tried: a record is used
// at most once.
Result<std::optional<HostResume>> take_host_resume(const App& app, const std::filesystem::path& path);

// The hand-off file's one path: local_data_dir joined with kHostResumeFile.
Result<std::filesystem::path> host_resume_path(const App& app);
// Deletes the hand-off file if there is one; failures are ignored.
void remove_host_resume(App& app);

}  // namespace lm::app
