/*
 * Serves reads from the input vector through a moving position and keeps what is written in public
 * members that tests inspect. Each operation finishes without suspending, so the order in events
 * is the order in which the operations ran.
 */
#pragma once
// An in-memory ByteStream for tests: reads come from a fixed script of bytes
// (then end of stream), writes and flushes are recorded in order.

#include <boost/asio/error.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "rt/transport.hpp"

namespace lm::test {

class MemoryStream final : public ByteStream {
 public:
  explicit MemoryStream(std::vector<std::uint8_t> input = {}, std::size_t max_read = SIZE_MAX)
      : input_(std::move(input)), max_read_(max_read) {}

  awaitable<IoResult> read_some(asio::mutable_buffer buf) override {
    // With 10 input bytes, max_read 4 and a buffer of 8, reads return 4, 4 and 2, then end of
    // file.
    std::size_t n = std::min({buf.size(), input_.size() - pos_, max_read_});
    // A read into an empty buffer is a success of 0 bytes, not an end of file.
    if (n == 0 && buf.size() > 0) co_return IoResult{asio::error::eof, 0};
    std::copy_n(input_.begin() + pos_, n, static_cast<std::uint8_t*>(buf.data()));
    pos_ += n;
    co_return IoResult{error_code{}, n};
  }
  awaitable<IoResult> write_some(asio::const_buffer buf) override {
    auto* p = static_cast<const std::uint8_t*>(buf.data());
    written.insert(written.end(), p, p + buf.size());
    events.push_back("write " + std::to_string(buf.size()));
    co_return IoResult{error_code{}, buf.size()};
  }
  awaitable<error_code> flush() override {
    events.push_back("flush");
    co_return error_code{};
  }
  awaitable<error_code> shutdown() override {
    events.push_back("shutdown");
    co_return error_code{};
  }

  std::size_t consumed() const { return pos_; }

  std::vector<std::uint8_t> written;
  std::vector<std::string> events;

 private:
  std::vector<std::uint8_t> input_;
  std::size_t pos_ = 0;
  std::size_t max_read_;
};

}  // namespace lm::test
