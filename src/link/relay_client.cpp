/*
 * Picks the way to a relay by the prefix of its address and carries out the LAN way in full:
 * resolve, connect, send one line, read a short answer, hand the socket over as a Transport.
 * Internet addresses pass the key check first and then go to connect_internet_relay. Failures
 * travel back as error values in Result.
 */
#include "link/relay_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "rt/io_error.hpp"
#include "wire/relay_line.hpp"

namespace lm {
namespace {

using asio::ip::tcp;

// "host:port", "[v6]:port": the part before the last colon, brackets removed.
std::pair<std::string, std::string> split_host_port(std::string_view relay) {
  // Splitting at the last colon turns "[::1]:7000" into "::1" and "7000"; with no colon the whole
  // text is the host and the port stays empty.
  auto colon = relay.rfind(':');
  if (colon == std::string_view::npos) return {std::string(relay), {}};
  auto host = relay.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return {std::string(host), std::string(relay.substr(colon + 1))};
}

// Takes a view, so the caller's string must outlive the await; connect_lan_relay keeps it in its
// own coroutine frame.
awaitable<Result<tcp::socket>> open_tcp(std::string_view relay) {
  auto ex = co_await asio::this_coro::executor;
  auto [host, port] = split_host_port(relay);
  tcp::resolver resolver(ex);
  auto [resolve_ec, endpoints] = co_await resolver.async_resolve(host, port, use_tuple);
  if (resolve_ec) co_return unexpected(io_error(resolve_ec));
  tcp::socket socket(ex);
  // Tries the resolved endpoints in turn until one accepts, so an error here means that none did.
  auto [connect_ec, endpoint] = co_await asio::async_connect(socket, endpoints, use_tuple);
  if (connect_ec) co_return unexpected(io_error(connect_ec));
  co_return std::move(socket);
}

}  // namespace

awaitable<Result<Transport>> connect_lan_relay(std::string relay, std::string label) {
  auto connected = relay_connect_context(co_await open_tcp(relay), relay);
  if (!connected) co_return unexpected(std::move(connected).error());
  auto socket = std::move(*connected);
  error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  if (ec) co_return unexpected(io_error(ec));

  // Must be a named local: asio::buffer only points at its bytes, which have to live until the
  // write completes.
  const std::string line = relay_line(label);
  auto [write_ec, written] = co_await asio::async_write(socket, asio::buffer(line), use_tuple);
  if (write_ec) co_return unexpected(io_error(write_ec));
  // Exactly three bytes: whatever follows belongs to the session.
  char reply[3];
  // Completes only with the buffer full or an error, so a relay that closes early ends in the
  // error return below.
  auto [read_ec, got] = co_await asio::async_read(socket, asio::buffer(reply), use_tuple);
  if (read_ec) co_return unexpected(io_error(read_ec));
  if (std::string_view(reply, 3) != kRelayOk) co_return fail("o relay recusou a sala");
  co_return Transport::tcp(std::move(socket));
}

std::string internet_status_message(unsigned status) {
  switch (status) {
    case 401: return "Chave do kestro Internet recusada.";
    case 404: return "Hospedeiro nao esta compartilhando pela Internet.";
    case 409: return "ID ocupado ou sessao em andamento; aguarde.";
    case 429: return "Muitas tentativas; aguarde um minuto.";
    default: return "Servidor Internet temporariamente indisponivel.";
  }
}

Result<void> check_relay_key(const std::optional<SecretText>& key) {
  if (!key) return fail("Configure a chave do kestro Internet.");
  if (key->size() < 32 || key->size() > 256) return fail("Chave do kestro invalida");
  for (unsigned char c : key->view()) {
    // Space (0x20) and DEL (0x7F) fall just outside the range, and so do bytes from 0x80 up.
    if (c < 0x21 || c > 0x7E) return fail("Chave do kestro invalida");
  }
  return {};
}

awaitable<Result<Transport>> connect_relay(std::string relay, std::string label, std::optional<SecretText> key,
                                           RelayRole role, InternetRelayConfig config) {
  if (!relay.starts_with(kInternetScheme)) co_return co_await connect_lan_relay(std::move(relay), std::move(label));
  // Has to precede the dereference of key below, which is valid only because an absent key is
  // refused here.
  if (auto checked = check_relay_key(key); !checked) co_return unexpected(std::move(checked).error());
  co_return co_await connect_internet_relay(std::move(relay), std::move(label), std::move(*key), role,
                                            std::move(config));
}

// Not a coroutine itself: it returns the other overload's awaitable, whose frame owns the moved
// arguments and the default configuration.
awaitable<Result<Transport>> connect_relay(std::string relay, std::string label, std::optional<SecretText> key,
                                           RelayRole role) {
  return connect_relay(std::move(relay), std::move(label), std::move(key), role, default_internet_relay_config());
}

}  // namespace lm
