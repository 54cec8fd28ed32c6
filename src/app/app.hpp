#pragma once
// The application object: the runtime, the one State, the settings a
// deployment or a test chooses, and the platform handles.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/state.hpp"
#include "desktop/protocol.hpp"
#include "link/internet_relay_config.hpp"
#include "rt/runtime.hpp"

namespace lm::platform {
class Screen;
class InputSink;
class DataProtection;
}  // namespace lm::platform

namespace lm::app {

// What a deployment or a test sets; defaults are the program's own values.
struct AppConfig {
  std::string lan_bind_address = "0.0.0.0";
  std::uint16_t lan_port = 47799;  // tests pass 0 for an ephemeral port
  Duration lan_pause = std::chrono::seconds(2);
  Duration internet_pause = std::chrono::seconds(3);
  std::filesystem::path data_dir;    // empty: the per-user data folder
  std::filesystem::path config_dir;  // empty: the per-user configuration folder
  std::optional<InternetRelayConfig> internet;  // nullopt: the built-in service
  DesktopTimeouts timeouts{};
};

struct AppPlatform {
  std::shared_ptr<platform::Screen> screen;
  std::shared_ptr<platform::InputSink> input_sink;
  std::shared_ptr<platform::DataProtection> protection;
};

class App {
 public:
  App(Runtime& runtime, AppConfig config, AppPlatform platform);
  Runtime& runtime() { return runtime_; }
  StateLock& state() { return state_; }
  const AppConfig& config() const { return config_; }
  const AppPlatform& platform() const { return platform_; }

 private:
  Runtime& runtime_;
  AppConfig config_;
  AppPlatform platform_;
  StateLock state_;
};

}  // namespace lm::app
