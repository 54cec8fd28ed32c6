// The Internet branch of the relay client and the WebSocket bridge. All of the
// Beast and TLS code lives in this one file: it is slow to compile.

#include <boost/asio/append.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <vector>

#include "link/bridged_stream.hpp"
#include "link/relay_client.hpp"
#include "rt/deadline.hpp"
#include "rt/io_error.hpp"

namespace lm {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

constexpr std::size_t kTlsRecord = 16'384;

// The TLS layer under the WebSocket. TLS sends one buffer per call, so a
// write of several small buffers (a frame header and its payload, the upgrade
// request) is gathered into one buffer of this layer, which is wiped once
// written: the upgrade request carries the relay key, and Beast's own
// gathering layer keeps what it gathered unwiped.
//
// Its teardown only closes the socket: Beast's own waits for the service's
// TLS close_notify after a close or a refused frame, which a stalled service
// never sends. The bridge never sends a close of its own, so nothing is lost
// by not waiting.
class RelayTls : public ssl::stream<beast::tcp_stream> {
  using Tls = ssl::stream<beast::tcp_stream>;

 public:
  using Tls::stream;
  ~RelayTls() { wipe_gathered(); }

  // Beast keeps one write in flight on this layer, so one buffer serves all.
  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    auto first = asio::buffer_sequence_begin(buffers);
    auto last = asio::buffer_sequence_end(buffers);
    if (first == last || std::next(first) == last || asio::buffer(*first).size() >= kTlsRecord) {
      return Tls::async_write_some(buffers, std::forward<Token>(token));
    }
    gathered_.resize(std::min(asio::buffer_size(buffers), kTlsRecord));
    asio::buffer_copy(asio::buffer(gathered_), buffers);
    return asio::async_compose<Token, void(error_code, std::size_t)>(
        [this, started = false](auto& self, error_code ec = {}, std::size_t written = 0) mutable {
          if (!started) {
            started = true;
            Tls::async_write_some(asio::buffer(gathered_), std::move(self));
            return;
          }
          wipe_gathered();
          self.complete(ec, written);
        },
        token, *this);
  }

 private:
  void wipe_gathered() noexcept {
    if (!gathered_.empty()) sodium_memzero(gathered_.data(), gathered_.size());
  }

  std::vector<unsigned char> gathered_;
};

template <class Handler>
void async_teardown(beast::role_type, RelayTls& stream, Handler&& handler) {
  error_code ignored;
  beast::get_lowest_layer(stream).socket().close(ignored);
  asio::post(stream.get_executor(), asio::append(std::forward<Handler>(handler), error_code{}));
}


using WsStream = websocket::stream<RelayTls>;

constexpr std::size_t kMessageLimit = 2'101'248;
constexpr std::size_t kSocketBuffer = 131'072;
constexpr std::size_t kBridgeChunk = 16'384;

constexpr const char* kNoAnswer = "Servidor Internet nao respondeu.";
constexpr const char* kNoHttps = "Nao foi possivel estabelecer HTTPS com o servidor Internet.";
constexpr const char* kUnreachable = "Servidor Internet indisponivel; verifique sua conexao.";
constexpr const char* kBadUrl = "URL do relay Internet invalida";
constexpr const char* kBadFormat = "Formato de relay invalido";

struct RelayUrl {
  std::string host;         // for resolution, SNI and the certificate check
  std::string port;
  std::string host_header;  // authority as written
  std::string target;
};

bool visible_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

Result<RelayUrl> parse_relay_url(std::string_view url) {
  url.remove_prefix(kInternetScheme.size());
  auto slash = url.find('/');
  auto authority = url.substr(0, slash);
  std::string target = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  // The label goes in unescaped: anything that could break the request line
  // makes the URL unusable instead.
  if (authority.empty() || !visible_ascii(authority) || !visible_ascii(target)) return fail(kBadUrl);
  RelayUrl out{{}, "443", std::string(authority), std::move(target)};
  std::string_view host = authority;
  if (host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return fail(kBadUrl);
    auto rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return fail(kBadUrl);
      out.port = std::string(rest.substr(1));
    }
    host = host.substr(1, close - 1);
  } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    out.port = std::string(host.substr(colon + 1));
    host = host.substr(0, colon);
  }
  unsigned port_value = 0;
  auto [end, ec] = std::from_chars(out.port.data(), out.port.data() + out.port.size(), port_value);
  if (host.empty() || ec != std::errc{} || end != out.port.data() + out.port.size() || port_value == 0 ||
      port_value > 65535) {
    return fail(kBadUrl);
  }
  out.host = std::string(host);
  return out;
}

Result<std::shared_ptr<ssl::context>> make_tls_context(const std::string& root_pem) {
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  ctx->set_verify_mode(ssl::verify_peer);
  if (!root_pem.empty()) {
    error_code ec;
    ctx->add_certificate_authority(asio::buffer(root_pem), ec);
    if (ec) return unexpected(io_error(ec));
  }
  return ctx;
}

std::unique_ptr<WsStream> make_ws(const Executor& ex, ssl::context& ctx) {
  // The bridge later drives a read and a write at once: every handler of the
  // stream must run on one strand.
  auto ws = std::make_unique<WsStream>(own_strand(ex), ctx);
  ws->read_message_max(kMessageLimit);  // Beast checks each frame against it too
  ws->auto_fragment(false);
  ws->write_buffer_bytes(kSocketBuffer);
  ws->binary(true);
  return ws;
}

// Name resolution cannot be cancelled: it runs detached and reports through a
// channel, so a deadline can leave it behind.
awaitable<Result<tcp::resolver::results_type>> resolve_detached(std::string host, std::string port) {
  using Channel = asio::experimental::concurrent_channel<void(error_code, tcp::resolver::results_type)>;
  auto ex = co_await asio::this_coro::executor;
  auto channel = std::make_shared<Channel>(ex, 1);
  auto resolver = std::make_shared<tcp::resolver>(ex);
  resolver->async_resolve(host, port, [channel, resolver](error_code ec, tcp::resolver::results_type results) {
    channel->try_send(ec, std::move(results));
  });
  auto [ec, results] = co_await channel->async_receive(use_tuple);
  if (ec) co_return unexpected(io_error(ec));
  co_return results;
}

// The outcome of TCP + TLS + upgrade: a stream, an HTTP refusal, or a
// failure without an HTTP answer (timed out or not).
struct Upgrade {
  std::unique_ptr<WsStream> ws;
  unsigned status = 0;
  bool timed_out = false;
};

bool is_timeout(const error_code& ec) { return ec == beast::error::timeout; }

awaitable<Upgrade> tls_and_upgrade(std::unique_ptr<WsStream> ws, const RelayUrl& url, const SecretText& bearer,
                                   Clock::time_point deadline) {
  auto& tls = ws->next_layer();
  if (!SSL_set_tlsext_host_name(tls.native_handle(), url.host.c_str())) co_return Upgrade{};
  tls.set_verify_callback(ssl::host_name_verification(url.host));
  beast::get_lowest_layer(*ws).expires_at(deadline);
  auto [tls_ec] = co_await tls.async_handshake(ssl::stream_base::client, use_tuple);
  if (tls_ec) co_return Upgrade{nullptr, 0, is_timeout(tls_ec)};

  // The stream keeps its decorator for its whole life: it holds only a
  // reference to the header value, dropped once the upgrade is over. Beast
  // copies the value into the request it builds and frees it unwiped when the
  // upgrade ends.
  ws->set_option(websocket::stream_base::decorator([&bearer](websocket::request_type& req) {
    req.set(http::field::authorization, beast::string_view(bearer.data(), bearer.size()));
  }));
  websocket::response_type response;
  auto [ws_ec] = co_await ws->async_handshake(response, url.host_header, url.target, use_tuple);
  ws->set_option(websocket::stream_base::decorator([](websocket::request_type&) {}));
  if (ws_ec == websocket::error::upgrade_declined) co_return Upgrade{nullptr, response.result_int()};
  if (ws_ec) co_return Upgrade{nullptr, 0, is_timeout(ws_ec)};
  beast::get_lowest_layer(*ws).expires_never();
  co_return Upgrade{std::move(ws)};
}

awaitable<Upgrade> first_attempt(const RelayUrl& url, const SecretText& bearer, ssl::context& ctx,
                                 Clock::time_point deadline) {
  auto ex = co_await asio::this_coro::executor;
  auto endpoints = co_await with_deadline<tcp::resolver::results_type>(deadline - Clock::now(),
                                                                       resolve_detached(url.host, url.port));
  if (!endpoints) co_return Upgrade{nullptr, 0, endpoints.error().is(ErrorKind::Deadline)};
  auto ws = make_ws(ex, ctx);
  auto& tcp_layer = beast::get_lowest_layer(*ws);
  tcp_layer.expires_at(deadline);
  auto [connect_ec, endpoint] = co_await tcp_layer.async_connect(*endpoints, use_tuple);
  if (connect_ec) co_return Upgrade{nullptr, 0, is_timeout(connect_ec)};
  error_code nodelay_ec;
  tcp_layer.socket().set_option(tcp::no_delay(true), nodelay_ec);
  if (nodelay_ec) co_return Upgrade{};
  co_return co_await tls_and_upgrade(std::move(ws), url, bearer, deadline);
}

Result<tcp::endpoint> parse_fallback(const std::string& text) {
  auto colon = text.rfind(':');
  error_code ec;
  unsigned short port = 0;
  if (colon != std::string::npos) {
    auto [end, pec] = std::from_chars(text.data() + colon + 1, text.data() + text.size(), port);
    if (pec != std::errc{} || end != text.data() + text.size()) colon = std::string::npos;
  }
  if (colon == std::string::npos) return fail(kUnreachable);
  auto address = asio::ip::make_address(text.substr(0, colon), ec);
  if (ec) return fail(kUnreachable);
  return tcp::endpoint(address, port);
}

awaitable<Result<std::unique_ptr<WsStream>>> fallback_attempt(const RelayUrl& url, const SecretText& bearer,
                                                              ssl::context& ctx, const InternetRelayConfig& config) {
  auto endpoint = parse_fallback(config.fallback_addr);
  if (!endpoint) co_return unexpected(std::move(endpoint).error());
  auto ws = make_ws(co_await asio::this_coro::executor, ctx);
  auto& tcp_layer = beast::get_lowest_layer(*ws);
  tcp_layer.expires_after(config.fallback_connect_limit);
  auto [connect_ec] = co_await tcp_layer.async_connect(*endpoint, use_tuple);
  if (connect_ec) co_return fail(kUnreachable);
  error_code nodelay_ec;
  tcp_layer.socket().set_option(tcp::no_delay(true), nodelay_ec);
  if (nodelay_ec) co_return unexpected(io_error(nodelay_ec));
  auto upgrade = co_await tls_and_upgrade(std::move(ws), url, bearer, Clock::now() + config.fallback_handshake_limit);
  if (upgrade.status != 0) co_return fail(internet_status_message(upgrade.status));
  if (!upgrade.ws) co_return fail(kNoHttps);
  co_return std::move(upgrade.ws);
}

// The session has ended its sending side: what it wrote is with the service,
// and the bridge goes on delivering until the service lets go (or the session
// drops the stream). Dropping the WebSocket now would leave the peer's data
// unread, and the kernel's reset for that can overtake the last message on
// its way through the service.
awaitable<Result<void>> keep_receiving(WsStream& ws) {
  asio::steady_timer until_cancelled(ws.get_executor(), asio::steady_timer::time_point::max());
  co_await until_cancelled.async_wait(use_tuple);
  co_return Result<void>{};
}

awaitable<Result<void>> pump_to_service(WsStream& ws, PipeEnd& pipe) {
  std::vector<std::uint8_t> chunk(kBridgeChunk);
  for (;;) {
    auto [read_ec, n] = co_await pipe.read_some(asio::buffer(chunk));
    if (read_ec == asio::error::eof) co_return co_await keep_receiving(ws);
    if (read_ec) co_return unexpected(io_error(read_ec));
    // The write completes once the whole message is on the socket.
    auto [write_ec, sent] = co_await ws.async_write(asio::buffer(chunk.data(), n), use_tuple);
    if (write_ec) co_return unexpected(io_error(write_ec));
  }
}

awaitable<Result<void>> pump_from_service(WsStream& ws, PipeEnd& pipe) {
  beast::flat_buffer message;
  message.reserve(kSocketBuffer);
  for (;;) {
    // Pings are answered and pongs absorbed inside the read.
    auto [read_ec, n] = co_await ws.async_read(message, use_tuple);
    if (read_ec == websocket::error::closed || read_ec == asio::error::eof) {
      co_return Result<void>{};
    }
    if (read_ec) co_return unexpected(io_error(read_ec));
    if (!ws.got_binary()) co_return fail(kBadFormat);
    auto write_ec = co_await write_all(pipe, message.data());
    if (write_ec) co_return unexpected(io_error(write_ec));
    message.consume(message.size());
  }
}

}  // namespace

// Completes with the first pump's result; the other is abandoned. After the
// session's shutdown only the receiving pump can end it.
awaitable<Result<void>> pump_websocket_bridge(WsStream& ws, PipeEnd& pipe) {
  auto first = co_await (pump_to_service(ws, pipe) || pump_from_service(ws, pipe));
  co_return std::visit([](auto& result) { return std::move(result); }, first);
}

// Ends when the service's direction ends or the session's fails; the WebSocket
// is then dropped without a close message and the pipe end's drop gives the
// session end of stream.
awaitable<void> run_websocket_bridge(std::unique_ptr<WsStream> ws, PipeEnd pipe) {
  auto ignored = co_await pump_websocket_bridge(*ws, pipe);
  (void)ignored;
}

awaitable<Result<Transport>> connect_internet_relay(std::string relay, std::string label, SecretText key,
                                                    RelayRole role, InternetRelayConfig config) {
  std::string_view base = relay;
  while (base.ends_with('/')) base.remove_suffix(1);
  auto url = parse_relay_url(std::string(base) + (role == RelayRole::host ? "/host/" : "/controller/") + label);
  if (!url) co_return unexpected(std::move(url).error());
  auto ctx = make_tls_context(config.root_pem);
  if (!ctx) co_return unexpected(std::move(ctx).error());

  const SecretText bearer = joined("Bearer ", key);
  key.wipe();
  auto upgrade = co_await first_attempt(*url, bearer, **ctx, Clock::now() + config.attempt_limit);
  if (upgrade.status != 0) co_return fail(internet_status_message(upgrade.status));
  std::unique_ptr<WsStream> ws = std::move(upgrade.ws);
  if (!ws) {
    if (relay != config.url) co_return fail(upgrade.timed_out ? kNoAnswer : kNoHttps);
    auto fallback = co_await fallback_attempt(*url, bearer, **ctx, config);
    if (!fallback) co_return unexpected(std::move(fallback).error());
    ws = std::move(*fallback);
  }

  auto ex = co_await asio::this_coro::executor;
  auto [session_end, bridge_end] = make_duplex_pipe(ex);
  auto ws_executor = ws->get_executor();
  auto bridge = spawn_task(ws_executor, run_websocket_bridge(std::move(ws), std::move(bridge_end)), "websocket bridge");
  co_return Transport(std::make_shared<BridgedStream>(std::move(session_end), std::move(bridge)));
}

}  // namespace lm
