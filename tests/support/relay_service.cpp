/*
 * Each accepted socket goes through TLS, one HTTP upgrade request and an admission check, then
 * runs a reader and a writer until either ends. The two sides of a label meet in a room: a reader
 * puts its messages into the partner's outgoing channel, or into the room's pending list while the
 * partner's slot is empty, and the partner's writer sends them. Messages sent by a test enter the
 * same channels. One mutex guards the rooms, the records and the session list, and a condition
 * variable wakes waiters once a side is upgraded.
 */
#include "support/relay_service.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <condition_variable>
#include <map>
#include <mutex>

#include "rt/task.hpp"
#include "support/test_ca.hpp"
#include "support/tls_listener.hpp"

namespace lm::test {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using WsServer = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// One item for a side's writer. Ping and close travel in the same channel as data, so they keep
// their place behind messages already queued.
struct Outgoing {
  enum Kind { binary, text, ping, close } kind;
  std::string data;
};
using OutChannel = asio::experimental::concurrent_channel<void(error_code, Outgoing)>;

// Shared ownership matters here: the session, the room and a partner's reader in the middle of a
// send may each hold a side, so its channel outlives the reset of its room slot.
struct Side {
  Side(Executor ex, std::string r, std::string l) : role(std::move(r)), label(std::move(l)), out(ex, 4096) {}
  std::string role;
  std::string label;
  // Holds up to 4096 queued items. When it is full, try_send() fails at once, while a partner's
  // async_send() waits for space and so slows its reader down.
  OutChannel out;
  // False between admission and the end of the WebSocket handshake: the slot is taken, but find()
  // does not return the side yet. Accessed under State::mutex.
  bool upgraded = false;
};

struct Room {
  std::shared_ptr<Side> host;
  std::shared_ptr<Side> controller;
  // Messages from one side kept until the other arrives, keyed by receiver.
  std::map<std::string, std::vector<std::string>> pending;

  // Any role but "host" selects the controller, so the role must have been checked first, as
  // admit() does.
  std::shared_ptr<Side>& slot(const std::string& role) { return role == "host" ? host : controller; }
  std::shared_ptr<Side>& other(const std::string& role) { return role == "host" ? controller : host; }
};

std::string other_role(const std::string& role) { return role == "host" ? "controller" : "host"; }

}  // namespace

// The accept loop and each session hold a shared_ptr to this, so it stays valid for coroutines
// still unwinding after the RelayService is gone.
struct RelayService::State {
  State(Executor e, std::string k)
      : ex(std::move(e)), key(std::move(k)), acceptor(ex), ctx(ssl::context::tls_server) {}

  Executor ex;
  std::string key;
  tcp::acceptor acceptor;
  ssl::context ctx;
  std::uint16_t port = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  unsigned forced_status = 0;
  std::vector<std::string> authorizations;
  std::vector<std::string> targets;
  // Keyed by the sender's role and label. Entries stay when a side leaves, so a reconnected side
  // adds to the same list.
  std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> sizes;
  std::map<std::string, Room> rooms;
  TaskHandle accept_task;
  std::vector<TaskHandle> sessions;

  std::shared_ptr<Side> find(const std::string& role, const std::string& label) const {
    std::lock_guard lock(mutex);
    auto room = rooms.find(label);
    if (room == rooms.end()) return nullptr;
    auto side = role == "host" ? room->second.host : room->second.controller;
    return side && side->upgraded ? side : nullptr;
  }

  // The refusal status for a request, or 0 after reserving the side's slot.
  unsigned admit(const http::request<http::string_body>& req, std::shared_ptr<Side>& side) {
    std::string target(req.target());
    // For "/internet/host/abc", last is 14 and before is 9, giving the role "host" and the label
    // "abc". A slash at 0 is excluded because last - 1 would wrap round and find the same slash
    // again.
    auto last = target.rfind('/');
    auto before = last == std::string::npos || last == 0 ? std::string::npos : target.rfind('/', last - 1);
    std::lock_guard lock(mutex);
    // Recorded ahead of every check, so refused requests are listed too.
    authorizations.emplace_back(req[http::field::authorization]);
    targets.push_back(target);
    // A forced status wins even over a wrong key.
    if (forced_status != 0) return forced_status;
    if (req[http::field::authorization] != "Bearer " + key) return 401;
    if (before == std::string::npos) return 404;
    std::string role = target.substr(before + 1, last - before - 1);
    std::string label = target.substr(last + 1);
    if (role != "host" && role != "controller") return 404;
    auto& room = rooms[label];
    // A reserved slot counts as busy even before its upgrade is done. A host may come first, but a
    // controller without a host gets 404.
    if (room.slot(role)) return 409;
    if (role == "controller" && !room.host) return 404;
    side = std::make_shared<Side>(ex, role, label);
    // The check and the reservation share one lock, so two simultaneous requests for a role cannot
    // both succeed. From here on, the caller must give the slot back through leave().
    room.slot(role) = side;
    return 0;
  }

  void leave(const std::shared_ptr<Side>& side) {
    std::shared_ptr<Side> partner;
    {
      std::lock_guard lock(mutex);
      auto& room = rooms[side->label];
      // Only this very side is removed, never another one that holds the slot.
      if (room.slot(side->role) == side) room.slot(side->role).reset();
      partner = room.other(side->role);
      // Erasing the room also drops messages still pending in it.
      if (!room.host && !room.controller) rooms.erase(side->label);
    }
    // The close makes the partner's writer finish, which ends that session and calls leave() for
    // it in turn.
    if (partner) partner->out.try_send(error_code{}, Outgoing{Outgoing::close, {}});
  }
};

namespace {

using State = RelayService::State;

// Returns on any read error, the peer's close included, and thereby ends the whole session.
awaitable<void> read_side(State& st, WsServer& ws, std::shared_ptr<Side> side) {
  beast::flat_buffer buffer;
  for (;;) {
    auto [ec, n] = co_await ws.async_read(buffer, use_tuple);
    if (ec) co_return;
    // Text messages are dropped: they are neither counted nor forwarded.
    if (!ws.got_binary()) {
      buffer.consume(n);
      continue;
    }
    std::string payload(static_cast<const char*>(buffer.data().data()), buffer.size());
    buffer.consume(n);
    std::shared_ptr<Side> partner;
    {
      // The lock ends with this block because the send below can suspend, and a mutex must not
      // stay held while the coroutine waits or resumes on another thread.
      std::lock_guard lock(st.mutex);
      st.sizes[{side->role, side->label}].push_back(payload.size());
      auto& room = st.rooms[side->label];
      partner = room.other(side->role);
      if (!partner) room.pending[other_role(side->role)].push_back(std::move(payload));
    }
    if (partner) {
      // Named, not a temporary inside co_await: GCC 12 destroys such temporaries twice.
      Outgoing forward{Outgoing::binary, std::move(payload)};
      co_await partner->out.async_send(error_code{}, std::move(forward), use_tuple);
    }
  }
}

// Beast allows one message write at a time on a stream, so all outgoing items pass through this
// single loop.
awaitable<void> write_side(WsServer& ws, Side& side) {
  for (;;) {
    auto received = co_await side.out.async_receive(use_tuple);
    if (std::get<0>(received)) co_return;
    Outgoing msg = std::move(std::get<1>(received));
    error_code wec;
    // Nothing queued behind a close is sent.
    if (msg.kind == Outgoing::close) {
      co_await ws.async_close(websocket::close_code::normal, use_tuple);
      co_return;
    }
    if (msg.kind == Outgoing::ping) {
      wec = std::get<0>(co_await ws.async_ping({}, use_tuple));
    } else {
      // The stream remembers this setting, so it is chosen anew for each message; otherwise text
      // after binary would go out as binary.
      ws.binary(msg.kind == Outgoing::binary);
      wec = std::get<0>(co_await ws.async_write(asio::buffer(msg.data), use_tuple));
    }
    if (wec) co_return;
  }
}

awaitable<void> serve(std::shared_ptr<State> st, tcp::socket socket) {
  WsServer ws(std::move(socket), st->ctx);
  // 64 << 20 is 67,108,864 bytes, or 64 MiB; a larger message fails the read and ends the session.
  ws.read_message_max(64 << 20);
  // One deadline covers the TLS handshake, the request and the upgrade, so a silent client cannot
  // hold a session open at this stage.
  beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(10));
  auto [tls_ec] = co_await ws.next_layer().async_handshake(ssl::stream_base::server, use_tuple);
  if (tls_ec) co_return;
  beast::flat_buffer buffer;
  http::request<http::string_body> req;
  auto [read_ec, n] = co_await http::async_read(ws.next_layer(), buffer, req, use_tuple);
  if (read_ec) co_return;

  std::shared_ptr<Side> side;
  // Refusals go out as plain HTTP before any WebSocket accept, so the client sees the status
  // itself.
  if (unsigned status = st->admit(req, side); status != 0) {
    http::response<http::string_body> res{static_cast<http::status>(status), req.version()};
    res.set(http::field::connection, "close");
    res.body() = "refused";
    res.prepare_payload();
    co_await http::async_write(ws.next_layer(), res, use_tuple);
    co_return;
  }
  // The request has already been taken off the stream, so it is handed over rather than read
  // again.
  auto [accept_ec] = co_await ws.async_accept(req, use_tuple);
  if (accept_ec) {
    // Without this, the reserved slot would answer 409 to later attempts.
    st->leave(side);
    co_return;
  }
  // Without this, the ten-second deadline would cut off an established session.
  beast::get_lowest_layer(ws).expires_never();
  {
    // The flag and the kept messages are handled under one lock, so a test's send, which needs the
    // flag, lands behind those messages.
    std::lock_guard lock(st->mutex);
    side->upgraded = true;
    auto& pending = st->rooms[side->label].pending[side->role];
    for (auto& payload : pending) side->out.try_send(error_code{}, Outgoing{Outgoing::binary, std::move(payload)});
    pending.clear();
    st->cv.notify_all();
  }
  // The first of the two to finish cancels the other: a lost peer stops a writer waiting on its
  // channel, and a sent close stops the reader. Both have ended before the locals they refer to go
  // away.
  co_await (read_side(*st, ws, side) || write_side(ws, *side));
  st->leave(side);
}

awaitable<void> accept_loop(std::shared_ptr<State> st) {
  for (;;) {
    auto [ec, socket] = co_await st->acceptor.async_accept(asio::make_strand(st->ex), use_tuple);
    if (ec) co_return;
    // Beast needs the session's handlers on the socket's strand.
    auto ex = socket.get_executor();
    // The executor was copied out beforehand because this call also moves the socket, and the
    // order of argument evaluation is not fixed.
    auto handle = spawn_task(ex, serve(st, std::move(socket)), "relay service session");
    std::lock_guard lock(st->mutex);
    st->sessions.push_back(std::move(handle));
  }
}

// False when the side is not upgraded or its channel is full; true means queued, not yet sent.
bool send(const std::shared_ptr<State>& st, const std::string& role, const std::string& label, Outgoing msg) {
  auto side = st->find(role, label);
  return side && side->out.try_send(error_code{}, std::move(msg));
}

}  // namespace

RelayService::RelayService(Executor ex, std::string key, std::uint16_t port)
    : state_(std::make_shared<State>(ex, std::move(key))) {
  const auto& ca = test_ca();
  // Listening starts before the constructor returns, so a client may connect right away, and port
  // 0 is replaced by the port actually taken.
  state_->port = listen_with_tls(state_->acceptor, state_->ctx, ca.server_cert_pem, ca.server_key_pem, port);
  state_->accept_task = spawn_task(ex, accept_loop(state_), "relay service");
}

RelayService::~RelayService() {
  // Keeps the accept loop from adding to the list while it is walked.
  std::lock_guard lock(state_->mutex);
  state_->accept_task.cancel();
  for (auto& session : state_->sessions) session.cancel();
}

std::uint16_t RelayService::port() const { return state_->port; }

// "localhost" is one of the names in the test certificate, so host name checks succeed.
std::string RelayService::url() const { return "wss://localhost:" + std::to_string(port()) + "/internet"; }

InternetRelayConfig RelayService::config() const {
  InternetRelayConfig config;
  config.url = url();
  config.fallback_addr = "127.0.0.1:" + std::to_string(port());
  config.root_pem = test_ca().root_pem;
  return config;
}

void RelayService::answer_with(unsigned status) {
  std::lock_guard lock(state_->mutex);
  // Sides already connected are not affected.
  state_->forced_status = status;
}

std::vector<std::string> RelayService::authorizations() const {
  std::lock_guard lock(state_->mutex);
  return state_->authorizations;
}

std::vector<std::string> RelayService::targets() const {
  std::lock_guard lock(state_->mutex);
  return state_->targets;
}

std::vector<std::size_t> RelayService::message_sizes(const std::string& role, const std::string& label) const {
  std::lock_guard lock(state_->mutex);
  auto found = state_->sizes.find({role, label});
  return found == state_->sizes.end() ? std::vector<std::size_t>{} : found->second;
}

bool RelayService::wait_connected(const std::string& role, const std::string& label,
                                  std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  // The condition is tested before the first wait, so an earlier upgrade returns true at once, and
  // a timeout returns its last result.
  return state_->cv.wait_for(lock, limit, [&] {
    auto room = state_->rooms.find(label);
    if (room == state_->rooms.end()) return false;
    auto side = role == "host" ? room->second.host : room->second.controller;
    return side && side->upgraded;
  });
}

bool RelayService::send_binary(const std::string& role, const std::string& label, std::string payload) {
  return send(state_, role, label, Outgoing{Outgoing::binary, std::move(payload)});
}
bool RelayService::send_text(const std::string& role, const std::string& label, std::string text) {
  return send(state_, role, label, Outgoing{Outgoing::text, std::move(text)});
}
bool RelayService::send_ping(const std::string& role, const std::string& label) {
  return send(state_, role, label, Outgoing{Outgoing::ping, {}});
}
bool RelayService::send_close(const std::string& role, const std::string& label) {
  return send(state_, role, label, Outgoing{Outgoing::close, {}});
}

}  // namespace lm::test
