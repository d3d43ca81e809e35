// Starting playback through the API, over loopback with the full middleware
// chain (sign-in stood in by a header link):
//   - from POST /api/files/{id}/playback to the last byte of the first
//     segment (playlist, init segment and segment fetched as a player
//     would), for a remux and a transcode of a 1080p clip, against plain
//     FFmpeg started by hand with the engine's own argument list for the same
//     decision and polled every 5 ms until the playlist lists that segment;
//     medians of 5 and their ratio (aim: at most 1.2x);
//   - GET /api/health latency with 200 segment requests waiting on a segment
//     that is never written, against the same with none waiting.
//   start_bench
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/playback.h"
#include "api/preferences.h"
#include "api_server.h"
#include "auth/middleware.h"
#include "core/log_output.h"
#include "db/db.h"
#include "db/stmt.h"
#include "db/testdb.h"
#include "httptest/client.h"
#include "netguard/guard.h"
#include "playback/decision.h"
#include "playback/manager.h"
#include "playback/shared_files.h"
#include "probe/probe.h"
#include "support/media.h"
#include "support/temp_dir.h"
#include "timings.h"

// Declared so that the plain FFmpeg run gets this process's environment.
extern char** environ;

namespace {

using namespace pellucine;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kRounds = 5;
constexpr int kWaiters = 200;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The API deps and Plain's Decide both use this, so the two paths decide with the same
// capabilities.
playback::Capabilities Caps() {
  auto caps = playback::defaultCaps();
  caps.Encoders = {"libx264"};
  return caps;
}

// Posted to the API, and also converted to playback::Profile in Plain, so both paths decide on the
// same profile.
json Profile(bool copy) {
  json p = {{"name", "bench"}, {"containers", {"mp4"}}, {"videoCodecs", {"h264"}}, {"audioCodecs", {"aac"}}};
  if (!copy) p["maxBitrate"] = 2'000'000;  // below the clip's: the video is converted
  return p;
}

// The names of the init segment and the first segment of a playlist.
std::pair<std::string, std::string> FirstFiles(const std::string& playlist) {
  // The init segment name is fixed rather than read from the playlist. The segment is the first
  // line that is not a comment, with any trailing CR and query string removed; for example,
  // "seg0.m4s?t=1\r" becomes "seg0.m4s". If no such line exists, it stays empty.
  std::string init = "init.mp4", seg;
  std::istringstream in(playlist);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() != '#') {
      seg = line.substr(0, line.find('?'));
      break;
    }
  }
  return {init, seg};
}

// One start through the API to the first segment's last byte.
double Ours(const std::string& addr, int64_t file_id, bool copy) {
  // The clock starts before the POST, so the decision, the session start and all three fetches are
  // timed.
  const auto t0 = Clock::now();
  httpd::Header h;
  h.Set("Content-Type", "application/json");
  auto started = httptest::Do(addr, "POST", "/api/files/" + std::to_string(file_id) + "/playback", h,
                              json{{"profile", Profile(copy)}}.dump());
  // Any failed step ends the program rather than recording a partial sample.
  if (!started || started->status != 200) {
    std::fprintf(stderr, "start: %s\n", started ? started->body.c_str() : started.error().message().c_str());
    std::exit(1);
  }
  const json d = json::parse(started->body);
  const std::string base = "/api/playback/" + d["sessionId"].get<std::string>() + "/";
  auto playlist = httptest::Do(addr, "GET", base + "index.m3u8");
  if (!playlist || playlist->status != 200) std::exit(1);
  auto [init, seg] = FirstFiles(playlist->body);
  auto a = httptest::Do(addr, "GET", base + init);
  auto b = httptest::Do(addr, "GET", base + seg);
  // The time is read before the responses are checked, so the checks are not timed.
  const double ms = Ms(Clock::now() - t0);
  if (!a || !b || a->status != 200 || b->status != 200 || b->body.empty()) {
    std::fprintf(stderr, "segment %s not served\n", seg.c_str());
    std::exit(1);
  }
  (void)httptest::Do(addr, "DELETE", base.substr(0, base.size() - 1));
  return ms;
}

bool ListsASegment(const fs::path& playlist) {
  auto pl = playback::ReadShared(playlist.string());
  return pl && pl->find("#EXTINF") != std::string::npos;
}

// Plain FFmpeg with the engine's argument list for the same decision.
double Plain(playback::Manager& m, const probe::MediaInfo& info, const db::MediaFile& file, bool copy,
             const fs::path& dir) {
  // Starts each round from an empty folder, so an earlier playlist cannot be mistaken for this
  // run's.
  fs::remove_all(dir);
  fs::create_directories(dir);
  playback::Request req;
  req.profile = json(Profile(copy)).get<playback::Profile>();
  // Decides for the clip's ".mkv" extension with no sidecars, as the server would for this file.
  playback::Decision d = playback::Decide(info, ".mkv", {}, req, Caps());
  // Builds the plan the API would build from this decision, so m.args yields the engine's own
  // argument list.
  playback::SessionPlan job = api::sessionSpec(1, req.profile.maxBitrate, {}, file, d);
  job.eventChunk = 32s;
  std::vector<std::string> args = m.args(dir.string(), job);
  args.insert(args.begin(), "ffmpeg");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  // The clock starts at the spawn, so the decision and argument building are left out of the plain
  // time.
  const auto t0 = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // A spawn failure returns 0; the ratio printed in main guards against that.
  if (rc != 0) return 0;
  while (!ListsASegment(dir / "index.m3u8") && Clock::now() - t0 < 60s) std::this_thread::sleep_for(5ms);
  const double ms = Ms(Clock::now() - t0);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return ms;
}

// Sends n requests one after another and times each one on its own. Any failure or non-200 status
// ends the program.
std::vector<double> HealthLatencies(const std::string& addr, int n) {
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    const auto t0 = Clock::now();
    auto r = httptest::Do(addr, "GET", "/api/health");
    if (!r || r->status != 200) std::exit(1);
    ms.push_back(Ms(Clock::now() - t0));
  }
  return ms;
}

}  // namespace

int main() {
  testsupport::TempDir dir;
  testsupport::ClipOptions o;
  o.seconds = 30;
  o.width = 1920;
  o.height = 1080;
  o.gop = 50;
  o.audio = {testsupport::AudioTrack{}};
  const fs::path films = dir / "films";
  fs::create_directories(films);
  // The clip sits under the films folder, which becomes the library's path below.
  const fs::path clip = testsupport::MakeClip(films, "Film.mkv", o);

  core::Context ctx;
  auto database = db::testing::OpenMigrated((dir / "pellucine.db").string());
  if (!database) return 1;
  api::PlaybackAreaQueries q(**database);
  probe::Prober prober;
  auto info = prober.Probe(ctx, clip.string());
  if (!info) {
    std::fprintf(stderr, "probe: %s\n", info.error().message().c_str());
    return 1;
  }
  (void)db::One<int64_t>(**database, ctx, "INSERT INTO users (name, password_hash) VALUES ('ann', 'x') RETURNING id");
  auto lib = q.CreateLibrary(ctx, "movie", "Films", films.string());
  db::UpsertMediaFileParams p;
  // If creating the library failed, the file is stored with library 0.
  p.LibraryID = lib ? lib->ID : 0;
  p.Path = clip.string();
  p.Size = static_cast<int64_t>(fs::file_size(clip));
  p.Mtime = "2024-01-01T00:00:00.000Z";
  p.Parsed = "{}";
  // The row carries the encoded probe of the same clip that Plain decides on.
  p.Probe = *probe::Encode(*info);
  p.DurationMs = info->DurationMs;
  auto file = q.UpsertMediaFile(ctx, p);
  if (!file) return 1;

  const fs::path transcode = dir / "transcode";
  // The engine's root is the "transcode" folder, separate from Plain's "plain" folder.
  auto engine = std::make_shared<playback::Manager>("ffmpeg", transcode.string(), 0s, 0, core::Logger(), nullptr);
  engine->SetResourceLimits(playback::DefaultResourceLimits());
  auto [run_ctx, stop_run] = core::Context::WithCancel(core::Context::Background());
  // The engine's loop runs until stop_run cancels run_ctx.
  std::jthread running([&, c = run_ctx] { engine->Run(c); });

  auto playback_deps = std::make_shared<api::PlaybackDeps>(q);
  playback_deps->Engine = engine;
  playback_deps->Capabilities = [](const core::Context&) { return Caps(); };
  auto deps = bench::APIServer::BaseDeps();
  deps.Log = core::Logger();
  deps.Auth = bench::SignedInByHeader();
  deps.Playback = playback_deps;
  bench::APIServer server(std::move(deps));
  if (!server.Start()) return 1;
  const std::string addr = server.Addr();

  std::printf("a 1080p clip, %d starts each (medians)\n", kRounds);
  // Remux is measured first, then transcode, with plain and API starts taking turns in each round.
  for (bool copy : {true, false}) {
    std::vector<double> ours, plain;
    for (int i = 0; i < kRounds; ++i) {
      plain.push_back(Plain(*engine, *info, *file, copy, dir / "plain"));
      ours.push_back(Ours(addr, file->ID, copy));
    }
    // Example: 1100 ms against 1000 ms prints 1.10x.
    const double a = bench::Percentile(ours, 50), b = bench::Percentile(plain, 50);
    std::printf("  %-9s to the first segment's last byte %8.0f ms   plain FFmpeg %8.0f ms   ratio %.2fx (aim <= 1.2x)\n",
                copy ? "remux" : "transcode", a, b, b > 0 ? a / b : 0);
  }

  // /api/health while segment requests wait for a segment never written.
  httpd::Header h;
  h.Set("Content-Type", "application/json");
  // A remux session that is kept open for the waiting test.
  auto started = httptest::Do(addr, "POST", "/api/files/" + std::to_string(file->ID) + "/playback", h,
                              json{{"profile", Profile(true)}}.dump());
  if (!started || started->status != 200) return 1;
  const std::string waiting =
      "/api/playback/" + json::parse(started->body)["sessionId"].get<std::string>() + "/seg99999.m4s";
  // Measured before any waiter has connected, as the baseline.
  const std::vector<double> idle = HealthLatencies(addr, 200);
  std::vector<httptest::Conn> conns;
  for (int i = 0; i < kWaiters; ++i) {
    auto c = httptest::Conn::Dial(addr);
    // Each connection sends its request without reading a reply, so it stays pending on the
    // never-written segment.
    if (!c || !c->Send("GET", waiting)) return 1;
    conns.push_back(std::move(*c));
  }
  std::this_thread::sleep_for(500ms);  // every waiter is in its poll
  const std::vector<double> busy = HealthLatencies(addr, 200);
  std::printf("  /api/health alone                 p50 %6.2f ms  p99 %6.2f ms\n", bench::Percentile(idle, 50),
              bench::Percentile(idle, 99));
  std::printf("  /api/health, %d segment waits    p50 %6.2f ms  p99 %6.2f ms\n", kWaiters,
              bench::Percentile(busy, 50), bench::Percentile(busy, 99));
  // The waiters are closed before the server stops.
  for (auto& c : conns) c.Close();
  server.Stop();
  stop_run();
  // Destroying the jthread joins the engine loop, which stop_run has just cancelled.
  running = {};
  // Flushes any logs still buffered before the process exits.
  core::FlushLogs();
  return 0;
}
