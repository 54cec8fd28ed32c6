#include "desktop/session_common.hpp"

namespace lm {

awaitable<Result<Transport>> connect_with_context(const DesktopContext& ctx, std::string relay, std::string label,
                                                  std::optional<std::string> key, RelayRole role) {
  if (ctx.internet) {
    co_return co_await connect_relay(std::move(relay), std::move(label), std::move(key), role, *ctx.internet);
  }
  co_return co_await connect_relay(std::move(relay), std::move(label), std::move(key), role);
}

CoreResult<DesktopCiphers> make_desktop_ciphers(const ChannelKeys& keys) {
  auto input = ChannelCipher::create(keys.key(Channel::Input, Direction::Ctrl2Host));
  if (!input) return std::move(input).error();
  auto video = ChannelCipher::create(keys.key(Channel::Video, Direction::Host2Ctrl));
  if (!video) return std::move(video).error();
  return DesktopCiphers{std::move(*input), std::move(*video)};
}

awaitable<Result<void>> first_to_finish(awaitable<Result<void>> a, awaitable<Result<void>> b) {
  auto ex = co_await asio::this_coro::executor;
  auto [order, a_error, a_result, b_error, b_result] =
      co_await asio::experimental::make_parallel_group(asio::co_spawn(ex, std::move(a), asio::deferred),
                                                       asio::co_spawn(ex, std::move(b), asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (order[0] == 0) {
    if (a_error) std::rethrow_exception(a_error);
    co_return std::move(a_result);
  }
  if (b_error) std::rethrow_exception(b_error);
  co_return std::move(b_result);
}

}  // namespace lm
