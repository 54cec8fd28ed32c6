#pragma once
// The controller side of one desktop session: reach the host's room,
// authenticate, ask for a video mode, then show frames and send input until
// one of the two loops ends.

#include <optional>
#include <string>

#include "core/device_id.hpp"
#include "core/error.hpp"
#include "core/secret_text.hpp"
#include "crypto/channel.hpp"
#include "desktop/desktop_context.hpp"
#include "desktop/frame_slot.hpp"
#include "desktop/protocol.hpp"
#include "rt/bounded_queue.hpp"
#include "rt/interval.hpp"
#include "rt/transport.hpp"
#include "session/session_status.hpp"
#include "wire/desktop_input.hpp"

namespace lm {

inline constexpr std::size_t kInputQueueSlots = 128;

using InputQueueSender = QueueSender<DesktopInput>;
using InputQueueReceiver = QueueReceiver<DesktopInput>;

struct ControllerSessionArgs {
  std::string relay;         // LAN "host:port" or the relay service URL
  std::string access_code;   // the six symbols, no dashes
  std::optional<SecretText> internet_key;
  InputQueueReceiver input_rx;
  FrameSender frames_tx;
  StatusSender status_tx;
  DeviceId device_id;
  Quality quality = Quality::Fast;
};

// Success after the input loop has sent Close; otherwise the error that ended it.
awaitable<Result<void>> run_controller_session(ControllerSessionArgs args, DesktopContext ctx);

// Opens every frame into the latest-frame slot and keeps the status current;
// ends only with an error.
awaitable<Result<void>> receive_video_loop(TransportReadHalf reader, ChannelCipher video_cipher, FrameSender frames_tx,
                                           StatusSender status_tx, std::string fingerprint, Duration read_limit);

// Sends queued events and keep-alives; success once Close has been written.
// `closing` is set as soon as Close is taken, before it is written.
awaitable<Result<void>> send_input_loop(TransportWriteHalf writer, ChannelCipher input_cipher,
                                        BoundedQueue<DesktopInput>& input_rx, Duration keep_alive,
                                        Duration write_limit, bool& closing);

// After Close: ends the sending side, then reads until the host has let go
// (the relay ends the stream) or `limit` passes, so the Close leaves the
// machine before the stream is dropped and no unread data makes the kernel
// reset the connection while the Close is still in the relay.
awaitable<void> drain_after_close(TransportReadHalf reader, TransportWriteHalf writer, Duration limit);

// Which source next_input_event looks at first when both are ready: chosen
// at random on each pass, so neither can starve the other; tests fix it.
enum class FirstSource { random, keep_alive, queue };

// The next event to send: Ping on a keep-alive tick, a queued event, or Close
// once the queue is closed and drained. Never drops a queued event.
awaitable<DesktopInput> next_input_event(Interval& keep_alive, BoundedQueue<DesktopInput>& input_rx,
                                         FirstSource first = FirstSource::random);

}  // namespace lm
