/*
 * Runs a relay, a host session and a controller session inside one Runtime, while the test thread
 * watches them through shared cells. Both sides meet at the relay under a label made from the same
 * device id; their statuses and frames arrive in watch cells and their final results in a
 * SessionResult. A test can replace either side with a ScriptedPeer, which has really finished the
 * handshake and then sends whatever the test wants. Settings such as the timeouts and the relay
 * address are read when a session is started, so a test changes them before that call.
 */
#pragma once
// Host and controller sessions over a real LAN relay on 127.0.0.1, with the
// fake screen and input sink, shortened limits, and scripted peers that speak
// the protocol by hand where a test needs to misbehave.

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "crypto/identity.hpp"
#include "desktop/controller_session.hpp"
#include "desktop/host_session.hpp"
#include "desktop/session_common.hpp"
#include "platform/fake/fake_input_sink.hpp"
#include "platform/fake/fake_screen.hpp"
#include "relay/relay_server.hpp"
#include "rt/deadline.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"
#include "session/handshake.hpp"
#include "support/eventually.hpp"
#include "wire/frame.hpp"

namespace lm::test {

using namespace std::chrono_literals;

inline constexpr const char* kCode = "AB12CD";

// The outcome of a session run as a task, readable from the test thread.
struct SessionResult {
  std::mutex mutex;
  // Empty until the session hands back a result, and still empty after a session that was
  // cancelled first.
  std::optional<Result<void>> result;

  void set(Result<void> r) {
    std::lock_guard lock(mutex);
    result.emplace(std::move(r));
  }
  // Returns a copy made under the lock, since the session may finish on a runtime thread while the
  // test thread polls.
  std::optional<Result<void>> get() {
    std::lock_guard lock(mutex);
    return result;
  }
};

// A peer that has done its half of the handshake and holds the protocol's ciphers.
struct ScriptedPeer {
  Transport transport;
  DesktopCiphers ciphers;

  // The text is only viewed, so the caller keeps it alive until the await is over. Sealing takes
  // the next send counter, which makes the order of calls the order the other side expects.
  awaitable<Result<void>> send_input(std::string_view plaintext) {
    auto sealed = ciphers.input.seal(as_bytes(kInputAd), as_bytes(plaintext));
    co_return co_await write_frame(transport, sealed);
  }
  awaitable<Result<void>> send_video(std::span<const std::uint8_t> payload) {
    auto sealed = ciphers.video.seal(as_bytes(kVideoAd), payload);
    co_return co_await write_frame(transport, sealed);
  }
  // Reads until the stream ends or fails; true when it did within `limit`.
  awaitable<bool> stream_ends(Duration limit) {
    // A failed read counts as the end and is turned into success, so the only error left for the
    // outer check is the deadline: false means the stream was still open.
    auto drain = [](Transport& t) -> awaitable<Result<void>> {
      for (;;) {
        auto f = co_await read_frame(t);
        if (!f) co_return Result<void>{};
      }
    };
    co_return (co_await with_deadline(limit, drain(transport))).ok();
  }
};

class DesktopSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free one, so that test processes running side by side do not
    // collide; it is read back before the acceptor is moved away.
    asio::ip::tcp::acceptor acceptor(rt.executor(), {asio::ip::make_address("127.0.0.1"), 0});
    port = acceptor.local_endpoint().port();
    // What the task needs is passed as parameters, which move into the coroutine's frame. Captures
    // would stay in the lambda object, which is gone once this statement ends, while the task runs
    // on. The other spawned tasks follow the same rule.
    relay_task = spawn_task(
        rt.executor(),
        [](asio::ip::tcp::acceptor a) -> awaitable<void> {
          (void)co_await run_relay_server(std::move(a), new_relay_registry());
        }(std::move(acceptor)),
        "relay");
    auto pair = make_watch(SessionStatus{});
    host_status_tx.emplace(pair.first);
    host_status_rx.emplace(pair.second);
    fresh_controller_cells();
  }

  // New status and frame cells for the controller side.
  void fresh_controller_cells() {
    auto cpair = make_watch(SessionStatus{});
    ctrl_status_tx.emplace(cpair.first);
    ctrl_status_rx.emplace(cpair.second);
    // The cell starts with a null frame, which is how tests tell that no picture has arrived yet.
    auto fpair = make_watch(FrameUrl{});
    frames_tx.emplace(fpair.first);
    frames_rx.emplace(fpair.second);
  }

  void TearDown() override {
    relay_task.cancel();
    relay_task.wait_finished(5s);
  }

  // The LAN relay unless a test points both sides elsewhere.
  std::string relay() const { return relay_override.empty() ? "127.0.0.1:" + std::to_string(port) : relay_override; }

  // Timeouts and the internet settings are copied, so later changes do not reach a running
  // session. The screen and the sink are shared, so a test can change the picture midway and read
  // the input back.
  DesktopContext context() {
    DesktopContext ctx;
    ctx.blocking_pool = &rt.blocking_pool();
    ctx.screen = screen;
    ctx.input_sink = sink;
    ctx.timeouts = timeouts;
    ctx.internet = internet;
    return ctx;
  }

  HostSessionArgs host_args() {
    // A new identity for each host; nothing in the handshake rests on a key known beforehand.
    auto key = generate_signing_key();
    return HostSessionArgs{relay(), relay_key, device, kCode,
                           std::make_shared<const SigningKey>(std::move(*key)), *host_status_tx};
  }

  // Starts the host session as a task whose result lands in `host_result`.
  TaskHandle start_host(HostSessionArgs args) {
    return spawn_task(
        rt.executor(),
        [](HostSessionArgs a, DesktopContext c, std::shared_ptr<SessionResult> out) -> awaitable<void> {
          out->set(co_await run_host_session(std::move(a), std::move(c)));
        }(std::move(args), context(), host_result),
        "host");
  }

  // The sender stays in `input_tx`, where resetting it closes the queue and ends the session with
  // a Close. A second call replaces it and so closes the first controller's queue.
  TaskHandle start_controller(Quality quality, std::string code = kCode) {
    auto [tx, rx] = make_bounded_queue<DesktopInput>(rt.executor(), kInputQueueSlots);
    input_tx.emplace(std::move(tx));
    ControllerSessionArgs args{relay(), std::move(code), relay_key, std::move(rx), *frames_tx, *ctrl_status_tx,
                               device, quality};
    return spawn_task(
        rt.executor(),
        [](ControllerSessionArgs a, DesktopContext c, std::shared_ptr<SessionResult> out) -> awaitable<void> {
          out->set(co_await run_controller_session(std::move(a), std::move(c)));
        }(std::move(args), context(), ctrl_result),
        "controller");
  }

  // A hand-driven peer in `role` that has finished the handshake.
  Result<ScriptedPeer> scripted_peer(RelayRole role) {
    // Blocks the test thread until the handshake is over, so the real session on the other side
    // must have been started first. The raw `this` is good for as long as the coroutine runs
    // because of that wait.
    return block_on(rt.executor(), [](DesktopSessionTest* t, RelayRole r) -> awaitable<Result<ScriptedPeer>> {
      auto transport = co_await connect_relay(t->relay(), relay_session_label(t->device.value()), std::nullopt, r);
      if (!transport) co_return std::move(transport).error();
      auto key = generate_signing_key();
      // Only a starting value, which one of the two branches overwrites.
      Result<HandshakeOutcome> outcome = Error("");
      if (r == RelayRole::controller) {
        outcome = co_await controller_handshake(*transport, *key, kCode, t->rt.blocking_pool());
      } else {
        outcome = co_await host_handshake(*transport, *key, kCode, t->rt.blocking_pool());
      }
      if (!outcome) co_return std::move(outcome).error();
      auto ciphers = make_desktop_ciphers(outcome->channel_keys);
      co_return ScriptedPeer{std::move(*transport), std::move(ciphers)};
    }(this, role));
  }

  // Declared first and so destroyed last: the queues and task handles below belong to its
  // executor.
  Runtime rt{4, 4};
  std::uint16_t port = 0;
  TaskHandle relay_task;
  DeviceId device = DeviceId::from_random(123456789 - 100000000);
  DesktopTimeouts timeouts;
  std::string relay_override;
  std::optional<SecretText> relay_key;
  std::optional<InternetRelayConfig> internet;
  // One flat colour at 16:9, the same shape as the 800 x 450 and 960 x 540 pictures that the
  // sessions send.
  std::shared_ptr<platform::FakeScreen> screen = std::make_shared<platform::FakeScreen>(1920, 1080, 0x336699);
  std::shared_ptr<platform::FakeInputSink> sink = std::make_shared<platform::FakeInputSink>();
  std::optional<StatusSender> host_status_tx, ctrl_status_tx;
  std::optional<StatusReceiver> host_status_rx, ctrl_status_rx;
  std::optional<FrameSender> frames_tx;
  std::optional<FrameReceiver> frames_rx;
  std::optional<InputQueueSender> input_tx;
  std::shared_ptr<SessionResult> host_result = std::make_shared<SessionResult>();
  std::shared_ptr<SessionResult> ctrl_result = std::make_shared<SessionResult>();
};

}  // namespace lm::test
