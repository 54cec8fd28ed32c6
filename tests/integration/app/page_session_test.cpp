// A share and a controller as the page drives them: start_host on one PC,
// connect_remote on the other, frames through latest_frame, input through
// remote_input, and the ways a session ends.

#include <boost/asio/ip/tcp.hpp>

#include "app/host_task.hpp"
#include "app/page_texts.hpp"
#include "core/device_id.hpp"
#include "session/session_status.hpp"
#include "integration/app/page_fixture.hpp"
#include "support/relay_service.hpp"

namespace lm::app::test {
namespace {

std::uint16_t free_loopback_port(Executor ex) {
  asio::ip::tcp::acceptor probe(ex, {asio::ip::make_address("127.0.0.1"), 0});
  return probe.local_endpoint().port();
}

std::vector<platform::MouseRecord> moves_seen(const platform::FakeInputSink& sink) {
  std::vector<platform::MouseRecord> moves;
  for (const auto& record : sink.accepted()) {
    if (const auto* m = std::get_if<platform::MouseRecord>(&record); m && (m->flags & platform::kMouseMove)) {
      moves.push_back(*m);
    }
  }
  return moves;
}

Json move(int x, int y) { return {{"event", {{"type", "move"}, {"x", x}, {"y", y}}}}; }

// Polls latest_frame for `period`; every answer that is not null must be a new
// frame, so there can be no more of them than the host sent.
int frames_polled(Pc& pc, std::chrono::milliseconds period) {
  int frames = 0;
  const auto until = std::chrono::steady_clock::now() + period;
  while (std::chrono::steady_clock::now() < until) {
    auto answer = pc.call("latest_frame");
    EXPECT_TRUE(answer.ok) << answer.error();
    if (answer.value.is_string()) {
      EXPECT_TRUE(answer.value.get<std::string>().starts_with("data:image/jpeg;base64,"));
      ++frames;
    }
    std::this_thread::sleep_for(1ms);
  }
  return frames;
}

// Fast quality sends a frame every 50 ms: polling for `period` may see at most
// that many new ones (twice, for slack), never one per poll.
void expect_each_frame_once(Pc& pc, std::chrono::milliseconds period) {
  const int frames = frames_polled(pc, period);
  EXPECT_GE(frames, 1);
  EXPECT_LE(frames, 2 * static_cast<int>(period / 50ms)) << "a frame was handed out more than once";
}

// Input from remote_input reaches the host's input sink in the order it was sent.
void expect_input_in_order(Pc& viewer, Pc& host, int count) {
  host.sink->clear();
  for (int i = 1; i <= count; ++i) {
    auto answer = viewer.call("remote_input", move(i * 3000, 100));
    ASSERT_TRUE(answer.ok) << answer.error();
  }
  ASSERT_TRUE(lm::test::eventually([&] { return moves_seen(*host.sink).size() >= std::size_t(count); }));
  auto moves = moves_seen(*host.sink);
  for (std::size_t i = 1; i < moves.size(); ++i) EXPECT_LT(moves[i - 1].dx, moves[i].dx) << i;
}

StatusReceiver viewer_cell(Pc& pc) { return (*pc.app->state().lock())->viewer->session.status; }
StatusReceiver host_cell(Pc& pc) { return (*pc.app->state().lock())->host->status; }

// A task cancelled mid-session says nothing more: once it has let go of its
// cell, the cell still holds the connected status it showed while it ran.
void expect_ended_silently(const StatusReceiver& cell) {
  ASSERT_TRUE(lm::test::eventually([&] { return !cell.has_senders(); })) << "the task let go of its cell";
  EXPECT_TRUE(cell.get().connected) << cell.get().message;
}

TEST_F(PageSessionTest, LanShareAndControllerOneAfterAnother) {
  const std::uint16_t port = free_loopback_port(rt.executor());
  AppConfig host_config = config(host);
  host_config.lan_port = port;
  boot(host, host_config);
  boot(viewer, config(viewer));

  auto started = host.call("start_host", {{"consent", true}});
  ASSERT_TRUE(started.ok) << started.error();
  const Json card = started.value;
  EXPECT_EQ(lan_port_of(card), std::to_string(port));
  EXPECT_EQ(host.snapshot()["host_info"], card);
  const std::string address = "127.0.0.1:" + std::to_string(port);

  // First controller, typed with the spaced ID the card shows.
  auto connected = viewer.call("connect_remote", connect_args(card, address));
  ASSERT_TRUE(connected.ok) << connected.error();
  EXPECT_TRUE(connected.value.is_null());
  ASSERT_TRUE(eventually([&] { return viewer_connected(); })) << viewer.snapshot().dump();
  ASSERT_TRUE(eventually([&] { return host_connected(); }));
  EXPECT_FALSE(viewer.snapshot()["viewer"]["fingerprint"].get<std::string>().empty());

  expect_each_frame_once(viewer, 1s);
  expect_input_in_order(viewer, host, 20);

  // Disconnect answers at once; the host sees the stream end, pauses and waits again.
  auto controller = viewer_cell(viewer);
  auto disconnected = viewer.call("disconnect_remote");
  ASSERT_TRUE(disconnected.ok);
  EXPECT_EQ(viewer.snapshot()["viewer"]["message"], "");
  EXPECT_TRUE(viewer.call("latest_frame").value.is_null());
  expect_ended_silently(controller);
  ASSERT_TRUE(eventually([&] { return host.snapshot()["host"]["message"] == kLanWaiting; }));

  // A second controller with the same ID and code is let in.
  ASSERT_TRUE(viewer.call("connect_remote", connect_args(card, address)).ok);
  ASSERT_TRUE(eventually([&] { return viewer_connected(); })) << viewer.snapshot().dump();

  ASSERT_TRUE(eventually([&] { return host_connected(); }));

  // Stopping the share answers at once and shows the empty host card.
  auto share = host_cell(host);
  auto stopped = host.call("stop_host");
  ASSERT_TRUE(stopped.ok);
  auto after = host.snapshot();
  EXPECT_EQ(after["host"]["message"], "");
  EXPECT_TRUE(after["host_info"].is_null());
  expect_ended_silently(share);
  // The controller's session ends with the failure's own message.
  ASSERT_TRUE(eventually([&] {
    return viewer.snapshot()["viewer"]["message"].get<std::string>().starts_with(kConnectionEndedPrefix);
  })) << viewer.snapshot().dump();
  EXPECT_FALSE(viewer_connected());
  EXPECT_TRUE(viewer.call("latest_frame").value.is_null());
  EXPECT_EQ(viewer.call("remote_input", move(1, 1)).error(), kNotConnected);

  // A new share binds the same port again at once.
  auto again = host.call("start_host", {{"consent", true}});
  ASSERT_TRUE(again.ok) << again.error();
  EXPECT_EQ(lan_port_of(again.value), std::to_string(port));
  EXPECT_NE(again.value["code"], card["code"]) << "a new share has a new access code";
  ASSERT_TRUE(viewer.call("connect_remote", connect_args(again.value, address)).ok);
  ASSERT_TRUE(eventually([&] { return viewer_connected(); })) << viewer.snapshot().dump();
}

TEST_F(PageSessionTest, ASecondConnectLeavesOneController) {
  boot(host, config(host));
  boot(viewer, config(viewer));
  auto card = host.call("start_host", {{"consent", true}}).value;
  const std::string address = "127.0.0.1:" + lan_port_of(card);
  ASSERT_TRUE(viewer.call("connect_remote", connect_args(card, address)).ok);
  ASSERT_TRUE(eventually([&] { return viewer_connected(); }));

  // The new call cancels the first controller before it starts its own.
  auto first = viewer_cell(viewer);
  ASSERT_TRUE(viewer.call("connect_remote", connect_args(card, address)).ok);
  EXPECT_FALSE(viewer_connected());
  expect_ended_silently(first);
  // The host ends the first session, pauses, and lets the new controller in.
  ASSERT_TRUE(eventually([&] { return viewer_connected(); })) << viewer.snapshot().dump();
  ASSERT_TRUE(eventually([&] { return host_connected(); }));
  EXPECT_GE(frames_polled(viewer, 300ms), 1);
}

TEST_F(PageSessionTest, InternetShareAndControllerThroughTheRelayService) {
  const std::string key(40, 'k');
  lm::test::RelayService service(rt.executor(), key);
  AppConfig host_config = config(host);
  host_config.internet = service.config();
  AppConfig viewer_config = config(viewer);
  viewer_config.internet = service.config();
  boot(host, host_config);
  boot(viewer, viewer_config);

  // Without a saved key neither side goes anywhere.
  EXPECT_EQ(viewer.call("connect_remote", {{"address", ""}, {"id", "123456789"}, {"code", "XJ2QK9"},
                                           {"internet", true}})
                .error(),
            kInternetKeyMissing);
  for (Pc* pc : {&host, &viewer}) {
    auto saved = pc->call("save_internet_key", {{"key", " " + key + " "}});
    ASSERT_TRUE(saved.ok) << saved.error();
    EXPECT_EQ(pc->snapshot()["internet_configured"], true);
  }

  auto started = host.call("start_host", {{"consent", true}, {"internet", true}});
  ASSERT_TRUE(started.ok) << started.error();
  EXPECT_EQ(started.value["internet"], true);
  // The host shows its waiting text before it has reached the service.
  const std::string label = relay_session_label(DeviceId::parse(started.value["id"].get<std::string>())->value());
  ASSERT_TRUE(eventually([&] { return host.snapshot()["host"]["message"] == kInternetWaiting; }));
  ASSERT_TRUE(service.wait_connected("host", label, 10s));

  // Over the Internet the address is not looked at.
  ASSERT_TRUE(viewer.call("connect_remote", connect_args(started.value, "", true)).ok);
  ASSERT_TRUE(eventually([&] { return viewer_connected(); })) << viewer.snapshot().dump();
  expect_each_frame_once(viewer, 500ms);
  expect_input_in_order(viewer, host, 10);

  // Disconnect; the host goes back to waiting after its pause and takes the next controller.
  auto first = viewer_cell(viewer);
  ASSERT_TRUE(viewer.call("disconnect_remote").ok);
  expect_ended_silently(first);
  ASSERT_TRUE(eventually([&] { return host.snapshot()["host"]["message"] == kInternetWaiting; }));
  ASSERT_TRUE(service.wait_connected("host", label, 10s));
  ASSERT_TRUE(viewer.call("connect_remote", connect_args(started.value, "ignored", true)).ok);
  ASSERT_TRUE(eventually([&] { return viewer_connected(); })) << viewer.snapshot().dump();
  ASSERT_TRUE(eventually([&] { return host_connected(); }));

  // A further connect_remote cancels the running controller before its own
  // starts. Whether the new one gets in depends on when the host is back at the
  // service; it is not looked at here.
  auto second = viewer_cell(viewer);
  ASSERT_TRUE(viewer.call("connect_remote", connect_args(started.value, "", true)).ok);
  EXPECT_FALSE(viewer_connected());
  expect_ended_silently(second);

  auto share = host_cell(host);
  ASSERT_TRUE(host.call("stop_host").ok);
  EXPECT_TRUE(host.snapshot()["host_info"].is_null());
  ASSERT_TRUE(eventually([&] { return !share.has_senders(); })) << "the share let go of its cell";
  ASSERT_TRUE(eventually([&] { return !viewer_connected(); }));
}

}  // namespace
}  // namespace lm::app::test
