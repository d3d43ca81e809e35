// The keyframe index on a 10-minute Matroska file: a look-up through its Cues
// against a plain ffprobe packet scan of the same file (how much the Cues
// save), and the index's own background scan of the same bytes against that
// plain scan (our overhead on a scan; the ratio should be near 1).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "plain_process.h"
#include "playback/keyframes.h"
#include "support/media.h"
#include "support/temp_dir.h"

namespace {

using namespace pellucine;
using namespace std::chrono_literals;

struct Clip {
  testsupport::TempDir dir;
  std::filesystem::path mkv;
  std::filesystem::path other;  // the same bytes under a name that takes the scan
  int64_t size = 0;

  Clip() {
    testsupport::ClipOptions o;
    o.seconds = 600;
    o.gop = 50;
    mkv = testsupport::MakeClip(dir.path(), "ten.mkv", o);
    other = dir / "ten.video";
    std::filesystem::create_hard_link(mkv, other);
    size = static_cast<int64_t>(std::filesystem::file_size(mkv));
  }
};

Clip& GetClip() {
  static Clip clip;
  return clip;
}

const std::string kMtime = "2026-01-01T00:00:00.000Z";

void BM_PlainFFprobeScan(benchmark::State& state) {
  auto& clip = GetClip();
  for (auto _ : state) {
    if (!bench::RunPlain({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,flags",
                          "-of", "csv", clip.mkv.string()})) {
      state.SkipWithError("ffprobe failed");
      return;
    }
  }
}

// A fresh index each time (no cache folder), so every look-up reads the Cues.
// Get also asks ffprobe for the container's start time; GetFrom is given it
// and runs no ffprobe at all.
void BM_Cues(benchmark::State& state, bool start_known) {
  auto& clip = GetClip();
  for (auto _ : state) {
    playback::Keyframes index("ffprobe", "", core::Logger());
    auto list = start_known ? index.GetFrom(core::Context(), clip.mkv.string(), clip.size, kMtime, 0)
                            : index.Get(core::Context(), clip.mkv.string(), clip.size, kMtime);
    if (!list || list->size() != 300) {
      state.SkipWithError(list ? "unexpected keyframe count" : list.error().message().c_str());
      return;
    }
  }
}

// A Get that queues the background scan, until the scan has finished.
void BM_ScanPath(benchmark::State& state) {
  auto& clip = GetClip();
  for (auto _ : state) {
    std::mutex mu;
    std::condition_variable cv;
    bool finished = false;
    core::Logger log(core::level::kInfo, core::Logger::Format::kText, [&](std::string_view line) {
      if (line.find("keyframe scan finished") == std::string_view::npos) return;
      std::lock_guard lock(mu);
      finished = true;
      cv.notify_all();
    });
    playback::Keyframes index("ffprobe", "", log);
    auto first = index.Get(core::Context(), clip.other.string(), clip.size, kMtime);
    if (first || !first.error().Is(playback::kErrKeyframeScan)) {
      state.SkipWithError("the scan was not queued");
      return;
    }
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, 5min, [&] { return finished; })) {
      state.SkipWithError("the scan did not finish");
      return;
    }
  }
}

// The work happens in child processes, so wall time is what counts.
BENCHMARK(BM_PlainFFprobeScan)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Cues, Get, false)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_Cues, GetFrom, true)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ScanPath)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainFFprobeScan)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanPath)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Prints the usual table, keeping the mean time of each benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.error_occurred || r.iterations == 0) continue;
      auto& t = times_[r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args)];
      t.first += r.real_accumulated_time;
      t.second += static_cast<double>(r.iterations);
    }
  }
  double Mean(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() || it->second.second == 0 ? 0 : it->second.first / it->second.second;
  }

 private:
  std::map<std::string, std::pair<double, double>> times_;  // seconds, iterations
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double plain = reporter.Mean("BM_PlainFFprobeScan");
  auto ratio = [&](const char* what, double a, double b) {
    std::printf("%s: %.2f\n", what, b > 0 ? a / b : 0);
  };
  ratio("ratio plain ffprobe scan / Get through the Cues (times faster)", plain, reporter.Mean("BM_Cues/Get"));
  ratio("ratio plain ffprobe scan / GetFrom through the Cues (times faster)", plain, reporter.Mean("BM_Cues/GetFrom"));
  ratio("ratio scan path / plain ffprobe scan (near 1 is no overhead)", reporter.Mean("BM_ScanPath"), plain);
  benchmark::Shutdown();
  return 0;
}
