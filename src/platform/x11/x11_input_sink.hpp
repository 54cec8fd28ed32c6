#pragma once
// Input records played into an X server through XTest.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/input_sink.hpp"

namespace lm::platform::x11 {

class Connection;

class X11InputSink final : public InputSink {
 public:
  // An empty name means $DISPLAY. The server is reached on first use and
  // again after it went away.
  explicit X11InputSink(std::string display_name = {});
  ~X11InputSink() override;

  bool send(const InputRecord& record) override;

  // Gives every keycode borrowed for text back its empty mapping.
  void restore_keycodes();

 private:
  // A keycode with no symbols, lent to one character at a time.
  struct SpareKey {
    std::uint8_t keycode = 0;
    unsigned long bound = 0;  // the keysym it carries now, 0 when empty
    bool pressed = false;
  };
  using Clock = std::chrono::steady_clock;

  bool connect();
  bool send_mouse(const MouseRecord& r);
  bool send_key(const KeyboardRecord& r);
  bool send_unicode(const KeyboardRecord& r);
  bool press_wheel(int clicks);
  SpareKey* spare_for(unsigned long keysym);
  SpareKey* bound_to(unsigned long keysym);
  bool bind(SpareKey& key, unsigned long keysym);
  void restore_locked();

  std::mutex mutex_;
  std::string display_name_;
  std::unique_ptr<Connection> connection_;
  std::vector<SpareKey> spares_;
  std::size_t next_spare_ = 0;
  Clock::time_point last_text_{};
  char16_t pending_high_ = 0;
  int wheel_remainder_ = 0;
};

}  // namespace lm::platform::x11
