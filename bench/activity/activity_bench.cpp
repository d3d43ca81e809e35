// The activity tracker's hot paths, each against a baseline in the same run:
// AddBytes (every write of media bytes) against a plain mutex-and-counter
// loop, the tail of Heartbeat with 100 live plays against one live play, and
// the end of a play (its row finished, grouped and rolled up) against one
// plain INSERT of the same row. The ratios are printed after the table.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "activity/tracker.h"
#include "core/wait_clock.h"
#include "db/db.h"
#include "db/stmt.h"
#include "db/testdb.h"
#include "support/temp_dir.h"
#include "timings.h"

namespace {

using namespace std::chrono_literals;
using pellucine::activity::Beat;
using pellucine::activity::Config;
using pellucine::activity::PlayStart;
using pellucine::activity::Tracker;
namespace core = pellucine::core;
namespace db = pellucine::db;

// Builds a tracker with no database handle in the first argument and every other dependency null
// except the clock, with a default Config; Shared passes a null clock too.
std::unique_ptr<Tracker> MemoryTracker(const core::WaitClock* clock) {
  return std::make_unique<Tracker>(nullptr, nullptr, core::Logger(), nullptr, nullptr, clock, nullptr, nullptr,
                                   Config{});
}

// Starts n plays and returns their ids in start order; play k gets user 1 + k % 5 and file 100 +
// k, so n = 7 gives users 1, 2, 3, 4, 5, 1, 2 and files 100 to 106. HeartbeatP99 recomputes both
// from the index, so the two mappings must change together.
std::vector<std::string> BeginPlays(Tracker& t, int n) {
  std::vector<std::string> ids;
  for (int i = 0; i < n; i++) {
    PlayStart s;
    s.UserID = 1 + i % 5;
    s.FileID = 100 + i;
    s.Item.Type = "file";
    ids.push_back(*t.Begin(core::Context(), s));
  }
  return ids;
}

// ---------------------------------------------------------------- AddBytes

struct Shared {
  // Built once and shared by all eight threads of both contended benchmarks: the tracker and its
  // 50 plays serve BM_AddBytes, and the mutex and counter serve only the baseline.
  std::unique_ptr<Tracker> tracker = MemoryTracker(nullptr);
  std::vector<std::string> ids = BeginPlays(*tracker, 50);
  std::mutex mu;
  int64_t counter = 0;
};
Shared& shared() {
  static Shared s;
  return s;
}

void BM_AddBytes(benchmark::State& state) {
  auto& s = shared();
  // Each thread starts at its own index and steps by 7. Since 7 and 50 share no factor, each
  // thread visits all 50 plays; thread 3, for example, goes 3, 10, 17 … 45, 2, 9.
  size_t i = static_cast<size_t>(state.thread_index());
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.tracker->AddBytes(s.ids[i % s.ids.size()], 16384));
    i += 7;
  }
}
BENCHMARK(BM_AddBytes)->Threads(8)->UseRealTime();

// Baseline: one global lock and one add of the same 16384 per iteration, on the same eight
// threads.
void BM_MutexCounter(benchmark::State& state) {
  auto& s = shared();
  for (auto _ : state) {
    std::lock_guard lock(s.mu);
    s.counter += 16384;
    benchmark::DoNotOptimize(s.counter);
  }
}
BENCHMARK(BM_MutexCounter)->Threads(8)->UseRealTime();

// ---------------------------------------------------------------- Heartbeat

// Heartbeats of steady plays (nothing changes, so no row or event is due),
// timed one by one: the counters carry the 99th percentile in ns.
void HeartbeatP99(benchmark::State& state) {
  // This function never advances the manual clock, so every beat falls at the same instant.
  core::ManualClock clock;
  auto t = MemoryTracker(&clock);
  auto ids = BeginPlays(*t, static_cast<int>(state.range(0)));
  Beat b;
  b.State = "playing";
  std::vector<int64_t> ns;
  size_t i = 0;
  for (auto _ : state) {
    const std::string& id = ids[i % ids.size()];
    b.PositionMs = static_cast<int64_t>(i);
    auto start = std::chrono::steady_clock::now();
    // User and file ids follow BeginPlays from the play's index k = i % ids.size(). With 100
    // plays, i = 103 gives k = 3, user 4 and file 103; with one play, every beat goes to user 1
    // and file 100.
    auto d = t->Heartbeat(core::Context(), id, 1 + static_cast<int64_t>(i % ids.size()) % 5,
                          100 + static_cast<int64_t>(i % ids.size()), b);
    // Only the call sits between the two clock reads, so each sample is one heartbeat on its own.
    ns.push_back((std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(d);
    i++;
  }
  // The 99th percentile of this invocation's samples, stored under the name the Recorder looks
  // for.
  state.counters["p99_ns"] = static_cast<double>(pellucine::bench::Percentile(std::move(ns), 99));
}
void BM_Heartbeat100Plays(benchmark::State& state) { HeartbeatP99(state); }
BENCHMARK(BM_Heartbeat100Plays)->Arg(100);
void BM_Heartbeat1Play(benchmark::State& state) { HeartbeatP99(state); }
BENCHMARK(BM_Heartbeat1Play)->Arg(1);

// ---------------------------------------------------------------- finishing a row

struct Database {
  // dir is declared before handle, so it is built first and destroyed last, outliving the
  // connection to the file inside it.
  pellucine::testsupport::TempDir dir;
  std::unique_ptr<db::DB> handle;
  Database() {
    // Both row benchmarks write plays for user 1, so that user is inserted as soon as the schema
    // is open.
    handle = std::move(*db::testing::OpenMigrated((dir.path() / "pellucine.db").string()));
    (void)db::Exec(*handle, core::Context(), "INSERT INTO users (id, name, password_hash) VALUES (1, 'ann', 'x')");
  }
};

void BM_FinishRow(benchmark::State& state) {
  Database d;
  core::ManualClock clock;
  Config cfg;
  cfg.MinPlay = 0s;
  Tracker t(d.handle.get(), nullptr, core::Logger(), nullptr, nullptr, &clock, nullptr, nullptr, cfg);
  Beat stop;
  stop.State = "stopped";
  int64_t item = 0;
  for (auto _ : state) {
    // Starting the play and moving the clock stay outside the timed part; only the stop heartbeat
    // is measured.
    state.PauseTiming();
    PlayStart s;
    s.UserID = 1;
    s.Item.Type = "file";
    // ++item % 200 cycles item ids through 1 … 199, 0, 1 …, so from iteration 200 on each play
    // starts on an item already played; iteration 201, for example, reuses item 1.
    s.Item.ItemID = ++item % 200;  // resumed items now and then
    s.Item.Title = "f";
    auto id = t.Begin(core::Context(), s);
    // Ten seconds from start to stop, the same span as the plain row's started_at to stopped_at
    // and its played_ms of 10000.
    clock.Advance(10s);
    state.ResumeTiming();
    // The stop report finishes the row: grouping and the roll-up rebuild.
    benchmark::DoNotOptimize(t.Heartbeat(core::Context(), *id, 1, 0, stop));
  }
}
BENCHMARK(BM_FinishRow)->Unit(benchmark::kMicrosecond);

void BM_PlainInsert(benchmark::State& state) {
  Database d;
  (void)db::Exec(*d.handle, core::Context(), "INSERT INTO history_items (id, item_type, item_id, title) VALUES (1, 'file', 1, 'f')");
  int64_t n = 0;
  for (auto _ : state) {
    // Only public_id changes per row. It is bound from a counter (1, 2, 3 …) so no two rows share
    // it; every other column is fixed, with group_id NULL and group_latest 1.
    auto st = db::Exec(*d.handle, core::Context(), R"(INSERT INTO plays (public_id, user_id, user_name,
  history_item_id, item_type, state, started_at, stopped_at, last_seen_at, played_ms, mode, network, local_day,
  local_hour, local_weekday, end_reason, group_id, group_latest)
VALUES (?, 1, 'ann', 1, 'file', 'stopped', '2026-01-10T20:00:00.000Z', '2026-01-10T20:00:10.000Z',
  '2026-01-10T20:00:10.000Z', 10000, 'direct', 'local', '2026-01-10', 20, 6, 'stopped', NULL, 1))",
                       {std::to_string(++n)});
    benchmark::DoNotOptimize(st);
  }
}
BENCHMARK(BM_PlainInsert)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration (and counters) for the ratios.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      std::string name = r.benchmark_name();
      // Cuts the name at the first slash, so BM_AddBytes/real_time/threads:8 and
      // BM_Heartbeat100Plays/100 match the plain names main passes to PrintRatio.
      name = name.substr(0, name.find('/'));
      // Real time per iteration, in the run's own unit. Each ratio pairs benchmarks with the same
      // unit (nanoseconds for the contended pair, microseconds for the row pair), so the units
      // cancel.
      per_iter[name] = r.GetAdjustedRealTime();
      if (auto it = r.counters.find("p99_ns"); it != r.counters.end()) p99[name] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> per_iter, p99;
};

// Prints a over b; 300 against 150, for example, gives 2.00x. It prints nothing when either name
// is absent, as when a filter skipped it, or when the divisor is zero.
void PrintRatio(const char* what, const std::map<std::string, double>& m, const std::string& a, const std::string& b) {
  auto x = m.find(a), y = m.find(b);
  if (x == m.end() || y == m.end() || y->second == 0) return;
  std::printf("%-48s %8.2fx  (%s against %s)\n", what, x->second / y->second, a.c_str(), b.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Recorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);
  std::printf("\n");
  PrintRatio("AddBytes, 8 threads on 50 plays", rec.per_iter, "BM_AddBytes", "BM_MutexCounter");
  PrintRatio("Heartbeat p99, 100 live plays", rec.p99, "BM_Heartbeat100Plays", "BM_Heartbeat1Play");
  PrintRatio("finishing a play with its roll-ups", rec.per_iter, "BM_FinishRow", "BM_PlainInsert");
  benchmark::Shutdown();
  return 0;
}
