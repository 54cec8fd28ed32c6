#pragma once
// Length-prefixed frames: a u32 little-endian length, then that many bytes.
// Works over a Transport, either of its halves, or any Asio stream wrapped
// with `asio_stream`.

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "rt/asio.hpp"
#include "rt/io_error.hpp"
#include "rt/transport.hpp"

namespace lm {

inline constexpr std::uint32_t kMaxFrameLen = 0x200000;
inline constexpr const char* kFrameTooLarge = "quadro do par excede o limite";
inline constexpr const char* kPayloadTooLarge = "quadro grande demais";

// Reads one frame into `payload`, whose storage a reader keeps from frame to
// frame; its contents are unspecified after a failure.
template <class Stream>
awaitable<Result<void>> read_frame_into(Stream& stream, std::vector<std::uint8_t>& payload) {
  std::uint8_t header[4];
  if (auto ec = co_await read_exact(stream, asio::buffer(header))) co_return io_error(ec);
  std::uint32_t n = std::uint32_t(header[0]) | std::uint32_t(header[1]) << 8 | std::uint32_t(header[2]) << 16 |
                    std::uint32_t(header[3]) << 24;
  if (n > kMaxFrameLen) co_return fail(kFrameTooLarge);
  payload.resize(n);
  if (auto ec = co_await read_exact(stream, asio::buffer(payload))) co_return io_error(ec);
  co_return Result<void>{};
}

template <class Stream>
awaitable<Result<std::vector<std::uint8_t>>> read_frame(Stream& stream) {
  std::vector<std::uint8_t> payload;
  if (auto read = co_await read_frame_into(stream, payload); !read) co_return std::move(read).error();
  co_return payload;
}

template <class Stream>
awaitable<Result<void>> write_frame(Stream& stream, std::span<const std::uint8_t> payload) {
  if (payload.size() > std::numeric_limits<std::uint32_t>::max()) co_return fail(kPayloadTooLarge);
  auto n = static_cast<std::uint32_t>(payload.size());
  const std::uint8_t header[4] = {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
  if (auto ec = co_await write_all(stream, asio::buffer(header), asio::buffer(payload.data(), payload.size()))) {
    co_return io_error(ec);
  }
  if (auto ec = co_await stream.flush()) co_return io_error(ec);
  co_return Result<void>{};
}

// Lets a plain Asio stream (a socket, a pipe end) carry frames.
template <class AsioStream>
class AsioStreamRef {
 public:
  explicit AsioStreamRef(AsioStream& s) : s_(s) {}
  awaitable<IoResult> read_some(asio::mutable_buffer b) { co_return co_await s_.async_read_some(b, use_tuple); }
  awaitable<IoResult> write_some_vectored(std::array<asio::const_buffer, 2> b) {
    co_return co_await s_.async_write_some(b, use_tuple);
  }
  awaitable<error_code> flush() { co_return error_code{}; }

 private:
  AsioStream& s_;
};

template <class AsioStream>
AsioStreamRef<AsioStream> asio_stream(AsioStream& s) {
  return AsioStreamRef<AsioStream>(s);
}

}  // namespace lm
