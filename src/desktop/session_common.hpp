#pragma once
// Pieces both session sides share: reaching the relay with the context's
// Internet settings, and running two loops until the first one finishes.

#include <optional>
#include <string>

#include "core/error.hpp"
#include "crypto/channel.hpp"
#include "desktop/desktop_context.hpp"
#include "link/relay_client.hpp"
#include "rt/asio.hpp"

namespace lm {

awaitable<Result<Transport>> connect_with_context(const DesktopContext& ctx, std::string relay, std::string label,
                                                  std::optional<SecretText> key, RelayRole role);

// The two ciphers of the desktop protocol, built in this order from the
// handshake's keys: controller-to-host input, then host-to-controller video.
struct DesktopCiphers {
  ChannelCipher input;
  ChannelCipher video;
};
DesktopCiphers make_desktop_ciphers(const ChannelKeys& keys);

// Runs both loops on the current strand and returns the result of the one
// that finishes first; the other is cancelled and awaited. If that other loop
// had in fact completed with success (it sent or received Close), the session
// succeeded.
awaitable<Result<void>> first_to_finish(awaitable<Result<void>> a, awaitable<Result<void>> b);

}  // namespace lm
