// Throughput of one paired stream (64 MiB each way at once) through the LAN
// relay and through the WebSocket bridge, each beside a direct loopback TCP
// copy measured in the same run; and the LAN relay's set-up latency.

#include <benchmark/benchmark.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <vector>

#include "link/relay_client.hpp"
#include "relay/relay_server.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"
#include "support/relay_service.hpp"

namespace lm {
namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

// One direction's share: 64 MiB, or 67108864 bytes. It is a whole multiple of the 64 KiB chunk, so
// send_bytes makes 1024 writes and sends exactly what receive_bytes waits for.
constexpr std::size_t kEachWay = 64u << 20;
const std::string kKey(40, 'K');

awaitable<void> send_bytes(Transport& t) {
  std::vector<std::uint8_t> chunk(64 * 1024, 0x5A);
  for (std::size_t sent = 0; sent < kEachWay; sent += chunk.size()) {
    co_await write_all(t, asio::buffer(chunk));
  }
}

// A read may return less than a chunk, so progress is counted in bytes and not in reads. An error
// before the full count is thrown, since a short stream would still be reported as a full one by
// run_exchange.
awaitable<void> receive_bytes(Transport& t) {
  std::vector<std::uint8_t> chunk(64 * 1024);
  for (std::size_t got = 0; got < kEachWay;) {
    auto [ec, n] = co_await t.read_some(asio::buffer(chunk));
    if (ec) throw std::runtime_error("stream ended early");
    got += n;
  }
}

awaitable<void> exchange(Transport& a, Transport& b) {
  // The four run at once because both directions must drain while they fill: sending all 64 MiB
  // before reading would stall as soon as the buffers in between were full. If one throws, &&
  // cancels the others.
  co_await (send_bytes(a) && receive_bytes(b) && send_bytes(b) && receive_bytes(a));
}

awaitable<std::pair<Transport, Transport>> direct_pair() {
  auto ex = co_await asio::this_coro::executor;
  tcp::acceptor listener(ex, {asio::ip::make_address("127.0.0.1"), 0});
  tcp::socket client(ex);
  // The connect can finish before accept is called because the kernel completes it into the
  // listener's backlog, so one coroutine can await the two in turn.
  co_await client.async_connect(listener.local_endpoint(), asio::use_awaitable);
  auto server = co_await listener.async_accept(asio::use_awaitable);
  client.set_option(tcp::no_delay(true));
  server.set_option(tcp::no_delay(true));
  co_return std::pair{Transport::tcp(std::move(client)), Transport::tcp(std::move(server))};
}

// Opening the pair happens with the clock paused, so a slow relay set-up does not lower the
// throughput; the timed part is exchange alone.
template <class MakePair>
void run_exchange(benchmark::State& state, MakePair make_pair) {
  Runtime runtime(4, 1);
  auto ex = runtime.executor();
  for (auto _ : state) {
    state.PauseTiming();
    auto ends = block_on(ex, make_pair(ex));
    state.ResumeTiming();
    block_on(ex, exchange(ends.first, ends.second));
  }
  // Both directions count: one iteration is 2 * 64 MiB = 128 MiB, so three iterations report 384
  // MiB.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kEachWay));
}

void BM_DirectTcp(benchmark::State& state) {
  run_exchange(state, [](Executor) { return direct_pair(); });
}

struct LanRelay {
  explicit LanRelay(Executor ex) : listener(ex, {asio::ip::make_address("127.0.0.1"), 0}) {
    // The port was chosen by the system (port 0 above), and it must be read here, before the
    // listener is moved into the server task.
    address = "127.0.0.1:" + std::to_string(listener.local_endpoint().port());
    // The acceptor is a parameter and not a capture: parameters live in the coroutine's frame,
    // while captures would die with the temporary lambda at the end of this statement.
    server = spawn_task(ex, [](tcp::acceptor l) -> awaitable<void> {
      co_await run_relay_server(std::move(l), new_relay_registry());
    }(std::move(listener)));
  }
  tcp::acceptor listener;
  std::string address;
  TaskHandle server;
};

awaitable<std::pair<Transport, Transport>> relay_pair(std::string relay, std::optional<SecretText> key,
                                                      InternetRelayConfig config, std::string label) {
  // Both ends give the same label, which is what they share besides the relay. The host's connect
  // must complete before the controller's begins.
  auto host = co_await connect_relay(relay, label, key, RelayRole::host, config);
  auto viewer = co_await connect_relay(relay, label, key, RelayRole::controller, config);
  if (!host || !viewer) throw std::runtime_error("relay connect failed");
  co_return std::pair{std::move(*host), std::move(*viewer)};
}

void BM_LanRelayPair(benchmark::State& state) {
  Runtime setup(1, 1);
  LanRelay relay(setup.executor());
  int round = 0;
  // A new label per iteration, "bench-0", then "bench-1", keeps a pair apart from the one before
  // it.
  run_exchange(state, [&](Executor) {
    return relay_pair(relay.address, std::nullopt, {}, "bench-" + std::to_string(round++));
  });
}

void BM_WebSocketBridgePair(benchmark::State& state) {
  Runtime service_runtime(2, 1);
  test::RelayService service(service_runtime.executor(), kKey);
  int round = 0;
  run_exchange(state, [&](Executor) {
    return relay_pair(service.url(), SecretText(kKey), service.config(), "bench-" + std::to_string(round++));
  });
}

void BM_LanRelaySetup(benchmark::State& state) {
  Runtime runtime(2, 1);
  LanRelay relay(runtime.executor());
  int round = 0;
  for (auto _ : state) {
    auto t = block_on(runtime.executor(), connect_lan_relay(relay.address, "setup-" + std::to_string(round++)));
    if (!t) state.SkipWithError(t.error().message().c_str());
  }
}

// Real time, because the copying runs on the runtime's threads while the measured thread mostly
// waits in block_on.
BENCHMARK(BM_DirectTcp)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LanRelayPair)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WebSocketBridgePair)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LanRelaySetup)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace lm

BENCHMARK_MAIN();
