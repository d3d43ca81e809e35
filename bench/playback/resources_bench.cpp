// The storage check walks every session folder four times a second, and copy
// runs write one piece per keyframe, so folders hold many small files. This
// measures one Resources measurement over 8 session folders of 5000 files
// against a plain `find -type f -printf '%s\n'` walk of the same tree in the
// same run (the ratio should be near 1 or below), and the CPU share of the
// manager's 4 Hz check on that tree.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "plain_process.h"
#include "playback/manager.h"
#include "support/temp_dir.h"

namespace {

using namespace pellucine;
using namespace std::chrono_literals;

constexpr int kFolders = 8;
constexpr int kFilesEach = 5000;

struct Tree {
  testsupport::TempDir dir;
  std::unique_ptr<playback::Manager> m;
  Tree() {
    m = std::make_unique<playback::Manager>("ffmpeg", dir.path().string(), 0s, 0, core::Logger(), nullptr);
    playback::ResourceLimits limits;  // nothing to stop: only the walk is measured
    limits.Free = [](const std::string&) -> core::Result<uint64_t> { return uint64_t{1} << 40; };
    m->SetResourceLimits(limits);
    const std::string piece(100, 'x');
    for (int f = 0; f < kFolders; ++f) {
      auto folder = std::filesystem::path(m->root()) / ("session" + std::to_string(f));
      std::filesystem::create_directories(folder);
      for (int i = 0; i < kFilesEach; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "r1-%05d.m4s", i);
        int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
          (void)!::write(fd, piece.data(), piece.size());
          ::close(fd);
        }
      }
    }
  }
};

Tree& GetTree() {
  static Tree tree;
  return tree;
}

void BM_PlainFind(benchmark::State& state) {
  auto& t = GetTree();
  for (auto _ : state) {
    if (!bench::RunPlain({"find", t.m->root(), "-type", "f", "-printf", "%s\\n"})) {
      state.SkipWithError("find failed");
      return;
    }
  }
}

void BM_Resources(benchmark::State& state) {
  auto& t = GetTree();
  for (auto _ : state) {
    auto [snap, err] = t.m->Resources();
    if (err || snap.TemporaryFiles != kFolders * kFilesEach) {
      state.SkipWithError(err ? err->message().c_str() : "unexpected file count");
      return;
    }
  }
}

BENCHMARK(BM_PlainFind)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resources)->UseRealTime()->Unit(benchmark::kMillisecond);

double Seconds(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Mean wall seconds of n runs of fn.
template <class F>
double Mean(int n, F fn) {
  double began = Seconds(CLOCK_MONOTONIC);
  for (int i = 0; i < n; ++i) fn();
  return (Seconds(CLOCK_MONOTONIC) - began) / n;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  auto& t = GetTree();

  // The two walks again, side by side, for the ratio.
  double find = Mean(10, [&] { bench::RunPlain({"find", t.m->root(), "-type", "f", "-printf", "%s\\n"}); });
  double ours = Mean(10, [&] { (void)t.m->Resources(); });
  std::printf("Resources / find over %d files: %.2f (%.1f ms / %.1f ms)\n", kFolders * kFilesEach, ours / find,
              ours * 1e3, find * 1e3);

  // The manager's loop for 5 s: nothing else runs in this process meanwhile.
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
  double wall = Seconds(CLOCK_MONOTONIC);
  std::thread loop([&, ctx = ctx] { t.m->Run(ctx); });
  std::this_thread::sleep_for(5s);
  cancel();
  loop.join();
  cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
  wall = Seconds(CLOCK_MONOTONIC) - wall;
  std::printf("4 Hz storage check on that tree: %.1f%% of one core\n", 100.0 * cpu / wall);
  benchmark::Shutdown();
  return 0;
}
