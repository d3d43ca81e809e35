// Continue watching (limit 20) and the shows with new episodes for one
// person, on a generated catalogue of 50,000 files with 2,000 watch states
// per person, against the same SQL text on a bare SQLite statement in the
// same run (the ratio is the query layer's own cost). A browse request must
// stay well inside a 20 ms p99.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "db/db.h"
#include "db/domain.h"
#include "db/queries_library.h"
#include "db/queries_media_file.h"
#include "db/queries_title.h"
#include "db/queries_watch.h"
#include "db/queries_watch_listing.h"
#include "db/stmt.h"
#include "db/testdb.h"
#include "support/temp_dir.h"
#include "timings.h"

namespace {

using Clock = std::chrono::steady_clock;
using pellucine::core::Context;
namespace db = pellucine::db;
using Writes = db::Domains<db::LibraryQueries, db::MediaFileQueries, db::TitleQueries, db::WatchQueries>;

// 1,000 shows of 2 seasons of 20 episodes give 40,000 episode files; with the films that makes
// 50,000 items.
constexpr int kShows = 1000, kSeasons = 2, kEpisodes = 20;  // 40,000 episode files
constexpr int kFilms = 10000;                               // and 10,000 film files
constexpr int kStates = 2000, kPeople = 2;
// Timed runs per figure; with 500 samples the p50 is the 251st smallest and the p99 the 496th.
constexpr int kRuns = 500;

// Counts back from one fixed day, so every run writes the same timestamps whatever the clock says.
std::string Day(int days_ago) {
  auto t = std::chrono::sys_days{std::chrono::year{2026} / 6 / 1} - std::chrono::days(days_ago);
  return db::FormatTime(std::chrono::time_point_cast<std::chrono::system_clock::duration>(t));
}

pellucine::core::Status Generate(const Context& ctx, db::DB& handle, std::vector<int64_t>& people) {
  // All writes happen in one transaction, and TRY returns the first failing status out of the
  // lambda.
  return db::Transaction(ctx, handle, [&](Writes& q) -> pellucine::core::Status {
    auto tv = TRY(q.CreateLibrary(ctx, "tv", "Series", "/m/tv"));
    auto films = TRY(q.CreateLibrary(ctx, "movie", "Films", "/m/films"));
    for (int p = 0; p < kPeople; ++p) {
      people.push_back(TRY(db::One<int64_t>(q.db(), ctx,
                                            "INSERT INTO users (name, password_hash) VALUES (?, 'x') RETURNING id",
                                            {"person" + std::to_string(p)})));
    }
    // Counts files so that each one's added time steps one day further back, wrapping after 365.
    int n = 0;
    // Holds episodes first and then films, and the watch states below pick from it by index.
    std::vector<std::pair<std::string, std::pair<int64_t, int64_t>>> items;  // type, (id, file)
    auto file = [&](int64_t library, const std::string& path) -> pellucine::core::Result<int64_t> {
      db::UpsertMediaFileParams p;
      p.LibraryID = library;
      p.Path = path;
      p.Size = 1 << 30;
      p.Parsed = "{}";
      p.DurationMs = 2'700'000;
      p.AddedAt = Day(n++ % 365);
      return TRY(q.UpsertMediaFile(ctx, p)).ID;
    };
    for (int s = 0; s < kShows; ++s) {
      db::UpsertShowParams sp;
      sp.LibraryID = tv.ID;
      sp.TmdbID = s + 1;
      sp.Title = "Show " + std::to_string(s);
      sp.Genres = sp.Credits = "[]";
      auto show = TRY(q.UpsertShow(ctx, sp));
      for (int se = 1; se <= kSeasons; ++se) {
        auto season = TRY(q.UpsertSeason(ctx, show.ID, se, "Season", "", std::nullopt, std::nullopt, kEpisodes));
        for (int e = 1; e <= kEpisodes; ++e) {
          db::UpsertEpisodeParams ep;
          ep.SeasonID = season.ID;
          ep.ShowID = show.ID;
          ep.Number = e;
          auto episode = TRY(q.UpsertEpisode(ctx, ep));
          auto f = TRY(file(tv.ID, "/m/tv/" + std::to_string(s) + "/" + std::to_string(se) + "x" + std::to_string(e)));
          TRY(q.InsertEpisodeFile(ctx, episode.ID, f));
          items.push_back({"episode", {episode.ID, f}});
        }
      }
    }
    for (int m = 0; m < kFilms; ++m) {
      db::UpsertMovieParams mp;
      mp.LibraryID = films.ID;
      mp.TmdbID = m + 1;
      mp.Title = "Film " + std::to_string(m);
      mp.Genres = mp.Credits = mp.Trailers = "[]";
      auto movie = TRY(q.UpsertMovie(ctx, mp));
      auto f = TRY(file(films.ID, "/m/films/" + std::to_string(m) + ".mkv"));
      items.push_back({"movie", {movie.ID, f}});
    }
    // Each person: 2,000 states spread over the catalogue, a third finished,
    // the rest in progress, over the last year.
    for (size_t p = 0; p < people.size(); ++p) {
      for (int i = 0; i < kStates; ++i) {
        // i times 97 modulo 50,000 never repeats for i under 2,000, because 97 and 50,000 share no
        // factor, so each person gets 2,000 distinct items. The offset of 13 gives the second
        // person a shifted set. Every third state is finished, 667 of the 2,000.
        const auto& [type, ids] = items[(i * 97 + p * 13) % items.size()];
        TRY(q.ReplaceWatchState(ctx, people[p], type, ids.first, ids.second, 600'000, 2'700'000, i % 3 == 0,
                                Day(i % 365), std::nullopt));
      }
    }
    return {};
  });
}

struct Figures {
  double p50_ms = 0, p99_ms = 0;
};

Figures Measure(const std::function<bool()>& one) {
  // The warm-up runs are not timed, so first-use costs stay out of the samples.
  for (int i = 0; i < 20; ++i) one();
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    auto t = Clock::now();
    // One failed run ends the program, so no figure is ever printed for a query that failed.
    if (!one()) {
      std::fprintf(stderr, "a run failed\n");
      std::exit(1);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  }
  return {pellucine::bench::Percentile(ms, 50), pellucine::bench::Percentile(ms, 99)};
}

// The same text on a bare statement: prepared once, bound, stepped to the end.
Figures Bare(sqlite3* conn, std::string_view sql, const std::function<void(sqlite3_stmt*)>& bind) {
  sqlite3_stmt* st = nullptr;
  // Prepared once outside Measure, so the bare figure carries no preparation cost.
  if (sqlite3_prepare_v2(conn, sql.data(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(conn));
    std::exit(1);
  }
  auto f = Measure([&] {
    // Binds again on every run; sqlite3_reset keeps the bindings, so this only repeats the same
    // values.
    bind(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    sqlite3_reset(st);
    // Steps through every row; anything other than SQLITE_DONE after the last row counts as a
    // failed run.
    return rc == SQLITE_DONE;
  });
  sqlite3_finalize(st);
  return f;
}

void Print(const char* name, const Figures& layer, const Figures& bare) {
  // The ratio uses p50 alone; the p99 pair is printed for the 20 ms target.
  std::printf("%-26s p50 %6.2f ms  p99 %6.2f ms | bare p50 %6.2f ms  p99 %6.2f ms | ratio %.2fx\n", name,
              layer.p50_ms, layer.p99_ms, bare.p50_ms, bare.p99_ms, layer.p50_ms / bare.p50_ms);
}

}  // namespace

int main() {
  pellucine::testsupport::TempDir dir;
  Context ctx;
  auto opened = db::testing::OpenMigrated((dir / "pellucine.db").string());
  if (!opened) {
    std::fprintf(stderr, "cannot open the database\n");
    return 1;
  }
  auto& handle = **opened;
  std::vector<int64_t> people;
  if (auto st = Generate(ctx, handle, people); !st) {
    std::fprintf(stderr, "generate: %s\n", st.error().message().c_str());
    return 1;
  }
  const int64_t user = people.front();
  // Added times step back one day per file over 365 days, so about 7 files in 365 are newer than
  // this day.
  const std::string since = Day(7);
  db::WatchListingQueries q(handle);
  auto cw = Measure([&] { return q.ListContinueWatchingItems(ctx, user, 20).has_value(); });
  auto news = Measure([&] { return q.ListShowsWithNewEpisodes(ctx, since, user).has_value(); });

  sqlite3* bare = nullptr;
  // A second connection on the same file; the generated rows are already committed, so it sees the
  // same data.
  sqlite3_open((dir / "pellucine.db").c_str(), &bare);
  // Parameter 1 is the user and 2 the limit of 20, matching the layer call above.
  auto cw_bare = Bare(bare, db::kListContinueWatchingItemsSQL, [&](sqlite3_stmt* st) {
    sqlite3_bind_int64(st, 1, user);
    sqlite3_bind_int64(st, 2, 20);
  });
  auto news_bare = Bare(bare, db::kListShowsWithNewEpisodesSQL, [&](sqlite3_stmt* st) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the binding never depends on since staying
    // alive.
    sqlite3_bind_text(st, 1, since.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, user);
  });
  sqlite3_close(bare);
  Print("ListContinueWatchingItems", cw, cw_bare);
  Print("ListShowsWithNewEpisodes", news, news_bare);
  std::printf("target: p99 well under 20 ms\n");
  return 0;
}
