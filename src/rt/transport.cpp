/*
 * Moves bytes over a TCP socket; failures come back as an error code beside the count, so callers
 * loop on the result.
 */
#include "rt/transport.hpp"

#include <boost/asio/error.hpp>

namespace lm {

awaitable<IoResult> ByteStream::write_some_vectored(std::array<asio::const_buffer, 2> bufs) {
  // A short count is fine: write_all advances both buffers by it and calls again, so the second
  // goes out on a later pass.
  for (auto& b : bufs) {
    if (b.size() > 0) co_return co_await write_some(b);
  }
  co_return IoResult{error_code{}, 0};
}

awaitable<IoResult> TcpStream::read_some(asio::mutable_buffer buf) {
  co_return co_await socket_.async_read_some(buf, use_tuple);
}

awaitable<IoResult> TcpStream::write_some(asio::const_buffer buf) {
  co_return co_await socket_.async_write_some(buf, use_tuple);
}

awaitable<IoResult> TcpStream::write_some_vectored(std::array<asio::const_buffer, 2> bufs) {
  co_return co_await socket_.async_write_some(bufs, use_tuple);
}

awaitable<error_code> TcpStream::shutdown() {
  error_code ec;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  co_return ec;
}

}  // namespace lm
