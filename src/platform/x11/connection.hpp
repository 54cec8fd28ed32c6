#pragma once
// One Xlib connection that never takes the process down: protocol errors are
// trapped per call site and a lost server only marks the connection lost.

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>

namespace lm::platform::x11 {

class Connection {
 public:
  // Null when the display cannot be opened. An empty name means $DISPLAY.
  static std::unique_ptr<Connection> open(const std::string& name);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* get() const { return display_; }
  // True once the server went away; the connection is then useless.
  bool lost() const { return lost_; }

  // Whether the server's RandR lists monitors (1.5 or later). A server's
  // extension version is fixed for the connection: asked once, not per frame.
  bool has_randr_monitors();

 private:
  explicit Connection(Display* display);
  static void on_lost(Display*, void* self);

  Display* display_;
  bool lost_ = false;
  std::optional<bool> randr_monitors_;
};

// Collects the protocol errors raised by requests made on this thread while
// it lives. `failed()` waits for the server to answer everything sent so far.
class ErrorTrap {
 public:
  explicit ErrorTrap(Connection& connection);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  bool failed();
  // For right after a request that waited for its reply: Xlib has already
  // handled every error sent before that reply, so no further round trip.
  bool failed_before_reply() const;

 private:
  friend int trap_error(Display*, XErrorEvent*);
  Connection& connection_;
  ErrorTrap* outer_;
  int error_code_ = 0;
};

}  // namespace lm::platform::x11
