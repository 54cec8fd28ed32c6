// Preloaded into the host copy by the window benchmark: notes when each screen
// grab starts and ends, as "START END" microseconds of the wall clock, one line
// per grab, in the file named by LM_BENCH_GRAB_LOG. The grab itself is the
// library's own.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

long long now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int log_file() {
  static const int fd = [] {
    const char* path = std::getenv("LM_BENCH_GRAB_LOG");
    return path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
  }();
  return fd;
}

}  // namespace

extern "C" Bool XShmGetImage(Display* display, Drawable drawable, XImage* image, int x, int y,
                             unsigned long plane_mask) {
  using Grab = Bool (*)(Display*, Drawable, XImage*, int, int, unsigned long);
  static const auto real = reinterpret_cast<Grab>(dlsym(RTLD_NEXT, "XShmGetImage"));
  const long long start = now_us();
  const Bool ok = real(display, drawable, image, x, y, plane_mask);
  const long long end = now_us();
  if (int fd = log_file(); fd >= 0) {
    char line[64];
    int n = std::snprintf(line, sizeof line, "%lld %lld\n", start, end);
    (void)!write(fd, line, static_cast<size_t>(n));
  }
  return ok;
}
