#pragma once
// An in-memory, bidirectional byte pipe with two ends, each direction holding
// at most `capacity` unread bytes; a write waits while its direction is full.
// Dropping one end lets the other read what is buffered and then end of
// stream, and makes its writes fail with broken pipe. The ends may be used
// from different strands.

#include <cstddef>
#include <memory>
#include <utility>

#include "rt/transport.hpp"

namespace lm {

inline constexpr std::size_t kDuplexPipeCapacity = 65536;

struct PipeDirection;

class PipeEnd final : public ByteStream {
 public:
  PipeEnd(std::shared_ptr<PipeDirection> in, std::shared_ptr<PipeDirection> out)
      : in_(std::move(in)), out_(std::move(out)) {}
  PipeEnd(PipeEnd&&) noexcept = default;
  PipeEnd& operator=(PipeEnd&&) = delete;
  ~PipeEnd() override;

  awaitable<IoResult> read_some(asio::mutable_buffer buf) override;
  awaitable<IoResult> write_some(asio::const_buffer buf) override;
  // Ends this end's sending direction; the other end reads end of stream
  // after the buffered bytes.
  awaitable<error_code> shutdown() override;

 private:
  std::shared_ptr<PipeDirection> in_;
  std::shared_ptr<PipeDirection> out_;
};

std::pair<PipeEnd, PipeEnd> make_duplex_pipe(Executor ex, std::size_t capacity = kDuplexPipeCapacity);

}  // namespace lm
