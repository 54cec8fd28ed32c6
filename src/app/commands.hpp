#pragma once
// The bodies of the nine page commands. Each answers a value or the error text
// the page shows. Arguments arrive already taken from the page's JSON.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/secret_text.hpp"
#include "wire/desktop_input.hpp"

namespace lm::app {

// Status, frame and input commands (synchronous).
Result<nlohmann::ordered_json> snapshot(App& app);                 // a Snapshot object
Result<FrameUrl> latest_frame(App& app);                            // data URL or null
Result<void> remote_input(App& app, const DesktopInput& event);

// Relay access key (synchronous).
Result<std::optional<std::string>> show_internet_key(App& app);
Result<void> save_internet_key(App& app, SecretText key);

// Controlling and sharing. connect_remote and start_host are asynchronous: they
// run on the runtime but never suspend while State is held; their pairs are
// synchronous.
struct ConnectArgs {
  std::string address;
  std::string id;
  std::string code;
  Quality quality = Quality::Fast;
  bool internet = false;
};
awaitable<Result<void>> connect_remote(App& app, ConnectArgs args);
Result<void> disconnect_remote(App& app);
awaitable<Result<HostInfo>> start_host(App& app, bool consent, bool internet);
Result<void> stop_host(App& app);

}  // namespace lm::app
