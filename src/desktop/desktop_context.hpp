#pragma once
// What a desktop session needs from its surroundings, injected so that tests
// can use fakes, shortened limits and loopback relays.

#include <boost/asio/thread_pool.hpp>

#include <memory>
#include <optional>

#include "desktop/protocol.hpp"
#include "link/internet_relay_config.hpp"
#include "platform/input_sink.hpp"
#include "platform/screen.hpp"

namespace lm {

struct DesktopContext {
  // Capture, JPEG encoding and password stretching run here.
  asio::thread_pool* blocking_pool = nullptr;
  // Host only: the screen that is shared and where input lands.
  std::shared_ptr<platform::Screen> screen;
  std::shared_ptr<platform::InputSink> input_sink;
  DesktopTimeouts timeouts{};
  // The Internet relay service; nullopt means the built-in one.
  std::optional<InternetRelayConfig> internet;
};

}  // namespace lm
