/*
 * Whole-file writes go through write_sibling_file, which fills and syncs a temporary beside the
 * target; the name is then put in place by rename (replace) or link (create once), and the folder
 * is synced last. The temporary must sit in the target's own folder, as neither call crosses file
 * systems. Reads and appends open the target itself and pass the descriptor through check_own_file
 * before touching its contents. Where a failure is followed by an unlink, errno is copied first
 * because the unlink may overwrite it.
 */
#include "platform/private_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/file_descriptor.hpp"

namespace lm::platform {
namespace {

namespace fs = std::filesystem;

// A write may take only part of the bytes, so the span shrinks by what was accepted until nothing
// is left; an interrupted call is simply retried. Empty input succeeds without a write, and on
// false errno still holds the cause.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// Shared by the writer and is_sibling_file_name so that both agree on the form: "key" with tag "."
// gives ".key.".
std::string sibling_prefix(const fs::path& path, std::string_view tag) {
  return "." + path.filename().string() + std::string(tag);
}

Result<fs::path> write_temp(const fs::path& path, std::span<const std::uint8_t> bytes) {
  return write_sibling_file(path, ".", bytes, 0600);
}

// Keeps a descriptor opened with O_NONBLOCK (so that a FIFO or device could
// not stall the open) only when it is a regular file of the current user's,
// and makes its I/O blocking again.
Result<void> check_own_file(int fd, const fs::path& path, struct stat& st) {
  // Asks about the open descriptor, not the path, so the answer holds for the very file used
  // afterwards even if the name changes meanwhile.
  if (::fstat(fd, &st) != 0) return fail(system_error_text(errno));
  if (S_ISDIR(st.st_mode)) return fail(system_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(path.string() + " nao e um arquivo comum");
  if (st.st_uid != ::geteuid()) return fail("o arquivo " + path.string() + " pertence a outro usuario");
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(system_error_text(errno));
  return {};
}

}  // namespace

std::string system_error_text(int err) { return std::error_code(err, std::generic_category()).message(); }

void sync_directory(const fs::path& dir) {
  Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

Result<fs::path> write_sibling_file(const fs::path& path, std::string_view tag, std::span<const std::uint8_t> bytes,
                                    std::uint32_t mode) {
  std::string name = (path.parent_path() / (sibling_prefix(path, tag) + "XXXXXX")).string();
  // mkostemp overwrites the six X in place, so `name` is the real file name only after this call.
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return fail(system_error_text(errno));
  // Marks the copy as being written, for a cleaner of copies left behind.
  ::flock(fd.get(), LOCK_EX | LOCK_NB);
  fs::path temp(name);
  // The chain stops at the first failure, so errno belongs to that step. The sync precedes the
  // close, and the close also ends the lock, so a returned copy is complete and unlocked.
  if (::fchmod(fd.get(), mode) != 0 || !write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0 || fd.close() != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail(system_error_text(err));
  }
  return temp;
}

bool is_sibling_file_name(std::string_view name, const fs::path& path, std::string_view tag) {
  const std::string prefix = sibling_prefix(path, tag);
  // For "key" and ".", ".key.a1B2c3" has 5 + 6 = 11 characters and passes. The length test also
  // keeps the offset below within the name.
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

Result<void> write_private_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  auto temp = write_temp(path, bytes);
  if (!temp) return std::move(temp).error();
  // Replaces the name in one step: whoever opens `path` gets the old file or the new one, each
  // whole.
  if (::rename(temp->c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp->c_str());
    return fail(system_error_text(err));
  }
  sync_directory(path.parent_path());
  return {};
}

Result<bool> create_private_file_once(const fs::path& path, std::span<const std::uint8_t> bytes) {
  auto temp = write_temp(path, bytes);
  if (!temp) return std::move(temp).error();
  // link() never replaces: of two racing creators exactly one wins.
  int linked = ::link(temp->c_str(), path.c_str());
  // The temporary name goes in both cases; after a successful link the file lives on under `path`.
  int err = errno;
  ::unlink(temp->c_str());
  if (linked != 0) {
    if (err == EEXIST) return false;
    return fail(system_error_text(err));
  }
  sync_directory(path.parent_path());
  return true;
}

Result<PrivateFileRead> read_private_file(const fs::path& path, std::size_t max_bytes) {
  PrivateFileRead out;
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return out;
    return fail(system_error_text(errno));
  }
  struct stat st {};
  if (auto own = check_own_file(fd.get(), path, st); !own) return std::move(own).error();
  out.mode = st.st_mode & 07777;
  // Turns an oversized file away before a buffer is allocated for it.
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
    out.found = PrivateFileRead::Found::TooLarge;
    return out;
  }
  // The size may have changed since fstat, or lie: one byte past the bound is
  // enough to tell the file is too large.
  SecretBuffer buffer(max_bytes + 1);
  std::size_t got = 0;
  while (got < buffer.size()) {
    auto n = ::read(fd.get(), buffer.data() + got, buffer.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_error_text(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // With max_bytes 100 the buffer holds 101: 100 bytes read are the whole file, 101 prove it too
  // large.
  if (got > max_bytes) {
    out.found = PrivateFileRead::Found::TooLarge;
    return out;
  }
  out.found = PrivateFileRead::Found::Read;
  // Only the bytes read are kept, so an empty file is Read with no bytes, not Absent.
  out.bytes = SecretBuffer(buffer.span().first(got));
  return out;
}

Result<void> append_private_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail(system_error_text(errno));
  struct stat st {};
  if (auto own = check_own_file(fd.get(), path, st); !own) return own;
  // One write: concurrent appenders never interleave inside it.
  auto n = ::write(fd.get(), bytes.data(), bytes.size());
  if (n < 0) return fail(system_error_text(errno));
  // A short write is reported rather than continued, since another appender's bytes could land
  // before a second write; the part already written stays.
  if (static_cast<std::size_t>(n) != bytes.size()) return fail(system_error_text(EIO));
  if (fd.close() != 0) return fail(system_error_text(errno));
  return {};
}

}  // namespace lm::platform
