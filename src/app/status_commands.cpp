// snapshot, latest_frame, remote_input: short holdings of the State lock that
// never wait on the network.

#include <cmath>
#include <cstdint>

#include "app/commands.hpp"
#include "app/embedded_config.hpp"
#include "app/page_texts.hpp"

namespace lm::app {
Result<nlohmann::ordered_json> snapshot(App& app) {
  SessionStatus host;
  SessionStatus viewer;
  std::optional<HostInfo> host_info;
  std::string update_message;
  bool internet_configured = false;
  {
    // Only copies under the lock; the JSON is built after it is released.
    auto state = app.state().lock();
    if (!state) return unexpected(std::move(state).error());
    const State& s = **state;
    if (s.host) host = s.host->status.get();
    if (s.viewer) viewer = s.viewer->session.status.get();
    host_info = s.host_info;
    update_message = s.update_message;
    internet_configured = s.internet_key.has_value();
  }
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["host"] = session_status_json(host);
  j["viewer"] = session_status_json(viewer);
  j["host_info"] = host_info ? host_info_to_json(*host_info) : nlohmann::ordered_json(nullptr);
  j["version"] = embedded::kVersion;
  j["update_message"] = std::move(update_message);
  j["internet_configured"] = internet_configured;
  return j;
}

Result<FrameUrl> latest_frame(App& app) {
  auto state = app.state().lock();
  if (!state) return unexpected(std::move(state).error());
  auto& viewer = (*state)->viewer;
  if (!viewer || !viewer->frames.has_senders()) return FrameUrl{};
  // Only a new version is handed out, and as the slot's own shared text: no
  // frame-sized copy is made under the lock.
  if (viewer->frames.version() == viewer->frames_seen) return FrameUrl{};
  auto [frame, version] = viewer->frames.get_versioned();
  viewer->frames_seen = version;
  return std::move(frame);
}

Result<void> remote_input(App& app, const DesktopInput& event) {
  if (auto bounds = check_input_bounds(event); !bounds) return unexpected(bounds.error().to_error());
  auto state = app.state().lock();
  if (!state) return unexpected(std::move(state).error());
  const auto& viewer = (*state)->viewer;
  if (!viewer) return fail(kNoSession);
  if (!viewer->session.status.get().connected) return fail(kNotConnected);
  if (viewer->input_tx.try_send(event)) return fail(kInputBusy);
  return {};
}

}  // namespace lm::app
