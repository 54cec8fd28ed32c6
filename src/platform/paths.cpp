#include "platform/paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/private_file.hpp"

namespace lm::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoHome = "pasta pessoal do usuario nao encontrada";

Result<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return fs::path(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return fs::path(found->pw_dir);
  }
  return fail(kNoHome);
}

// The XDG rule: the variable when it holds an absolute path, else the fallback under home.
Result<fs::path> xdg_base(const char* variable, const char* under_home) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return fs::path(value);
  auto home = home_dir();
  if (!home) return std::move(home).error();
  return *home / under_home;
}

// The folder must be the user's own. One that others may enter is tightened;
// one owned by another user is refused, and so is a link to it or a link
// another user owns (they could point it elsewhere at any time). A link of
// the user's to a folder of the user's is taken, as a moved folder often is.
// Anything but an existing folder is left for the caller's own step to meet.
Result<void> check_private_dir(const fs::path& dir) {
  struct stat entry {};
  struct stat folder {};
  if (::lstat(dir.c_str(), &entry) != 0 || ::stat(dir.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return {};
  if (entry.st_uid != ::geteuid() || folder.st_uid != ::geteuid()) {
    return fail("a pasta " + dir.string() + " pertence a outro usuario");
  }
  if ((folder.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return fail(system_error_text(errno));
  return {};
}

Result<fs::path> resolve(const fs::path& override_dir, const char* variable, const char* under_home) {
  fs::path dir = override_dir;
  if (dir.empty()) {
    auto base = xdg_base(variable, under_home);
    if (!base) return std::move(base).error();
    dir = *base / kAppIdentifier;
  }
  if (auto checked = check_private_dir(dir); !checked) return std::move(checked).error();
  return dir;
}

Result<fs::path> ensure(Result<fs::path> dir) {
  if (!dir) return dir;
  if (auto made = create_private_dir(*dir); !made) return std::move(made).error();
  // Checked again: a folder made meanwhile by someone else is not ours.
  if (auto checked = check_private_dir(*dir); !checked) return std::move(checked).error();
  return dir;
}

}  // namespace

Result<fs::path> Paths::data_dir() const { return resolve(data_override_, "XDG_DATA_HOME", ".local/share"); }
Result<fs::path> Paths::ensure_data_dir() const { return ensure(data_dir()); }
Result<fs::path> Paths::config_dir() const { return resolve(config_override_, "XDG_CONFIG_HOME", ".config"); }
Result<fs::path> Paths::ensure_config_dir() const { return ensure(config_dir()); }

Result<void> create_private_dir(const fs::path& dir) {
  // Walk down from the first existing ancestor so each folder we add gets 0700
  // whatever the umask, and one that appears meanwhile is taken as it is.
  std::vector<fs::path> missing;
  for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return fail(system_error_text(ENOTDIR));
      break;
    }
    if (errno != ENOENT) return fail(system_error_text(errno));
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return fail(system_error_text(errno));
    }
    // The umask may have taken bits away; it never adds any.
    if (::chmod(it->c_str(), 0700) != 0) return fail(system_error_text(errno));
  }
  return {};
}

}  // namespace lm::platform
