/*
 * Prepares everything a host share needs and starts its task. The seed, ID and code are drawn or
 * taken from a resume record, then checked, before a LAN share binds its socket. Spawning comes
 * last, so an earlier failure only has local objects to destroy, and the listener closes itself.
 * The task keeps the sending end of the status watch; the caller gets the receiving end, the host
 * card's data and a record for a later resume.
 */
#include "app/host_launch.hpp"

#include <fcntl.h>

#include <boost/asio/ip/tcp.hpp>

#include <memory>

#include "app/host_task.hpp"
#include "app/local_address.hpp"
#include "app/session_context.hpp"
#include "core/access_code.hpp"
#include "core/device_id.hpp"
#include "core/random.hpp"
#include "crypto/identity.hpp"
#include "rt/task.hpp"

namespace lm::app {
namespace {

using asio::ip::tcp;

// Binding under the State lock is immediate: nothing here waits.
Result<tcp::acceptor> bind_lan_listener(App& app) {
  const auto& config = app.config();
  error_code ec;
  auto address = asio::ip::make_address(config.lan_bind_address, ec);
  // A configured address that is not a valid IP literal is reported with the same port text as a
  // failed bind.
  if (ec) return fail(port_unavailable_error(ec, config.lan_port));
  const tcp::endpoint endpoint(address, config.lan_port);
  tcp::acceptor listener(app.runtime().executor());
  // From here each step runs only if ec is still clear, so the first error skips the rest and is
  // the one reported.
  listener.open(endpoint.protocol(), ec);
  // Processes the program starts (the web view's helpers) must not inherit the listener: they
  // outlive a stopped share and would keep its port from being bound again.
  if (!ec && ::fcntl(listener.native_handle(), F_SETFD, FD_CLOEXEC) != 0) {
    ec = error_code(errno, asio::error::get_system_category());
  }
  // SO_REUSEADDR lets a new share bind the port right after the last one stopped.
  if (!ec) listener.set_option(tcp::acceptor::reuse_address(true), ec);
  // The reuse option must already be set, since it has no effect on a bind that has been made.
  if (!ec) listener.bind(endpoint, ec);
  if (!ec) listener.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail(port_unavailable_error(ec, config.lan_port));
  listener.non_blocking(true, ec);
  if (ec) return fail(ec.message());
  return listener;
}

}  // namespace

std::string port_unavailable_error(const error_code& ec, std::uint16_t port) {
  return "Porta " + std::to_string(port) + " indisponivel: " + ec.message();
}

Result<LaunchedHost> launch_host(App& app, const std::optional<HostResume>& resume, bool internet,
                                 std::optional<SecretText> relay_key) {
  // Drawn even for a resumed share, then discarded, so both paths fail alike.
  Secret<32> seed;
  if (auto drawn = fill_random(seed.span()); !drawn) return unexpected(drawn.error().to_error());
  auto fresh_id = DeviceId::generate();
  if (!fresh_id) return unexpected(fresh_id.error().to_error());
  auto fresh_code = AccessCode::generate();
  if (!fresh_code) return unexpected(fresh_code.error().to_error());
  std::string id_text = fresh_id->display();
  std::string code_text = fresh_code->plain();
  if (resume) {
    // The record replaces all four values, so the checks below see the share as it will really
    // run. A record with internet set needs a relay key even if the caller passed false.
    seed = resume->seed;
    id_text = resume->id;
    code_text = resume->code;
    internet = resume->internet;
  }

  if (internet && !relay_key) return fail(kSaveKeyFirst);
  auto identity = std::make_shared<const SigningKey>(seed);
  // Fresh and recorded texts take the same parse, so a malformed ID or code in a record fails
  // before a socket is opened.
  auto device_id = DeviceId::parse(id_text);
  if (!device_id) return unexpected(device_id.error().to_error());
  auto code = AccessCode::parse(code_text);
  if (!code) return unexpected(code.error().to_error());

  // Left empty for an Internet share: run_host_task chooses between its LAN and Internet loops by
  // whether a listener is present.
  std::optional<tcp::acceptor> listener;
  std::string address = kInternetAddress;
  if (!internet) {
    auto bound = bind_lan_listener(app);
    if (!bound) return std::move(bound).error();
    listener.emplace(std::move(*bound));
    error_code ec;
    // Asks the socket for its port, because a configured port 0 lets the system pick one: if it
    // picked 50123, the card must show 50123 and not 0.
    auto port = listener->local_endpoint(ec).port();
    if (ec) port = app.config().lan_port;
    address = local_address_text(app.runtime().executor()) + ":" + std::to_string(port);
  }

  HostInfo info{device_id->display(), code->plain(), address, internet};
  auto [status_tx, status_rx] = make_watch(SessionStatus{});
  HostTaskArgs args{std::move(listener),
                    code->plain(),
                    std::move(relay_key),
                    std::move(status_tx),
                    std::move(identity),
                    *device_id,
                    desktop_context(app),
                    internet_relay_url(app),
                    app.config().lan_pause,
                    app.config().internet_pause};
  TaskHandle task = spawn_task(app.runtime().executor(), run_host_task(std::move(args)), "host");
  // The record keeps the seed and texts this launch used, so passing it back to launch_host gives
  // the same identity, ID and code.
  return LaunchedHost{std::move(info), SessionTask{std::move(task), std::move(status_rx)},
                      HostResume{seed, std::move(id_text), std::move(code_text), internet}};
}

}  // namespace lm::app
