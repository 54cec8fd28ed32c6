#pragma once
// Length-prefixed frames: a u32 little-endian length, then that many bytes.
// Works over a Transport or either of its halves.

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "core/little_endian.hpp"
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
  const auto n = load_le<std::uint32_t>(header);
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
  std::uint8_t header[4];
  store_le(header, n);
  if (auto ec = co_await write_all(stream, asio::buffer(header), asio::buffer(payload.data(), payload.size()))) {
    co_return io_error(ec);
  }
  if (auto ec = co_await stream.flush()) co_return io_error(ec);
  co_return Result<void>{};
}

}  // namespace lm
