/*
 * Coroutine helpers for moving short texts over a Transport, which the caller keeps alive until
 * the awaited call finishes.
 */
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <string>

#include "link/relay_client.hpp"
#include "rt/runtime.hpp"
#include "support/closed_port.hpp"

namespace lm::test {

// Reads exactly `n` bytes, or what came before the end of the stream.
inline awaitable<std::string> read_text(Transport& t, std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    auto [ec, k] = co_await t.read_some(asio::buffer(out.data() + got, n - got));
    if (ec || k == 0) break;
    got += k;
  }
  out.resize(got);
  co_return out;
}

inline awaitable<bool> at_end(Transport& t) {
  char byte;
  auto [ec, n] = co_await t.read_some(asio::buffer(&byte, 1));
  co_return n == 0 && ec;
}

inline awaitable<error_code> write_text(Transport& t, std::string text) {
  // The text was taken by value, so the coroutine frame keeps the buffer alive until the write
  // completes.
  co_return co_await write_all(t, asio::buffer(text));
}

}  // namespace lm::test
