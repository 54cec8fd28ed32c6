#pragma once
// The desktop picture source: the primary monitor, grabbed as a scaled copy.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/expected.hpp"

namespace lm::platform {

struct MonitorSize {
  int width = 0;
  int height = 0;
};

// Why a grab failed; the capture code turns each into its user-facing text.
enum class ScreenFailure {
  NoDesktop,   // no display connection
  NoMonitor,   // no usable primary monitor
  NoMemory,    // the copy buffer could not be made
  CopyFailed,  // the server refused the copy
};

// How a grab lays out the scaled picture.
enum class PixelLayout {
  Bgr24BottomUp,  // 3 bytes per pixel B, G, R; bottom row first (BMP rows)
  Bgrx32TopDown,  // 4 bytes per pixel B, G, R and one unspecified; top row first
};

class Screen {
 public:
  virtual ~Screen() = default;

  virtual Expected<MonitorSize, ScreenFailure> primary_monitor() = 0;

  // Copies the primary monitor, nearest-neighbour scaled to w x h, into `out`
  // in `layout` with rows of `stride` bytes. Bytes past each row's pixels are
  // left untouched. `out` holds at least stride * h bytes.
  virtual Expected<void, ScreenFailure> grab(int w, int h, PixelLayout layout, std::size_t stride,
                                             std::span<std::uint8_t> out) = 0;
};

inline std::size_t bytes_per_pixel(PixelLayout layout) { return layout == PixelLayout::Bgrx32TopDown ? 4 : 3; }

// The screen of the desktop this process runs on ($DISPLAY on X11).
std::unique_ptr<Screen> open_system_screen();

}  // namespace lm::platform
