#include "platform/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace lm::platform {
namespace {

namespace fs = std::filesystem;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  // Reports the close's own failure, which can carry a delayed write error.
  int close() {
    int r = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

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

void sync_dir(const fs::path& dir) {
  Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

// A synced 0600 copy of `bytes` under a fresh temporary name beside `path`.
Result<fs::path> write_temp(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::string name = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return fail(system_error_text(errno));
  fs::path temp(name);
  if (::fchmod(fd.get(), 0600) != 0 || !write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0 || fd.close() != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail(system_error_text(err));
  }
  return temp;
}

}  // namespace

std::string system_error_text(int err) { return std::error_code(err, std::generic_category()).message(); }

Result<void> write_private_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  auto temp = write_temp(path, bytes);
  if (!temp) return std::move(temp).error();
  if (::rename(temp->c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp->c_str());
    return fail(system_error_text(err));
  }
  sync_dir(path.parent_path());
  return {};
}

Result<bool> create_private_file_once(const fs::path& path, std::span<const std::uint8_t> bytes) {
  auto temp = write_temp(path, bytes);
  if (!temp) return std::move(temp).error();
  // link() never replaces: of two racing creators exactly one wins.
  int linked = ::link(temp->c_str(), path.c_str());
  int err = errno;
  ::unlink(temp->c_str());
  if (linked != 0) {
    if (err == EEXIST) return false;
    return fail(system_error_text(err));
  }
  sync_dir(path.parent_path());
  return true;
}

Result<std::vector<std::uint8_t>> read_whole_file(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(system_error_text(errno));
  std::vector<std::uint8_t> out;
  std::uint8_t chunk[16384];
  for (;;) {
    auto n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_error_text(errno));
    }
    if (n == 0) return out;
    out.insert(out.end(), chunk, chunk + n);
  }
}

}  // namespace lm::platform
