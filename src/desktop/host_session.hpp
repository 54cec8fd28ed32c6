#pragma once
// The host side of one desktop session: meet the controller in the relay room
// of this device, authenticate, read the hello, then apply input and stream
// the screen until one of the two loops ends.

#include <memory>
#include <optional>
#include <string>

#include "core/device_id.hpp"
#include "core/error.hpp"
#include "core/secret_text.hpp"
#include "crypto/channel.hpp"
#include "crypto/identity.hpp"
#include "desktop/desktop_context.hpp"
#include "desktop/host_input.hpp"
#include "desktop/protocol.hpp"
#include "rt/transport.hpp"
#include "session/session_status.hpp"

namespace lm {

struct HostSessionArgs {
  std::string relay;                     // "127.0.0.1:{port}" or the relay service URL
  std::optional<SecretText> relay_key;  // Internet only
  DeviceId device_id;
  std::string access_code;  // the six symbols, no dashes
  std::shared_ptr<const SigningKey> identity;
  StatusSender status_tx;
};

// Success when the controller ended the session with Close; otherwise the
// first error. Never retries.
awaitable<Result<void>> run_host_session(HostSessionArgs args, DesktopContext ctx);

// Captures and sends the screen on the mode's interval; ends only with an error.
awaitable<Result<void>> send_video_loop(ChannelCipher video_cipher, TransportWriteHalf writer, VideoMode mode,
                                        std::shared_ptr<platform::Screen> screen, asio::thread_pool& pool,
                                        Duration write_limit);

}  // namespace lm
