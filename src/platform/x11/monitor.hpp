#pragma once
// Where the primary monitor sits on the root window.

#include <optional>

#include "platform/x11/connection.hpp"

namespace lm::platform::x11 {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The RandR primary monitor (or its first one when none is marked primary),
// else the whole root window. Nullopt when there is no usable size.
std::optional<Rect> primary_monitor_rect(Connection& connection);

}  // namespace lm::platform::x11
