#pragma once
// The host's input path: sealed frames from the controller, opened, read as
// events and applied on this desktop. Kept apart from the rest of the host
// session so it can be driven on its own.

#include "core/error.hpp"
#include "crypto/channel.hpp"
#include "platform/input_sink.hpp"
#include "rt/deadline.hpp"
#include "rt/transport.hpp"

namespace lm {

// Applies the controller's input events; success after Close. Whatever is
// still held is released on every way out.
awaitable<Result<void>> receive_input_loop(ChannelCipher input_cipher, TransportReadHalf reader,
                                           platform::InputSink& sink, Duration read_limit);

}  // namespace lm
