#pragma once
// An owned file descriptor, closed when dropped.

#include <unistd.h>

#include <utility>

namespace lm::platform {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  // Reports the close's own failure, which can carry a delayed write error.
  int close() {
    int r = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

}  // namespace lm::platform
