// snapshot, latest_frame, remote_input, stop_host and disconnect_remote over
// a State whose viewer channels the test holds itself.

#include "app/page_texts.hpp"
#include "app/protected_files.hpp"
#include "app/state.hpp"
#include "app_fixture.hpp"
#include "rt/task.hpp"
#include "support/eventually.hpp"

namespace lm::app {
namespace {

using Json = nlohmann::ordered_json;

// Statuses are compared as dumped text, so the order of the fields counts too; ordered_json keeps
// it.
constexpr const char* kEmptyStatus = R"({"message":"","connected":false,"fingerprint":"","fps":0,"mbps":0})";

// A task that only waits to be cancelled, and tells when it was.
awaitable<void> wait_forever(std::shared_ptr<std::atomic<bool>> unwound) {
  // The destructor runs when the coroutine is unwound or its frame destroyed, so the flag is set
  // although the code after the wait is never reached by a cancelled task.
  struct Flag {
    std::shared_ptr<std::atomic<bool>> f;
    ~Flag() { *f = true; }
  } flag{std::move(unwound)};
  // An hour outlasts the tests: without a cancellation the flag stays false and the waiting check
  // fails.
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
  co_await timer.async_wait(asio::use_awaitable);
}

class StatusCommandsTest : public test::AppFixture {
 protected:
  // The ends a controller task would hold.
  struct TaskEnds {
    StatusSender status_tx;
    // Optional, like the receiver below, so that a test can drop this one end early, as a finished
    // task would.
    std::optional<FrameSender> frames_tx;
    std::optional<InputQueueReceiver> input_rx;
    std::shared_ptr<std::atomic<bool>> unwound = std::make_shared<std::atomic<bool>>(false);
  };

  // Puts a viewer with an idle task into the State and hands the test the ends that a working task
  // would own. The caller must keep the result alive for as long as the channels should stay open.
  TaskEnds install_viewer(SessionStatus status) {
    auto [status_tx, status_rx] = make_watch(std::move(status));
    // A null frame is the starting value and stands for "no frame yet"; latest_frame answers null
    // for it.
    auto [frames_tx, frames_rx] = make_watch(FrameUrl{});
    auto [input_tx, input_rx] = make_bounded_queue<DesktopInput>(runtime_.executor(), kInputQueueSlots);
    // The senders are copied here and the local ones die on return, so the frame sender in the
    // result is then the last one and resetting it closes the channel.
    TaskEnds ends{status_tx, frames_tx, std::move(input_rx)};
    TaskHandle task = spawn_task(runtime_.executor(), wait_forever(ends.unwound), "viewer");
    // The task, the input sender and the frame receiver now belong to the State, so removing the
    // viewer lets go of all three.
    with_state([&](State& s) {
      s.viewer.emplace(SessionTask(std::move(task), status_rx), std::move(input_tx), std::move(frames_rx));
    });
    return ends;
  }

  static FrameUrl frame(const char* url) { return std::make_shared<const std::string>(url); }
  // 12.5 and 0.75 are exact in binary, so they print as the same digits in the expected JSON.
  static SessionStatus connected() { return {"Conectado", true, "ab cd", 12.5, 0.75}; }
  static Json ping() { return Json::parse(R"({"event":{"type":"ping"}})"); }
};

TEST_F(StatusCommandsTest, SnapshotWithNothingRunning) {
  auto answer = call("snapshot");
  ASSERT_TRUE(answer.ok);
  // The version is spelled out here and in the next test, so both texts must follow when it
  // changes.
  EXPECT_EQ(answer.value.dump(), std::string(R"({"host":)") + kEmptyStatus + R"(,"viewer":)" + kEmptyStatus +
                                     R"(,"host_info":null,"version":"0.4.0","update_message":"","internet_configured":false})");
}

TEST_F(StatusCommandsTest, SnapshotCopiesEveryField) {
  auto ends = install_viewer(connected());
  auto [host_tx, host_rx] = make_watch(SessionStatus{"TELA", true, "", 0, 0});
  with_state([&](State& s) {
    s.update_message = "Baixando 0.4.1";
    // The snapshot tells only that a key exists: the expected text has internet_configured as true
    // and no trace of the key.
    s.internet_key = SecretText("k");
    s.host_info = HostInfo{"123 456 789", "XJ2QK9", "127.0.0.1:47799", false};
    // An empty task handle is enough, because the snapshot takes the host's status from the
    // channel.
    s.host.emplace(TaskHandle{}, host_rx);
  });
  auto answer = call("snapshot");
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value.dump(),
            R"({"host":{"message":"TELA","connected":true,"fingerprint":"","fps":0,"mbps":0},)"
            R"("viewer":{"message":"Conectado","connected":true,"fingerprint":"ab cd","fps":12.5,"mbps":0.75},)"
            R"("host_info":{"id":"123 456 789","code":"XJ2QK9","address":"127.0.0.1:47799","internet":false},)"
            R"("version":"0.4.0","update_message":"Baixando 0.4.1","internet_configured":true})");
  // Reading a status does not consume it.
  EXPECT_EQ(call("snapshot").value, answer.value);
}

TEST_F(StatusCommandsTest, LatestFrameHandsEachFrameOutOnce) {
  EXPECT_TRUE(call("latest_frame").value.is_null()) << "no viewer";
  auto ends = install_viewer(connected());
  EXPECT_TRUE(call("latest_frame").value.is_null()) << "before the first frame";

  ends.frames_tx->send_replace(frame("data:image/jpeg;base64,AAA="));
  EXPECT_EQ(call("latest_frame").value, "data:image/jpeg;base64,AAA=");
  EXPECT_TRUE(call("latest_frame").value.is_null()) << "the same frame twice";

  // The slot holds one value: CCC overwrites BBB before anyone has read it, so the older frame is
  // never handed out.
  ends.frames_tx->send_replace(frame("data:image/jpeg;base64,BBB="));
  ends.frames_tx->send_replace(frame("data:image/jpeg;base64,CCC="));
  EXPECT_EQ(call("latest_frame").value, "data:image/jpeg;base64,CCC=") << "only the newest";

  // The session ended: the slot is emptied, then the task lets go of it.
  ends.frames_tx->send_replace(nullptr);
  EXPECT_TRUE(call("latest_frame").value.is_null());
  // DDD is new and unread, yet with the sender gone the answer is null, so a frame left by an
  // ended session is not shown.
  ends.frames_tx->send_replace(frame("data:image/jpeg;base64,DDD="));
  ends.frames_tx.reset();
  EXPECT_TRUE(call("latest_frame").value.is_null()) << "sending end gone";
}

TEST_F(StatusCommandsTest, RemoteInputChecksBoundsBeforeTheLock) {
  const std::string long_text = R"({"event":{"type":"text","text":")" + std::string(257, 'a') + R"("}})";
  const std::string bounds_text = "mensagem malformada: entrada fora dos limites";
  // A valid event would get kNoSession here, as the next test shows, so this text proves that the
  // bounds are checked first.
  EXPECT_EQ(call("remote_input", long_text).error(), bounds_text) << "no session";
  EXPECT_EQ(call("remote_input", R"({"event":{"type":"key","code":7,"pressed":true,"extended":false}})").error(),
            bounds_text);
  // From here on taking the lock fails with its own text; an unchanged answer shows that the event
  // is refused before the lock is tried.
  poison();
  EXPECT_EQ(call("remote_input", long_text).error(), bounds_text);
}

TEST_F(StatusCommandsTest, RemoteInputNeedsAConnectedViewer) {
  EXPECT_EQ(call("remote_input", ping().dump()).error(), kNoSession);
  auto ends = install_viewer(SessionStatus{kConnecting, false, "", 0, 0});
  EXPECT_EQ(call("remote_input", ping().dump()).error(), kNotConnected);
  // The command reads the status channel at each call, so a change sent by the task counts at
  // once, with no update of the State itself.
  ends.status_tx.send_replace(connected());
  EXPECT_TRUE(call("remote_input", ping().dump()).ok);
  ends.status_tx.send_replace(SessionStatus{"Sessao encerrada.", false, "", 0, 0});
  EXPECT_EQ(call("remote_input", ping().dump()).error(), kNotConnected);
}

TEST_F(StatusCommandsTest, RemoteInputQueuesInOrderAndRefusesThe129th) {
  auto ends = install_viewer(connected());
  // Nothing is received during this loop, so moves 0 to 127 fill the 128 slots and the ping that
  // follows finds no room. The x value carries the index, which lets the second loop check the
  // order.
  for (int i = 0; i < 128; ++i) {
    auto answer = call("remote_input", R"({"event":{"type":"move","x":)" + std::to_string(i) + R"(,"y":1}})");
    ASSERT_TRUE(answer.ok) << i << ": " << answer.error();
    EXPECT_TRUE(answer.value.is_null());
  }
  EXPECT_EQ(call("remote_input", ping().dump()).error(), kInputBusy);
  for (int i = 0; i < 128; ++i) {
    std::optional<DesktopInput> event;
    ASSERT_EQ((*ends.input_rx)->try_receive(event), BoundedQueue<DesktopInput>::Poll::Item);
    EXPECT_EQ(*event, DesktopInput(DesktopInput::Move{std::uint16_t(i), 1}));
  }
  // The session let go of its end: the queue is closed.
  ends.input_rx.reset();
  // A closed queue gets the same answer as a full one. The status sender is still held and still
  // says connected, so kNotConnected does not apply.
  EXPECT_EQ(call("remote_input", ping().dump()).error(), kInputBusy);
}

TEST_F(StatusCommandsTest, DisconnectCancelsTheTaskAndClosesTheQueue) {
  EXPECT_TRUE(call("disconnect_remote").value.is_null()) << "nothing to stop";
  auto ends = install_viewer(connected());
  auto answer = call("disconnect_remote");
  ASSERT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value.is_null());
  with_state([](State& s) { EXPECT_FALSE(s.viewer.has_value()); });
  std::optional<DesktopInput> event;
  // The queue's only sender was in the viewer, so the receiver sees Closed rather than an empty
  // queue as soon as the viewer is gone.
  EXPECT_EQ((*ends.input_rx)->try_receive(event), BoundedQueue<DesktopInput>::Poll::Closed);
  // The task unwinds on the runtime, possibly after the command has returned, so the flag is
  // waited for instead of being read once.
  EXPECT_TRUE(test::eventually([&] { return ends.unwound->load(); }));
  EXPECT_EQ(call("remote_input", ping().dump()).error(), kNoSession);
  EXPECT_TRUE(call("disconnect_remote").ok) << "repeated";
}

TEST_F(StatusCommandsTest, StopHostClearsTheShareAtOnce) {
  EXPECT_TRUE(call("stop_host").value.is_null()) << "nothing to stop";
  auto unwound = std::make_shared<std::atomic<bool>>(false);
  auto [host_tx, host_rx] = make_watch(SessionStatus{"TELA", true, "", 0, 0});
  with_state([&](State& s) {
    s.host.emplace(spawn_task(runtime_.executor(), wait_forever(unwound), "host"), host_rx);
    s.host_info = HostInfo{"123 456 789", "XJ2QK9", "IP-DESTA-MAQUINA:47799", false};
    s.host_resume = HostResume{};
  });
  auto answer = call("stop_host");
  ASSERT_TRUE(answer.ok);
  auto snap = call("snapshot").value;
  // host_tx still exists and still holds the "TELA" status; the snapshot is empty because the host
  // is gone from the State, not because the status changed.
  EXPECT_EQ(snap["host"].dump(), kEmptyStatus);
  EXPECT_TRUE(snap["host_info"].is_null());
  with_state([](State& s) {
    EXPECT_FALSE(s.host.has_value());
    EXPECT_FALSE(s.host_resume.has_value());
  });
  EXPECT_TRUE(test::eventually([&] { return unwound->load(); }));
  EXPECT_TRUE(call("stop_host").ok) << "repeated";
}

TEST_F(StatusCommandsTest, StopHostDuringAnUpdateAlsoRemovesTheHandOffFile) {
  auto path = host_resume_path(app());
  ASSERT_TRUE(path.ok());
  std::filesystem::create_directories(path->parent_path());
  // The first round is an ordinary stop and leaves the file alone; the second stops during an
  // update and must remove it.
  for (bool applying_update : {false, true}) {
    SCOPED_TRACE(applying_update);
    HostResume record;
    record.id = "123456789";
    record.code = "XJ2QK9";
    // Saved again in each round, together with the record in the State, because the stop in the
    // first round clears that record.
    ASSERT_TRUE(save_host_resume(app(), *path, record).ok());
    with_state([&](State& s) {
      s.applying_update = applying_update;
      s.host_resume = record;
    });
    ASSERT_TRUE(call("stop_host").ok);
    // Otherwise the share just stopped would come back after the update.
    EXPECT_EQ(std::filesystem::exists(*path), !applying_update);
  }
}

}  // namespace
}  // namespace lm::app
