// The runtime ends under a LAN share and a controller at every stage of their
// life: starting, connecting and handshaking, streaming, taking input. Every
// round must end with each task unwound and nothing thrown past a task.

#include "integration/app/page_fixture.hpp"

namespace lm::app::test {
namespace {

enum class Stage { ShareStarting, ControllerConnecting, Streaming, TakingInput };
constexpr Stage kStages[] = {Stage::ShareStarting, Stage::ControllerConnecting, Stage::Streaming,
                             Stage::TakingInput};

void boot(Pc& pc, Runtime& rt) { boot_pc(pc, rt, loopback_config(pc, 50ms)); }

std::optional<StatusReceiver> host_cell(Pc& pc) {
  auto state = pc.app->state().lock();
  if (!(*state)->host) return std::nullopt;
  return (*state)->host->status;
}

std::optional<StatusReceiver> viewer_cell(Pc& pc) {
  auto state = pc.app->state().lock();
  if (!(*state)->viewer) return std::nullopt;
  return (*state)->viewer->session.status;
}

bool connected(const std::optional<StatusReceiver>& cell) { return cell && cell->get().connected; }

// Runs one round up to `stage`, then ends the runtime with everything still held.
void run_round(Stage stage, std::chrono::microseconds settle) {
  Runtime rt{4, 4};
  Pc host;
  Pc viewer;
  boot(host, rt);
  boot(viewer, rt);

  auto card = host.call("start_host", {{"consent", true}});
  ASSERT_TRUE(card.ok) << card.error();
  auto share = host_cell(host);
  std::optional<StatusReceiver> controller;
  if (stage != Stage::ShareStarting) {
    const std::string address = card.value["address"];
    const Json args = {{"address", "127.0.0.1" + address.substr(address.rfind(':'))},
                       {"id", card.value["id"]},
                       {"code", card.value["code"]}};
    auto connecting = viewer.call("connect_remote", args);
    ASSERT_TRUE(connecting.ok) << connecting.error();
    controller = viewer_cell(viewer);
  }
  if (stage == Stage::Streaming || stage == Stage::TakingInput) {
    ASSERT_TRUE(lm::test::eventually([&] { return connected(controller) && connected(share); }, 20s))
        << (controller ? controller->get().message : "no controller");
  }
  if (stage == Stage::TakingInput) {
    for (int i = 0; i < 64; ++i) {
      auto answer = viewer.call("remote_input", {{"event", {{"type", "move"}, {"x", i * 1000}, {"y", 7}}}});
      if (!answer.ok) break;  // the queue may fill; what matters is input in flight
    }
  }
  std::this_thread::sleep_for(settle);

  rt.shutdown();
  // Each task unwound inside the shutdown: none still holds its status cell.
  if (share) {
    EXPECT_FALSE(share->has_senders()) << "the share's task did not unwind";
  }
  if (controller) {
    EXPECT_FALSE(controller->has_senders()) << "the controller's task did not unwind";
  }
  // The applications go after their runtime has ended, as their tasks' handles may.
  host.app.reset();
  viewer.app.reset();
}

TEST(RuntimeShutdownTest, EndsUnderAShareAndAControllerAtEveryStage) {
  // Several dozen short rounds, the moment of the shutdown shifted a little
  // each time so that it meets the tasks at different points.
  constexpr int kRounds = 48;
  for (int round = 0; round < kRounds; ++round) {
    const Stage stage = kStages[round % std::size(kStages)];
    const auto settle = std::chrono::microseconds((round * 1777) % 20000);
    SCOPED_TRACE("round " + std::to_string(round));
    run_round(stage, settle);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace lm::app::test
