/*
 * Follows a share from start_host to the end of its task, over the LAN and through the relay
 * service. The tests watch it through its status cell: the message and connected flag tell its
 * stage, the version grows with each publication, and `has_senders` turns false once the task has
 * let go of the cell. A receiver must be taken before drop_share, because State no longer leads to
 * the cell afterwards. Stopping is asynchronous, so the port and the task's end are polled for.
 */
#include <boost/asio/ip/tcp.hpp>

#include <regex>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/host_launch.hpp"
#include "app/host_task.hpp"
#include "desktop/protocol.hpp"
#include "integration/app/host_fixture.hpp"
#include "support/closed_port.hpp"
#include "support/relay_service.hpp"

namespace lm::app::test {
namespace {

using asio::ip::tcp;

constexpr const char* kConsent = "Autorize o compartilhamento de tela e controle antes de iniciar.";

// A listening socket on 127.0.0.1 that holds a port the way another program would.
struct PortHolder {
  // This constructor opens, binds and listens in one step and throws on failure, so a built holder
  // really has its port.
  explicit PortHolder(Executor ex) : acceptor(ex, {asio::ip::make_address("127.0.0.1"), 0}) {}
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }
  tcp::acceptor acceptor;
};

// Tries the port the way a new share would need it and gives it back on return, when `probe`
// closes. Errors from open and set_option may be overwritten, but a socket that failed to open
// also fails to bind, so the answer still comes out false.
bool port_can_be_bound(Executor ex, std::uint16_t port) {
  tcp::acceptor probe(ex);
  error_code ec;
  probe.open(tcp::v4(), ec);
  // Lets the bind pass over connections of an ended session that linger in TIME_WAIT; a socket
  // still listening on the port blocks it all the same.
  probe.set_option(tcp::acceptor::reuse_address(true), ec);
  probe.bind({asio::ip::make_address("127.0.0.1"), port}, ec);
  if (!ec) probe.listen(1, ec);
  return !ec;
}

// The cases pin the order of the checks: consent comes before the update and the running share,
// and the running share comes before the missing key, as "sharing, internet asked" shows with no
// key saved.
TEST_F(HostTest, StartRefusalsComeInOrderAndChangeNothing) {
  auto app = make_app(config());
  struct Case {
    const char* name;
    bool consent;
    bool internet;
    std::string answer;
  };

  // Nothing running yet.
  for (const Case& c : {Case{"no consent", false, false, kConsent},
                        Case{"internet without key", true, true,
                             "Salve a chave de ativacao do kestro Internet antes de compartilhar."}}) {
    SCOPED_TRACE(c.name);
    auto r = start(*app, c.consent, c.internet);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.answer);
    // Locked only after `start` has returned, since the command works on the same state. The guard
    // is released at the end of each pass, before the next start.
    auto state = app->state().lock();
    EXPECT_FALSE((*state)->host || (*state)->host_info || (*state)->host_resume);
  }

  {
    (*app->state().lock())->applying_update = true;
    for (const Case& c : {Case{"no consent while updating", false, false, kConsent},
                          Case{"updating", true, false, "Aplicando atualizacao; aguarde o reinicio automatico."}}) {
      SCOPED_TRACE(c.name);
      auto r = start(*app, c.consent, c.internet);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.answer);
      EXPECT_FALSE((*app->state().lock())->host);
    }
    (*app->state().lock())->applying_update = false;
  }

  auto first = start(*app, true, false);
  ASSERT_TRUE(first) << first.error().message();
  for (const Case& c : {Case{"no consent while sharing", false, false, kConsent},
                        Case{"sharing", true, false, "Compartilhamento ja iniciado."},
                        Case{"sharing, internet asked", true, true, "Compartilhamento ja iniciado."}}) {
    SCOPED_TRACE(c.name);
    auto r = start(*app, c.consent, c.internet);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.answer);
    // The guard is a temporary that lives to the end of this statement, so the comparison is made
    // under the lock.
    EXPECT_EQ(*(*app->state().lock())->host_info, *first) << "the first share's ID and code stay in force";
  }

  // Comes last because a poisoned lock makes the later commands on this app fail.
  poison(*app);
  auto poisoned = start(*app, true, false);
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error().message(), "poisoned lock: another task failed inside");
}

TEST_F(HostTest, APortHeldByAnotherSocketIsRefusedUntilItIsFree) {
  // Optional, so that the port can be released in the middle of the test by destroying the holder.
  std::optional<PortHolder> holder(std::in_place, rt.executor());
  auto c = config();
  c.lan_port = holder->port();
  c.internet = InternetRelayConfig{};
  c.internet->url = "wss://127.0.0.1:1/internet";  // nobody there
  auto app = make_app(c);

  // The Internet mode never touches the port: refused for the key first, then started.
  auto internet = start(*app, true, true);
  ASSERT_FALSE(internet);
  EXPECT_EQ(internet.error().message(), "Salve a chave de ativacao do kestro Internet antes de compartilhar.");
  (*app->state().lock())->internet_key.emplace(kRelayKey);
  // Starting succeeds with nobody at the relay's URL, because the connection is attempted by the
  // share's task and not by the command.
  auto internet_share = start(*app, true, true);
  ASSERT_TRUE(internet_share) << internet_share.error().message();
  drop_share(*app);

  auto busy = start(*app, true, false);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message(), "Porta " + std::to_string(c.lan_port) + " indisponivel: Address already in use");
  EXPECT_FALSE((*app->state().lock())->host);

  // Closing the acceptor frees the port at once, so the next start needs no retry, unlike one that
  // follows a stopped share.
  holder.reset();
  auto later = start(*app, true, false);
  ASSERT_TRUE(later) << later.error().message();
  EXPECT_EQ(port_of(*later), c.lan_port);
}

TEST_F(HostTest, LanShareServesOneControllerAfterAnotherWithPauses) {
  auto app = make_app(config());
  auto info = start(*app, true, false);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_TRUE(std::regex_match(info->id, std::regex("[1-9][0-9]{2} [0-9]{3} [0-9]{3}")));
  // Digits and capital letters without I, L, O and U.
  EXPECT_TRUE(std::regex_match(info->code, std::regex("[0-9A-HJKMNP-TV-Z]{6}")));
  // The card shows the machine's own address or the placeholder, even though the share is bound to
  // loopback here. That is why the controller below takes only the port from it.
  EXPECT_TRUE(std::regex_match(info->address, std::regex("(IP-DESTA-MAQUINA|[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+):[0-9]+")))
      << info->address;
  EXPECT_FALSE(info->internet);
  {
    auto state = app->state().lock();
    EXPECT_EQ(*(*state)->host_info, *info);
    EXPECT_EQ((*state)->host_resume->id, info->id);
    EXPECT_EQ((*state)->host_resume->code, info->code);
    EXPECT_FALSE((*state)->host_resume->internet);
  }
  ASSERT_TRUE(eventually([&] { return host_status(*app).message == kLanWaiting; }));

  const std::string relay = "127.0.0.1:" + std::to_string(port_of(*info));
  // The second round shows that the same share, with the same ID and code, goes back to accepting
  // after a session has failed.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto controller = connect(*app, relay, *info);
    ASSERT_TRUE(eventually([&] { return host_status(*app).connected; }));
    EXPECT_EQ(host_status(*app).message, kHostSharing);
    EXPECT_FALSE(host_status(*app).fingerprint.empty());
    ASSERT_TRUE(eventually([&] { return controller.frames.get() != nullptr; })) << "frames flow";

    // The controller goes away without Close: the host reports it, pauses, then waits again.
    auto status = host_receiver(*app);
    controller.task.cancel();
    // This text stands only for the 300 ms pause before the waiting text replaces it, so the cell
    // is polled right after the cancel.
    ASSERT_TRUE(eventually([&] { return status.get().message.starts_with("Sessao encerrada: "); }));
    EXPECT_FALSE(status.get().connected);
    ASSERT_TRUE(eventually([&] { return status.get().message == kLanWaiting; }));
  }
}

// With a pause too long to end during the test, what a session left in the
// cell stays there, and stopping then publishes nothing.
TEST_F(HostTest, ThePauseKeepsTheSessionsLastStatus) {
  for (bool clean : {true, false}) {
    SCOPED_TRACE(clean ? "controller closed" : "controller vanished");
    auto c = config();
    // An hour keeps the task inside its pause for the rest of the test, so the waiting text cannot
    // replace what the session left.
    c.lan_pause = std::chrono::hours(1);
    auto app = make_app(c);
    auto info = start(*app, true, false);
    ASSERT_TRUE(info);
    auto status = host_receiver(*app);
    auto controller = connect(*app, "127.0.0.1:" + std::to_string(port_of(*info)), *info);
    ASSERT_TRUE(eventually([&] { return status.get().connected; }));
    // A copy of the whole status, to compare with the cell after the session is over.
    const auto in_session = status.get();
    if (clean) {
      // The sender moves into a local that dies at the end of this block, and that closes the
      // queue.
      auto closing = std::move(controller.input);  // dropping the queue makes the controller send Close
    } else {
      controller.task.cancel();
    }
    ASSERT_TRUE(controller.task.wait_finished(5s));
    if (clean) {
      // There is no event to wait for when nothing should be published, so a late publication is
      // given time to show up.
      std::this_thread::sleep_for(300ms);
      EXPECT_EQ(status.get(), in_session) << "a clean end publishes nothing";
    } else {
      ASSERT_TRUE(eventually([&] { return status.get().message.starts_with("Sessao encerrada: "); }));
    }
    // Taken once the session's last status is in, so both later comparisons cover the pause and
    // the cancellation alone.
    const auto version = status.version();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(status.version(), version) << "still pausing";
    drop_share(*app);
    // Also shows that the cancellation interrupts the pause, since otherwise the task would keep
    // its sender for the hour.
    ASSERT_TRUE(eventually([&] { return !status.has_senders(); }));
    EXPECT_EQ(status.version(), version) << "a cancelled task publishes nothing";
  }
}

TEST_F(HostTest, StoppingDuringASessionPublishesNothing) {
  auto app = make_app(config());
  auto info = start(*app, true, false);
  ASSERT_TRUE(info);
  auto status = host_receiver(*app);
  auto controller = connect(*app, "127.0.0.1:" + std::to_string(port_of(*info)), *info);
  ASSERT_TRUE(eventually([&] { return status.get().connected; }));
  // Read before the stop, because from here on neither the broken session nor the cancelled task
  // may publish.
  const auto version = status.version();
  drop_share(*app);
  ASSERT_TRUE(eventually([&] { return !status.has_senders(); }));
  EXPECT_TRUE(controller.task.wait_finished(5s)) << "the controller sees its stream end";
  EXPECT_EQ(status.version(), version);
  // The cell keeps its last value after the sender is gone, so it still says connected although
  // the session is over.
  EXPECT_TRUE(status.get().connected);
}

TEST_F(HostTest, StoppingCancelsSilentlyAndFreesThePort) {
  auto app = make_app(config());
  auto info = start(*app, true, false);
  ASSERT_TRUE(info);
  ASSERT_TRUE(eventually([&] { return host_status(*app).message == kLanWaiting; }));
  // Checks the probe itself: if it could bind now, its success after the stop would prove nothing.
  EXPECT_FALSE(port_can_be_bound(rt.executor(), port_of(*info))) << "the relay listens";

  auto status = host_receiver(*app);
  drop_share(*app);
  const auto version = status.version();
  ASSERT_TRUE(eventually([&] { return !status.has_senders(); })) << "the host task ends";
  // Polled separately from the task's end, as the listening socket may close a moment after the
  // sender is dropped.
  ASSERT_TRUE(eventually([&] { return port_can_be_bound(rt.executor(), port_of(*info)); }));
  // The pause is 300 ms here, so a task that had survived the stop would have published its next
  // waiting text by now.
  std::this_thread::sleep_for(400ms);  // longer than a pause
  EXPECT_EQ(status.version(), version) << "a cancelled task publishes nothing";

  auto again = start(*app, true, false);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_NE(again->id + again->code, info->id + info->code) << "a new share gets a new ID and code";
}

// Helpers the program starts (the web view's processes) must not keep the share's
// port after the share stops, or a new share cannot bind it while they live.
TEST_F(HostTest, AChildStartedDuringAShareDoesNotKeepThePort) {
  auto app = make_app(config());
  auto info = start(*app, true, false);
  ASSERT_TRUE(info);
  ASSERT_TRUE(eventually([&] { return host_status(*app).message == kLanWaiting; }));

  pid_t child = 0;
  char sleep_path[] = "/bin/sleep";
  char seconds[] = "30";
  char* argv[] = {sleep_path, seconds, nullptr};
  // With no file actions given, the child inherits each descriptor that is not marked
  // close-on-exec. An inherited listening socket would keep the port taken after the share has
  // closed its own copy.
  ASSERT_EQ(::posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ), 0);
  // Ends the child on every way out of the test, as a failed ASSERT returns at once. The waitpid
  // collects it so that no zombie stays behind.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{child};

  auto status = host_receiver(*app);
  drop_share(*app);
  ASSERT_TRUE(eventually([&] { return !status.has_senders(); })) << "the host task ends";
  EXPECT_TRUE(eventually([&] { return port_can_be_bound(rt.executor(), port_of(*info)); }))
      << "the child still holds the listening socket";
}

TEST_F(HostTest, InternetShareMeetsControllersInTheRelayService) {
  // Declared before the app, so that it is destroyed after it and outlives the share connected to
  // it.
  lm::test::RelayService service(rt.executor(), kRelayKey);
  auto c = config();
  c.internet = service.config();
  auto app = make_app(c);
  (*app->state().lock())->internet_key.emplace(kRelayKey);

  auto info = start(*app, true, true);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->address, "Internet \xC2\xB7 servidor AWS");
  EXPECT_TRUE(info->internet);
  EXPECT_TRUE((*app->state().lock())->host_resume->internet);
  ASSERT_TRUE(eventually([&] { return host_status(*app).message == kInternetWaiting; }));
  // The service refuses a controller whose host is not there yet.
  ASSERT_TRUE(service.wait_connected("host", relay_session_label(DeviceId::parse(info->id)->value())));

  // The controller is given the service's URL as its relay and the key, where a LAN session has an
  // address with a port and no key.
  auto controller = connect(*app, service.url(), *info, SecretText(kRelayKey));
  ASSERT_TRUE(eventually([&] { return host_status(*app).connected; }));
  ASSERT_TRUE(eventually([&] { return controller.frames.get() != nullptr; }));

  // Both ends and their bridges finish before the service and the runtime go.
  auto status = host_receiver(*app);
  // The receiver was taken first, so the share's end can still be seen. Both ends are stopped
  // before either is waited for.
  drop_share(*app);
  controller.task.cancel();
  EXPECT_TRUE(controller.task.wait_finished(5s));
  EXPECT_TRUE(eventually([&] { return !status.has_senders(); }));
  // The bridges have no handle to wait on here, so they get a moment to finish.
  std::this_thread::sleep_for(100ms);
}

TEST_F(HostTest, InternetFailuresAreRetriedAfterThePause) {
  auto c = config();
  // Gives a port that refuses connections, so each attempt fails quickly.
  const lm::test::ClosedPort closed(rt.executor());
  c.internet = InternetRelayConfig{};
  c.internet->url = "wss://127.0.0.1:" + closed.text() + "/internet";
  c.internet->attempt_limit = 1s;
  auto app = make_app(c);
  (*app->state().lock())->internet_key.emplace(kRelayKey);
  ASSERT_TRUE(start(*app, true, true));

  // A refused connection fails at once, so the waiting text may be replaced
  // before a look catches it: the cell's versions show it came in between.
  auto status = host_receiver(*app);
  struct Seen {
    std::string message;
    std::uint64_t version;
  };
  std::vector<Seen> failures;
  ASSERT_TRUE(eventually([&] {
    // Text and version are read together, so the number belongs to exactly this message even if
    // the task publishes in between.
    auto [now, version] = status.get_versioned();
    // A failure stays in the cell for the whole pause and is seen by many polls; comparing
    // versions records it once. Comparing texts would not do, since both failures read the same.
    if (now.message != kInternetWaiting && (failures.empty() || failures.back().version != version)) {
      failures.push_back({now.message, version});
    }
    return failures.size() >= 2;
  }));
  const auto& first = failures[0];
  EXPECT_TRUE(first.message.starts_with("Internet: ") && first.message.ends_with("; tentando novamente..."))
      << first.message;
  EXPECT_EQ(failures[1].message, first.message);
  // Published in turn from the empty status: waiting, failure, waiting, failure...
  EXPECT_EQ(first.version % 2, 0u);
  // The empty status is version 0, so waiting is 1, the first failure 2, waiting again 3 and the
  // second failure 4. A retry that skipped the waiting text would give an odd number.
  EXPECT_EQ(failures[1].version % 2, 0u);
}

// Closing the program ends every task with the runtime: a share and a
// controller in the middle of an Internet session, their WebSocket bridges
// running, go with it and nothing is left to crash.
TEST_F(HostTest, TheRuntimeEndsWhileInternetBridgesRun) {
  // Repeated because the bridges are caught at a different point of their work each time.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // A runtime of its own, not the fixture's, so that its shutdown happens inside each round.
    // Being declared first, it is destroyed last.
    Runtime runtime{4, 4};
    lm::test::RelayService service(runtime.executor(), kRelayKey);
    auto c = config();
    c.internet = service.config();
    auto app = make_app(runtime, c);
    (*app->state().lock())->internet_key.emplace(kRelayKey);
    auto info = start(*app, true, true);
    ASSERT_TRUE(info) << info.error().message();
    ASSERT_TRUE(service.wait_connected("host", relay_session_label(DeviceId::parse(info->id)->value())));
    auto controller = connect(*app, service.url(), *info, SecretText(kRelayKey));
    // A frame has crossed the relay by now, so the bridges are carrying traffic when the round
    // ends.
    ASSERT_TRUE(eventually([&] { return controller.frames.get() != nullptr; }));
    // Dropped in reverse: the controller, the share, the service, then the runtime.
  }
}

// Runs the host task directly, because start_host would not hand over a listener that it failed to
// open.
TEST_F(HostTest, AnUnusableListenerEndsTheShareWithItsText) {
  auto [status_tx, status_rx] = make_watch(SessionStatus{});
  auto key = generate_signing_key();
  // Accepting on a socket without a descriptor fails with "Bad file descriptor". The signing key,
  // ID and empty context only fill the arguments, as no session is reached.
  HostTaskArgs args{tcp::acceptor(rt.executor()),  // never opened
                    "ABCDEF",
                    std::nullopt,
                    status_tx,
                    std::make_shared<const SigningKey>(std::move(*key)),
                    DeviceId::from_random(1),
                    DesktopContext{},
                    "",
                    300ms,
                    300ms};
  TaskHandle task = spawn_task(rt.executor(), run_host_task(std::move(args)), "host");
  // A task that paused and tried again would never finish, so finishing shows that a listener
  // failure is final, unlike a failed session.
  ASSERT_TRUE(task.wait_finished(5s));
  // The whole status is compared, so the final text has to come with connected false and an empty
  // fingerprint.
  EXPECT_EQ(status_rx.get(), (SessionStatus{"Compartilhamento encerrado: Bad file descriptor", false, "", 0, 0}));
}

}  // namespace
}  // namespace lm::app::test
