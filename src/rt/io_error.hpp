#pragma once

#include "core/error.hpp"
#include "rt/asio.hpp"

namespace lm {

// An I/O error as the general error: end of stream reads "early eof", anything
// else keeps the system's own text; end of stream and an aborted operation
// carry their kinds.
Error io_error(const error_code& ec);

}  // namespace lm
