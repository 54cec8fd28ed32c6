#pragma once
// Starting a host share: shared by the page's start_host and by the resume of
// a share handed over across an update.

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/page_texts.hpp"
#include "app/state.hpp"
#include "wire/host_records.hpp"

namespace lm::app {

inline constexpr std::uint16_t kLanPort = 47799;

// What a successful launch hands to its caller, who stores all three in State.
struct LaunchedHost {
  HostInfo info;
  SessionTask task;
  HostResume resume;
};

// Fixes the share's identity (fresh, or the record's), binds the LAN listener
// on the configured address and port (nothing for the Internet) and spawns
// the host task on the app's runtime.
//
// Synchronous: it never waits on the network, so callers run it while they
// hold the State lock, from any thread. With a record, the record's internet
// flag replaces `internet`. A failure leaves no socket, no task and nothing
// changed; its text is the one the page or the update log shows.
Result<LaunchedHost> launch_host(App& app, const std::optional<HostResume>& resume, bool internet,
                                 std::optional<SecretText> relay_key);

// "Porta 47799 indisponivel: {system text}" (the configured port in its place).
std::string port_unavailable_error(const boost::system::error_code& ec, std::uint16_t port = kLanPort);

}  // namespace lm::app
