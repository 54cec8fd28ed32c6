#pragma once
// Reaching a relay: a LAN relay by TCP with a handshake line, or the Internet
// relay service by secure WebSocket. Either way the caller gets one byte
// stream on which the other end of the room is (or will be) attached.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/secret_text.hpp"
#include "link/internet_relay_config.hpp"
#include "rt/asio.hpp"
#include "rt/transport.hpp"

namespace lm {

enum class RelayRole { host, controller };

inline constexpr std::string_view kInternetScheme = "wss://";

// `relay` is an Internet base URL when it begins with "wss://", otherwise a
// LAN "host:port". The key is used only for the Internet.
awaitable<Result<Transport>> connect_relay(std::string relay, std::string label, std::optional<SecretText> key,
                                           RelayRole role);
awaitable<Result<Transport>> connect_relay(std::string relay, std::string label, std::optional<SecretText> key,
                                           RelayRole role, InternetRelayConfig config);

awaitable<Result<Transport>> connect_lan_relay(std::string relay, std::string label);

// Wraps a failed TCP connect as "falha ao conectar ao relay em {relay}".
template <class T>
Result<T> relay_connect_context(Result<T> connected, std::string_view relay) {
  if (connected) return connected;
  return unexpected(Error("falha ao conectar ao relay em " + std::string(relay), std::move(connected).error()));
}

std::string internet_status_message(unsigned status);

// The key checks made before anything is sent: present, 32 to 256 bytes, and
// visible ASCII only (a CR or LF would otherwise inject request headers).
Result<void> check_relay_key(const std::optional<SecretText>& key);

// The Internet branch after the key checks (in internet_link.cpp).
awaitable<Result<Transport>> connect_internet_relay(std::string relay, std::string label, SecretText key,
                                                    RelayRole role, InternetRelayConfig config);

}  // namespace lm
