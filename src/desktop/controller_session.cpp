/*
 * Runs the controller's end of a session: connect, handshake, send a sealed hello, then race a
 * video loop against an input loop on the two halves of one transport. The input loop seals and
 * writes queued events and keep-alive pings, and raises the shared `closing` flag when it takes
 * Close. The video loop opens frames, publishes them as data URLs and refreshes the status.
 * `closing` decides whether an error from the race still counts as a normal end, and a normal end
 * is followed by a drain of the stream.
 */
#include "desktop/controller_session.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <random>

#include "crypto/identity.hpp"
#include "desktop/frame_stats.hpp"
#include "desktop/session_common.hpp"
#include "rt/deadline.hpp"
#include "session/handshake.hpp"
#include "wire/frame.hpp"

namespace lm {
namespace {

// Neither source may starve the other when both are ready.
bool coin_flip() {
  thread_local std::minstd_rand rng{std::random_device{}()};
  return (rng() & 1) != 0;
}

}  // namespace

awaitable<void> drain_after_close(TransportReadHalf reader, TransportWriteHalf writer, Duration limit) {
  co_await writer.shutdown();
  // The reader is a parameter, not a capture, so it lives in the coroutine's own frame and does
  // not depend on the lambda object.
  auto until_end = [](TransportReadHalf r) -> awaitable<Result<void>> {
    std::array<std::uint8_t, 4096> sink{};
    for (;;) {
      auto [ec, n] = co_await r.read_some(asio::buffer(sink));
      // A read error and an end of stream both mean there is nothing left to wait for, so neither
      // is reported.
      if (ec || n == 0) co_return Result<void>{};
    }
  };
  (void)co_await with_deadline(limit, until_end(std::move(reader)));
}

awaitable<DesktopInput> next_input_event(Interval& keep_alive, BoundedQueue<DesktopInput>& input_rx,
                                         FirstSource first) {
  using namespace asio::experimental::awaitable_operators;
  for (;;) {
    const bool tick_first = first == FirstSource::random ? coin_flip() : first == FirstSource::keep_alive;
    for (int pass = 0; pass < 2; ++pass) {
      // Pass 0 looks at the preferred source and pass 1 at the other. With tick_first true the
      // timer is checked, then the queue; with it false the test fails on pass 0 and holds on pass
      // 1, which reverses the order.
      if ((pass == 0) == tick_first) {
        if (keep_alive.try_tick()) co_return DesktopInput::Ping{};
      } else {
        std::optional<DesktopInput> event;
        switch (input_rx.try_receive(event)) {
          case BoundedQueue<DesktopInput>::Poll::Item:
            co_return std::move(*event);
          case BoundedQueue<DesktopInput>::Poll::Closed:
            co_return DesktopInput::Close{};
          case BoundedQueue<DesktopInput>::Poll::Empty:
            break;
        }
      }
    }
    // Both waits leave their item in place; the next pass takes it.
    co_await (keep_alive.wait_due() || input_rx.wait_ready());
  }
}

awaitable<Result<void>> send_input_loop(TransportWriteHalf writer, ChannelCipher input_cipher,
                                        BoundedQueue<DesktopInput>& input_rx, Duration keep_alive,
                                        Duration write_limit, bool& closing) {
  Interval ticks(co_await asio::this_coro::executor, keep_alive, MissedTicks::Burst);
  Bytes sealed;
  for (;;) {
    DesktopInput event = co_await next_input_event(ticks, input_rx);
    if (event.is<DesktopInput::Close>()) closing = true;
    // An event outside the bounds ends the whole loop with an error before any of it is sealed or
    // written.
    if (auto bounds = check_input_bounds(event); !bounds) co_return bounds.error().to_error();
    const std::string json = serialize_desktop_input(event);
    input_cipher.seal_into(as_bytes(kInputAd), as_bytes(json), sealed);
    auto written = co_await with_deadline(write_limit, write_frame(writer, sealed));
    if (!written) co_return std::move(written).error();
    // Tested only after the write, so success means Close was written. If that write fails, the
    // error is returned with `closing` already true, and run_controller_session turns it into
    // success.
    if (event.is<DesktopInput::Close>()) co_return Result<void>{};
  }
}

awaitable<Result<void>> receive_video_loop(TransportReadHalf reader, ChannelCipher video_cipher, FrameSender frames_tx,
                                           StatusSender status_tx, std::string fingerprint, Duration read_limit) {
  FrameStats stats(FrameStats::Clock::now());
  bool first_frame = true;
  // Frame-sized storage kept for the loop: the sealed frame, its payload and
  // the data URLs.
  Bytes frame, payload;
  FrameUrlWriter urls;
  for (;;) {
    // The limit starts again for each frame, so it bounds the wait for one complete frame and not
    // the length of the session.
    auto read = co_await with_deadline(read_limit, read_frame_into(reader, frame));
    if (!read) co_return std::move(read).error();
    if (auto opened = video_cipher.open_into(as_bytes(kVideoAd), frame, payload); !opened) {
      co_return opened.error().to_error();
    }
    auto mime = desktop_image_mime(payload);
    if (!mime) co_return mime.error().to_error();
    // Reached only by frames that opened and have a known image type, so rejected ones are not
    // counted. The size is that of the sealed frame, not of the payload.
    auto rates = stats.record(frame.size(), FrameStats::Clock::now());
    urls.publish(frames_tx, *mime, payload);
    // The connected status waits until the first picture has been published. It carries no rates,
    // as these exist only once a window has closed.
    if (first_frame) {
      publish_status(status_tx, kControllerConnected, true, fingerprint);
      first_frame = false;
    }
    if (rates) status_tx.send_replace(SessionStatus{kControllerConnected, true, fingerprint, rates->fps, rates->mbps});
  }
}

awaitable<Result<void>> run_controller_session(ControllerSessionArgs args, DesktopContext ctx) {
  publish_status(args.status_tx, kControllerAuthenticating, false, "");
  // Each session makes its own signing key, before connecting, so a failure here ends the run
  // without touching the network.
  auto identity = generate_signing_key();
  if (!identity) co_return identity.error().to_error();

  auto transport =
      co_await with_deadline(ctx.timeouts.controller_connect,
                             connect_with_context(ctx, args.relay, relay_session_label(args.device_id.value()),
                                                  args.internet_key, RelayRole::controller));
  if (!transport) co_return std::move(transport).error();

  auto outcome = co_await with_deadline(
      ctx.timeouts.controller_handshake,
      controller_handshake(*transport, *identity, args.access_code, *ctx.blocking_pool));
  if (!outcome) co_return std::move(outcome).error();

  auto ciphers = make_desktop_ciphers(outcome->channel_keys);
  // Must come after make_desktop_ciphers, which reads these keys.
  outcome->channel_keys.wipe();

  // Sealed with the input cipher before that cipher moves into the input loop: the host opens the
  // hello with its own input cipher, as the first frame it reads after the handshake.
  const Bytes hello = ciphers.input.seal(as_bytes(kInputAd), as_bytes(hello_for(args.quality)));
  if (auto sent = co_await write_frame(*transport, hello); !sent) co_return std::move(sent).error();

  auto [reader, writer] = std::move(*transport).split();
  bool closing = false;
  // The loops get copies of the two halves, because the drain below still needs them. `closing` is
  // passed by reference and stays valid, since first_to_finish does not return until both loops
  // have ended.
  auto result = co_await first_to_finish(
      receive_video_loop(reader, std::move(ciphers.video), args.frames_tx, args.status_tx, outcome->fingerprint,
                         ctx.timeouts.controller_video_read),
      send_input_loop(writer, std::move(ciphers.input), *args.input_rx, ctx.timeouts.keep_alive,
                      ctx.timeouts.controller_input_write, closing));
  // The host ends the session as soon as it reads Close, so the video loop can
  // see the stream end before the input loop has resumed from writing it.
  if (!result && closing) result = Result<void>{};
  // Dropping the stream with video still unread makes the kernel send a reset,
  // and a relay that sees it before the Close has passed ends the pair without
  // delivering it: end the sending side and read until the host has let go.
  if (result) co_await drain_after_close(std::move(reader), std::move(writer), ctx.timeouts.close_drain);
  co_return result;
}

}  // namespace lm
