/*
 * Runs one controller session to its end and publishes how it ended. The task's channels are moved
 * into run_controller_session, while copies of the frame and status senders stay behind to clear
 * the picture and write the closing message.
 */
#include "app/controller_task.hpp"

#include "app/page_texts.hpp"

namespace lm::app {

awaitable<void> run_controller_task(ControllerTask task) {
  // The session gets the first senders; these keep the cells open for the end.
  const FrameSender frames_end = task.frames_tx;
  const StatusSender status_end = task.status_tx;

  ControllerSessionArgs session{
      .relay = task.internet ? task.internet_relay_url : task.address,
      .access_code = task.code,
      .internet_key = task.internet ? std::move(task.internet_key) : std::nullopt,
      .input_rx = std::move(task.input_rx),
      .frames_tx = std::move(task.frames_tx),
      .status_tx = std::move(task.status_tx),
      .device_id = task.device_id,
      .quality = task.quality,
  };
  // Needed on both paths: on the LAN the key was never handed over, and a moved-from optional
  // still counts as holding a value.
  task.internet_key.reset();
  DesktopContext context = std::move(task.context);
  auto result = co_await run_controller_session(std::move(session), std::move(context));

  frames_end.send_replace(nullptr);
  const std::string message = result ? std::string(kSessionEnded) : kConnectionEndedPrefix + result.error().message();
  publish_status(status_end, message, false, "");
}

}  // namespace lm::app
