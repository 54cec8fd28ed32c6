/*
 * Moves bytes between two ends through a pair of mutex-guarded ring buffers, one per direction.
 * Reads and writes take what fits at once and signal the opposite side; otherwise they release the
 * lock, wait for a signal and check the state again. Closing sets a flag first and signals
 * afterwards, so a woken waiter finds the reason.
 */
#include "rt/duplex_pipe.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <algorithm>
#include <mutex>
#include <vector>

namespace lm {

// One direction: a ring buffer plus two one-slot wake-up signals. A signal
// left pending when nobody waits is what keeps a wake-up from being lost.
struct PipeDirection {
  using Signal = asio::experimental::concurrent_channel<void(error_code)>;

  PipeDirection(Executor ex, std::size_t capacity) : ring(capacity), readable(ex, 1), writable(ex, 1) {}

  std::mutex mutex;
  std::vector<std::uint8_t> ring;
  std::size_t head = 0;
  std::size_t size = 0;
  bool writer_closed = false;
  bool reader_closed = false;
  Signal readable;
  Signal writable;

  void close_writer() {
    {
      std::lock_guard lock(mutex);
      writer_closed = true;
    }
    readable.try_send(error_code{});
  }
  void close_reader() {
    {
      std::lock_guard lock(mutex);
      reader_closed = true;
    }
    writable.try_send(error_code{});
  }
};

// A moved-from end holds null pointers and must close nothing.
PipeEnd::~PipeEnd() {
  if (out_) out_->close_writer();
  if (in_) in_->close_reader();
}

awaitable<IoResult> PipeEnd::read_some(asio::mutable_buffer buf) {
  if (buf.size() == 0) co_return IoResult{error_code{}, 0};
  auto& d = *in_;
  for (;;) {
    {
      std::lock_guard lock(d.mutex);
      if (d.size > 0) {
        auto* dst = static_cast<std::uint8_t*>(buf.data());
        std::size_t n = std::min(buf.size(), d.size);
        // The unread bytes may wrap past the end of the ring, hence two copies. With 8 slots, head
        // 6 and size 5, reading 4 takes slots 6 and 7, then 0 and 1, leaving head 2 and size 1.
        std::size_t first = std::min(n, d.ring.size() - d.head);
        std::copy_n(d.ring.data() + d.head, first, dst);
        std::copy_n(d.ring.data(), n - first, dst + first);
        d.head = (d.head + n) % d.ring.size();
        d.size -= n;
        d.writable.try_send(error_code{});
        co_return IoResult{error_code{}, n};
      }
      // Tested only once the ring is empty, so bytes written before the close are still delivered.
      if (d.writer_closed) co_return IoResult{asio::error::eof, 0};
    }
    // A signal may be left over from data already read, so waking proves nothing and the loop
    // checks again.
    co_await d.readable.async_receive(asio::use_awaitable);
  }
}

awaitable<IoResult> PipeEnd::write_some(asio::const_buffer buf) {
  if (buf.size() == 0) co_return IoResult{error_code{}, 0};
  auto& d = *out_;
  for (;;) {
    {
      std::lock_guard lock(d.mutex);
      // Also refuses writes after this end's own shutdown, even if there is room.
      if (d.reader_closed || d.writer_closed) co_return IoResult{asio::error::broken_pipe, 0};
      std::size_t free = d.ring.size() - d.size;
      if (free > 0) {
        auto* src = static_cast<const std::uint8_t*>(buf.data());
        std::size_t n = std::min(buf.size(), free);
        // First free slot. With 8 slots, head 2 and size 4 it is 6, so writing 4 fills 6 and 7,
        // then 0 and 1.
        std::size_t tail = (d.head + d.size) % d.ring.size();
        std::size_t first = std::min(n, d.ring.size() - tail);
        std::copy_n(src, first, d.ring.data() + tail);
        std::copy_n(src + first, n - first, d.ring.data());
        d.size += n;
        d.readable.try_send(error_code{});
        co_return IoResult{error_code{}, n};
      }
    }
    co_await d.writable.async_receive(asio::use_awaitable);
  }
}

awaitable<error_code> PipeEnd::shutdown() {
  out_->close_writer();
  co_return error_code{};
}

std::pair<PipeEnd, PipeEnd> make_duplex_pipe(Executor ex, std::size_t capacity) {
  auto a_to_b = std::make_shared<PipeDirection>(ex, capacity);
  auto b_to_a = std::make_shared<PipeDirection>(ex, capacity);
  // The directions are crossed: what one end writes is what the other reads.
  return {PipeEnd(b_to_a, a_to_b), PipeEnd(a_to_b, b_to_a)};
}

}  // namespace lm
