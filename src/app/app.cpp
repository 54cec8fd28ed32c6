#include "app/app.hpp"

namespace lm::app {

App::App(Runtime& runtime, AppConfig config, AppPlatform platform)
    : runtime_(runtime), config_(std::move(config)), platform_(std::move(platform)) {}

}  // namespace lm::app

namespace lm::app {

DesktopContext App::desktop_context() {
  DesktopContext ctx;
  ctx.blocking_pool = &runtime_.blocking_pool();
  ctx.screen = platform_.screen;
  ctx.input_sink = platform_.input_sink;
  ctx.timeouts = config_.timeouts;
  ctx.internet = config_.internet;
  return ctx;
}

std::string App::internet_relay_url() const {
  return config_.internet ? config_.internet->url : default_internet_relay_config().url;
}

}  // namespace lm::app
