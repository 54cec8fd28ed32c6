/*
 * Runs the updater's repeating loop against the loopback server and judges it by the log file, the
 * update message and the paths the server was asked for. Requests for the release description
 * serve as the clock: a test starts the loop, waits for more of them, then cancels the loop and
 * waits for it to end before the next case reuses the log. One test feeds oversized and
 * line-breaking values into the log, the other makes the program folder refuse new files and
 * checks that the package is not requested.
 */
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "core/utf8.hpp"
#include "update_fixture.hpp"

namespace lm::update::test {
namespace {

class ReleaseServerTest : public UpdateTest {
 protected:
  std::size_t requests_for(const std::string& path) const {
    const auto asked = server_.requested();
    return static_cast<std::size_t>(std::count(asked.begin(), asked.end(), path));
  }
  // Runs the update loop, as the program does, for `cycles` more checks.
  TaskHandle start_loop(const UpdaterSettings& s) {
    return spawn_task(rt_.executor(), run_updater_task(app(), s), "updater");
  }
  // Counts requests, not finished cycles, so the last cycle may still be running on return.
  // Waiting for 3 therefore gives at least two completed cycles, which is why callers ask for more
  // checks than the log lines they expect.
  bool wait_for_checks(std::size_t cycles) {
    const std::size_t until = requests_for("/latest.json") + cycles;
    return eventually([&] { return requests_for("/latest.json") >= until; });
  }
  void stop(TaskHandle& loop) {
    loop.cancel();
    EXPECT_TRUE(loop.wait_finished(30s));  // it may be finishing a cycle that uses the app
  }
};

TEST_F(ReleaseServerTest, ValuesFromTheServerReachTheLogShortAndOnOneLine) {
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string long_url = server_.url("/" + std::string(900 << 10, 'p') + ".tar.gz");
  // U+2028 and U+2029 are written as UTF-8 bytes. The literals are split because a following a or
  // b would otherwise be read as part of the hex escape.
  const std::string separated = server_.url("/pkg\xE2\x80\xA8" "a\xE2\x80\xA9" "b\nc.tar.gz");
  struct Case {
    const char* what;
    std::string url;
    std::string logged;  // how each failure starts
  };
  const Case cases[] = {
      {"a 900 KiB package URL", long_url,
       "check-or-install-failed request to " + long_url.substr(0, 256) + ellipsis + " failed: "},
      {"line and paragraph separators in the URL", separated,
       "check-or-install-failed request to " + server_.url("/pkg a b c.tar.gz") + " failed: "},
  };
  for (const auto& c : cases) {
    fs::remove(data_dir() / kUpdateLogFile);
    server_.serve("/latest.json", {200, lm::test::release_json("0.5.0", c.url, "x")});
    auto loop = start_loop(settings());
    ASSERT_TRUE(wait_for_checks(3)) << c.what;
    stop(loop);
    const auto text = log_text();
    // The URL alone has 921,600 path characters, so one uncut line would break this limit.
    EXPECT_LT(text.size(), 3 * 1024u) << c.what;  // a few failures, well under a kilobyte each
    // log_events() splits on line feeds alone, so the other two separators have to be looked for
    // in the raw text.
    EXPECT_EQ(text.find("\xE2\x80\xA8"), std::string::npos) << c.what;
    EXPECT_EQ(text.find("\xE2\x80\xA9"), std::string::npos) << c.what;
    const auto events = log_events();
    ASSERT_GE(events.size(), 2u) << c.what;
    for (const auto& e : events) EXPECT_TRUE(e.starts_with(c.logged)) << c.what << ": " << quoted_excerpt(e, 512);
  }

  // The announced version of an install that starts.
  fs::remove(data_dir() / kUpdateLogFile);
  const std::string version = "0.5.0+" + std::string(1000, 'b');
  publish(version);
  auto r = cycle();
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(exits_, 1);
  // "0.5.0+" takes 6 of the 256 characters kept, so 250 of the 1000 b's remain before the
  // ellipsis.
  EXPECT_EQ(log_events(), std::vector<std::string>{"install-start target=" + version.substr(0, 256) + ellipsis});
}

// Immutable when root (mode bits do not stop root), read-only otherwise; put
// back when the test ends so the folder can be removed.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(fs::path dir) : dir_(std::move(dir)) {
    // The mode has to change first: once the folder is immutable, even root cannot change its
    // mode.
    fs::permissions(dir_, fs::perms(0555));
    if (::geteuid() == 0) immutable_ = std::system(("chattr +i '" + dir_.string() + "' 2>/dev/null").c_str()) == 0;
  }
  ~ReadOnlyFolder() {
    // Clearing the flag comes before restoring the mode, because permissions() throws on an
    // immutable folder and an exception leaving a destructor ends the process.
    if (immutable_) [[maybe_unused]] int ignored = std::system(("chattr -i '" + dir_.string() + "'").c_str());
    fs::permissions(dir_, fs::perms(0755));
  }
  // Whether creating a file in it fails for this process, and with what.
  std::optional<std::string> refusal() const {
    if (immutable_) return std::strerror(EPERM);
    if (::geteuid() != 0) return std::strerror(EACCES);
    // Root without the immutable flag can still write here, so there is no refusal to expect and
    // the case is skipped.
    return std::nullopt;
  }

 private:
  fs::path dir_;
  bool immutable_ = false;
};

TEST_F(ReleaseServerTest, AProgramFolderThatCannotTakeTheInstallCostsNoDownload) {
  const fs::path not_a_folder = root_.path() / "not-a-folder";
  std::ofstream(not_a_folder) << "a file";
  // Declared after the fixture has written the program and destroyed before the fixture removes
  // its folders, so both can still write.
  ReadOnlyFolder read_only(program_dir());
  struct Case {
    const char* what;
    fs::path executable;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"a read-only program folder", program(), read_only.refusal()},
      {"a file where the program folder should be", not_a_folder / "lm_controller", std::strerror(ENOTDIR)},
  };
  for (const auto& c : cases) {
    if (!c.refusal) {
      std::cerr << c.what << ": skipped, this file system cannot make a folder read-only for root\n";
      continue;
    }
    fs::remove(data_dir() / kUpdateLogFile);
    const std::size_t downloads = requests_for("/pkg.tar.gz");
    // Dereferences the refusal, so it may be called only after the check above.
    const auto failed = [&](const std::string& version) {
      return "check-or-install-failed version " + version + " cannot be installed: cannot create a file beside " +
             c.executable.string() + ": " + *c.refusal;
    };
    auto s = settings();
    s.install.executable = c.executable;
    publish("0.5.0");
    auto loop = start_loop(s);
    ASSERT_TRUE(wait_for_checks(4)) << c.what;
    // Four checks but one line: this failure is logged once per version, while the failed requests
    // in the test above are logged again on later cycles.
    EXPECT_EQ(log_events(), std::vector<std::string>{failed("0.5.0")}) << c.what;
    EXPECT_EQ(update_message(), kUpdaterWaiting) << c.what;

    // A later version is tried again, and reported once as well.
    publish("0.6.0");
    ASSERT_TRUE(wait_for_checks(4)) << c.what;
    stop(loop);
    EXPECT_EQ(log_events(), (std::vector<std::string>{failed("0.5.0"), failed("0.6.0")})) << c.what;
    EXPECT_EQ(update_message(), kUpdaterWaiting) << c.what;
    EXPECT_EQ(requests_for("/pkg.tar.gz"), downloads) << c.what;
    EXPECT_FALSE(applying_update()) << c.what;
  }
  EXPECT_EQ(exits_, 0);
  EXPECT_EQ(lm::test::read_text(program()), probe_program("0.4.0"));
}

}  // namespace
}  // namespace lm::update::test
