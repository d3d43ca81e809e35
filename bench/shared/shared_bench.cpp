// Costs of the shared services on their hot paths.
#include <benchmark/benchmark.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "events/bus.h"
#include "memo/map.h"
#include "upload/limiter.h"

namespace pellucine {
namespace {

// 2^20 bytes; both copy benchmarks report one of these per iteration through SetBytesProcessed.
constexpr size_t kMiB = 1 << 20;

// Discards bytes after touching them, like a socket write would copy them.
class SinkWriter final : public core::Writer {
 public:
  core::Result<size_t> Write(std::string_view p) override {
    // Copies at most the 32 KiB of buf_ but reports all of p as written, so no write is ever split
    // or refused.
    std::memcpy(buf_.data(), p.data(), std::min(p.size(), buf_.size()));
    benchmark::DoNotOptimize(buf_.data());
    return p.size();
  }

 private:
  std::array<char, 32768> buf_{};
};

// The baseline: a MiB copied to the sink in 32 KiB writes.
void BM_PlainCopyPerMiB(benchmark::State& state) {
  std::string data(kMiB, 'x');
  SinkWriter sink;
  for (auto _ : state) {
    // Thirty-two writes of 32 KiB cover the MiB exactly.
    for (size_t off = 0; off < data.size(); off += 32768) {
      benchmark::DoNotOptimize(sink.Write(std::string_view(data).substr(off, 32768)));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
}
BENCHMARK(BM_PlainCopyPerMiB);

// The same through the pacing writer with no limit set: should stay close.
void BM_UploadNoLimitPerMiB(benchmark::State& state) {
  std::string data(kMiB, 'x');
  SinkWriter sink;
  upload::Limiter limiter(0, false);
  // Wrap returns the pacing writer together with an end function, which is called once after the
  // timed loop.
  auto [w, end] = limiter.Wrap(sink, core::Context::Background(), "view", false);
  for (auto _ : state) {
    for (size_t off = 0; off < data.size(); off += 32768) {
      benchmark::DoNotOptimize(w->Write(std::string_view(data).substr(off, 32768)));
    }
  }
  end();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
}
BENCHMARK(BM_UploadNoLimitPerMiB);

void BM_BusPublish50Subscribers(benchmark::State& state) {
  events::Bus bus;
  std::vector<events::Subscription> subs;
  // Half are plain subscriptions and half are streams whose filter passes every type but "skip",
  // so each publish of "rows.changed" reaches all 50.
  for (int i = 0; i < 25; ++i) subs.push_back(bus.Subscribe());
  for (int i = 0; i < 25; ++i) subs.push_back(bus.Stream([](const events::Event& e) { return e.Type != "skip"; }));
  auto payload = std::make_shared<const nlohmann::json>(nlohmann::json{{"id", 42}});
  for (auto _ : state) {
    bus.Publish("rows.changed", payload);
    // Draining is kept out of the timing so the queues never grow across iterations and only
    // Publish is measured.
    state.PauseTiming();
    for (auto& s : subs) {
      while (s.queue->TryReceive()) {
      }
    }
    state.ResumeTiming();
  }
  for (auto& s : subs) s.unsubscribe();
}
BENCHMARK(BM_BusPublish50Subscribers);

memo::Map<int64_t, std::string>& SharedMap() {
  // Both statics are initialized exactly once even when eight threads call this together, and the
  // lambda stores keys 0 to 4999 before any thread reads.
  static memo::Map<int64_t, std::string> m(std::chrono::minutes(10), 5000);
  static bool filled = [] {
    for (int64_t i = 0; i < 5000; ++i) m.Set(i, "value " + std::to_string(i));
    return true;
  }();
  (void)filled;
  return m;
}

void BM_MemoGet(benchmark::State& state) {
  auto& m = SharedMap();
  // Each thread starts at its own key and steps by 13 modulo 5,000. Because 13 and 5,000 share no
  // factor, every thread cycles through all 5,000 keys.
  int64_t k = state.thread_index() * 7919;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.Get(k % 5000));
    k += 13;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemoGet)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
}  // namespace pellucine

BENCHMARK_MAIN();
