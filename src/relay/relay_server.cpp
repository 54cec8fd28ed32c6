/*
 * Accepts relay connections, pairs two that name the same room and copies bytes between them. An
 * accept loop and a prune loop run side by side, and the server ends when the accept loop meets a
 * lasting error. Each accepted connection takes a permit and runs as its own task: it reads the
 * handshake, acknowledges it, then either parks its socket in the registry or takes the waiting
 * partner out and pumps data until one direction ends. The registry mutex guards the parking and
 * pairing and is not held across an await.
 */
#include "relay/relay_server.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/write.hpp>

#include <cerrno>
#include <chrono>
#include <vector>

#include "relay/relay_handshake.hpp"
#include "rt/deadline.hpp"
#include "rt/io_error.hpp"
#include "rt/task.hpp"

namespace lm {
namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

constexpr auto kAcceptRetryPause = std::chrono::milliseconds(100);

std::string peer_text(const tcp::endpoint& peer) {
  auto address = peer.address().to_string();
  if (peer.address().is_v6()) address = "[" + address + "]";
  return address + ":" + std::to_string(peer.port());
}

// Copies until the source ends and returns the byte total, or 0 if a read or write failed. The
// next read starts only after the previous block is fully written, so a slow receiver holds back
// the sender and one buffer is enough.
awaitable<std::uint64_t> copy_direction(tcp::socket& from, tcp::socket& to, std::size_t buffer_size) {
  std::vector<std::uint8_t> buffer(buffer_size);
  std::uint64_t copied = 0;
  for (;;) {
    auto [read_ec, n] = co_await from.async_read_some(asio::buffer(buffer), use_tuple);
    if (read_ec == asio::error::eof) co_return copied;
    if (read_ec) co_return 0;
    auto [write_ec, written] = co_await asio::async_write(to, asio::buffer(buffer.data(), n), use_tuple);
    if (write_ec) co_return 0;
    copied += written;
  }
}

// Failures that say nothing about the listener itself: the process is short of
// descriptors or memory for a moment, or one client gave up before it was
// taken. The listener still works once the moment passes.
bool is_transient_accept_error(const error_code& ec) {
  // Error numbers are only unique within a category, so the errno constants below mean nothing for
  // other categories.
  if (ec.category() != asio::error::get_system_category()) return false;
  switch (ec.value()) {
    case EMFILE:
    case ENFILE:
    case ECONNABORTED:
    case ENOBUFS:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}

awaitable<void> accept_loop(tcp::acceptor& listener, const RelayRegistry& registry,
                            const std::shared_ptr<const RelaySettings>& settings, error_code& failure) {
  auto permits = std::make_shared<std::atomic<std::size_t>>(settings->permits);
  asio::steady_timer pause(listener.get_executor());
  for (;;) {
    tcp::endpoint peer;
    auto [ec, stream] = co_await listener.async_accept(peer, use_tuple);
    // Ending here would silently end every later session of the share.
    if (ec && is_transient_accept_error(ec)) {
      // While descriptors are short, the pending connection stays queued and accept would fail
      // again at once; the pause keeps the loop from spinning.
      pause.expires_after(kAcceptRetryPause);
      co_await pause.async_wait(asio::use_awaitable);
      continue;
    }
    if (ec) {
      // Handed out through the reference, which lives in run_relay_server's frame; returning also
      // ends the prune loop beside this one.
      failure = ec;
      co_return;
    }
    error_code nodelay_ec;
    stream.set_option(tcp::no_delay(true), nodelay_ec);
    // A connection that cannot take no-delay is dropped alone: ending the
    // server here would silently end the whole share.
    if (nodelay_ec) continue;
    auto permit = RelayPermit::try_take(permits);
    // With no permit left, the socket goes out of scope here and closes, and the loop goes on
    // accepting.
    if (!permit) continue;
    // A task like any other, so the runtime's end cancels it while the loop still runs.
    spawn_task(listener.get_executor(),
               handle_relay_connection(std::move(stream), peer, registry, std::move(*permit), settings),
               "relay connection")
        .detach();
  }
}

// Prunes once at the start and then at each interval. Due times are advanced from the previous due
// time, not from the current one, so the work in between causes no drift.
awaitable<void> prune_loop(const RelayRegistry& registry, const RelaySettings& settings) {
  asio::steady_timer tick(co_await asio::this_coro::executor);
  auto next = Clock::now();
  for (;;) {
    tick.expires_at(next);
    co_await tick.async_wait(asio::use_awaitable);
    next += settings.prune_interval;
    // Taken after the await and released at the end of each round, so a sleeping loop does not
    // block the connection tasks.
    std::lock_guard lock(registry->mutex);
    prune_waiting_peers(registry->peers, Clock::now(), settings.max_age);
  }
}

}  // namespace

// Takes one permit without locking. A failed exchange reloads `current`, so the loop decides on
// the fresh count; with one permit left and two takers, one moves it from 1 to 0 and the other
// sees 0 and gets nothing. The count cannot wrap below zero.
std::optional<RelayPermit> RelayPermit::try_take(const std::shared_ptr<std::atomic<std::size_t>>& available) {
  auto current = available->load();
  while (current > 0) {
    if (available->compare_exchange_weak(current, current - 1)) return RelayPermit(available);
  }
  return std::nullopt;
}

RelayPermit::~RelayPermit() {
  // An object without a counter has no permit to give back.
  if (available_) available_->fetch_add(1);
}

awaitable<Error> run_relay_server(tcp::acceptor listener, RelayRegistry registry,
                                  std::shared_ptr<const RelaySettings> settings) {
  error_code failure;
  // The `||` finishes with whichever loop finishes first and cancels the other. The prune loop has
  // no normal end, so `failure` has been set when this completes normally.
  co_await (accept_loop(listener, registry, settings, failure) || prune_loop(registry, *settings));
  error_code ignored;
  listener.close(ignored);
  co_return io_error(failure);
}

// Runs with default settings. It only forwards ownership and returns the other overload's
// awaitable.
awaitable<Error> run_relay_server(tcp::acceptor listener, RelayRegistry registry) {
  return run_relay_server(std::move(listener), std::move(registry), std::make_shared<const RelaySettings>());
}

// Serves one connection from handshake to end. All parameters are taken by value because the
// detached task outlives the accept loop's iteration that started it.
awaitable<void> handle_relay_connection(tcp::socket stream, tcp::endpoint peer, RelayRegistry registry,
                                        RelayPermit permit, std::shared_ptr<const RelaySettings> settings) {
  (void)permit;  // held until this task ends
  const auto& s = *settings;
  auto label = co_await with_deadline<std::string>(s.handshake_limit, read_relay_handshake(stream));
  if (!label) {
    // Only an expired deadline is reported; with other handshake errors the task just ends and the
    // socket closes.
    if (label.error().is(ErrorKind::Deadline)) {
      s.emit(RelayEventLevel::warning, "handshake de relay invalido",
             {{"peer", peer_text(peer)}, {"erro", label.error().message()}});
    }
    co_return;
  }
  // The acknowledgement is sent before the socket is visible to a partner, so it precedes relayed
  // bytes, and the await stays outside the lock.
  auto [write_ec, written] = co_await asio::async_write(stream, asio::buffer(kRelayOk), use_tuple);
  if (write_ec) co_return;
  s.emit(RelayEventLevel::info, "conexao de relay registrada", {{"peer", peer_text(peer)}, {"session_id", *label}});

  std::optional<tcp::socket> partner;
  {
    // Lookup and insert or removal happen under one lock, so two arrivals with one label cannot
    // both park or claim the same partner. A third arrival finds the room empty again and waits in
    // turn.
    std::lock_guard lock(registry->mutex);
    auto& peers = registry->peers;
    // Pruning here as well keeps an expired peer from being paired between two ticks and frees its
    // place before the limit is tested.
    prune_waiting_peers(peers, Clock::now(), s.max_age);
    if (auto found = peers.find(*label); found != peers.end()) {
      partner.emplace(std::move(found->second.stream));
      peers.erase(found);
    } else if (peers.size() < s.max_waiting) {
      peers.emplace(*label, WaitingPeer{Clock::now(), std::move(stream)});
    } else {
      error_code ignored;
      stream.close(ignored);
    }
  }
  if (!partner) {
    s.emit(RelayEventLevel::info, "aguardando a segunda ponta", {{"session_id", *label}});
    // A parked connection ends its task and gives back its permit; from then on `max_waiting`
    // bounds it, not the permit count.
    co_return;
  }
  s.emit(RelayEventLevel::info, "sessao de relay pareada", {{"session_id", *label}});
  auto end = co_await pump_relay_pair(*partner, stream, s.copy_buffer);
  s.emit(RelayEventLevel::debug, end.from_waiting ? "host -> controlador encerrado" : "controlador -> host encerrado",
         {{"bytes", std::to_string(end.bytes)}});
}

// Runs both directions at once and stops at the first to finish, through end of stream or an
// error, since copy_direction returns in either case. Closing one sending side therefore ends the
// whole session.
awaitable<RelayPairEnd> pump_relay_pair(tcp::socket& waiting, tcp::socket& newcomer, std::size_t buffer_size) {
  auto first = co_await (copy_direction(waiting, newcomer, buffer_size) ||
                         copy_direction(newcomer, waiting, buffer_size));
  error_code ignored;
  waiting.close(ignored);
  newcomer.close(ignored);
  // The index tells which operand of `||` finished first: 0 is waiting to newcomer. The byte count
  // covers that direction only.
  if (first.index() == 0) co_return RelayPairEnd{true, std::get<0>(first)};
  co_return RelayPairEnd{false, std::get<1>(first)};
}

}  // namespace lm
