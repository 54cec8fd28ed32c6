/*
 * Tests for the two special codes first, so only end of stream loses the system's own wording.
 */
#include "rt/io_error.hpp"

#include <boost/asio/error.hpp>

namespace lm {

Error io_error(const error_code& ec) {
  if (ec == asio::error::eof) return Error(kEarlyEof, ErrorKind::EndOfStream);
  if (ec == asio::error::operation_aborted) return Error(ec.message(), ErrorKind::Cancelled);
  return Error(ec.message());
}

}  // namespace lm
