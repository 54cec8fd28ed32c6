#pragma once
// The controller task: one controller session against the host's LAN address
// or the Internet relay service, then its final status.

#include <optional>
#include <string>

#include "core/secret_text.hpp"
#include "core/device_id.hpp"
#include "desktop/controller_session.hpp"
#include "desktop/desktop_context.hpp"

namespace lm::app {

struct ControllerTask {
  std::string code;     // the six symbols
  std::string address;  // the LAN "ip:port", unchanged
  std::optional<SecretText> internet_key;
  DeviceId device_id;
  bool internet = false;
  Quality quality = Quality::Fast;
  StatusSender status_tx;
  FrameSender frames_tx;
  InputQueueReceiver input_rx;
  // Taken when the task is made, so a running task never reaches back into the App.
  std::string internet_relay_url;
  DesktopContext context;
};

// Publishes nothing once cancelled; otherwise empties the frame cell and
// leaves "Sessao encerrada." or "Conexao encerrada: {}" in the status cell.
awaitable<void> run_controller_task(ControllerTask task);

}  // namespace lm::app
