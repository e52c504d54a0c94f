// A producer hands 1,000,000 blocks to a consumer through a one-block slot. "Events": two
// auto-reset events, the slot's "full" and "empty" signals, as the drivers and the recorder use
// them. "ConditionVariable": the same hand-over with one mutex and two bare condition variables,
// the floor any event built on the standard library can reach. Both move the same bytes.
#include <benchmark/benchmark.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/core/sync.h"

namespace {

constexpr int kBlocks = 1'000'000;
using Block = std::array<std::uint8_t, 64>;

Block makeBlock(int n) {
  Block b{};
  std::memcpy(b.data(), &n, sizeof n);
  return b;
}

void Events(benchmark::State& state) {
  for (auto _ : state) {
    platform::Event full(platform::Event::Reset::automatic), empty(platform::Event::Reset::automatic, true);
    Block slot{};
    std::uint64_t sum = 0;
    std::thread consumer([&] {
      for (int i = 0; i < kBlocks; ++i) {
        full.Wait();
        int n;
        std::memcpy(&n, slot.data(), sizeof n);
        sum += static_cast<std::uint64_t>(n);
        empty.Set();
      }
    });
    for (int i = 0; i < kBlocks; ++i) {
      empty.Wait();
      slot = makeBlock(i);
      full.Set();
    }
    consumer.join();
    if (sum != std::uint64_t{kBlocks} * (kBlocks - 1) / 2) state.SkipWithError("blocks lost");
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}

void ConditionVariable(benchmark::State& state) {
  for (auto _ : state) {
    std::mutex m;
    std::condition_variable notFull, notEmpty;
    bool hasBlock = false;
    Block slot{};
    std::uint64_t sum = 0;
    std::thread consumer([&] {
      for (int i = 0; i < kBlocks; ++i) {
        std::unique_lock lk(m);
        notEmpty.wait(lk, [&] { return hasBlock; });
        int n;
        std::memcpy(&n, slot.data(), sizeof n);
        sum += static_cast<std::uint64_t>(n);
        hasBlock = false;
        lk.unlock();
        notFull.notify_one();
      }
    });
    for (int i = 0; i < kBlocks; ++i) {
      std::unique_lock lk(m);
      notFull.wait(lk, [&] { return !hasBlock; });
      slot = makeBlock(i);
      hasBlock = true;
      lk.unlock();
      notEmpty.notify_one();
    }
    consumer.join();
    if (sum != std::uint64_t{kBlocks} * (kBlocks - 1) / 2) state.SkipWithError("blocks lost");
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}

}  // namespace

BENCHMARK(Events)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(ConditionVariable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
