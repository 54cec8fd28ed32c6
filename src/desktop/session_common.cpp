#include "desktop/session_common.hpp"

namespace lm {

awaitable<Result<Transport>> connect_with_context(const DesktopContext& ctx, std::string relay, std::string label,
                                                  std::optional<std::string> key, RelayRole role) {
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
  auto ex = co_await asio::this_coro::executor;
  auto [order, a_error, a_result, b_error, b_result] =
      co_await asio::experimental::make_parallel_group(asio::co_spawn(ex, std::move(a), asio::deferred),
                                                       asio::co_spawn(ex, std::move(b), asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  const bool a_first = order[0] == 0;
  auto& first_error = a_first ? a_error : b_error;
  auto& first_result = a_first ? a_result : b_result;
  auto& other_error = a_first ? b_error : a_error;
  auto& other_result = a_first ? b_result : a_result;
  if (first_error) std::rethrow_exception(first_error);
  // Only the loop that handles Close ever succeeds. When the peer closes the
  // stream right after that Close, the other loop's end of stream can be seen
  // a moment before the Close loop's own completion: the session still ended
  // with Close.
  if (!first_result && !other_error && other_result) co_return Result<void>{};
  co_return std::move(first_result);
}

}  // namespace lm
