// What the next start finds when the user stops a share at each point of an
// update, when the install fails, and when the hand-off file is damaged.

#include <fstream>
#include <thread>

#include "app/commands.hpp"
#include "update/resume.hpp"
#include "update_fixture.hpp"

namespace lm::update::test {
namespace {

// Runs `before_protect` once, just before the first blob is made: that is
// after the update's mark and before the hand-off file is written.
class HookedProtection final : public platform::DataProtection {
 public:
  HookedProtection(std::shared_ptr<platform::DataProtection> inner, std::function<void()> before_protect)
      : inner_(std::move(inner)), before_protect_(std::move(before_protect)) {}
  Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) override {
    // The exchange empties the member before the call, so the hook runs once even if it leads to
    // another protect on this object.
    if (auto hook = std::exchange(before_protect_, {})) hook();
    return inner_->protect(plain);
  }
  Result<SecretBuffer> unprotect(std::span<const std::uint8_t> blob) override { return inner_->unprotect(blob); }

 private:
  std::shared_ptr<platform::DataProtection> inner_;
  std::function<void()> before_protect_;
};

enum class Meanwhile { Nothing, StopBeforeMark, StopBetweenMarkAndWrite, StopAfterWrite, DamageWrittenFile };

TEST_F(UpdateTest, EachOrderingOfStopInstallAndResumeEndsAsTheUserExpects) {
  // The expected outcome comes in two parts: cycle_ok to share_after_cycle hold once the cycle
  // returns, next_start and resumed after the restart. A failed install, for example, leaves the
  // share running but no file, so the next start logs only startup and resumes nothing.
  struct Case {
    const char* what;
    Meanwhile meanwhile;
    bool install_fails;
    bool cycle_ok;
    bool file_after_cycle;
    bool share_after_cycle;
    std::vector<std::string> next_start;  // the log events of the next start
    bool resumed;
  };
  const std::vector<std::string> nothing{"startup"};
  const std::vector<std::string> resumed{"startup", "host-resumed-after-update"};
  const std::vector<std::string> rejected{"startup", "handoff-rejected"};
  const Case cases[] = {
      {"no stop", Meanwhile::Nothing, false, true, true, true, resumed, true},
      {"stop before the mark", Meanwhile::StopBeforeMark, false, true, false, false, nothing, false},
      {"stop between the mark and the write", Meanwhile::StopBetweenMarkAndWrite, false, true, false, false, nothing,
       false},
      {"stop after the write", Meanwhile::StopAfterWrite, false, true, false, false, nothing, false},
      {"failed install", Meanwhile::Nothing, true, false, false, true, nothing, false},
      {"damaged hand-off file", Meanwhile::DamageWrittenFile, false, true, true, true, rejected, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data_dir());
    app_.reset();
    app_ = make_app();
    if (c.meanwhile == Meanwhile::StopBetweenMarkAndWrite) {
      // This copy of the shared pointer keeps the real protection alive after the app that
      // supplied it is reset.
      auto inner = app_->platform().protection;
      app_.reset();
      app_ = make_app(std::make_shared<HookedProtection>(inner, [this] { EXPECT_TRUE(app::stop_host(app()).ok()); }));
    }
    publish("0.5.0");
    ASSERT_TRUE(share_waiting_for_a_controller());

    auto s = settings();
    if (c.install_fails) {
      const fs::path absent = root_.path() / "elsewhere" / "lm_controller";
      // The folder exists but the executable does not, which makes the install fail.
      fs::create_directories(absent.parent_path());
      s.install.executable = absent;
    }
    // Replaces the end of the program, so the test goes on after the install. By now the hand-off
    // file is written: a stop here must remove it, while a damaged one stays for the next start to
    // reject.
    s.install.exit_program = [&] {
      if (c.meanwhile == Meanwhile::StopAfterWrite) {
        EXPECT_TRUE(app::stop_host(app()).ok());
      }
      if (c.meanwhile == Meanwhile::DamageWrittenFile) std::ofstream(handoff(), std::ios::trunc) << "damaged";
    };
    std::thread user;
    if (c.meanwhile == Meanwhile::StopBeforeMark) {
      // The package arrives late: the share is stopped while it downloads.
      server_.serve("/pkg.tar.gz", {200, published_, std::nullopt, 1s});
      // The thread waits until the package has been requested, then stops the share within the 1 s
      // delay of the answer, before the mark is made.
      user = std::thread([&] {
        EXPECT_TRUE(eventually([&] {
          auto asked = server_.requested();
          return std::find(asked.begin(), asked.end(), "/pkg.tar.gz") != asked.end();
        }));
        EXPECT_TRUE(app::stop_host(app()).ok());
      });
    }
    auto r = cycle(s);
    // Joined before the first ASSERT below, which may return early; destroying a joinable thread
    // would terminate the program.
    if (user.joinable()) user.join();
    EXPECT_EQ(r.ok(), c.cycle_ok) << (r ? "" : r.error().message());
    EXPECT_EQ(applying_update(), c.cycle_ok);
    EXPECT_EQ(fs::exists(handoff()), c.file_after_cycle);
    {
      // The inner scope releases the state lock before the app that owns the state is reset.
      auto state = app().state().lock();
      ASSERT_TRUE(state.ok());
      EXPECT_EQ((*state)->host.has_value(), c.share_after_cycle);
      EXPECT_EQ((*state)->host_resume.has_value(), c.share_after_cycle);
    }

    // The old program ends; the next one starts over the same folders.
    app_.reset();
    // Without the old log, log_events shows what the next start alone wrote.
    fs::remove(data_dir() / kUpdateLogFile);
    app_ = make_app();
    resume_host_after_update(app());
    EXPECT_EQ(log_events(), c.next_start);
    // The file is used up by this one start, whether it was resumed or rejected, so a later start
    // cannot act on it again.
    EXPECT_FALSE(fs::exists(handoff()));
    auto state = app().state().lock();
    ASSERT_TRUE(state.ok());
    EXPECT_EQ((*state)->host.has_value(), c.resumed);
    EXPECT_EQ((*state)->host_info.has_value(), c.resumed);
    EXPECT_EQ((*state)->update_message, "");
  }
}

}  // namespace
}  // namespace lm::update::test
