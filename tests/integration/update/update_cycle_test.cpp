/*
 * Most tests here run single update cycles against the loopback server and check what is left
 * behind: the result, the program file, the update message and mark in the app state, the hand-off
 * file and the log. A cycle fetches the release description, gives way to an open session,
 * downloads and verifies the package, then installs it and calls exit_program; the tests interrupt
 * it at different points on that path. By default exit_program just counts, so the test process
 * survives an install and can inspect it. Tests that change the app state release its lock before
 * starting a cycle, because the cycle needs the same lock. The last test checks the log's failure
 * text directly.
 */
#include <algorithm>
#include <cstdlib>
#include <thread>

#include "app/commands.hpp"
#include "app/host_launch.hpp"
#include "core/invariant.hpp"
#include "update/resume.hpp"
#include "update_fixture.hpp"

namespace lm::update::test {
namespace {

TEST_F(UpdateTest, NoNewerReleaseLeavesEverythingAsItIs) {
  struct Case {
    const char* what;
    UpdateAnswer answer;
  };
  // The package URLs point at a port where no download can succeed, so a release wrongly taken for
  // newer would turn the result into an error. A pre-release sorts before its release: 0.4.0-rc.1
  // is older than 0.4.0.
  const Case cases[] = {
      {"204", {204, ""}},
      {"same version", {200, lm::test::release_json("0.4.0", "https://127.0.0.1:1/p", "x")}},
      {"older version", {200, lm::test::release_json("0.3.9", "https://127.0.0.1:1/p", "x")}},
      {"pre-release of the running one", {200, lm::test::release_json("0.4.0-rc.1", "https://127.0.0.1:1/p", "x")}},
  };
  for (const auto& c : cases) {
    server_.serve("/latest.json", c.answer);
    auto r = cycle();
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().message();
    EXPECT_EQ(update_message(), kUpToDate) << c.what;
    EXPECT_FALSE(applying_update());
  }
  EXPECT_EQ(exits_, 0);
  EXPECT_EQ(lm::test::read_text(program()), probe_program("0.4.0"));
}

TEST_F(UpdateTest, ANewerSignedReleaseIsInstalledAndTheNewProgramRuns) {
  publish("0.5.0");
  auto r = cycle();
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(exits_, 1);
  EXPECT_TRUE(applying_update());
  EXPECT_EQ(update_message(), kApplyingUpdate);
  EXPECT_EQ(lm::test::read_text(program()), probe_program("0.5.0"));
  // The new program is a separate process that writes its file in its own time, so the test has to
  // poll.
  ASSERT_TRUE(eventually([&] { return fs::exists(ran_file()); }));
  EXPECT_EQ(lm::test::read_text(ran_file()),
            "0.5.0 " + ran_file().string() + " --flag " + std::to_string(::getpid()) + "\n");
  EXPECT_EQ(log_events(), std::vector<std::string>{"install-start target=0.5.0"});
  EXPECT_FALSE(fs::exists(handoff()));  // no share, nothing handed over
}

TEST_F(UpdateTest, ALegacySignatureIsAcceptedToo) {
  publish("0.5.0", "0.5.0", *kit_, true);
  auto r = cycle();
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(exits_, 1);
}

TEST_F(UpdateTest, APackageThatFailsVerificationIsNeverInstalled) {
  // A second key pair. publish() still builds the package with kit_, so in that case the signature
  // alone is foreign.
  ReleaseKit stranger;
  struct Case {
    const char* what;
    std::function<void()> publish;
    std::string text;
  };
  const Case cases[] = {
      {"signed for another version", [&] { publish("0.5.0", "0.6.0", *kit_); },
       "the package was signed for version 0.6.0, not the announced 0.5.0"},
      {"signed by another key", [&] { publish("0.5.0", "0.5.0", stranger); },
       "the package was signed with another key than the update public key"},
      {"signature of other bytes",
       [&] {
         // Publishing first puts a valid signature over the original bytes into the description;
         // replacing just the package afterwards makes the two disagree.
         publish("0.5.0");
         server_.serve("/pkg.tar.gz", {200, "other bytes"});
       },
       "the package signature does not verify with the update public key"},
  };
  for (const auto& c : cases) {
    c.publish();
    auto r = cycle();
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().message(), c.text) << c.what;
    EXPECT_FALSE(applying_update()) << c.what;
    // A single cycle leaves the message at the step where it failed. The tests that run the whole
    // loop see kUpdaterWaiting after a failure instead.
    EXPECT_EQ(update_message(), kDownloadingUpdate) << c.what;
  }
  EXPECT_EQ(exits_, 0);
  EXPECT_EQ(lm::test::read_text(program()), probe_program("0.4.0"));
}

TEST_F(UpdateTest, AStalledServerEndsTheCycle) {
  // The check: its whole-request limit.
  publish("0.5.0");
  auto description = lm::test::release_json("0.5.0", server_.url("/pkg.tar.gz"), "x");
  server_.serve("/latest.json", {200, description, 10});
  auto s = settings();
  // Just the limit under test is shortened; the stall limit keeps its 30 s, so it cannot be what
  // ends this cycle early. The second half starts from fresh settings for the same reason.
  s.request_timeout = 1s;
  auto r = cycle(s);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("timed out"), std::string::npos) << r.error().message();

  // The download: no overall limit, but a stall of the configured length.
  publish("0.5.0");
  // Has to follow publish(), which fills published_ and also replaces the stalling description of
  // the first half with a complete one.
  server_.serve("/pkg.tar.gz", {200, published_, 0});
  s = settings();
  s.download_stall = 1s;
  r = cycle(s);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("request to " + server_.url("/pkg.tar.gz") + " failed"), std::string::npos)
      << r.error().message();
  EXPECT_FALSE(applying_update());
}

TEST_F(UpdateTest, APackageOverTheSizeLimitIsRefused) {
  publish("0.5.0");
  auto s = settings();
  // One byte below the package size. Together with the run at the exact size further down, this
  // pins the limit as inclusive.
  s.max_package = published_.size() - 1;
  const std::string text = "the response from " + server_.url("/pkg.tar.gz") + " is larger than " +
                           std::to_string(s.max_package) + " bytes";
  // Announced by its length, or found out only while it arrives.
  for (bool announced : {true, false}) {
    server_.serve("/pkg.tar.gz", {200, published_, std::nullopt, {}, announced});
    auto r = cycle(s);
    ASSERT_FALSE(r.ok()) << announced;
    EXPECT_EQ(r.error().message(), text) << announced;
    EXPECT_FALSE(applying_update());
  }
  EXPECT_EQ(exits_, 0);

  // The server still answers as in the loop's last pass, without announcing the length, so the
  // exact size is accepted while counting arriving bytes.
  s.max_package = published_.size();
  auto r = cycle(s);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(exits_, 1);
}

TEST_F(UpdateTest, AProxyInTheEnvironmentIsIgnored) {
  // Nothing is expected to listen on port 9, so a request that followed one of these variables
  // would fail. The no_proxy variables are removed because an entry for the loopback host would
  // bypass the proxy and let the test pass without proving anything.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::setenv(name, "http://127.0.0.1:9", 1);
  }
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  publish("0.5.0");
  auto r = cycle();
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(exits_, 1);
}

TEST_F(UpdateTest, OnlyHttpsEndpointsAreAccepted) {
  auto s = settings();
  s.config.endpoints = {"http://127.0.0.1:" + std::to_string(server_.port()) + "/latest.json"};
  auto r = cycle(s);
  ASSERT_FALSE(r.ok());
  // The text lacks the "request to" prefix that transport failures carry: the endpoint is turned
  // down for its scheme.
  EXPECT_EQ(r.error().message(), "update endpoints must use https: " + s.config.endpoints[0]);
}

TEST_F(UpdateTest, APackageOnlyComesOverHttps) {
  publish("0.5.0");
  const auto plain = "http://127.0.0.1:" + std::to_string(server_.port()) + "/pkg.tar.gz";
  // This wording is the HTTP client refusing the scheme. Matching it tells the refusal apart from
  // a plain connection that merely failed against the TLS port.
  const auto refused = "failed: Protocol \"http\" not supported";
  server_.serve("/latest.json", {200, lm::test::release_json("0.5.0", plain, "x")});
  auto r = cycle();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message().starts_with("request to " + plain + " " + refused)) << r.error().message();

  // Nor through a redirect.
  publish("0.5.0");
  // The error names the URL first asked for, not the redirect target, so the expected prefix below
  // uses the https address.
  server_.serve("/pkg.tar.gz", {302, "", std::nullopt, {}, true, plain});
  r = cycle();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message().starts_with("request to " + server_.url("/pkg.tar.gz") + " " + refused))
      << r.error().message();
  EXPECT_EQ(exits_, 0);
}

TEST_F(UpdateTest, TheClientHookAddsTheRootAndTurnsEveryProxyOff) {
  server_.serve("/latest.json", {204, ""});
  auto root = RootCertificate::parse(lm::test::test_ca().root_pem);
  ASSERT_TRUE(root.ok());
  HttpClientBuilder proxied;
  proxied.proxy = "http://127.0.0.1:9";  // nothing listens there
  proxied.extra_roots.push_back(*root);
  const HttpLimits limits{10s, 0s, 1024};
  // The control for the request below: it shows that the builder's proxy really is used, without
  // which the later success would say nothing about the hook.
  EXPECT_FALSE(http_get(server_.url("/latest.json"), proxied, limits).ok());

  const auto hooked = trust_update_root(*root)(proxied);
  // The root is the same one as before and still gets its own entry: 1 + 1 = 2.
  EXPECT_EQ(hooked.extra_roots.size(), 2u);  // added beside the ones there already
  auto answer = http_get(server_.url("/latest.json"), hooked, limits);
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(answer->status, 204);
}

TEST_F(UpdateTest, TheUpdateRootMustBeTrusted) {
  publish("0.5.0");
  auto s = settings();
  s.root_pem = "not a certificate";
  auto r = cycle(s);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message().starts_with("the update root certificate cannot be parsed: "));

  // A valid root that did not sign the server's certificate.
  s.root_pem = lm::test::read_text(fs::path(LM_PLACEHOLDER_ROOT));
  r = cycle(s);
  ASSERT_FALSE(r.ok());
  // This root parses, so the rejection comes while connecting and shows up as a failed request,
  // unlike the parse error above.
  EXPECT_TRUE(r.error().message().starts_with("request to ")) << r.error().message();
}

TEST_F(UpdateTest, AnOpenSessionHoldsTheUpdateBack) {
  publish("0.5.0");
  {
    // The inner scope gives the lock back before cycle(), which sets the update message under it
    // and would otherwise wait for this thread.
    auto state = app().state().lock();
    (*state)->host.emplace(idle_session(true));
  }
  // Postponing counts as success, so the result alone does not tell it from an install; the
  // message and the request list do.
  ASSERT_TRUE(cycle().ok());
  EXPECT_EQ(update_message(), kUpdatePostponed);
  EXPECT_EQ(server_.requested(), std::vector<std::string>{"/latest.json"});  // nothing downloaded
  {
    auto state = app().state().lock();
    (*state)->host.reset();
    // A viewer session holds the update back even with connected false. A share still waiting for
    // its controller does not; it is handed over instead, as a later test shows.
    auto [input_tx, input_rx] = make_bounded_queue<DesktopInput>(rt_.executor(), kInputQueueSlots);
    auto [frames_tx, frames_rx] = make_watch<std::optional<std::string>>(std::nullopt);
    (*state)->viewer.emplace(idle_session(false), std::move(input_tx), std::move(frames_rx));
  }
  ASSERT_TRUE(cycle().ok());
  EXPECT_EQ(update_message(), kUpdatePostponed);
  EXPECT_EQ(exits_, 0);

  // A controller task that has ended no longer counts.
  {
    auto state = app().state().lock();
    (*state)->viewer->session.task.cancel();
  }
  // cancel() just asks the task to end, so the test polls until the session no longer counts. The
  // viewer entry itself stays in the state.
  ASSERT_TRUE(eventually([&] {
    auto state = app().state().lock();
    return !session_active(**state);
  }));
  auto r = cycle();
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(exits_, 1);
}

TEST_F(UpdateTest, APoisonedStateEndsTheCycleBeforeTheDownload) {
  publish("0.5.0");
  try {
    auto guard = app().state().lock();
    // The guard is destroyed while the exception unwinds, and that is what poisons the state.
    throw InvariantViolation("test: failed while holding the state");
  } catch (const InvariantViolation&) {
  }
  ASSERT_TRUE(app().state().poisoned());
  auto r = cycle();
  ASSERT_FALSE(r.ok());
  // The poisoned lock comes back as an ordinary error, after the description was fetched and
  // before the package is requested.
  EXPECT_EQ(r.error().message(), app::kPoisonedLock);
  EXPECT_EQ(server_.requested(), std::vector<std::string>{"/latest.json"});
  EXPECT_EQ(exits_, 0);
}

TEST_F(UpdateTest, ADownloadedUpdateWaitsForTheSessionToEnd) {
  publish("0.5.0");
  // The package arrives late, and a controller connects while it downloads.
  server_.serve("/pkg.tar.gz", {200, published_, std::nullopt, 1s});
  // Waits for the package request before opening the session: any earlier and the cycle would
  // postpone the update without downloading.
  std::thread controller([&] {
    EXPECT_TRUE(eventually([&] {
      auto asked = server_.requested();
      return std::find(asked.begin(), asked.end(), "/pkg.tar.gz") != asked.end();
    }));
    {
      auto state = app().state().lock();
      (*state)->host.emplace(idle_session(true));
    }
    // The package is held back for 1 s, so 1.5 s leaves about half a second for it to arrive and
    // be verified.
    std::this_thread::sleep_for(1500ms);  // downloaded by now, and waiting
    EXPECT_EQ(exits_, 0);
    EXPECT_EQ(update_message(), kDownloadingUpdate);
    auto state = app().state().lock();
    (*state)->host.reset();
  });
  auto r = cycle();
  // Joined before the assertions, because a failed ASSERT returns from the test and destroying a
  // joinable thread ends the process.
  controller.join();
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(exits_, 1);
}

TEST_F(UpdateTest, AWaitingShareIsHandedOverAndResumedByTheNextStart) {
  publish("0.5.0");
  auto launched = share_waiting_for_a_controller();
  ASSERT_TRUE(launched);
  const HostInfo info = launched->info;
  const HostResume record = launched->resume;
  auto s = settings();
  bool handed_over = false;
  fs::perms mode{};
  // Runs where the real program would end, so the hand-off file must be complete by now. After the
  // reset, app() must not be used until make_app() below.
  s.install.exit_program = [&] {
    handed_over = fs::exists(handoff());
    mode = fs::status(handoff()).permissions() & fs::perms::all;
    app_.reset();  // the old program ends, and its share with it
  };
  auto r = cycle(s);
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_TRUE(handed_over);
  // The record carries the share's seed and code, so no other user may read it.
  EXPECT_EQ(mode, fs::perms(0600));

  app_ = make_app();
  resume_host_after_update(app());
  // Resuming consumes the file, so a later start does not bring the same share back again.
  EXPECT_FALSE(fs::exists(handoff()));
  auto state = app().state().lock();
  ASSERT_TRUE((*state)->host.has_value());
  ASSERT_TRUE((*state)->host_info.has_value());
  EXPECT_EQ((*state)->host_info->id, info.id);
  EXPECT_EQ((*state)->host_info->code, info.code);
  EXPECT_FALSE((*state)->host_info->internet);
  EXPECT_EQ((*state)->host_resume, record);  // same seed: the same identity and fingerprint
  auto events = log_events();
  ASSERT_GE(events.size(), 2u);
  // Just the last two lines belong to the new start; the old program's install-start line comes
  // before them.
  EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
            (std::vector<std::string>{"startup", "host-resumed-after-update"}));
}

TEST_F(UpdateTest, AShareStoppedAfterTheMarkIsNotHandedOver) {
  publish("0.5.0");
  ASSERT_TRUE(share_waiting_for_a_controller());
  // The user stops the share as soon as the update is marked.
  std::thread user([&] {
    ASSERT_TRUE(eventually([&] { return applying_update(); }));
    EXPECT_TRUE(app::stop_host(app()).ok());
  });
  auto s = settings();
  // Starts as true so that the test fails if exit_program is not called.
  bool handed_over = true;
  s.install.exit_program = [&] {
    // The join makes sure stop_host() has finished before the file is looked for, whether the
    // share was stopped before or after the hand-off was written.
    user.join();
    handed_over = fs::exists(handoff());
  };
  auto r = cycle(s);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_FALSE(handed_over);
}

TEST_F(UpdateTest, AFailedInstallRemovesTheHandOffAndClearsTheMark) {
  publish("0.5.0");
  auto s = settings();
  // A writable folder without the program: only the install itself fails.
  const fs::path absent = root_.path() / "elsewhere" / "lm_controller";
  fs::create_directories(absent.parent_path());
  s.install.executable = absent;
  const std::string text = "cannot read " + absent.string() + ": No such file or directory";

  // Without a share, whatever lies at the hand-off path goes all the same.
  ASSERT_TRUE(local_data_dir(app()).ok());
  std::ofstream(handoff()) << "left over";
  auto r = cycle(s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), text);
  EXPECT_FALSE(applying_update());
  EXPECT_FALSE(fs::exists(handoff()));

  // Now there is a real share to hand over when the install fails. A record left behind would let
  // the next start resume a share that this program is still running.
  ASSERT_TRUE(share_waiting_for_a_controller());
  r = cycle(s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), text);
  EXPECT_FALSE(applying_update());
  EXPECT_FALSE(fs::exists(handoff()));
  auto state = app().state().lock();
  EXPECT_TRUE((*state)->host.has_value());  // the share keeps running
}

TEST_F(UpdateTest, AFailingServerIsRetriedEveryPauseAndLoggedOnOneLine) {
  server_.serve("/latest.json", {500, "down"});
  auto s = settings();
  s.config.endpoints = {server_.url("/latest.json")};
  auto loop = spawn_task(rt_.executor(), run_updater_task(app(), s), "updater");
  // The third request may belong to an unfinished cycle, so two log lines are the least that can
  // be relied on below.
  ASSERT_TRUE(eventually([&] { return server_.requested().size() >= 3; }));
  loop.cancel();
  ASSERT_TRUE(loop.wait_finished(30s));  // it may be finishing a cycle that uses the app
  EXPECT_EQ(update_message(), kUpdaterWaiting);
  const auto events = log_events();
  ASSERT_GE(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_EQ(e, "check-or-install-failed update endpoint " + server_.url("/latest.json") + " answered HTTP 500");
  }
}

TEST(FailureEvent, EveryLineBreakBecomesASpace) {
  // Replacement goes by character, not by byte: CR and LF give two spaces, while the two bytes of
  // NEL or the three of U+2028 give one. Incomplete sequences are kept, and a lone lead byte must
  // not swallow the line feed after it, so "a\xE2\n" ends in a space. Adjacent literals keep
  // letters such as b and d out of the hex escapes.
  const struct {
    const char* what;
    std::string text;
    std::string event;
  } cases[] = {
      {"plain", "plain text", "plain text"},
      {"C0 and DEL", "a\r\nb\tc\x01\x7f" "d", "a  b c  d"},
      {"other characters stay", "n\xC3\xA3o", "n\xC3\xA3o"},
      // NEL and U+009F in UTF-8 become one space each; U+00A0 and a cut sequence stay.
      {"C1", "a\xC2\x85" "b\xC2\x9F" "c\xC2\xA0" "d\xC2", "a b c\xC2\xA0" "d\xC2"},
      // U+202F is no separator.
      {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\xE2\x80\xAF" "d",
       "a b c\xE2\x80\xAF" "d"},
      {"a separator cut short", "a\xE2\x80", "a\xE2\x80"},
      {"a broken sequence before a line feed", "a\xE2\n", "a\xE2 "},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_event(c.text), "check-or-install-failed " + c.event) << c.what;
}

}  // namespace
}  // namespace lm::update::test
