// Event-mode start-up: the time from asking for a session to its first listed
// segment, against the plain event-run argument list (-t 32) started by hand
// and polled every 5 ms until its first #EXTINF, for copy and transcode, as
// medians of 5 with the CPU time of the children and of the process. Copy
// starts also report their keyframe look-ups (bounded at 300 ms) apart; the
// goal is at most 150 ms over the baseline plus the look-ups. The
// continuation gap is the time from the resume trigger to the next run's
// first segment, which must stay well under the 8 s resume margin.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "playback/event_playlist.h"
#include "playback/keyframe_finder.h"
#include "playback/manager.h"
#include "playback/shared_files.h"
#include "probe/probe.h"
#include "support/media.h"
#include "support/temp_dir.h"
#include "timings.h"

// Declared so that posix_spawnp can hand the plain FFmpeg run this process's own environment.
extern char** environ;

namespace {

using namespace pellucine;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Both cases run with Iterations(1), so the state loop runs once and each collected vector holds
// exactly kRounds samples.
constexpr int kRounds = 5;

// The clip is 180 s at 640x360 with a keyframe every 150 frames and one audio track. It is made
// once inside the temporary folder that the struct owns.
struct Media {
  testsupport::TempDir dir;
  fs::path clip;
  Media() {
    testsupport::ClipOptions o;
    o.seconds = 180;
    o.width = 640;
    o.height = 360;
    o.gop = 150;
    o.audio = {testsupport::AudioTrack{}};
    clip = testsupport::MakeClip(dir.path(), "clip.mp4", o);
  }
};

// This is a function-local static, so the clip is generated on the first call and then shared by
// every round of both benchmarks.
Media& GetMedia() {
  static Media m;
  return m;
}

// The copy flag selects a remux with the video copied, or a transcode through libx264. Audio track
// 1 is copied as AAC either way, and the start lands 70 s into the 180 s clip.
playback::SessionPlan Job(bool copy) {
  playback::SessionPlan s;
  s.FileID = 1;
  s.PlayID = "bench";
  s.UserID = 1;
  s.Path = GetMedia().clip.string();
  s.Mode = copy ? "remux" : "transcode";
  s.StartMs = 70000;
  s.Video.codec = "h264";
  s.Video.copy = copy;
  if (!copy) s.Video.encoder = "libx264";
  s.Audio.index = 1;
  s.Audio.codec = "aac";
  s.Audio.copy = true;
  auto caps = playback::defaultCaps();
  caps.Encoders = {"libx264"};
  s.caps = std::make_shared<playback::Capabilities>(caps);
  return s;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Adds user and system time in milliseconds; for example, 1 s plus 250000 µs gives 1250.
// RUSAGE_CHILDREN only counts children that have been waited for, which is why both samplers reap
// before reading.
double CpuMs(int who) {
  rusage u{};
  getrusage(who, &u);
  auto ms = [](timeval t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// Counts every "#EXTINF" occurrence in the playlist. An unreadable or not-yet-written playlist
// gives false, so callers simply keep polling.
bool Lists(const fs::path& playlist, size_t segments) {
  auto pl = playback::ReadShared(playlist.string());
  if (!pl) return false;
  size_t n = 0;
  for (size_t at = pl->find("#EXTINF"); at != std::string::npos; at = pl->find("#EXTINF", at + 1)) ++n;
  return n >= segments;
}

struct Sample {
  double wall = 0, cpu = 0;
};

// The plain run: spawned by hand, polled every 5 ms, then stopped.
Sample Plain(playback::Manager& m, bool copy, const fs::path& dir) {
  fs::create_directories(dir);
  playback::SessionPlan job = Job(copy);
  job.StartMs = copy ? 66000 : 70000;
  job.eventChunk = 32s;
  // m.args returns no program name, so "ffmpeg" is put in front as argv[0] and posix_spawnp looks
  // it up on PATH.
  std::vector<std::string> args = m.args(dir.string(), job);
  args.insert(args.begin(), "ffmpeg");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Taken before the spawn, so the difference afterwards covers both the child and this process's
  // own polling.
  const double cpu0 = CpuMs(RUSAGE_CHILDREN) + CpuMs(RUSAGE_SELF);
  const auto t0 = Clock::now();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  // Runs the child inside dir, so any relative paths in the argument list resolve there.
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  Sample out;
  // A spawn failure yields a sample of all zeros.
  if (rc != 0) return out;
  while (!Lists(dir / "index.m3u8", 1) && Clock::now() - t0 < 30s) std::this_thread::sleep_for(5ms);
  out.wall = Ms(Clock::now() - t0);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  out.cpu = CpuMs(RUSAGE_CHILDREN) + CpuMs(RUSAGE_SELF) - cpu0;
  // Cleared so that the next round cannot find this round's playlist already listing a segment.
  fs::remove_all(dir);
  return out;
}

std::unique_ptr<playback::Manager> NewManager(const fs::path& dir) {
  auto m = std::make_unique<playback::Manager>("ffmpeg", dir.string(), 0s, 0, core::Logger(), nullptr);
  m->SetResourceLimits(playback::DefaultResourceLimits());
  return m;
}

// One event start; the session is stopped and its run ended before the CPU
// time is read.
Sample Ours(playback::Manager& m, bool copy) {
  playback::SessionPlan job = Job(copy);
  // Only copy starts get a keyframe finder; transcode jobs go without one.
  if (copy) job.Keyframes = playback::NewKeyframeFinder(probe::Prober(), job.Path, 0);
  const double cpu0 = CpuMs(RUSAGE_CHILDREN) + CpuMs(RUSAGE_SELF);
  const auto t0 = Clock::now();
  auto s = m.Start(core::Context::Background(), job);
  Sample out;
  // The wall time here is just the time Start took. Unlike Plain, no playlist is polled.
  out.wall = Ms(Clock::now() - t0);
  // A failed start keeps its wall time but reports no CPU time.
  if (!s) return out;
  m.Stop((*s)->ID);
  (*s)->done->Wait();
  out.cpu = CpuMs(RUSAGE_CHILDREN) + CpuMs(RUSAGE_SELF) - cpu0;
  return out;
}

// Times eventStartPlan alone, with the same 70 s start, 32 s chunk and keyframeLookupWait bound.
// Its result is thrown away and a fresh finder is made on each call.
double Lookups() {
  auto finder = playback::NewKeyframeFinder(probe::Prober(), GetMedia().clip.string(), 0);
  const auto t0 = Clock::now();
  (void)playback::eventStartPlan(core::Context::Background(), *finder, 70000, 32s, playback::keyframeLookupWait);
  return Ms(Clock::now() - t0);
}

void BM_EventFirstSegment(benchmark::State& state) {
  // Arg(0) is transcode and Arg(1) is copy.
  const bool copy = state.range(0) == 1;
  testsupport::TempDir dir;
  auto m = NewManager(dir.path());
  std::vector<double> ours, plain, ours_cpu, plain_cpu, lookups;
  for (auto _ : state) {
    for (int i = 0; i < kRounds; ++i) {
      // Plain and Ours take turns within each round and share one manager. The plain run writes to
      // the "plain" subfolder of the manager's root.
      Sample p = Plain(*m, copy, dir.path() / "plain");
      Sample o = Ours(*m, copy);
      plain.push_back(p.wall);
      plain_cpu.push_back(p.cpu);
      ours.push_back(o.wall);
      ours_cpu.push_back(o.cpu);
      if (copy) lookups.push_back(Lookups());
    }
  }
  const double look = copy ? bench::Percentile(lookups, 50) : 0;
  state.counters["plain_ms"] = bench::Percentile(plain, 50);
  state.counters["ours_ms"] = bench::Percentile(ours, 50);
  state.counters["lookup_ms"] = look;
  // Example: ours 900 ms, plain 500 ms and look-ups 200 ms give 200 ms over the baseline.
  state.counters["over_ms"] = bench::Percentile(ours, 50) - bench::Percentile(plain, 50) - look;
  // max(1.0, …) keeps the ratio finite when the plain median is 0, which happens when its spawns
  // failed.
  state.counters["wall_ratio"] = bench::Percentile(ours, 50) / std::max(1.0, bench::Percentile(plain, 50));
  state.counters["cpu_ratio"] = bench::Percentile(ours_cpu, 50) / std::max(1.0, bench::Percentile(plain_cpu, 50));
  state.SetLabel(copy ? "copy" : "transcode");
}
BENCHMARK(BM_EventFirstSegment)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// From the resume trigger to the continuation's first segment.
void BM_EventContinuationGap(benchmark::State& state) {
  const bool copy = state.range(0) == 1;
  testsupport::TempDir dir;
  auto m = NewManager(dir.path());
  std::vector<double> gaps;
  for (auto _ : state) {
    for (int i = 0; i < kRounds; ++i) {
      playback::SessionPlan job = Job(copy);
      // Starts from the beginning of the clip.
      job.StartMs = 0;
      auto s = m->Start(core::Context::Background(), job);
      if (!s) continue;
      auto ev = std::dynamic_pointer_cast<playback::eventState>((*s)->event);
      while (ev->running() || (*s)->starting.load()) std::this_thread::sleep_for(5ms);
      auto pl = (*s)->ReadPlaylist();
      auto parsed = playback::parseEventPlaylist(pl ? *pl : "");
      const fs::path index = fs::path((*s)->Dir) / "index.m3u8";
      // The clock starts just before the last listed segment is requested, which acts as the
      // resume trigger. The loop then waits for one entry more than before, for at most 30 s.
      const auto t0 = Clock::now();
      (*s)->EventSegmentRequested(parsed.entries.back().name);
      while (!Lists(index, parsed.entries.size() + 1) && Clock::now() - t0 < 30s) std::this_thread::sleep_for(5ms);
      gaps.push_back(Ms(Clock::now() - t0));
      m->Stop((*s)->ID);
      (*s)->done->Wait();
    }
  }
  // A value of -1 means that no round managed to start a session.
  state.counters["gap_ms"] = gaps.empty() ? -1 : bench::Percentile(gaps, 50);
  state.SetLabel(copy ? "copy" : "transcode");
}
BENCHMARK(BM_EventContinuationGap)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
