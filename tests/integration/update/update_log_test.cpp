/*
 * Checks the update log and the hand-off that brings a host share back after an update, using real
 * files under the fixture's root. The log tests format or append lines, then compare bytes, file
 * modes and what became of a planted file. The ResumeTest cases put a hand-off in place, call
 * resume_host_after_update and look at the logged events, the hand-off file, the running host and
 * the shown message. Loops that reuse the data folder clear the log or the folder first, because
 * the checks compare whole contents.
 */
#include <sys/stat.h>

#include <boost/asio/ip/tcp.hpp>

#include "app/host_launch.hpp"
#include "platform/data_protection.hpp"
#include "update/resume.hpp"
#include "support/hostile_files.hpp"
#include "support/watchdog.hpp"
#include "update_fixture.hpp"

namespace lm::update::test {
namespace {

using std::chrono::system_clock;

TEST(UpdateLogLine, IsTimeVersionAndEvent) {
  struct Case {
    system_clock::time_point at;
    const char* line;
  };
  // Fractions of a second are dropped, so 1766016000999 ms still prints 1766016000. Times before
  // the epoch print as 0, not as a negative number: -1 s, -500 ms and thirty years back give the
  // same line.
  const Case cases[] = {
      {system_clock::time_point(std::chrono::seconds(1766016000)), "1766016000 version=0.4.0 startup\n"},
      {system_clock::time_point(std::chrono::milliseconds(1766016000999)), "1766016000 version=0.4.0 startup\n"},
      {system_clock::time_point(), "0 version=0.4.0 startup\n"},
      {system_clock::time_point(std::chrono::seconds(-1)), "0 version=0.4.0 startup\n"},
      {system_clock::time_point(std::chrono::milliseconds(-500)), "0 version=0.4.0 startup\n"},
      {system_clock::time_point(std::chrono::hours(-24 * 365 * 30)), "0 version=0.4.0 startup\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(update_log_line(c.at, "0.4.0", "startup"), c.line);
}

TEST_F(UpdateTest, LogLinesAreAppendedByteForByteInAPrivateFolder) {
  // With the folder gone, the append has to create it, so the modes checked below are the ones the
  // log code sets.
  fs::remove_all(root_.path() / "data");
  // A day before the epoch, which the log line shows as 0.
  auto clock = [] { return system_clock::time_point(std::chrono::seconds(-86400)); };
  append_update_log(app(), "startup", clock);
  append_update_log(app(), "install-start target=0.5.0", [] { return system_clock::time_point(std::chrono::seconds(42)); });
  EXPECT_EQ(log_text(), "0 version=0.4.0 startup\n42 version=0.4.0 install-start target=0.5.0\n");
  struct stat st {};
  ASSERT_EQ(::stat(data_dir().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds, leaving the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((data_dir() / kUpdateLogFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(UpdateTest, ALogThatCannotBeWrittenIsSkipped) {
  fs::create_directories(data_dir() / kUpdateLogFile);  // a folder where the file should be
  append_update_log(app(), "startup");
  EXPECT_TRUE(fs::is_directory(data_dir() / kUpdateLogFile));
}

TEST_F(UpdateTest, TheLogIsAppendedOnlyToTheUsersOwnRegularFile) {
  for (const auto& c : lm::test::kHostileCases) {
    SCOPED_TRACE(c.name);
    // Planting needs a free path: mkfifo, symlink, mkdir and an O_EXCL open fail when something is
    // already there.
    fs::remove_all(root_.path() / "data");
    fs::create_directories(data_dir());
    const fs::path log = data_dir() / kUpdateLogFile;
    // Giving a file to another user needs root, so that one case may be skipped; failing to plant
    // another kind ends the test.
    if (!lm::test::plant(c.kind, log, "earlier line\n")) {
      ASSERT_EQ(c.kind, lm::test::Hostile::OtherUsersFile) << "could not be made";
      continue;  // needs root
    }
    lm::test::FifoRelease release(log);
    // Opening a FIFO for writing can block until a reader appears, so the append runs under a 5 s
    // limit, with the release passed along to unblock it.
    auto appended = lm::test::returns_within(
        5s, [&] { append_update_log(app(), "startup"); return true; }, [&] { release(); });
    EXPECT_TRUE(appended);
    switch (c.kind) {
      case lm::test::Hostile::LinkToOwnFile:
        EXPECT_EQ(lm::test::read_text(data_dir() / "target-of-updates.log"), "earlier line\n")
            << "the link's target is untouched";
        break;
      // Creating a file through the link would have made "nowhere", so its absence shows the link
      // was not followed.
      case lm::test::Hostile::DanglingLink: EXPECT_FALSE(fs::exists(data_dir() / "nowhere")); break;
      case lm::test::Hostile::Huge: {
        // The clock may have moved on since the append, but just the length is used, and the
        // seconds keep ten digits until the year 2286.
        const auto line = update_log_line(system_clock::now(), "0.4.0", "startup");
        EXPECT_EQ(fs::file_size(log), (std::uintmax_t{300} << 20) + line.size())
            << "a large log of the user's own is still appended to";
        break;
      }
      case lm::test::Hostile::OtherUsersFile: EXPECT_EQ(lm::test::read_text(log), "earlier line\n"); break;
      // For the FIFO, the /dev/zero link and the folder, returning in time is the whole check.
      default: break;
    }
  }
}

class ResumeTest : public UpdateTest {
 protected:
  // The seed is the fixed run 0, 1, 2 and so on, so two records made with the same flag compare
  // equal and a resumed one can be checked against a new one.
  HostResume record(bool internet) {
    HostResume r;
    for (std::size_t i = 0; i < r.seed.size(); ++i) r.seed[i] = static_cast<std::uint8_t>(i);
    r.id = "123 456 789";
    r.code = "ABCDEF";
    r.internet = internet;
    return r;
  }
  void hand_over(const HostResume& r) {
    fs::create_directories(data_dir());
    ASSERT_TRUE(app::save_host_resume(app(), handoff(), r).ok());
  }
  bool host_running() {
    auto state = app().state().lock();
    return (*state)->host.has_value();
  }
};

TEST_F(ResumeTest, WithoutAHandOffOnlyTheStartIsLogged) {
  resume_host_after_update(app());
  EXPECT_EQ(log_events(), std::vector<std::string>{"startup"});
  EXPECT_FALSE(host_running());
  EXPECT_EQ(update_message(), "");
  EXPECT_FALSE(fs::exists(handoff()));
}

TEST_F(ResumeTest, AHandOffThatCannotBeUsedIsRejectedAndGone) {
  // Seals the text with the app's own protection, so that opening the blob succeeds and the
  // rejection has to come from its content.
  auto protected_text = [&](const std::string& plain) {
    auto blob = app().platform().protection->protect(std::vector<std::uint8_t>(plain.begin(), plain.end()));
    EXPECT_TRUE(blob.ok());
    std::ofstream(handoff(), std::ios::binary).write(reinterpret_cast<const char*>(blob->data()), blob->size());
  };
  struct Case {
    const char* what;
    std::function<void()> write;
  };
  const Case cases[] = {
      {"damaged", [&] { std::ofstream(handoff()) << "not a protected record"; }},
      {"protected for another user",
       [&] {
         // A second app with its own folders, and protection built from them, saves a well-formed
         // record at this app's hand-off path. What differs is the protection, not the record.
         auto config = app().config();
         config.data_dir = root_.path() / "other/data";
         config.config_dir = root_.path() / "other/config";
         auto platform = app().platform();
         platform.protection =
             std::make_shared<platform::KeyFileProtection>(platform::Paths(config.data_dir, config.config_dir));
         app::App other(rt_, config, platform);
         ASSERT_TRUE(app::save_host_resume(other, handoff(), record(false)).ok());
       }},
      {"invalid JSON", [&] { protected_text("{\"seed\":"); }},
      {"not a record", [&] { protected_text("{\"id\":\"123 456 789\"}"); }},
  };
  for (const auto& c : cases) {
    fs::create_directories(data_dir());
    // The expected list is exact, so events from the round before must go. In the first round
    // there may be no file, which fs::remove accepts.
    fs::remove(data_dir() / kUpdateLogFile);
    c.write();
    resume_host_after_update(app());
    EXPECT_EQ(log_events(), (std::vector<std::string>{"startup", "handoff-rejected"})) << c.what;
    EXPECT_FALSE(fs::exists(handoff())) << c.what;
    EXPECT_FALSE(host_running()) << c.what;
    EXPECT_EQ(update_message(), "") << c.what;
  }
}

TEST_F(ResumeTest, AHandedOverShareRunsAgainWithItsIdentity) {
  hand_over(record(false));
  resume_host_after_update(app());
  EXPECT_EQ(log_events(), (std::vector<std::string>{"startup", "host-resumed-after-update"}));
  EXPECT_FALSE(fs::exists(handoff()));
  auto state = app().state().lock();
  ASSERT_TRUE((*state)->host.has_value());
  EXPECT_EQ((*state)->host_info->id, "123 456 789");
  EXPECT_EQ((*state)->host_info->code, "ABCDEF");
  EXPECT_EQ((*state)->host_resume, record(false));
  EXPECT_EQ((*state)->update_message, "");
}

TEST_F(ResumeTest, ARelaunchThatFailsIsLoggedShownAndNotTriedAgain) {
  struct Case {
    const char* what;
    bool internet;
  };
  for (const Case c : {Case{"LAN port taken", false}, Case{"Internet without a saved key", true}}) {
    // Starts the round from a new app, without the port set in the round before.
    app_ = make_app();
    fs::remove(data_dir() / kUpdateLogFile);
    // Holds the port the LAN share needs.
    asio::io_context io;
    // Port 0 lets the system choose a free one. The acceptor has to outlive the resume call below,
    // or the port would be free again.
    asio::ip::tcp::acceptor holder(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    auto config = app().config();
    config.lan_port = holder.local_endpoint().port();
    // The config above is a copy, so the changed port takes effect through a new app built from
    // it.
    app_ = std::make_unique<app::App>(rt_, config, app().platform());

    hand_over(record(c.internet));
    resume_host_after_update(app());
    EXPECT_EQ(log_events(), (std::vector<std::string>{"startup", "host-resume-failed"})) << c.what;
    EXPECT_EQ(update_message(), kResumeFailed) << c.what;
    EXPECT_FALSE(host_running()) << c.what;
    // The record is gone even though the share did not start, so a later start finds nothing to
    // resume.
    EXPECT_FALSE(fs::exists(handoff())) << c.what;
  }
}

}  // namespace
}  // namespace lm::update::test
