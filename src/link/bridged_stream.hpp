#pragma once
// The Internet kind of transport: the session's end of an in-memory pipe whose
// other end the WebSocket bridge task serves.

#include "rt/duplex_pipe.hpp"
#include "rt/task.hpp"
#include "rt/transport.hpp"

namespace lm {

class BridgedStream final : public ByteStream {
 public:
  BridgedStream(PipeEnd io, TaskHandle bridge) : io_(std::move(io)), bridge_(std::move(bridge)) {}
  // Aborts the bridge first (closing the WebSocket without a close message),
  // then drops the pipe end.
  ~BridgedStream() override { bridge_.cancel(); }

  awaitable<IoResult> read_some(asio::mutable_buffer buf) override { return io_.read_some(buf); }
  awaitable<IoResult> write_some(asio::const_buffer buf) override { return io_.write_some(buf); }
  // Lets the bridge send what was written before; it goes on receiving until
  // the service lets go.
  awaitable<error_code> shutdown() override { return io_.shutdown(); }

 private:
  PipeEnd io_;
  TaskHandle bridge_;
};

}  // namespace lm
