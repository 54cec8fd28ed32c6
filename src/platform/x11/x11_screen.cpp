/*
 * Copies the primary monitor of an X server into a caller's buffer, scaled to the requested size.
 * Each public call takes the mutex, connects or reconnects, and asks for the monitor rectangle
 * anew, so a changed resolution is noticed on the next call. A grab reads through a shared-memory
 * image that is kept between calls, or through a plain image request once shared memory was
 * refused on this connection. Both ways end in the same scaler, which has a fast path for common
 * 32-bit pixels and a general one for other formats.
 */
#include "platform/x11/x11_screen.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "platform/scale.hpp"
#include "platform/x11/connection.hpp"
#include "platform/x11/monitor.hpp"

namespace lm::platform::x11 {

// A shared-memory image of one monitor size, attached to the server.
class ShmImage {
 public:
  // Builds the image in stages and returns null if one fails. The object exists from the start, so
  // its destructor undoes exactly the stages that were reached.
  static std::unique_ptr<ShmImage> create(Connection& c, int width, int height) {
    Display* d = c.get();
    int screen = DefaultScreen(d);
    std::unique_ptr<ShmImage> s(new ShmImage(c));
    s->image_ = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, nullptr, &s->info_,
                                width, height);
    if (!s->image_) return nullptr;
    // The size comes from `bytes_per_line`, which includes row padding. At 1920x1080 with 4 bytes
    // per pixel and no padding that is 7680 * 1080 = 8294400 bytes.
    s->info_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(s->image_->bytes_per_line) * height, IPC_CREAT | 0600);
    if (s->info_.shmid < 0) return nullptr;
    void* addr = shmat(s->info_.shmid, nullptr, 0);
    // Marked for removal at once so no segment outlives the process.
    shmctl(s->info_.shmid, IPC_RMID, nullptr);
    // Tested after the removal mark, so a failed attach leaves no segment behind either.
    if (addr == reinterpret_cast<void*>(-1)) return nullptr;
    s->info_.shmaddr = s->image_->data = static_cast<char*>(addr);
    s->info_.readOnly = False;
    // A server on another machine cannot attach the segment and reports it as an X error, not
    // through the return value, hence the trap.
    ErrorTrap trap(c);
    s->attached_ = XShmAttach(d, &s->info_);
    if (trap.failed() || !s->attached_) return nullptr;
    return s;
  }

  // The server lets go of the segment first, then this process; with both detached the system
  // frees it. A lost connection has no server side left to tell.
  ~ShmImage() {
    if (attached_ && !connection_.lost()) {
      ErrorTrap trap(connection_);
      XShmDetach(connection_.get(), &info_);
      trap.failed();
    }
    if (info_.shmaddr) shmdt(info_.shmaddr);
    if (image_) {
      // The pixels live in the segment and not on the heap, so the pointer is cleared before
      // XDestroyImage could free it.
      image_->data = nullptr;
      XDestroyImage(image_);
    }
  }

  XImage* image() const { return image_; }

  // Fills the segment with the part of the root window that starts at the corner of `r`. Width and
  // height come from the image itself, so the caller must have created it for a rectangle of this
  // size.
  bool read(const Rect& r) {
    ErrorTrap trap(connection_);
    Bool ok = XShmGetImage(connection_.get(), DefaultRootWindow(connection_.get()), image_, r.x, r.y, AllPlanes);
    return !trap.failed_before_reply() && ok;
  }

 private:
  explicit ShmImage(Connection& c) : connection_(c) {}
  Connection& connection_;
  XShmSegmentInfo info_{};
  XImage* image_ = nullptr;
  bool attached_ = false;
};

namespace {

// True when the bytes of a pixel in memory are blue, green, red and one unused, the layout the
// fast scaler reads directly.
bool is_xrgb32(const XImage* image) {
  return image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
         image->green_mask == 0xff00 && image->blue_mask == 0xff;
}

// Widens a colour field to 0..255. With mask 0x7E0 the shift is 5 and the maximum 63, so a field
// value of 32 gives 32 * 255 / 63 = 129.
int channel(unsigned long pixel, unsigned long mask) {
  // A zero mask must stop here: counting its trailing zeros is undefined, and the maximum would be
  // a zero divisor.
  if (!mask) return 0;
  int shift = __builtin_ctzl(mask);
  unsigned long max = mask >> shift;
  return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
}

// Any other depth or layout: slow, but only the sampled pixels are decoded.
void scale_any(XImage* image, int w, int h, PixelLayout layout, std::uint8_t* out, std::size_t stride) {
  const std::size_t step = bytes_per_pixel(layout);
  for (int y = 0; y < h; ++y) {
    int sy = nearest_source(y, h, image->height);
    // A bottom-up layout stores the top row last: with h = 3, row 0 is written at row 2.
    std::uint8_t* dst = out + static_cast<std::size_t>(layout == PixelLayout::Bgr24BottomUp ? h - 1 - y : y) * stride;
    for (int x = 0; x < w; ++x) {
      unsigned long p = XGetPixel(image, nearest_source(x, w, image->width), sy);
      dst[0] = static_cast<std::uint8_t>(channel(p, image->blue_mask));
      dst[1] = static_cast<std::uint8_t>(channel(p, image->green_mask));
      dst[2] = static_cast<std::uint8_t>(channel(p, image->red_mask));
      dst += step;
    }
  }
}

void scale_image(XImage* image, int w, int h, PixelLayout layout, std::uint8_t* out, std::size_t stride) {
  if (is_xrgb32(image)) {
    XrgbView view{reinterpret_cast<const std::uint8_t*>(image->data), image->width, image->height,
                  static_cast<std::size_t>(image->bytes_per_line)};
    scale_xrgb(view, w, h, layout, out, stride);
  } else {
    scale_any(image, w, h, layout, out, stride);
  }
}

}  // namespace

X11Screen::X11Screen(std::string display_name) : display_name_(std::move(display_name)) {}

X11Screen::~X11Screen() {
  // Members are destroyed in reverse order of declaration, which would take the connection first.
  // The image holds a reference to it and uses it to detach, so it has to go before.
  shm_.reset();
  connection_.reset();
}

bool X11Screen::connect() {
  if (connection_ && connection_->lost()) {
    shm_.reset();
    connection_.reset();
  }
  if (!connection_) {
    connection_ = Connection::open(display_name_);
    // A refusal belongs to one connection, so a new one gets to try shared memory again.
    shm_refused_ = false;
  }
  return connection_ != nullptr;
}

Expected<MonitorSize, ScreenFailure> X11Screen::primary_monitor() {
  std::lock_guard lock(mutex_);
  if (!connect()) return ScreenFailure::NoDesktop;
  auto rect = primary_monitor_rect(*connection_);
  // The rectangle can be missing because the server went away during the query; the two causes are
  // reported apart.
  if (!rect) return connection_->lost() ? ScreenFailure::NoDesktop : ScreenFailure::NoMonitor;
  return MonitorSize{rect->width, rect->height};
}

Expected<void, ScreenFailure> X11Screen::grab(int w, int h, PixelLayout layout, std::size_t stride,
                                              std::span<std::uint8_t> out) {
  std::lock_guard lock(mutex_);
  // The scalers write without bounds checks of their own, so the buffer is checked first. For
  // 1280x720 at 3 bytes per pixel, the stride must be at least 3840 and the buffer at least 720
  // strides.
  if (w <= 0 || h <= 0 || out.size() < stride * static_cast<std::size_t>(h) ||
      stride < bytes_per_pixel(layout) * static_cast<std::size_t>(w))
    return ScreenFailure::CopyFailed;
  if (!connect()) return ScreenFailure::NoDesktop;
  auto rect = primary_monitor_rect(*connection_);
  if (!rect) return connection_->lost() ? ScreenFailure::NoDesktop : ScreenFailure::NoMonitor;
  Display* d = connection_->get();

  if (!shm_refused_ && XShmQueryExtension(d)) {
    XImage* current = shm_ ? shm_->image() : nullptr;
    // The image is reused while the monitor keeps its size; a monitor that only moved needs just
    // another origin in read().
    if (!current || current->width != rect->width || current->height != rect->height) {
      // The old segment is released before the new one is made, so the two are not held at once.
      shm_.reset();
      shm_ = ShmImage::create(*connection_, rect->width, rect->height);
      if (!shm_) shm_refused_ = true;  // e.g. a remote server: fall back for this connection
    }
    if (shm_) {
      if (!shm_->read(*rect)) return ScreenFailure::CopyFailed;
      scale_image(shm_->image(), w, h, layout, out.data(), stride);
      return {};
    }
  }

  ErrorTrap trap(*connection_);
  XImage* image = XGetImage(d, DefaultRootWindow(d), rect->x, rect->y, static_cast<unsigned>(rect->width),
                            static_cast<unsigned>(rect->height), AllPlanes, ZPixmap);
  // XGetImage allocates a new image per call, so both this exit and the normal one destroy it.
  if (trap.failed_before_reply() || !image) {
    if (image) XDestroyImage(image);
    return connection_->lost() ? ScreenFailure::NoDesktop : ScreenFailure::CopyFailed;
  }
  scale_image(image, w, h, layout, out.data(), stride);
  XDestroyImage(image);
  return {};
}

}  // namespace lm::platform::x11
