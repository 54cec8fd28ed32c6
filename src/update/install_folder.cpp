#include "update/install_folder.hpp"

#include <unistd.h>

#include <string>

#include "platform/private_file.hpp"

namespace lm::update {

Result<std::filesystem::path> install_destination(const InstallTarget& target) {
  if (!target.executable.empty()) return target.executable;
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot find the running executable: " + ec.message());
  return path;
}

Result<> check_install_folder(const std::filesystem::path& executable) {
  // The install's own name: a probe left by a crash is swept with the
  // install's leftovers.
  auto probe = platform::write_sibling_file(executable, kUpdateCopyTag, {}, 0600);
  if (!probe) return fail("cannot create a file beside " + executable.string() + ": " + probe.error().message());
  ::unlink(probe->c_str());
  return {};
}

}  // namespace lm::update
