/*
 * Runs install_executable against a throwaway folder that holds a small probe program in place of
 * the real one, then judges the result by the files left there. The probe writes a line to a file
 * when it starts, which shows that the new program ran and with which arguments. Failure cases
 * check that the old program and unrelated files survive. The last test covers the other half of
 * the handover, where a newly started program waits for the one it replaces.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/eventually.hpp"
#include "support/release_kit.hpp"
#include "support/temp_dir.hpp"
#include "update/installer.hpp"

namespace lm::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

using test::probe_program;

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = dir_ / "lm_controller";
    // The temporary stream is destroyed at the end of this statement, so the file is closed before
    // its permissions change. The unusual mode 0750 lets a test tell a preserved mode from a
    // default one.
    std::ofstream(exe_) << probe_program("0.4.0");
    fs::permissions(exe_, fs::perms(0750));
  }

  InstallTarget target() {
    // The first argument is the path where the probe leaves its line. The callback stands where
    // the program would end itself: it only counts, so the test process lives on and can check
    // that the call came once, or not at all after a failure.
    return InstallTarget{exe_, std::vector<std::string>{(dir_ / "ran").string(), "--flag"}, [this] { ++exits_; }};
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    // Directory iteration has no defined order, so the names are sorted to make lists comparable.
    for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay declared before dir_, which is initialised from it. Members are built in declaration
  // order.
  test::TempDir root_;
  const fs::path dir_ = root_.path();
  fs::path exe_;
  int exits_ = 0;
};

TEST_F(InstallerTest, ReplacesTheExecutableStartsItWithTheSameArgumentsAndEnds) {
  auto installed = install_executable(bytes(probe_program("0.5.0")), target());
  ASSERT_TRUE(installed.ok()) << installed.error().message();
  EXPECT_EQ(exits_, 1);
  EXPECT_EQ(test::read_text(exe_), probe_program("0.5.0"));
  EXPECT_EQ(fs::status(exe_).permissions() & fs::perms::all, fs::perms(0750));
  // The new program runs as a separate process and may not have written its file when
  // install_executable returns, so the test polls for it.
  ASSERT_TRUE(test::eventually([&] { return fs::exists(dir_ / "ran"); }));
  // The probe's line holds its version, its arguments and the process ID of this test, which is
  // the program being replaced. A match shows that the new program was told whom to wait for.
  EXPECT_EQ(test::read_text(dir_ / "ran"),
            "0.5.0 " + (dir_ / "ran").string() + " --flag " + std::to_string(::getpid()) + "\n");
  // An exact listing also proves that no temporary or previous copy stays behind after a
  // successful install.
  EXPECT_EQ(entries(), (std::vector<std::string>{"lm_controller", "ran"}));
}

TEST_F(InstallerTest, AProgramThatCannotStartLeavesTheOldOneInPlace) {
  auto installed = install_executable(bytes("not a program"), target());
  ASSERT_FALSE(installed.ok());
  EXPECT_TRUE(installed.error().message().starts_with("cannot start the new program: ")) << installed.error().message();
  EXPECT_EQ(exits_, 0);
  EXPECT_EQ(test::read_text(exe_), probe_program("0.4.0"));
  EXPECT_EQ(entries(), (std::vector<std::string>{"lm_controller"}));
}

TEST_F(InstallerTest, AMissingExecutableIsAFailure) {
  auto t = target();
  t.executable = dir_ / "absent";
  auto installed = install_executable(bytes(probe_program("0.5.0")), t);
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error().message(), "cannot read " + (dir_ / "absent").string() + ": No such file or directory");
  EXPECT_EQ(entries(), (std::vector<std::string>{"lm_controller"}));
}

TEST_F(InstallerTest, CopiesLeftByAnInterruptedInstallAreRemovedFirst) {
  auto file = [&](const std::string& name) { std::ofstream(dir_ / name) << "partial"; };
  file(".lm_controller.update-Ab3dE9");
  file(".lm_controller.update-zzzzzz");
  // Leftovers are recognised by the exact form ".lm_controller.update-" plus six letters or
  // digits. Each name here breaks that form in one way and has to survive.
  std::vector<std::string> kept = {
      ".lm_controller.update-abcde",     // one letter short
      ".lm_controller.update-abcdefg",   // one too many
      ".lm_controller.update-ab.def",    // not a letter or digit
      "lm_controller.update-abcdef",     // no leading dot
      ".other.update-abcdef",            // another program's
      ".lm_controller.previous-abcdef",  // another kind of copy
  };
  for (const auto& name : kept) file(name);
  // Not regular files of the user's own.
  fs::create_directory(dir_ / ".lm_controller.update-folder");
  ASSERT_EQ(::mkfifo((dir_ / ".lm_controller.update-fifo01").c_str(), 0600), 0);
  file("outside");
  fs::create_symlink(dir_ / "outside", dir_ / ".lm_controller.update-link01");
  kept.insert(kept.end(), {".lm_controller.update-folder", ".lm_controller.update-fifo01",
                           ".lm_controller.update-link01", "outside"});
  // Only root can give a file to another user, so the case of a foreign owner is added just when
  // the tests run as root.
  if (::geteuid() == 0) {
    file(".lm_controller.update-other1");
    ASSERT_EQ(::chown((dir_ / ".lm_controller.update-other1").c_str(), 65534, 65534), 0);
    kept.push_back(".lm_controller.update-other1");
  }
  // One that another copy of the program is writing right now.
  file(".lm_controller.update-inuse1");
  // An flock lock belongs to the open file description, not to the process. The installer's own
  // open of this file therefore conflicts with the lock even though both happen in this process.
  const int writing = ::open((dir_ / ".lm_controller.update-inuse1").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writing, 0);
  ASSERT_EQ(::flock(writing, LOCK_EX), 0);
  kept.push_back(".lm_controller.update-inuse1");

  // A program that cannot start makes the install fail after the clean-up, so the listing below
  // shows the effect of the clean-up alone, with the old executable still present.
  auto installed = install_executable(bytes("not a program"), target());
  ::close(writing);
  ASSERT_FALSE(installed.ok());
  kept.push_back("lm_controller");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(entries(), kept);
  // The link target keeps its content, so the link was not followed either.
  EXPECT_EQ(test::read_text(dir_ / "outside"), "partial");
}

TEST(WaitForReplacedProgram, WaitsUntilTheNamedProcessHasEnded) {
  pid_t child = ::fork();
  if (child == 0) {
    ::usleep(300 * 1000);
    ::_exit(0);
  }
  ::setenv(kReplacedPidVariable, std::to_string(child).c_str(), 1);
  const auto start = std::chrono::steady_clock::now();
  wait_for_replaced_program(10s);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The child sleeps 300 ms. The lower bound leaves some slack for time spent before the clock
  // starts, and the upper one shows that the wait ended before its 10 s limit.
  EXPECT_GE(waited, 250ms);
  EXPECT_LT(waited, 9s);
  // The variable is cleared after use, so programs started later do not inherit a process ID that
  // may by then belong to something else.
  EXPECT_EQ(std::getenv(kReplacedPidVariable), nullptr);
  // Until it is reaped here, the ended child is a zombie whose process ID still exists. A wait
  // that merely probed the ID with a null signal would have run to its limit.
  int status = 0;
  ::waitpid(child, &status, 0);

  // Nothing named, or already gone: no wait.
  wait_for_replaced_program(10s);
  ::setenv(kReplacedPidVariable, std::to_string(child).c_str(), 1);
  wait_for_replaced_program(10s);
}

}  // namespace
}  // namespace lm::update
