// Probe throughput on a folder of generated clips, against plain ffprobe runs
// on the same files in the same process: the difference is our own overhead
// (spawning, pipes, threads, JSON decoding and reduction).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "plain_process.h"
#include "probe/probe.h"
#include "support/media.h"
#include "support/temp_dir.h"

namespace {

using namespace pellucine;

struct Clips {
  testsupport::TempDir dir;
  std::vector<std::string> files;

  Clips() {
    for (int i = 0; i < 6; ++i) {
      testsupport::ClipOptions opts;
      opts.seconds = 2;
      opts.audio = {{"aac", 2, "eng", "Main", true, false, false}};
      if (i % 2) opts.subtitles = {{"srt", "fre", "", false, false}};
      if (i % 3 == 0) opts.chapters = {{0, 1000, "One"}, {1000, 2000, "Two"}};
      files.push_back(testsupport::MakeClip(dir.path(), "clip" + std::to_string(i) + ".mkv", opts).string());
    }
  }
};

Clips& GetClips() {
  static Clips clips;
  return clips;
}

// ffprobe with the probe's own arguments, output read to its end and dropped.
bool PlainFFprobe(const std::string& path) {
  return bench::RunPlain({"ffprobe", "-v", "error", "-print_format", "json", "-show_format", "-show_streams",
                          "-show_chapters", "-i", path});
}

void BM_Probe(benchmark::State& state) {
  auto& clips = GetClips();
  probe::Prober prober;
  core::Context ctx;
  for (auto _ : state) {
    for (const auto& f : clips.files) {
      auto m = prober.Probe(ctx, f);
      if (!m) {
        state.SkipWithError(m.error().message().c_str());
        return;
      }
      benchmark::DoNotOptimize(m->DurationMs);
    }
  }
  state.counters["files/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * clips.files.size()), benchmark::Counter::kIsRate);
}

void BM_PlainFFprobe(benchmark::State& state) {
  auto& clips = GetClips();
  for (auto _ : state) {
    for (const auto& f : clips.files) {
      if (!PlainFFprobe(f)) {
        state.SkipWithError("ffprobe failed");
        return;
      }
    }
  }
  state.counters["files/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * clips.files.size()), benchmark::Counter::kIsRate);
}

// The work happens in child processes, so wall time is what counts.
BENCHMARK(BM_PlainFFprobe)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Probe)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainFFprobe)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Probe)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
