/*
 * Starts and ends the controller's connection, which lives in State as the viewer. connect_remote
 * checks its input, makes an input queue, a frame cell and a status cell, gives one end of each to
 * a spawned ControllerTask and keeps the other ends in the viewer. Success therefore means that
 * the task was started; how the connection fares is published through the status cell.
 */
#include "app/controller_task.hpp"

#include "app/commands.hpp"
#include "app/page_texts.hpp"
#include "app/session_context.hpp"
#include "core/access_code.hpp"

namespace lm::app {
namespace {

constexpr std::size_t kMaxAddressBytes = 256;

}  // namespace

// Never suspends: the checks, the swap of the viewer and the spawn happen in
// one holding of the State lock.
awaitable<Result<void>> connect_remote(App& app, ConnectArgs args) {
  auto device_id = DeviceId::parse(args.id);
  if (!device_id) co_return unexpected(device_id.error().to_error());
  auto code = AccessCode::parse(args.code);
  if (!code) co_return unexpected(code.error().to_error());
  // Applies to the LAN path alone, where the address names the relay. The limit is exclusive: 255
  // bytes pass, 256 do not.
  if (!args.internet && (args.address.size() >= kMaxAddressBytes || args.address.find(':') == std::string::npos)) {
    co_return fail(kAddressHint);
  }

  auto state = app.state().lock();
  if (!state) co_return unexpected(std::move(state).error());
  State& s = **state;
  if (s.applying_update) co_return fail(kRefusedDuringUpdate);
  // A copy, so State keeps the key for later connections.
  std::optional<SecretText> key = s.internet_key;
  if (args.internet && !key) co_return fail(kInternetKeyMissing);

  // Only now that every check has passed does the earlier connection go.
  s.viewer.reset();

  Executor ex = app.runtime().executor();
  auto [input_tx, input_rx] = make_bounded_queue<DesktopInput>(ex, kInputQueueSlots);
  auto [frames_tx, frames_rx] = make_watch(FrameUrl{});
  // The cell starts out as connecting, so a reader sees that before the task has published
  // anything.
  auto [status_tx, status_rx] = make_watch(SessionStatus{kConnecting, false, "", 0, 0});

  ControllerTask task{
      .code = code->plain(),
      .address = std::move(args.address),
      .internet_key = std::move(key),
      .device_id = *device_id,
      .internet = args.internet,
      .quality = args.quality,
      .status_tx = std::move(status_tx),
      .frames_tx = std::move(frames_tx),
      .input_rx = std::move(input_rx),
      .internet_relay_url = internet_relay_url(app),
      .context = desktop_context(app),
  };
  TaskHandle handle = spawn_task(ex, run_controller_task(std::move(task)), "controller");
  s.viewer.emplace(SessionTask(std::move(handle), std::move(status_rx)), std::move(input_tx), std::move(frames_rx));
  co_return Result<void>{};
}

Result<void> disconnect_remote(App& app) {
  auto state = app.state().lock();
  // With no viewer present this does nothing, and the command still succeeds.
  if (!state) return unexpected(std::move(state).error());
  (*state)->viewer.reset();
  return {};
}

}  // namespace lm::app
