#include "update/install_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace lm::update {

Result<std::filesystem::path> install_destination(const InstallTarget& target) {
  if (!target.executable.empty()) return target.executable;
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot find the running executable: " + ec.message());
  return path;
}

Result<> check_install_folder(const std::filesystem::path& executable) {
  // The install's own name pattern: a probe left by a crash is swept with
  // the install's leftovers.
  std::string probe = (executable.parent_path() / ("." + executable.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return fail("cannot create a file beside " + executable.string() + ": " + std::strerror(errno));
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

}  // namespace lm::update
