/*
 * Finds the primary monitor's rectangle in root window coordinates, asking RandR first and falling
 * back to the whole root window. Whether RandR can list monitors is kept in the connection after
 * the first query. A lost connection gives no rectangle.
 */
#include "platform/x11/monitor.hpp"

#include <X11/extensions/Xrandr.h>

namespace lm::platform::x11 {
namespace {

std::optional<Rect> randr_monitor(Connection& c) {
  if (!c.has_randr_monitors()) return std::nullopt;
  Display* d = c.get();
  ErrorTrap trap(c);
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
  if (trap.failed_before_reply() || !monitors) {
    if (monitors) XRRFreeMonitors(monitors);
    return std::nullopt;
  }
  std::optional<Rect> found;
  for (int i = 0; i < count; ++i) {
    // The first monitor stands in until a primary one turns up: if only the third is primary,
    // `found` moves from index 0 to 2; if none is, index 0 stays.
    if (monitors[i].primary || (i == 0)) {
      found = Rect{monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
      if (monitors[i].primary) break;
    }
  }
  XRRFreeMonitors(monitors);
  return found;
}

}  // namespace

bool Connection::has_randr_monitors() {
  if (!randr_monitors_) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    randr_monitors_ = XRRQueryExtension(display_, &event_base, &error_base) &&
                      XRRQueryVersion(display_, &major, &minor) &&
                      (major > 1 || (major == 1 && minor >= 5));  // monitors arrived in 1.5
  }
  return *randr_monitors_;
}

std::optional<Rect> primary_monitor_rect(Connection& c) {
  if (c.lost()) return std::nullopt;
  Display* d = c.get();
  Rect root{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
  Rect r = randr_monitor(c).value_or(root);
  // A monitor reaching past the root window cannot be read back whole.
  if (r.x < 0 || r.y < 0 || r.x + r.width > root.width || r.y + r.height > root.height) r = root;
  // The connection is tested again because the RandR requests above may have been what revealed
  // its loss.
  if (r.width <= 0 || r.height <= 0 || c.lost()) return std::nullopt;
  return r;
}

}  // namespace lm::platform::x11
