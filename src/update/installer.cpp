/*
 * Swaps an executable on disk and hands over to it. The path is settled first, leftovers are
 * swept, the new bytes go to a sibling file, the old file gets a second hard link, and a rename
 * puts the new one in place. The spawn comes after that, and if it fails the link is renamed back.
 * The two processes meet through one environment entry: start_detached writes this process's id
 * there, and wait_for_replaced_program reads it in the successor.
 */
#include "update/installer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/file_descriptor.hpp"
#include "platform/private_file.hpp"
#include "update/install_folder.hpp"

extern char** environ;

namespace lm::update {
namespace {

std::string system_text(int err) { return std::strerror(err); }

// The kernel ends each argument with a NUL, so "lm\0-x\0" yields "lm" and "-x", and two NULs in a
// row keep an empty argument. An unreadable file gives an empty list.
std::vector<std::string> running_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t at = 0;
  while (at < all.size()) {
    auto end = all.find('\0', at);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all.substr(at, end - at));
    at = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());  // argv[0]
  return args;
}

// An install cut short leaves its new executable beside the program. Only our
// own regular files go; one that another copy of the program is still writing
// holds a lock and stays.
void remove_interrupted_installs(const std::filesystem::path& target) {
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(target.parent_path(), ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path path = it->path();
    if (!platform::is_sibling_file_name(path.filename().string(), target, kUpdateCopyTag)) continue;
    // The type is unknown until fstat, so O_NONBLOCK keeps a FIFO from blocking the open and
    // O_NOFOLLOW refuses a symbolic link.
    platform::Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      continue;
    }
    ::unlink(path.c_str());
  }
}

Result<> start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> env_text;
  // Drops an entry inherited from an earlier install, since getenv could otherwise find the old
  // pid first. The test for '=' spares longer names that merely begin the same way.
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, kReplacedPidVariable, std::strlen(kReplacedPidVariable)) != 0 ||
        (*e)[std::strlen(kReplacedPidVariable)] != '=') {
      env_text.emplace_back(*e);
    }
  }
  env_text.push_back(std::string(kReplacedPidVariable) + "=" + std::to_string(::getpid()));
  // Pointers are taken once env_text is complete: a later push_back could move the strings and
  // leave them dangling. argv below follows the same order.
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string path = program.string();
  std::vector<std::string> argv_text{path};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // Only standard input and output pass on: a listening socket inherited by
  // the new program would keep its port taken.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // A blocked or ignored signal would survive the exec, so the new program starts with an empty
  // mask and default actions.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return fail("cannot start the new program: " + system_text(rc));
  return {};
}

}  // namespace

Result<> install_executable(std::span<const std::uint8_t> executable, const InstallTarget& target) {
  auto destination = install_destination(target);
  if (!destination) return unexpected(destination.error());
  // Resolved once, before the rename: afterwards /proc/self/exe no longer gives this path.
  const std::filesystem::path exe = std::move(*destination);
  // A present but empty list starts the program without arguments; an absent one copies the
  // running program's.
  const std::vector<std::string> arguments = target.arguments ? *target.arguments : running_arguments();

  struct stat old_stat{};
  if (::stat(exe.c_str(), &old_stat) != 0) return fail("cannot read " + exe.string() + ": " + system_text(errno));

  remove_interrupted_installs(exe);
  // Keeps the old permission bits and adds read and execute for the owner: 0644 becomes 0744.
  auto written = platform::write_sibling_file(exe, kUpdateCopyTag, executable, (old_stat.st_mode & 07777) | S_IRUSR | S_IXUSR);
  if (!written) return fail("cannot write the new executable beside " + exe.string() + ": " + written.error().message());
  const std::filesystem::path temp = *written;
  const auto discard_temp = [&] { ::unlink(temp.c_str()); };

  // Keep the old one under a second name until the new one has started, so
  // a failed start can put it back.
  auto placeholder = platform::write_sibling_file(exe, ".previous-", {}, 0600);
  if (!placeholder) {
    discard_temp();
    return fail("cannot create a file beside " + exe.string() + ": " + placeholder.error().message());
  }
  // The placeholder served to find a free name. It has to go first, because link refuses a name
  // that exists.
  const std::filesystem::path backup = *placeholder;
  ::unlink(backup.c_str());
  // A link rather than a rename, so the program's own name exists throughout.
  if (::link(exe.c_str(), backup.c_str()) != 0) {
    // Saved before the clean-up, whose unlink may overwrite errno.
    const int err = errno;
    discard_temp();
    return fail("cannot keep the old executable aside: " + system_text(err));
  }
  if (::rename(temp.c_str(), exe.c_str()) != 0) {
    const int err = errno;
    ::unlink(backup.c_str());
    discard_temp();
    return fail("cannot put the new executable in place: " + system_text(err));
  }
  platform::sync_directory(exe.parent_path());

  auto started = start_detached(exe, arguments);
  if (!started) {
    ::rename(backup.c_str(), exe.c_str());
    platform::sync_directory(exe.parent_path());
    return started;
  }
  ::unlink(backup.c_str());
  if (target.exit_program) {
    target.exit_program();
  } else {
    // _exit skips the flushing of stdio buffers, so pending output is written here.
    std::fflush(nullptr);
    ::_exit(0);
  }
  return {};
}

void wait_for_replaced_program(std::chrono::milliseconds limit) {
  const char* text = std::getenv(kReplacedPidVariable);
  if (!text) return;
  const long pid = std::strtol(text, nullptr, 10);
  ::unsetenv(kReplacedPidVariable);
  // Text that is not a number gives 0 and ends here, as do negative values and pid 1.
  if (pid <= 1) return;
  // A pidfd turns readable when its process ends, and unlike waitpid it works for a process that
  // is not a child.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (pidfd < 0) return;  // already gone
  pollfd p{pidfd, POLLIN, 0};
  while (::poll(&p, 1, static_cast<int>(limit.count())) < 0 && errno == EINTR) {
  }
  ::close(pidfd);
}

}  // namespace lm::update
