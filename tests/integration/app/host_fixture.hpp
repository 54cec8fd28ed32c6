/*
 * Builds an App on fakes and plays both ends of a session against it. `start` sends the page's
 * start_host command and turns the card in the answer into a HostInfo; `connect` takes that card
 * and runs a controller on the same app's executor. The two sides are then watched through the
 * share's status cell, which lives in State behind a lock, and through the channels kept in
 * Controller. A test has to start a share before it asks for `host_receiver` or connects.
 */
#pragma once
// An application with fake screen, input and protection, shortened pauses and
// limits, and its LAN share on 127.0.0.1 with an ephemeral port, plus
// controllers run as real controller sessions.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/session_context.hpp"
#include "desktop/controller_session.hpp"
#include "platform/fake/fake_data_protection.hpp"
#include "platform/fake/fake_input_sink.hpp"
#include "platform/fake/fake_screen.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"
#include "support/eventually.hpp"
#include "support/page_call.hpp"
#include "support/temp_dir.hpp"

namespace lm::app::test {

using namespace std::chrono_literals;
using lm::test::eventually;

inline const std::string kRelayKey(40, 'k');

// The test's ends of a running controller. Dropping `input` ends the session with a Close, while
// cancelling `task` ends it without one.
struct Controller {
  TaskHandle task;
  StatusReceiver status;
  FrameReceiver frames;
  InputQueueSender input;
};

class HostTest : public testing::Test {
 protected:
  AppConfig config() const {
    AppConfig c;
    c.lan_bind_address = "127.0.0.1";
    // Port 0 lets the system pick a free port, so the number to connect to has to be read from the
    // card with `port_of`.
    c.lan_port = 0;
    c.lan_pause = 300ms;
    c.internet_pause = 300ms;
    c.data_dir = dir / "data";
    c.config_dir = dir / "config";
    c.timeouts.host_handshake = 5s;
    c.timeouts.controller_connect = 2s;
    c.timeouts.controller_handshake = 5s;
    return c;
  }
  std::unique_ptr<App> make_app(AppConfig c) { return make_app(rt, std::move(c)); }
  std::unique_ptr<App> make_app(Runtime& runtime, AppConfig c) {
    // Apps made by one test share the fixture's screen and sink, but each gets its own data
    // protection.
    AppPlatform p{screen, sink, std::make_shared<platform::FakeDataProtection>()};
    return std::make_unique<App>(runtime, std::move(c), std::move(p));
  }
  // Starts a share the way the page does and reads the card back from the answer.
  static Result<HostInfo> start(App& app, bool consent, bool internet) {
    nlohmann::ordered_json args = {{"consent", consent}, {"internet", internet}};
    auto answer = lm::test::page_call(app, "start_host", std::move(args));
    if (!answer.answered) return fail("start_host: no answer");
    if (!answer.ok) return fail(answer.error());
    const auto& card = answer.value;
    // `at` throws when the card lacks a key, so a malformed card fails the test instead of giving
    // a half-filled HostInfo.
    return HostInfo{card.at("id"), card.at("code"), card.at("address"), card.at("internet")};
  }
  // Answers an empty status when there is no share, so it can be polled before a start and after a
  // stop.
  static SessionStatus host_status(App& app) {
    auto state = app.state().lock();
    return (*state)->host ? (*state)->host->status.get() : SessionStatus{};
  }
  // Needs a running share, since `host` is used unchecked. The receiver is returned by value and
  // stays readable after drop_share, which is how tests see the task's end.
  static StatusReceiver host_receiver(App& app) {
    auto state = app.state().lock();
    return (*state)->host->status;
  }
  // Fails while holding the lock, so every later command finds it poisoned.
  static void poison(App& app) {
    try {
      auto state = app.state().lock();
      // The throw has to leave the scope of `state`, so that the guard is released by unwinding.
      throw std::runtime_error("failure inside the lock");
    } catch (const std::runtime_error&) {
    }
  }
  // What stop_host does to the share: take it out of State and drop it.
  static void drop_share(App& app) {
    auto state = app.state().lock();
    (*state)->host.reset();
    (*state)->host_info.reset();
    (*state)->host_resume.reset();
  }

  Controller connect(App& app, const std::string& relay, const HostInfo& info,
                     std::optional<SecretText> key = std::nullopt) {
    Executor ex = app.runtime().executor();
    auto [input_tx, input_rx] = make_bounded_queue<DesktopInput>(ex, kInputQueueSlots);
    auto [frames_tx, frames_rx] = make_watch(FrameUrl{});
    auto [status_tx, status_rx] = make_watch(SessionStatus{});
    auto device = DeviceId::parse(info.id);
    ControllerSessionArgs args{relay,           info.code, std::move(key), std::move(input_rx), frames_tx,
                               status_tx,       *device,   Quality::Fast};
    // The lambda captures nothing and takes its arguments by value, so the coroutine owns them.
    // Captures would dangle, because the lambda object dies when `connect` returns and the task
    // runs on.
    auto body = [](ControllerSessionArgs a, DesktopContext c) -> awaitable<void> {
      (void)co_await run_controller_session(std::move(a), std::move(c));
    };
    TaskHandle task = spawn_task(ex, body(std::move(args), desktop_context(app)), "controller");
    return Controller{std::move(task), status_rx, frames_rx, std::move(input_tx)};
  }

  // Members go in reverse order, so the runtime ends before the directory object that holds the
  // apps' folders.
  lm::test::TempDir dir;
  Runtime rt{4, 4};
  std::shared_ptr<platform::FakeScreen> screen = std::make_shared<platform::FakeScreen>(640, 360, 0x336699);
  std::shared_ptr<platform::FakeInputSink> sink = std::make_shared<platform::FakeInputSink>();
};

// The port of a LAN card's address "{ip}:{port}".
inline std::uint16_t port_of(const HostInfo& info) {
  return static_cast<std::uint16_t>(std::stoi(info.address.substr(info.address.rfind(':') + 1)));
}

}  // namespace lm::app::test
