#pragma once
// A bounded multi-producer, single-consumer queue. Unlike Asio's channels it
// keeps queued items when the senders go away: the receiver drains them first
// and only then sees the queue closed. Waiting never consumes an item, so a
// receiver can wait on the queue and something else at once without losing one.

#include <boost/asio/experimental/concurrent_channel.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "rt/asio.hpp"

namespace lm {

enum class SendRefusal { Full, Closed };

template <class T>
class BoundedQueue {
 public:
  BoundedQueue(Executor ex, std::size_t capacity) : capacity_(capacity), wake_(std::move(ex), 1) {}

  std::optional<SendRefusal> try_send(T item) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return SendRefusal::Closed;
      if (items_.size() >= capacity_) return SendRefusal::Full;
      items_.push_back(std::move(item));
    }
    wake_.try_send(error_code{});
    return std::nullopt;
  }

  // After close, sends are refused; queued items stay for the receiver.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    wake_.try_send(error_code{});
  }

  enum class Poll { Item, Empty, Closed };
  // Takes the next item if there is one; `Closed` only once drained.
  Poll try_receive(std::optional<T>& out) {
    std::lock_guard lock(mutex_);
    if (!items_.empty()) {
      out.emplace(std::move(items_.front()));
      items_.pop_front();
      return Poll::Item;
    }
    return closed_ ? Poll::Closed : Poll::Empty;
  }

  // Completes once an item is queued or the queue is closed; consumes nothing.
  awaitable<void> wait_ready() {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (!items_.empty() || closed_) co_return;
      }
      co_await wake_.async_receive(asio::use_awaitable);
    }
  }

  // The next item, or nullopt once the queue is closed and drained.
  awaitable<std::optional<T>> receive() {
    for (;;) {
      std::optional<T> item;
      auto poll = try_receive(item);
      if (poll == Poll::Item) co_return item;
      if (poll == Poll::Closed) co_return std::nullopt;
      co_await wait_ready();
    }
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<T> items_;
  std::size_t capacity_;
  bool closed_ = false;
  asio::experimental::concurrent_channel<void(error_code)> wake_;
};

// The sending side; the queue closes when the last sender is dropped.
template <class T>
class QueueSender {
 public:
  explicit QueueSender(std::shared_ptr<BoundedQueue<T>> q) : state_(std::make_shared<Closer>(std::move(q))) {}
  std::optional<SendRefusal> try_send(T item) const { return state_->queue->try_send(std::move(item)); }

 private:
  struct Closer {
    explicit Closer(std::shared_ptr<BoundedQueue<T>> q) : queue(std::move(q)) {}
    ~Closer() { queue->close(); }
    std::shared_ptr<BoundedQueue<T>> queue;
  };
  std::shared_ptr<Closer> state_;
};

// The receiving side; dropping it closes the queue so senders are refused.
template <class T>
class QueueReceiver {
 public:
  explicit QueueReceiver(std::shared_ptr<BoundedQueue<T>> q) : queue_(std::move(q)) {}
  QueueReceiver(QueueReceiver&&) noexcept = default;
  QueueReceiver& operator=(QueueReceiver&&) noexcept = default;
  ~QueueReceiver() {
    if (queue_) queue_->close();
  }
  BoundedQueue<T>& operator*() const { return *queue_; }
  BoundedQueue<T>* operator->() const { return queue_.get(); }

 private:
  std::shared_ptr<BoundedQueue<T>> queue_;
};

template <class T>
std::pair<QueueSender<T>, QueueReceiver<T>> make_bounded_queue(Executor ex, std::size_t capacity) {
  auto q = std::make_shared<BoundedQueue<T>>(std::move(ex), capacity);
  return {QueueSender<T>(q), QueueReceiver<T>(q)};
}

}  // namespace lm
