#pragma once
// One paired, bidirectional byte stream to the peer. Framing, handshakes and
// session loops run over it without knowing whether it is a TCP connection to a
// LAN relay or the local end of the Internet bridge. It splits into a read half
// and a write half so one loop can read while another writes; the connection
// closes when the transport, or both of its halves, are dropped.

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <memory>
#include <tuple>
#include <utility>

#include "rt/asio.hpp"

namespace lm {

using IoResult = std::tuple<error_code, std::size_t>;

// What a kind of transport implements. At most one read and one write may be
// under way at a time; they may run concurrently with each other.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Count read; 0 with asio::error::eof at end of stream.
  virtual awaitable<IoResult> read_some(asio::mutable_buffer buf) = 0;
  virtual awaitable<IoResult> write_some(asio::const_buffer buf) = 0;
  // Default: writes the first non-empty buffer only.
  virtual awaitable<IoResult> write_some_vectored(std::array<asio::const_buffer, 2> bufs);
  virtual awaitable<error_code> flush() { co_return error_code{}; }
  // Ends the sending direction; the peer reads end of stream.
  virtual awaitable<error_code> shutdown() = 0;
};

// A TCP connection with no-delay set by whoever connected it.
class TcpStream final : public ByteStream {
 public:
  explicit TcpStream(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}
  awaitable<IoResult> read_some(asio::mutable_buffer buf) override;
  awaitable<IoResult> write_some(asio::const_buffer buf) override;
  awaitable<IoResult> write_some_vectored(std::array<asio::const_buffer, 2> bufs) override;
  awaitable<error_code> shutdown() override;
  asio::ip::tcp::socket& socket() { return socket_; }

 private:
  asio::ip::tcp::socket socket_;
};

class TransportReadHalf {
 public:
  explicit TransportReadHalf(std::shared_ptr<ByteStream> s) : stream_(std::move(s)) {}
  awaitable<IoResult> read_some(asio::mutable_buffer buf) { return stream_->read_some(buf); }

 private:
  std::shared_ptr<ByteStream> stream_;
};

class TransportWriteHalf {
 public:
  explicit TransportWriteHalf(std::shared_ptr<ByteStream> s) : stream_(std::move(s)) {}
  awaitable<IoResult> write_some(asio::const_buffer buf) { return stream_->write_some(buf); }
  awaitable<IoResult> write_some_vectored(std::array<asio::const_buffer, 2> bufs) {
    return stream_->write_some_vectored(bufs);
  }
  awaitable<error_code> flush() { return stream_->flush(); }
  awaitable<error_code> shutdown() { return stream_->shutdown(); }

 private:
  std::shared_ptr<ByteStream> stream_;
};

class Transport {
 public:
  explicit Transport(std::shared_ptr<ByteStream> s) : stream_(std::move(s)) {}
  static Transport tcp(asio::ip::tcp::socket socket) {
    return Transport(std::make_shared<TcpStream>(std::move(socket)));
  }

  awaitable<IoResult> read_some(asio::mutable_buffer buf) { return stream_->read_some(buf); }
  awaitable<IoResult> write_some(asio::const_buffer buf) { return stream_->write_some(buf); }
  awaitable<IoResult> write_some_vectored(std::array<asio::const_buffer, 2> bufs) {
    return stream_->write_some_vectored(bufs);
  }
  awaitable<error_code> flush() { return stream_->flush(); }
  awaitable<error_code> shutdown() { return stream_->shutdown(); }

  std::pair<TransportReadHalf, TransportWriteHalf> split() && {
    auto s = std::move(stream_);
    return {TransportReadHalf(s), TransportWriteHalf(s)};
  }
  ByteStream& stream() { return *stream_; }

 private:
  std::shared_ptr<ByteStream> stream_;
};

// Reads until `buf` is full. End of stream part-way gives asio::error::eof.
template <class Stream>
awaitable<error_code> read_exact(Stream& s, asio::mutable_buffer buf) {
  auto* p = static_cast<std::uint8_t*>(buf.data());
  std::size_t left = buf.size();
  while (left > 0) {
    auto [ec, n] = co_await s.read_some(asio::buffer(p, left));
    if (ec) co_return ec;
    if (n == 0) co_return error_code(asio::error::eof);
    p += n;
    left -= n;
  }
  co_return error_code{};
}

// Writes all of both buffers, in order.
template <class Stream>
awaitable<error_code> write_all(Stream& s, asio::const_buffer first, asio::const_buffer second = {}) {
  while (first.size() + second.size() > 0) {
    auto [ec, n] = co_await s.write_some_vectored({first, second});
    if (ec) co_return ec;
    if (n == 0) co_return error_code(asio::error::broken_pipe);
    std::size_t from_first = std::min(n, first.size());
    first += from_first;
    second += n - from_first;
  }
  co_return error_code{};
}

}  // namespace lm
