#include "desktop/host_session.hpp"

#include "capture/frame_capture.hpp"
#include "desktop/host_input.hpp"
#include "desktop/session_common.hpp"
#include "rt/blocking.hpp"
#include "rt/deadline.hpp"
#include "rt/interval.hpp"
#include "session/handshake.hpp"
#include "wire/frame.hpp"

namespace lm {

awaitable<Result<void>> send_video_loop(ChannelCipher video_cipher, TransportWriteHalf writer, VideoMode mode,
                                        std::shared_ptr<platform::Screen> screen, asio::thread_pool& pool,
                                        Duration write_limit) {
  Interval interval(co_await asio::this_coro::executor, capture_preset(mode).interval, MissedTicks::Skip);
  // Frame-sized storage for the whole loop. The capture is shared with the
  // job: if the loop is dropped while a capture runs, that capture finishes
  // on its thread into storage that is still alive, and is discarded.
  auto capture = std::make_shared<FrameCapture>(mode);
  Bytes sealed;
  for (;;) {
    co_await interval.tick();
    // One capture in flight: the picture stays valid until the next one.
    auto job = [capture, screen] { return capture->capture(*screen); };
    auto captured = co_await run_blocking(pool, std::move(job));
    if (!captured) co_return captured.error().to_error();
    video_cipher.seal_into(as_bytes(kVideoAd), *captured, sealed);
    if (sealed.size() > kMaxSealedVideo) co_return fail(kImageTooLarge);
    auto written = co_await with_deadline(write_limit, write_frame(writer, sealed));
    if (!written) co_return std::move(written).error();
  }
}

// A controller that sends Close and lets go makes the relay drop the host's
// stream with video still in flight, so a video write can fail a moment before
// the input loop has read the Close already waiting in the receive buffer. A
// failed video loop therefore leaves the input loop a short grace to end first.
awaitable<Result<void>> video_with_close_grace(awaitable<Result<void>> video, Duration grace) {
  auto result = co_await std::move(video);
  if (!result) co_await sleep_for(grace);
  co_return result;
}

awaitable<Result<void>> run_host_session(HostSessionArgs args, DesktopContext ctx) {
  auto transport = co_await connect_with_context(ctx, args.relay, relay_session_label(args.device_id.value()),
                                                 args.relay_key, RelayRole::host);
  if (!transport) co_return std::move(transport).error();

  auto outcome = co_await with_deadline(ctx.timeouts.host_handshake,
                                        host_handshake(*transport, *args.identity, args.access_code,
                                                       *ctx.blocking_pool));
  if (!outcome) co_return std::move(outcome).error();

  auto ciphers = make_desktop_ciphers(outcome->channel_keys);
  // The ciphers hold their own copies; nothing else needs the eight keys.
  outcome->channel_keys.wipe();

  auto hello = co_await with_deadline(ctx.timeouts.host_hello, read_frame(*transport));
  if (!hello) co_return std::move(hello).error();
  auto hello_text = ciphers.input.open(as_bytes(kInputAd), *hello);
  if (!hello_text) co_return hello_text.error().to_error();
  auto mode = mode_from_hello(*hello_text);
  if (!mode) co_return fail(kIncompatibleDesktop);

  publish_status(args.status_tx, kHostSharing, true, outcome->fingerprint);

  auto [reader, writer] = std::move(*transport).split();
  co_return co_await first_to_finish(
      receive_input_loop(std::move(ciphers.input), std::move(reader), *ctx.input_sink,
                         ctx.timeouts.host_input_read),
      video_with_close_grace(send_video_loop(std::move(ciphers.video), std::move(writer), *mode, ctx.screen,
                                             *ctx.blocking_pool, ctx.timeouts.host_video_write),
                             ctx.timeouts.close_grace));
}

}  // namespace lm
