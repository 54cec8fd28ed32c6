// Password stretching, and sealing+opening beside a plain copy of the same size.
#include <benchmark/benchmark.h>

#include <cstring>

#include "crypto/channel.hpp"
#include "crypto/pake.hpp"

namespace lm {
namespace {

void BM_DerivePasswordScalar(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(derive_password_scalar(as_bytes("7K4Q9M")));
}
BENCHMARK(BM_DerivePasswordScalar)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

ChannelKeys bench_keys() {
  Bytes k(32, 1), x(32, 2);
  return ChannelKeys::derive(k, x, SessionParams{});
}

void BM_SealOpen(benchmark::State& state) {
  auto keys = bench_keys();
  auto sender = ChannelCipher::create(keys.key(Channel::Video, Direction::Host2Ctrl));
  auto receiver = ChannelCipher::create(keys.key(Channel::Video, Direction::Host2Ctrl));
  Bytes payload(static_cast<std::size_t>(state.range(0)), 0x5a);
  auto ad = as_bytes("lm-kestro/v1/video");
  for (auto _ : state) {
    auto sealed = sender.seal(ad, payload);
    benchmark::DoNotOptimize(receiver.open(ad, sealed).value());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SealOpen)->Arg(150 * 1000)->Arg(1500 * 1000);

// The physical reference: one copy of the same payload into a fresh buffer.
void BM_Memcpy(benchmark::State& state) {
  Bytes payload(static_cast<std::size_t>(state.range(0)), 0x5a);
  for (auto _ : state) {
    Bytes copy(payload.size());
    std::memcpy(copy.data(), payload.data(), payload.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Memcpy)->Arg(150 * 1000)->Arg(1500 * 1000);

}  // namespace
}  // namespace lm

BENCHMARK_MAIN();
