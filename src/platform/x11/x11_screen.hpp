#pragma once
// The primary monitor of an X server, read through shared memory when the
// server offers it and with a plain image request otherwise.

#include <memory>
#include <mutex>
#include <string>

#include "platform/screen.hpp"

namespace lm::platform::x11 {

class Connection;
class ShmImage;

class X11Screen final : public Screen {
 public:
  // An empty name means $DISPLAY. The server is reached on first use and
  // again after it went away.
  explicit X11Screen(std::string display_name = {});
  ~X11Screen() override;

  Expected<MonitorSize, ScreenFailure> primary_monitor() override;
  Expected<void, ScreenFailure> grab(int w, int h, PixelLayout layout, std::size_t stride,
                                     std::span<std::uint8_t> out) override;

 private:
  bool connect();

  std::mutex mutex_;
  std::string display_name_;
  std::unique_ptr<ShmImage> shm_;  // destroyed before the connection it uses
  std::unique_ptr<Connection> connection_;
  bool shm_refused_ = false;
};

}  // namespace lm::platform::x11
