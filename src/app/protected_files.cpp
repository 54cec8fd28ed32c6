/*
 * Encrypts, reads and places the private files, and keeps the hand-off record of a running share.
 * Saving serializes the record, encrypts it and writes it; taking reverses this but deletes the
 * file before decrypting, so a record is used at most once.
 */
#include "app/protected_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "core/secret_text.hpp"
#include "platform/data_protection.hpp"
#include "platform/private_file.hpp"

namespace lm::app {
namespace {

namespace fs = std::filesystem;

}  // namespace

platform::Paths app_paths(const App& app) { return platform::Paths(app.config().data_dir, app.config().config_dir); }

// Creates the directory if needed, unlike data_dir(), which load_internet_key uses.
Result<fs::path> local_data_dir(const App& app) { return app_paths(app).ensure_data_dir(); }

Result<SecretBuffer> dpapi_transform(platform::DataProtection* protection, std::span<const std::uint8_t> bytes,
                                     bool protect) {
  // Without a protection service both directions fail, so bytes never pass through unencrypted.
  // Failures share one text, whichever step caused them.
  if (protection == nullptr) return fail(platform::kProtectionFailed);
  if (protect) {
    auto blob = protection->protect(bytes);
    if (!blob) return fail(platform::kProtectionFailed);
    return SecretBuffer(*blob);
  }
  auto plain = protection->unprotect(bytes);
  if (!plain) return fail(platform::kProtectionFailed);
  return std::move(*plain);
}

Result<platform::PrivateFileRead> read_protected_file(const fs::path& path) {
  struct stat st {};
  // A path that cannot be examined gives a default result rather than an error.
  if (::stat(path.c_str(), &st) != 0) return platform::PrivateFileRead{};
  return platform::read_private_file(path, kProtectedFileLimit);
}

Result<void> save_host_resume(const App& app, const fs::path& path, const HostResume& record) {
  // The record's JSON carries the identity seed.
  const SecretText json(record.serialize());
  // The span points into json, which must stay alive during the call.
  auto blob = dpapi_transform(app.platform().protection.get(),
                              {reinterpret_cast<const std::uint8_t*>(json.data()), json.size()}, true);
  if (!blob) return std::move(blob).error();
  return platform::write_private_file(path, blob->span());
}

Result<std::optional<HostResume>> take_host_resume(const App& app, const fs::path& path) {
  // A link, FIFO or device fails the read and stays: it is not ours to remove.
  auto read = read_protected_file(path);
  if (!read) return std::move(read).error();
  // No file is the ordinary case, with no share to resume, and is not an error.
  if (read->found == platform::PrivateFileRead::Found::Absent) return std::optional<HostResume>{};
  ::unlink(path.c_str());
  // Too large to be a record: damaged, and gone like any damaged record.
  if (read->found == platform::PrivateFileRead::Found::TooLarge) return fail(platform::kProtectionFailed);
  // The file is already gone, so a failure from here on cannot be retried.
  auto plain = dpapi_transform(app.platform().protection.get(), read->bytes.span(), false);
  if (!plain) return std::move(plain).error();
  std::string_view text(reinterpret_cast<const char*>(plain->data()), plain->size());
  auto record = HostResume::deserialize(text);
  if (!record) return std::move(record).error();
  return std::optional<HostResume>(std::move(*record));
}

Result<fs::path> host_resume_path(const App& app) {
  auto dir = local_data_dir(app);
  if (!dir) return std::move(dir).error();
  return *dir / kHostResumeFile;
}

void remove_host_resume(App& app) {
  // Best effort: a missing file, a failed unlink or an unavailable directory is ignored.
  if (auto path = host_resume_path(app)) ::unlink(path->c_str());
}

}  // namespace lm::app
