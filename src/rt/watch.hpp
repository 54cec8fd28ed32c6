#pragma once
// A single-value channel: readers always see the newest value. Publishing
// replaces the value, bumps the version and never fails or blocks, whether or
// not any reader is left.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace lm {

template <class T>
class Watch {
 public:
  explicit Watch(T initial) : value_(std::move(initial)) {}

  // Replaces the value and returns the old one.
  T send_replace(T value) {
    std::lock_guard lock(mutex_);
    std::swap(value_, value);
    ++version_;
    return value;
  }
  // Applies `f` to the value in place under the lock (for large values).
  template <class F>
  void modify(F&& f) {
    std::lock_guard lock(mutex_);
    f(value_);
    ++version_;
  }
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // The value and its version, read together.
  std::pair<T, std::uint64_t> get_versioned() const {
    std::lock_guard lock(mutex_);
    return {value_, version_};
  }
  std::uint64_t version() const {
    std::lock_guard lock(mutex_);
    return version_;
  }
  std::size_t sender_count() const noexcept { return senders_.load(); }

 private:
  template <class>
  friend class WatchSender;
  mutable std::mutex mutex_;
  T value_;
  std::uint64_t version_ = 0;
  std::atomic<std::size_t> senders_{0};
};

template <class T>
class WatchSender {
 public:
  explicit WatchSender(std::shared_ptr<Watch<T>> w) : watch_(std::move(w)) { ++watch_->senders_; }
  WatchSender(const WatchSender& o) : watch_(o.watch_) {
    if (watch_) ++watch_->senders_;
  }
  WatchSender(WatchSender&& o) noexcept = default;
  WatchSender& operator=(WatchSender o) noexcept {
    std::swap(watch_, o.watch_);
    return *this;
  }
  ~WatchSender() {
    if (watch_) --watch_->senders_;
  }

  T send_replace(T value) const { return watch_->send_replace(std::move(value)); }
  template <class F>
  void modify(F&& f) const {
    watch_->modify(std::forward<F>(f));
  }
  T get() const { return watch_->get(); }

 private:
  std::shared_ptr<Watch<T>> watch_;
};

template <class T>
class WatchReceiver {
 public:
  explicit WatchReceiver(std::shared_ptr<Watch<T>> w) : watch_(std::move(w)) {}
  T get() const { return watch_->get(); }
  std::pair<T, std::uint64_t> get_versioned() const { return watch_->get_versioned(); }
  std::uint64_t version() const { return watch_->version(); }
  bool has_senders() const noexcept { return watch_->sender_count() > 0; }

 private:
  std::shared_ptr<Watch<T>> watch_;
};

template <class T>
std::pair<WatchSender<T>, WatchReceiver<T>> make_watch(T initial) {
  auto w = std::make_shared<Watch<T>>(std::move(initial));
  return {WatchSender<T>(w), WatchReceiver<T>(w)};
}

}  // namespace lm
