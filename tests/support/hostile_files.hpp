#pragma once
// What someone else can leave where one of the program's files belongs: a
// FIFO, a link, a device, a folder, a huge file, another user's file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace lm::test {

enum class Hostile { Fifo, LinkToOwnFile, LinkToDevZero, DanglingLink, Folder, Huge, OtherUsersFile };

struct HostileCase {
  Hostile kind;
  const char* name;
};

inline constexpr HostileCase kHostileCases[] = {
    {Hostile::Fifo, "a FIFO"},
    {Hostile::LinkToOwnFile, "a link to a valid file"},
    {Hostile::LinkToDevZero, "a link to /dev/zero"},
    {Hostile::DanglingLink, "a dangling link"},
    {Hostile::Folder, "a folder"},
    {Hostile::Huge, "a 300 MiB sparse file"},
    {Hostile::OtherUsersFile, "another user's valid file"},
};

// A user other than the one running the tests ("nobody").
inline constexpr uid_t kOtherUid = 65534;

// Only root can give a file away.
inline bool can_give_files_away() { return ::geteuid() == 0; }

// Puts `kind` at `path`; `valid` is the content of a valid file, for the link
// target and the other user's file. False when it cannot be made here.
inline bool plant(Hostile kind, const std::filesystem::path& path, const std::string& valid) {
  namespace fs = std::filesystem;
  auto write = [&](const fs::path& p) {
    std::ofstream(p, std::ios::binary) << valid;
    return ::chmod(p.c_str(), 0600) == 0;
  };
  switch (kind) {
    case Hostile::Fifo: return ::mkfifo(path.c_str(), 0600) == 0;
    case Hostile::LinkToOwnFile: {
      const fs::path target = path.parent_path() / ("target-of-" + path.filename().string());
      return write(target) && ::symlink(target.c_str(), path.c_str()) == 0;
    }
    case Hostile::LinkToDevZero: return ::symlink("/dev/zero", path.c_str()) == 0;
    case Hostile::DanglingLink:
      return ::symlink((path.parent_path() / "nowhere").c_str(), path.c_str()) == 0;
    case Hostile::Folder: return ::mkdir(path.c_str(), 0700) == 0;
    case Hostile::Huge: {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      const bool sized = fd >= 0 && ::ftruncate(fd, off_t{300} << 20) == 0;
      if (fd >= 0) ::close(fd);
      return sized;
    }
    case Hostile::OtherUsersFile:
      return can_give_files_away() && write(path) && ::chown(path.c_str(), kOtherUid, kOtherUid) == 0;
  }
  return false;
}

// Releases a call blocked in opening the FIFO at `path`, reader or writer.
// The read end stays open until destruction, so a released writer's line goes
// into the pipe instead of meeting a closed one.
class FifoRelease {
 public:
  explicit FifoRelease(std::filesystem::path path) : path_(std::move(path)) {}
  FifoRelease(const FifoRelease&) = delete;
  FifoRelease& operator=(const FifoRelease&) = delete;
  ~FifoRelease() {
    if (reader_ >= 0) ::close(reader_);
  }
  void operator()() {
    if (reader_ < 0) reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A writer that comes and goes lets a blocked reader through to end of file.
    const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }

 private:
  std::filesystem::path path_;
  int reader_ = -1;
};

}  // namespace lm::test
