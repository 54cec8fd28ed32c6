// connect_remote: the order of its checks, what a refused call leaves alone,
// and how a new connection or a disconnect ends the old controller task.

#include <unistd.h>

#include "app/page_texts.hpp"
#include "app/state.hpp"
#include "app_fixture.hpp"
#include "core/access_code.hpp"
#include "core/device_id.hpp"
#include "silent_listener.hpp"
#include "support/eventually.hpp"

namespace lm::app {
namespace {

// Builds the call's JSON as the page would send it. `extra` is raw member text, not a value: it
// goes in just before the closing brace, so `"internet":true` turns {...,"code":"XJ2QK9"} into
// {...,"code":"XJ2QK9","internet":true}. It must be well-formed itself, as nothing escapes it.
std::string connect_args(std::string address, std::string id, std::string code, std::string extra = "") {
  nlohmann::ordered_json j = {{"address", address}, {"id", id}, {"code", code}};
  std::string text = j.dump();
  if (!extra.empty()) text.insert(text.size() - 1, "," + extra);
  return text;
}

// The expected text comes from the parser itself, so these tests pin which check answers and not
// its wording. The argument has to be one that parse refuses, since error() is read without a
// check.
std::string id_error(std::string_view id) { return DeviceId::parse(id).error().display(); }
std::string code_error(std::string_view code) { return AccessCode::parse(code).error().display(); }

class ConnectRemoteTest : public test::AppFixture {
 protected:
  // Copies the status out while the lock is held. With no viewer it gives a default SessionStatus,
  // so a caller sees an empty message instead of reading through an empty optional.
  SessionStatus viewer_status() {
    return with_state([](State& s) { return s.viewer ? s.viewer->session.status.get() : SessionStatus{}; });
  }
  // Waits until the viewer's status begins with `prefix` (or the limit passes).
  SessionStatus wait_status(std::string_view prefix) {
    // The result of the wait is dropped on purpose of the return below: after a timeout the caller
    // gets the status as it stands, and its own comparison then shows the message that was there.
    test::eventually([&] { return viewer_status().message.starts_with(prefix); });
    return viewer_status();
  }
};

// One refused call: the state it is made in and the one text it must answer. The arguments often
// hold several faults at once, and the answer tells which check came first.
struct CheckCase {
  const char* name;
  std::string args;
  bool applying_update;
  bool key_saved;
  std::string answer;
};

// The cases together fix the order: ID, code, address, running update, saved key. The first case
// breaks all five rules and must name the ID; each later group mends the earlier faults and
// expects the next text. With `internet` true an empty address gets past the address check, which
// is how the last case reaches the missing key.
TEST_F(ConnectRemoteTest, ChecksRunInOrder) {
  const std::string bad_id = "12345";
  const std::string bad_code = "XJ2QK";
  // ":4799" is five bytes, so 252 digits give 257 and the 251 digits used in the table give 256.
  // Both lengths are answered with the address hint.
  const std::string long_address = std::string(252, '1') + ":4799";  // 257 bytes
  const std::vector<CheckCase> cases = {
      {"id before everything", connect_args("nocolon", bad_id, bad_code, R"("internet":true)"), true, false,
       id_error(bad_id)},
      {"code before the address", connect_args("nocolon", "123456789", bad_code), true, false, code_error(bad_code)},
      {"code symbol outside the alphabet", connect_args("a:1", "123456789", "XJ2QKU"), false, false,
       code_error("XJ2QKU")},
      {"address without a port", connect_args("192.168.0.20", "123456789", "XJ2QK9"), true, false, kAddressHint},
      {"address of 256 bytes", connect_args(std::string(251, '1') + ":4799", "123456789", "XJ2QK9"), false, false,
       kAddressHint},
      {"address of 257 bytes", connect_args(long_address, "123456789", "XJ2QK9"), false, false, kAddressHint},
      {"update before the key", connect_args("", "123456789", "XJ2QK9", R"("internet":true)"), true, false,
       kRefusedDuringUpdate},
      {"update on the LAN", connect_args("a:1", "123456789", "XJ2QK9"), true, true, kRefusedDuringUpdate},
      {"Internet without a key", connect_args("", "123456789", "XJ2QK9", R"("internet":true)"), false, false,
       kInternetKeyMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One App serves the whole table, so both fields are written for every case. Without the
    // reset, the key saved for "update on the LAN" would still be there for "Internet without a
    // key", which needs it gone.
    with_state([&](State& s) {
      s.applying_update = c.applying_update;
      if (c.key_saved) {
        s.internet_key = SecretText("key");
      } else {
        s.internet_key.reset();
      }
    });
    auto answer = call("connect_remote", c.args);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.error(), c.answer);
    with_state([](State& s) { EXPECT_FALSE(s.viewer.has_value()); });
  }
}

// With the lock already poisoned, a bad address still gets its own hint, so the arguments are
// judged before the State is locked. Well-formed arguments get as far as the lock and answer its
// text.
TEST_F(ConnectRemoteTest, PoisonedLockIsCheckedAfterTheArguments) {
  poison();
  EXPECT_EQ(call("connect_remote", connect_args("nocolon", "123456789", "XJ2QK9")).error(), kAddressHint);
  EXPECT_EQ(call("connect_remote", connect_args("a:1", "123456789", "XJ2QK9")).error(), kPoisonedLock);
}

TEST_F(ConnectRemoteTest, FailedConnectionEndsWithItsOwnMessage) {
  // A port nobody listens on; typed as the page may: spaced ID, dashed lower-case code.
  test::SilentListener listener;
  const std::string address = "127.0.0.1:1";
  // The call answers ok with null before the connection is known to work. The failure comes later,
  // through the viewer's status, which is why the test waits for the prefix next.
  auto answer = call("connect_remote", connect_args(address, "123 456 789", "xj-2q-k9"));
  ASSERT_TRUE(answer.ok) << answer.error();
  EXPECT_TRUE(answer.value.is_null());
  auto status = wait_status(kConnectionEndedPrefix);
  EXPECT_EQ(status.message, std::string(kConnectionEndedPrefix) + "falha ao conectar ao relay em " + address);
  EXPECT_FALSE(status.connected);
  EXPECT_EQ(status.fingerprint, "");
  // An ended viewer is still present in the State but must act as not connected: there is no frame
  // to show, and input is refused instead of being queued for a dead session.
  EXPECT_TRUE(call("latest_frame").value.is_null());
  EXPECT_EQ(call("remote_input", R"({"event":{"type":"ping"}})").error(), kNotConnected);
  // The ended connection stays until the page replaces or drops it.
  EXPECT_EQ(call("snapshot").value["viewer"]["message"], status.message);
}

TEST_F(ConnectRemoteTest, ASecondConnectCancelsTheFirstAndLeavesOneViewer) {
  test::SilentListener listener;
  ASSERT_TRUE(call("connect_remote", connect_args(listener.address(), "123456789", "XJ2QK9")).ok);
  // The test holds this socket open and writes nothing to it, so the controller task stays waiting
  // for its peer. Its closing can then be put down to a cancellation.
  const int first = listener.accept_one();
  ASSERT_GE(first, 0);

  // Refused calls leave the first connection running.
  with_state([](State& s) { s.applying_update = true; });
  EXPECT_EQ(call("connect_remote", connect_args(listener.address(), "123456789", "XJ2QK9")).error(), kRefusedDuringUpdate);
  with_state([](State& s) { s.applying_update = false; });
  EXPECT_EQ(call("connect_remote", connect_args("nocolon", "123456789", "XJ2QK9")).error(), kAddressHint);
  // A check that nothing happens needs a time limit: the socket must still be open after 100 ms,
  // following two refusals that came from different checks.
  EXPECT_FALSE(test::SilentListener::wait_closed(first, std::chrono::milliseconds(100)));

  ASSERT_TRUE(call("connect_remote", connect_args(listener.address(), "987654321", "XJ2QK9")).ok);
  EXPECT_TRUE(test::SilentListener::wait_closed(first)) << "the first controller task was cancelled";
  const int second = listener.accept_one();
  ASSERT_GE(second, 0);
  EXPECT_FALSE(test::SilentListener::wait_closed(second, std::chrono::milliseconds(100)));
  // The new viewer has its own status, so the end of the first task must not show up as the
  // message of the second connection.
  EXPECT_FALSE(viewer_status().message.starts_with(kConnectionEndedPrefix));
  ::close(first);
  ::close(second);
}

TEST_F(ConnectRemoteTest, DisconnectCancelsWithoutWaitingAndNothingIsPublishedAfter) {
  test::SilentListener listener;
  ASSERT_TRUE(call("connect_remote", connect_args(listener.address(), "123456789", "XJ2QK9")).ok);
  const int conn = listener.accept_one();
  ASSERT_GE(conn, 0);
  // Copies taken under the lock outlive the viewer that disconnect_remote drops. They are the way
  // to see whether the old task still publishes once the State no longer holds it.
  auto [status, frames] = with_state([](State& s) { return std::pair(s.viewer->session.status, s.viewer->frames); });
  const auto status_version = status.version();
  const auto frames_version = frames.version();

  EXPECT_TRUE(call("disconnect_remote").ok);
  // Read straight after the answer and before the socket is seen to close, so the page's view is
  // cleared without waiting for the task to end.
  EXPECT_EQ(call("snapshot").value["viewer"]["message"], "");
  EXPECT_TRUE(test::SilentListener::wait_closed(conn));
  // Let the cancelled task finish unwinding, then look again.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The versions were noted before the disconnect, so an equal version means no farewell message
  // or late frame was published. The absence of senders shows that the task let go of its end too.
  EXPECT_EQ(status.version(), status_version) << status.get().message;
  EXPECT_EQ(frames.version(), frames_version);
  EXPECT_FALSE(frames.has_senders());
  ::close(conn);
}

}  // namespace
}  // namespace lm::app
