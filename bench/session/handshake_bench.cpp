// One full handshake over loopback TCP, both sides in this process, each on
// its own runtime thread; dominated by the two Argon2id stretchings.
#include <benchmark/benchmark.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>

#include <optional>

#include "rt/runtime.hpp"
#include "session/handshake.hpp"
#include "support/loopback_pair.hpp"

namespace lm {
namespace {

void BM_FullHandshakeLoopback(benchmark::State& state) {
  Runtime rt(2, 8);
  // The identities are made once, outside the loop, so key generation is not part of the measured
  // time.
  auto host_identity = generate_signing_key().value();
  auto controller_identity = generate_signing_key().value();
  for (auto _ : state) {
    auto [ctrl_end, host_end] = test::loopback_transport_pair(rt.executor());
    // With use_future the completion carries an exception pointer beside the value, so a default
    // value must exist for the throwing case; the optional supplies one.
    auto wrap = [](awaitable<Result<HandshakeOutcome>> op) -> awaitable<std::optional<Result<HandshakeOutcome>>> {
      co_return co_await std::move(op);
    };
    // The host side has to be running before block_on waits for the controller, since the two
    // exchange messages with each other.
    auto host = asio::co_spawn(asio::make_strand(rt.executor()),
                               wrap(host_handshake(host_end, host_identity, "7K4Q9M", rt.blocking_pool())),
                               asio::use_future);
    auto ctrl = block_on(rt.executor(),
                         controller_handshake(ctrl_end, controller_identity, "7K4Q9M", rt.blocking_pool()));
    // Waits for the host to finish before this iteration's transports go out of scope.
    auto host_result = host.get();
    if (!ctrl || !*host_result) state.SkipWithError("handshake failed");
  }
}
// Five repetitions of five iterations make 25 handshakes, reported as aggregates.
BENCHMARK(BM_FullHandshakeLoopback)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly()
    ->UseRealTime();

}  // namespace
}  // namespace lm

BENCHMARK_MAIN();
