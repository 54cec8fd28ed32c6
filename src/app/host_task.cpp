#include "app/host_task.hpp"

#include "desktop/host_session.hpp"
#include "relay/relay_registry.hpp"
#include "relay/relay_server.hpp"
#include "rt/sleep.hpp"
#include "rt/task.hpp"

namespace lm::app {
namespace {

using asio::ip::tcp;

// Nothing watches the relay: if it fails, later sessions fail to reach it and say so.
awaitable<void> serve_lan_relay(tcp::acceptor listener, RelayRegistry registry) {
  (void)co_await run_relay_server(std::move(listener), std::move(registry));
}

// A cancelled session ends this task inside it: what comes back is a real ending.
awaitable<Result<void>> one_session(HostTaskArgs& args, const std::string& relay,
                                   const std::optional<SecretText>& relay_key) {
  HostSessionArgs session{relay, relay_key, args.device_id, args.code, args.identity, args.status_tx};
  co_return co_await run_host_session(std::move(session), args.context);
}

awaitable<void> run_lan(HostTaskArgs& args) {
  tcp::acceptor& listener = *args.listener;
  error_code ec;
  auto endpoint = listener.local_endpoint(ec);
  if (ec) {
    publish_status(args.status_tx, "Compartilhamento encerrado: " + ec.message(), false, "");
    co_return;
  }
  const std::string relay = "127.0.0.1:" + std::to_string(endpoint.port());
  // Dropping the host loop drops this handle, which cancels the relay and closes the port.
  auto registry = new_relay_registry();
  TaskHandle relay_task =
      spawn_task(co_await asio::this_coro::executor, serve_lan_relay(std::move(listener), registry), "lan relay");
  const std::optional<SecretText> no_key;
  for (;;) {
    publish_status(args.status_tx, kLanWaiting, false, "");
    auto ended = co_await one_session(args, relay, no_key);
    if (!ended) publish_status(args.status_tx, "Sessao encerrada: " + ended.error().message(), false, "");
    co_await sleep_for(args.lan_pause);
  }
}

awaitable<void> run_internet(HostTaskArgs& args) {
  for (;;) {
    publish_status(args.status_tx, kInternetWaiting, false, "");
    auto ended = co_await one_session(args, args.internet_relay, args.relay_key);
    if (!ended) {
      publish_status(args.status_tx, "Internet: " + ended.error().message() + "; tentando novamente...", false, "");
    }
    co_await sleep_for(args.internet_pause);
  }
}

}  // namespace

awaitable<void> run_host_task(HostTaskArgs args) {
  if (args.listener) {
    co_await run_lan(args);
  } else {
    co_await run_internet(args);
  }
}

}  // namespace lm::app
