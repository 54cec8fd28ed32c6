// Password stretching, and sealing+opening beside raw libsodium and a plain
// copy of the same bytes.
#include <benchmark/benchmark.h>

#include <sodium.h>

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

// Sealing and opening as the sessions do, each side keeping its frame buffer.
void BM_SealOpen(benchmark::State& state) {
  auto keys = bench_keys();
  auto sender = ChannelCipher::create(keys.key(Channel::Video, Direction::Host2Ctrl));
  auto receiver = ChannelCipher::create(keys.key(Channel::Video, Direction::Host2Ctrl));
  Bytes payload(static_cast<std::size_t>(state.range(0)), 0x5a), sealed, opened;
  auto ad = as_bytes("lm-kestro/v1/video");
  for (auto _ : state) {
    sender.seal_into(ad, payload, sealed);
    if (!receiver.open_into(ad, sealed, opened)) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(opened.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SealOpen)->Arg(150 * 1000)->Arg(1500 * 1000);

// The same through the value-returning calls, a fresh buffer per frame.
void BM_SealOpenFreshBuffers(benchmark::State& state) {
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
BENCHMARK(BM_SealOpenFreshBuffers)->Arg(150 * 1000)->Arg(1500 * 1000);

// The reference: libsodium's ChaCha20-Poly1305 encrypting and decrypting the
// same bytes between two buffers it is given.
void BM_SodiumSealOpen(benchmark::State& state) {
  ensure_sodium();
  Bytes payload(static_cast<std::size_t>(state.range(0)), 0x5a), sealed(payload.size() + 16), opened(payload.size());
  std::uint8_t key[32] = {1}, nonce[12] = {2};
  auto ad = as_bytes("lm-kestro/v1/video");
  for (auto _ : state) {
    unsigned long long n = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data(), &n, payload.data(), payload.size(), ad.data(), ad.size(),
                                              nullptr, nonce, key);
    if (crypto_aead_chacha20poly1305_ietf_decrypt(opened.data(), &n, nullptr, sealed.data(), sealed.size(), ad.data(),
                                                  ad.size(), nonce, key) != 0)
      state.SkipWithError("open failed");
    benchmark::DoNotOptimize(opened.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SodiumSealOpen)->Arg(150 * 1000)->Arg(1500 * 1000);

// The physical reference: one copy of the same payload into a kept buffer.
void BM_Memcpy(benchmark::State& state) {
  Bytes payload(static_cast<std::size_t>(state.range(0)), 0x5a), copy(payload.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), payload.data(), payload.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Memcpy)->Arg(150 * 1000)->Arg(1500 * 1000);

}  // namespace
}  // namespace lm

BENCHMARK_MAIN();
