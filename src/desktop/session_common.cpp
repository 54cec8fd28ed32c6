#include "desktop/session_common.hpp"

#include "rt/race.hpp"

namespace lm {

awaitable<Result<Transport>> connect_with_context(const DesktopContext& ctx, std::string relay, std::string label,
                                                  std::optional<SecretText> key, RelayRole role) {
  if (ctx.internet) {
    co_return co_await connect_relay(std::move(relay), std::move(label), std::move(key), role, *ctx.internet);
  }
  co_return co_await connect_relay(std::move(relay), std::move(label), std::move(key), role);
}

DesktopCiphers make_desktop_ciphers(const ChannelKeys& keys) {
  auto input = ChannelCipher::create(keys.key(Channel::Input, Direction::Ctrl2Host));
  return DesktopCiphers{std::move(input), ChannelCipher::create(keys.key(Channel::Video, Direction::Host2Ctrl))};
}

awaitable<Result<void>> first_to_finish(awaitable<Result<void>> a, awaitable<Result<void>> b) {
  auto outcome = co_await race(std::move(a), std::move(b));
  auto& first = outcome.a_first ? outcome.a : outcome.b;
  auto& other = outcome.a_first ? outcome.b : outcome.a;
  // Only the loop that handles Close ever succeeds. When the peer closes the
  // stream right after that Close, the other loop's end of stream can be seen
  // a moment before the Close loop's own completion: the session still ended
  // with Close.
  if (!*first && other && *other) co_return Result<void>{};
  co_return std::move(*first);
}

}  // namespace lm
