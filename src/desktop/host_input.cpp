/*
 * Takes one sealed frame at a time through opening, a size check, parsing and the injector; the
 * first step that fails ends the loop with its error, and only Close ends it with success.
 */
#include "desktop/host_input.hpp"

#include "capture/input_injector.hpp"
#include "desktop/protocol.hpp"
#include "wire/desktop_input.hpp"
#include "wire/frame.hpp"

namespace lm {

awaitable<Result<void>> receive_input_loop(ChannelCipher input_cipher, TransportReadHalf reader,
                                           platform::InputSink& sink, Duration read_limit) {
  // Dropped on every way out, releasing whatever the controller still holds.
  InputInjector injector(sink);
  for (;;) {
    auto frame = co_await with_deadline(read_limit, read_frame(reader));
    if (!frame) co_return std::move(frame).error();
    auto plaintext = input_cipher.open(as_bytes(kInputAd), *frame);
    if (!plaintext) co_return plaintext.error().to_error();
    // Checked before parsing, so oversized text never reaches the parser; exactly
    // kMaxInputPlaintext bytes still pass.
    if (plaintext->size() > kMaxInputPlaintext) co_return fail(kInputTooLarge);
    auto event = deserialize_desktop_input(
        std::string_view(reinterpret_cast<const char*>(plaintext->data()), plaintext->size()));
    if (!event) co_return std::move(event).error();
    if (auto applied = injector.apply_input(*event); !applied) co_return applied.error().to_error();
    // Close is passed to the injector like every other event before it ends the loop.
    if (event->is<DesktopInput::Close>()) co_return Result<void>{};
  }
}

}  // namespace lm
