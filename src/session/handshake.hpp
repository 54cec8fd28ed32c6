#pragma once
// The authenticated handshake: five frames that prove both sides hold the same
// access code, bind both identity keys and a fresh session id, and end with
// the session's channel keys.

#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "crypto/channel.hpp"
#include "crypto/identity.hpp"
#include "rt/asio.hpp"
#include "rt/transport.hpp"

namespace lm {

struct HandshakeOutcome {
  std::string fingerprint;  // of the peer's identity key
  ChannelKeys channel_keys;
  PublicKey peer_public_key{};
};

// The only time limit inside a driver: the wait for the peer's confirmation.
inline constexpr Duration kConfirmWait = std::chrono::seconds(10);

inline constexpr const char* kControllerMacTimeout = "tempo esgotado aguardando o MAC do controlador";
inline constexpr const char* kHostMacTimeout = "tempo esgotado aguardando o MAC do hospedeiro";
inline constexpr const char* kCodeMismatchPrefix = "codigo de acesso nao corresponde: ";

// SPAKE2 party B. `access_code` is the plain six-symbol form; the password
// stretching runs on `blocking_pool`.
awaitable<Result<HandshakeOutcome>> host_handshake(Transport& stream, const SigningKey& identity,
                                                   std::string access_code, asio::thread_pool& blocking_pool,
                                                   Duration confirm_wait = kConfirmWait);
// SPAKE2 party A.
awaitable<Result<HandshakeOutcome>> controller_handshake(Transport& stream, const SigningKey& identity,
                                                         std::string access_code, asio::thread_pool& blocking_pool,
                                                         Duration confirm_wait = kConfirmWait);

// First 10 bytes of SHA-256 as "aa:bb:...", 29 characters.
std::string key_fingerprint(ByteView bytes);
// Milliseconds since the Unix epoch; throws InvariantViolation before 1970.
std::uint64_t now_ms();

}  // namespace lm
