#pragma once
// Everything the update loop needs to know: the deployment's endpoint, key
// and root, the running version and the loop's times. Tests shorten the times
// and point the updater at a loopback server.

#include <chrono>
#include <cstddef>
#include <string>

#include "rt/asio.hpp"
#include "update/installer.hpp"
#include "update/updater.hpp"

namespace lm::update {

struct UpdaterSettings {
  UpdaterConfig config;
  std::string root_pem;  // the update root certificate, parsed anew every cycle
  std::string running_version;
  // Used instead of the configured endpoints while the test marker exists.
  std::string loopback_endpoint = "https://127.0.0.1:47800/latest.json";
  std::string target = kTargetPlatform;
  Duration first_wait = std::chrono::seconds(8);
  Duration pause = std::chrono::seconds(30);
  Duration session_retest = std::chrono::seconds(5);
  std::chrono::milliseconds request_timeout = kRequestTimeout;
  std::chrono::seconds download_stall = kDownloadStall;
  std::size_t max_package = kMaxPackage;
  InstallTarget install;
};

inline constexpr const char* kLoopbackMarker = "test-loopback-channel";

// The values built into the program.
UpdaterSettings default_updater_settings();

}  // namespace lm::update
