#pragma once
// The body of a running share: one host session after another until the task
// is cancelled, with a pause after each.

#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <optional>
#include <string>

#include "app/page_texts.hpp"
#include "core/device_id.hpp"
#include "core/secret_text.hpp"
#include "crypto/identity.hpp"
#include "desktop/desktop_context.hpp"
#include "rt/asio.hpp"
#include "session/session_status.hpp"

namespace lm::app {

struct HostTaskArgs {
  // The LAN listener; none for an Internet share.
  std::optional<asio::ip::tcp::acceptor> listener;
  std::string code;                      // plain form, six symbols
  std::optional<SecretText> relay_key;  // always present for the Internet
  StatusSender status_tx;
  std::shared_ptr<const SigningKey> identity;
  DeviceId device_id;
  DesktopContext context;
  std::string internet_relay;  // the relay service's base URL
  Duration lan_pause;
  Duration internet_pause;
};

// LAN: runs the share's own relay on the listener and meets each controller
// there; ends by itself only when the listener is unusable. Internet: meets
// each controller in the relay service; never ends by itself.
awaitable<void> run_host_task(HostTaskArgs args);

}  // namespace lm::app
