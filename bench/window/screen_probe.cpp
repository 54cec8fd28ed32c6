// Reads pixels of the X display for the window benchmark. One command per
// line on standard input, one answer per line:
//   read X Y                      -> "R G B"
//   watch HX HY VX VY R G B MS    -> "armed", then "T_HOST T_VIEW" once both
//     points show the colour (microseconds of the wall clock; -1 for a point
//     that did not within MS milliseconds).
// Polls every half millisecond: often enough to time a change, rarely enough
// not to load the X server much.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

Rgb pixel(Display* display, int x, int y) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return {-1, -1, -1};
  unsigned long value = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return {static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
          static_cast<int>(value & 0xFF)};
}

// JPEG at low quality moves a flat colour by a few steps.
bool near(Rgb a, Rgb b) { return std::abs(a.r - b.r) <= 48 && std::abs(a.g - b.g) <= 48 && std::abs(a.b - b.b) <= 48; }

long long now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "read") {
      int x = 0, y = 0;
      in >> x >> y;
      Rgb c = pixel(display, x, y);
      std::cout << c.r << ' ' << c.g << ' ' << c.b << std::endl;
    } else if (command == "watch") {
      int hx = 0, hy = 0, vx = 0, vy = 0, ms = 0;
      Rgb want;
      in >> hx >> hy >> vx >> vy >> want.r >> want.g >> want.b >> ms;
      std::cout << "armed" << std::endl;
      long long host = -1, view = -1;
      const long long end = now_us() + ms * 1000LL;
      while ((host < 0 || view < 0) && now_us() < end) {
        if (host < 0 && near(pixel(display, hx, hy), want)) host = now_us();
        if (view < 0 && near(pixel(display, vx, vy), want)) view = now_us();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      std::cout << host << ' ' << view << std::endl;
    }
  }
  XCloseDisplay(display);
  return 0;
}
