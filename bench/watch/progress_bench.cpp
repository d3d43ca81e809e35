// Progress reports as players send them: 50 players, each with a play the
// tracker follows and a film of its own, send PUT /api/files/{id}/progress
// once a second over keep-alive loopback connections through the full
// middleware chain. Against them, in the same run and at the same pace, a
// plain loop of the same watch-state upserts straight into the database. The
// p99 of each and their ratio are printed.
//   progress_bench [seconds=20]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "activity/tracker.h"
#include "api/watch.h"
#include "api_server.h"
#include "auth/middleware.h"
#include "core/log_output.h"
#include "db/db.h"
#include "db/queries_library.h"
#include "db/stmt.h"
#include "db/testdb.h"
#include "httptest/client.h"
#include "netguard/guard.h"
#include "support/temp_dir.h"
#include "timings.h"
#include "watchstate/watchstate.h"

namespace {

using namespace std::chrono_literals;
using namespace pellucine;
using Clock = std::chrono::steady_clock;

constexpr int kPlayers = 50;
constexpr int64_t kDurationMs = 5'400'000;

struct Player {
  int64_t user = 0;
  int64_t movie = 0;
  int64_t file = 0;
  std::string play;
};

// Each player's calls once a second, the players spread over the second,
// for the given time; the per-call times in microseconds. one(player, n)
// makes the n-th call of a player and tells whether it succeeded.
std::vector<double> Paced(int seconds, const std::function<bool(int, int)>& one) {
  std::mutex mu;
  std::vector<double> all;
  std::atomic<int> failed = 0;
  const auto start = Clock::now() + 100ms;
  {
    std::vector<std::jthread> players;
    for (int p = 0; p < kPlayers; ++p) {
      players.emplace_back([&, p] {
        std::vector<double> mine;
        const auto offset = std::chrono::milliseconds(1000 * p / kPlayers);
        for (int n = 0; n < seconds; ++n) {
          std::this_thread::sleep_until(start + offset + std::chrono::seconds(n));
          const auto t = Clock::now();
          if (!one(p, n)) failed++;
          mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
        }
        std::lock_guard l(mu);
        all.insert(all.end(), mine.begin(), mine.end());
      });
    }
  }
  if (failed > 0) {
    std::fprintf(stderr, "%d calls failed\n", failed.load());
    std::exit(1);
  }
  return all;
}

void Print(const char* name, std::vector<double> us) {
  std::printf("  %-34s %6zu calls  p50 %8.1f us  p99 %8.1f us  max %8.1f us\n", name, us.size(),
              bench::Percentile(us, 50), bench::Percentile(us, 99), *std::max_element(us.begin(), us.end()));
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  testsupport::TempDir dir;
  core::Context ctx;
  auto opened = db::testing::OpenMigrated((dir / "pellucine.db").string());
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().message().c_str());
    return 1;
  }
  db::DB& database = **opened;
  api::WatchAreaQueries q(database);

  auto tracker = std::make_shared<activity::Tracker>(&database, nullptr, core::Logger(), nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, activity::Config{});
  auto lib = db::LibraryQueries(database).CreateLibrary(ctx, "movie", "Films", "/m");
  if (!lib) return 1;
  std::vector<Player> players(kPlayers);
  for (int i = 0; i < kPlayers; ++i) {
    Player& p = players[static_cast<size_t>(i)];
    const std::string n = std::to_string(i);
    auto user = db::One<int64_t>(database, ctx,
                                 "INSERT INTO users (name, password_hash) VALUES (?, 'x') RETURNING id",
                                 {"player" + n});
    db::UpsertMovieParams mp;
    mp.LibraryID = lib->ID;
    mp.TmdbID = 1000 + i;
    mp.Title = "Film " + n;
    mp.Genres = mp.Credits = mp.Trailers = "[]";
    auto movie = q.UpsertMovie(ctx, mp);
    db::UpsertMediaFileParams fp;
    fp.LibraryID = lib->ID;
    fp.Path = "/m/Film " + n + ".mkv";
    fp.Size = 1 << 30;
    fp.Mtime = "2024-01-01T00:00:00.000Z";
    fp.Parsed = "{}";
    fp.DurationMs = kDurationMs;
    auto file = q.UpsertMediaFile(ctx, fp);
    if (!user || !movie || !file) {
      std::fprintf(stderr, "cannot prepare the database\n");
      return 1;
    }
    if (auto m = q.SetMediaFileMatch(ctx, "matched", movie->ID, std::nullopt, std::nullopt,
                                     "2024-01-01T00:00:00.000Z", 0, file->ID);
        !m) {
      std::fprintf(stderr, "%s\n", m.error().message().c_str());
      return 1;
    }
    activity::PlayStart s;
    s.UserID = *user;
    s.UserName = "player" + n;
    s.FileID = file->ID;
    s.Item.Type = "movie";
    s.DurationMs = kDurationMs;
    auto play = tracker->Begin(ctx, s);
    if (!play) return 1;
    p = {*user, movie->ID, file->ID, *play};
  }

  auto deps = bench::APIServer::BaseDeps();
  deps.Log = core::Logger();  // the report path logs nothing when it goes well
  deps.Auth = bench::SignedInByHeader();
  deps.Activity = tracker;
  deps.Watch = std::make_shared<api::WatchDeps>(q);
  deps.Watch->Watch = std::make_shared<watchstate::Service>(watchstate::Queries(database), nullptr);
  deps.Watch->Activity = tracker;
  bench::APIServer server(std::move(deps));
  if (!server.Start()) return 1;

  std::vector<httptest::Conn> conns;
  for (int i = 0; i < kPlayers; ++i) {
    auto c = httptest::Conn::Dial(server.Addr());
    if (!c) return 1;
    conns.push_back(std::move(*c));
  }
  auto report = [&](int i, int n) {
    const Player& p = players[static_cast<size_t>(i)];
    httptest::Conn& c = conns[static_cast<size_t>(i)];
    httpd::Header h;
    h.Set("X-Who", std::to_string(p.user));
    h.Set("Content-Type", "application/json");
    const std::string body = "{\"positionMs\":" + std::to_string(60000 + n * 1000) + ",\"durationMs\":" +
                             std::to_string(kDurationMs) + ",\"playId\":\"" + p.play + "\",\"state\":\"playing\"}";
    if (!c.Send("PUT", "/api/files/" + std::to_string(p.file) + "/progress", h, body)) return false;
    auto r = c.Read();
    if (!r || r->status != 200) {
      std::fprintf(stderr, "report answered %d %s\n", r ? r->status : 0, r ? r->body.c_str() : "");
      return false;
    }
    return true;
  };
  (void)Paced(2, report);  // connections, statements and plays settle
  std::printf("%d players, one report a second each, %d s per run\n", kPlayers, seconds);
  std::vector<double> ours = Paced(seconds, report);

  // The floor: the same rows upserted by one statement each, at the same pace.
  db::WatchQueries wq(database);
  std::vector<double> plain = Paced(seconds, [&](int i, int n) {
    const Player& p = players[static_cast<size_t>(i)];
    return wq.UpsertWatchState(ctx, p.user, "movie", p.movie, p.file, 60000 + n * 1000, kDurationMs, 0)
        .has_value();
  });
  server.Stop();

  Print("reportProgress (PUT, full chain)", ours);
  Print("plain watch-state upsert", plain);
  const double a = bench::Percentile(ours, 99), b = bench::Percentile(plain, 99);
  std::printf("  p99 ratio reportProgress / plain upsert: %.2fx\n", b > 0 ? a / b : 0);
  core::FlushLogs();
  return 0;
}
