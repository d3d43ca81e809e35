/*
 * Tests WatchListingQueries against one catalogue built by the Listings fixture. The tests check
 * each listing's rows, the cases each listing leaves out, and the query plans of the two exported
 * statements. Every test builds a fresh Listings, so the watch states it records through WatchAt
 * start from none. Episodes and their files are looked up by keys such as "A1x2" (show, season,
 * episode). Those keys are also the episode titles, so expected results are written as keys.
 * Table-driven cases use SCOPED_TRACE to name the case that fails.
 */
#include "db/queries_watch_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "db/stmt.h"
#include "db/testing_fixture.h"

namespace pellucine::db {
namespace {

// Added-at stamps on either side of kSince: files added at kOld are not new for
// ListShowsWithNewEpisodes, those added at kNew are.
constexpr const char* kOld = "2024-01-02T00:00:00.000Z";
constexpr const char* kSince = "2024-06-01T00:00:00.000Z";
constexpr const char* kNew = "2024-06-05T00:00:00.000Z";

// One catalogue for every listing: show A with specials, a season whose last
// episode has no file and a second season; show B with six present episodes
// of one season; show C whose only present file is a special; two films.
struct Listings {
  CatalogueFixture f;
  WatchListingQueries q{f.db()};
  int64_t ann = f.AddUser("ann"), bob = f.AddUser("bob"), cid = f.AddUser("cid"), dan = f.AddUser("dan");
  Library tv = f.AddLibrary("tv", "Series", "/m/tv");
  Library films = f.AddLibrary("movie", "Films", "/m/films");
  // Show ids, plus the ids of show A's specials season and season 1; the constructor and Episodes
  // fill them in.
  int64_t a = 0, b = 0, c = 0, a_s0 = 0, a_s1 = 0;
  std::map<std::string, int64_t> ep;    // "A1x2" → episode id
  std::map<std::string, int64_t> file;  // "A1x2" → its (first) file
  // double_file is one file linked to both A1x1 and A1x2; e6_second is A1x6's second file;
  // gone_file is later set to status missing.
  int64_t double_file = 0, e6_second = 0, movie = 0, movie_file = 0, gone_movie = 0, gone_file = 0;

  // Adds a file and returns its id; library 0 means the tv library, and the path is always built
  // under /m/tv/. The defaults give an old file of 60000 ms.
  int64_t File(std::string_view name, std::string_view added = kOld, std::optional<int64_t> duration = 60000,
               int64_t library = 0) {
    auto p = CatalogueFixture::FileParams(library ? library : tv.ID, "/m/tv/" + std::string(name) + ".mkv");
    p.AddedAt = std::string(added);
    p.DurationMs = duration;
    return f.AddFile(p).ID;
  }
  // Adds the season with count episodes keyed like "A1x2", and gives a file only to the first
  // with_files of them, so Episodes("A", a, 1, 7, 6) leaves A1x7 without one. Season ids are kept
  // for show A only, because the watched-count checks need them.
  void Episodes(const std::string& show_key, int64_t show_id, int64_t season_number, int count, int with_files) {
    auto season = f.AddSeason(show_id, season_number);
    if (show_key == "A" && season_number == 0) a_s0 = season.ID;
    if (show_key == "A" && season_number == 1) a_s1 = season.ID;
    for (int n = 1; n <= count; ++n) {
      auto key = show_key + std::to_string(season_number) + "x" + std::to_string(n);
      ep[key] = f.AddEpisode(season, n, key).ID;
      if (n <= with_files) {
        file[key] = File(key);
        f.LinkEpisode(ep[key], file[key]);
      }
    }
  }

  Listings() {
    a = f.AddShow(tv.ID, 1, "A").ID;
    Episodes("A", a, 0, 3, 2);  // A0x3 has no file
    Episodes("A", a, 1, 7, 6);  // A1x7 has no file
    Episodes("A", a, 2, 2, 2);
    // S1E6 has a second file added lately: a higher id, a shorter duration.
    e6_second = File("A1x6-again", kNew, 30000);
    f.LinkEpisode(ep["A1x6"], e6_second);
    // The first A1x6 file is also made new and longer (90000 ms against the second's 30000), so
    // the two files order one way by id and the other by duration.
    Sql("UPDATE media_files SET added_at = ?, duration_ms = 90000 WHERE id = ?", {kNew, file["A1x6"]});
    // One file standing for two episodes.
    double_file = File("A1x1-A1x2");
    f.LinkEpisode(ep["A1x1"], double_file);
    f.LinkEpisode(ep["A1x2"], double_file);
    b = f.AddShow(tv.ID, 2, "B").ID;
    Episodes("B", b, 1, 6, 6);
    c = f.AddShow(tv.ID, 3, "C").ID;
    // Show C gets a special with a file and a season 1 episode without one, so C has no regular
    // episode with a file.
    Episodes("C", c, 0, 1, 1);
    Episodes("C", c, 1, 1, 0);
    movie = f.AddMovie(films.ID, 550, "Film", 1999).ID;
    movie_file = File("film", kNew, 60000, films.ID);
    f.MatchMovie(movie_file, movie);
    gone_movie = f.AddMovie(films.ID, 551, "Gone").ID;
    gone_file = File("gone", kOld, 60000, films.ID);
    f.MatchMovie(gone_file, gone_movie);
    // This film's file is missing, which keeps it out of Continue watching until a test sets the
    // file present again.
    f.SetFileStatus(gone_file, "missing");
  }
  // Runs raw SQL through the fixture and fails the test on error; used to edit rows that no
  // fixture helper covers.
  void Sql(std::string_view sql, Args args = {}) { CatalogueFixture::Must(Exec(f.db(), f.ctx(), sql, args), "sql"); }
  // Renders each Continue watching row as the movie title, or as "show:episode" for episodes; the
  // default limit is 20.
  std::vector<std::string> Continue(int64_t user, int64_t limit = 20) {
    std::vector<std::string> out;
    for (const auto& r : CatalogueFixture::Must(q.ListContinueWatchingItems(f.ctx(), user, limit))) {
      out.push_back(r.ItemType == "movie" ? *r.MovieTitle : *r.ShowTitle + ":" + *r.EpisodeTitle);
    }
    return out;
  }
};

TEST(WatchListingQueries, ContinueWatchingListsStartedTitlesOnPresentFiles) {
  Listings l;
  auto& f = l.f;
  // Ann's states rule out, in turn: an episode with no file, a film on a missing file, a completed
  // episode, one at position 0, and one hidden after its last watch. Bob's state on the same film
  // must not appear in Ann's list.
  f.WatchAt(l.ann, "movie", l.movie, l.movie_file, 500, false, "2026-01-05T00:00:00.000Z");
  f.WatchAt(l.ann, "episode", l.ep["A1x2"], l.file["A1x2"], 500, false, "2026-01-04T00:00:00.000Z");
  f.WatchAt(l.ann, "episode", l.ep["A1x3"], std::nullopt, 500, false, "2026-01-06T00:00:00.000Z");  // no file
  f.WatchAt(l.ann, "movie", l.gone_movie, l.gone_file, 500, false, "2026-01-07T00:00:00.000Z");     // missing
  f.WatchAt(l.ann, "episode", l.ep["A1x4"], l.file["A1x4"], 500, true, "2026-01-08T00:00:00.000Z");  // finished
  f.WatchAt(l.ann, "episode", l.ep["A1x5"], l.file["A1x5"], 0, false, "2026-01-09T00:00:00.000Z");   // not started
  f.WatchAt(l.ann, "episode", l.ep["A1x1"], l.file["A1x1"], 500, false, "2026-01-10T00:00:00.000Z");
  ASSERT_TRUE(f.q().HideFromContinueWatching(f.ctx(), "2026-01-11T00:00:00.000Z", l.ann, "episode", l.ep["A1x1"]));
  f.WatchAt(l.bob, "movie", l.movie, l.movie_file, 500, false, "2026-01-05T00:00:00.000Z");

  // What remains is Film at 2026-01-05 and A1x2 at 2026-01-04, newest first; with limit 1, only
  // Film.
  EXPECT_EQ(l.Continue(l.ann), (std::vector<std::string>{"Film", "A:A1x2"}));
  EXPECT_EQ(l.Continue(l.ann, 1), (std::vector<std::string>{"Film"}));
  auto rows = *l.q.ListContinueWatchingItems(f.ctx(), l.ann, 20);
  // Movie rows carry movie facts and null show fields; episode rows carry the reverse.
  EXPECT_EQ(rows[0].MovieYear, 1999);
  EXPECT_EQ(rows[0].MovieTmdbID, 550);
  EXPECT_EQ(rows[0].ShowID, std::nullopt);
  EXPECT_EQ(rows[1].SeasonNumber, 1);
  EXPECT_EQ(rows[1].EpisodeNumber, 2);
  EXPECT_EQ(rows[1].ShowID, l.a);
  EXPECT_EQ(rows[1].ShowTmdbID, 1);
  EXPECT_EQ(rows[1].MovieTitle, std::nullopt);

  // The missing file comes back, and the title with it.
  f.SetFileStatus(l.gone_file, "present");
  // Gone, updated 2026-01-07, is newest, so it leads once its file is present.
  EXPECT_EQ(l.Continue(l.ann), (std::vector<std::string>{"Gone", "Film", "A:A1x2"}));
  // Its show deleted, an episode is gone with it.
  ASSERT_TRUE(f.q().DeleteShow(f.ctx(), l.a));
  EXPECT_EQ(l.Continue(l.ann), (std::vector<std::string>{"Gone", "Film"}));
}

TEST(WatchListingQueries, NextEpisodeAfterFile) {
  Listings l;
  struct Case {
    const char* name;
    int64_t file;
    const char* want;  // nullptr: nothing offered
    int64_t file_id = 0;
    int64_t duration = 0;
    int64_t finale = 0;
  };
  // The double file counts as its later episode A1x2, so A1x3 follows. From A1x5, A1x6 reports
  // e6_second (the higher file id) with 90000 ms (the other file's duration). Its finale flag is 0
  // because A1x7 exists, even without a file. From A1x6, A1x7 is skipped for lacking a file, so
  // A2x1 follows; A2x2 ends season 2 and gets finale 1. Specials lead only to specials, and A0x3
  // has no file.
  for (const auto& c : std::vector<Case>{
           {"a file of two episodes counts as the second", l.double_file, "A1x3", l.file["A1x3"], 60000, 0},
           {"two files: separate maxima; no finale before a fileless episode", l.file["A1x5"], "A1x6",
            l.e6_second, 90000, 0},
           {"skips a fileless episode into the next season", l.file["A1x6"], "A2x1", l.file["A2x1"], 60000, 0},
           {"the season's last episode is its finale", l.file["A2x1"], "A2x2", l.file["A2x2"], 60000, 1},
           {"nothing after the last regular episode", l.file["A2x2"], nullptr},
           {"after a special, the next special", l.file["A0x1"], "A0x2", l.file["A0x2"], 60000, 0},
           {"no special without a file, and never a regular episode", l.file["A0x2"], nullptr},
           {"a file of no episode", l.movie_file, nullptr},
       }) {
    SCOPED_TRACE(c.name);
    auto next = l.q.NextEpisodeAfterFile(l.f.ctx(), c.file);
    if (!c.want) {
      EXPECT_TRUE(next.error().Is(kErrNoRows));
      continue;
    }
    ASSERT_TRUE(next) << next.error().message();
    EXPECT_EQ(next->EpisodeID, l.ep[c.want]);
    EXPECT_EQ(next->Title, c.want);
    // Every offered episode here belongs to show A.
    EXPECT_EQ(next->ShowID, l.a);
    EXPECT_EQ(next->ShowTitle, "A");
    EXPECT_EQ(next->FileID.Int64(), c.file_id);
    EXPECT_EQ(next->DurationMs.Int64(), c.duration);
    EXPECT_EQ(next->SeasonFinale.Int64(), c.finale);
  }
  // No present file with a duration: null.
  l.Sql("UPDATE media_files SET duration_ms = NULL WHERE id = ?", {l.file["A2x2"]});
  // Only A2x2's file lost its duration, and DurationMs comes back null rather than zero.
  EXPECT_TRUE(l.q.NextEpisodeAfterFile(l.f.ctx(), l.file["A2x1"])->DurationMs.IsNull());
}

TEST(WatchListingQueries, NextUnwatchedEpisode) {
  Listings l;
  auto& f = l.f;
  // Bob finished S1E5 and is half-way through S1E2.
  f.WatchAt(l.bob, "episode", l.ep["B1x5"], l.file["B1x5"], 0, true, "2026-01-02T00:00:00.000Z");
  f.WatchAt(l.bob, "episode", l.ep["B1x2"], l.file["B1x2"], 800, false, "2026-01-01T00:00:00.000Z");
  // Cid finished S1E5 only; Dan finished S1E5 and then S1E6.
  f.WatchAt(l.cid, "episode", l.ep["B1x5"], l.file["B1x5"], 0, true, "2026-01-02T00:00:00.000Z");
  f.WatchAt(l.dan, "episode", l.ep["B1x5"], l.file["B1x5"], 0, true, "2026-01-02T00:00:00.000Z");
  f.WatchAt(l.dan, "episode", l.ep["B1x6"], l.file["B1x6"], 0, true, "2026-01-03T00:00:00.000Z");
  struct Case {
    const char* name;
    int64_t user;
    int64_t show;
    const char* want;
  };
  // Bob's started B1x2 beats the episode after his finished B1x5, even though B1x2 was updated
  // earlier. Cid's last finished episode, B1x5, leads to B1x6. Dan's latest finished episode,
  // B1x6, ends the season, so he restarts at B1x1, as Ann does with nothing finished. Show C's
  // only episode with a file is a special, so nothing is offered.
  for (const auto& c : std::vector<Case>{
           {"a started episode wins", l.bob, l.b, "B1x2"},
           {"after the last finished one", l.cid, l.b, "B1x6"},
           {"nothing left after it: from the start", l.dan, l.b, "B1x1"},
           {"nothing finished: from the start", l.ann, l.b, "B1x1"},
           {"only specials present", l.ann, l.c, nullptr},
       }) {
    SCOPED_TRACE(c.name);
    auto next = l.q.NextUnwatchedEpisode(f.ctx(), c.user, c.show);
    if (!c.want) {
      EXPECT_TRUE(next.error().Is(kErrNoRows));
      continue;
    }
    ASSERT_TRUE(next) << next.error().message();
    EXPECT_EQ(next->Title, c.want);
    EXPECT_EQ(next->EpisodeID, l.ep[c.want]);
    // All expected episodes are in season 1 of show B.
    EXPECT_EQ(next->SeasonNumber, 1);
    EXPECT_EQ(next->FileID.Int64(), l.file[c.want]);
  }
}

TEST(WatchListingQueries, NewEpisodesAndWatchedCounts) {
  Listings l;
  auto& f = l.f;
  // Maps each show to its count of new episodes for the user since kSince.
  auto news = [&](int64_t user) {
    std::map<int64_t, int64_t> out;
    auto rows = CatalogueFixture::Must(l.q.ListShowsWithNewEpisodes(f.ctx(), kSince, user));
    for (const auto& r : rows) out[r.ShowID] = r.Episodes;
    return out;
  };
  // S1E6 came with two new files; the film's new file is no episode.
  EXPECT_EQ(news(l.ann), (std::map<int64_t, int64_t>{{l.a, 1}}));
  // Completing A1x6 removes Ann's only new episode; Bob, with no state, still sees it.
  f.WatchAt(l.ann, "episode", l.ep["A1x6"], l.file["A1x6"], 0, true, "2026-01-02T00:00:00.000Z");
  EXPECT_TRUE(news(l.ann).empty());
  EXPECT_EQ(news(l.bob), (std::map<int64_t, int64_t>{{l.a, 1}}));
  // With both A1x6 files missing, the episode no longer counts as new; the first file is then
  // restored for the counts below.
  f.SetFileStatus(l.file["A1x6"], "missing");
  f.SetFileStatus(l.e6_second, "missing");
  EXPECT_TRUE(news(l.bob).empty());
  f.SetFileStatus(l.file["A1x6"], "present");

  // Ann ends with A1x6, A1x7, A0x1, A1x1, B1x1 and the film completed, and A1x2 in progress;
  // states can be recorded without a file.
  f.WatchAt(l.ann, "episode", l.ep["A1x7"], std::nullopt, 0, true, "2026-01-02T00:00:00.000Z");  // no file
  f.WatchAt(l.ann, "episode", l.ep["A0x1"], std::nullopt, 0, true, "2026-01-02T00:00:00.000Z");  // a special
  f.WatchAt(l.ann, "episode", l.ep["A1x1"], std::nullopt, 0, true, "2026-01-02T00:00:00.000Z");  // two files
  f.WatchAt(l.ann, "episode", l.ep["A1x2"], std::nullopt, 500, false, "2026-01-02T00:00:00.000Z");
  f.WatchAt(l.ann, "episode", l.ep["B1x1"], std::nullopt, 0, true, "2026-01-02T00:00:00.000Z");
  f.WatchAt(l.ann, "movie", l.movie, std::nullopt, 0, true, "2026-01-02T00:00:00.000Z");
  std::map<int64_t, int64_t> shows, seasons;
  // Ann completed four episodes of A, yet the check wants 3 for the show and 2 for season 1, which
  // holds three of them. The in-progress A1x2 and the film count nowhere. A show or season with
  // nothing watched gives no row, since a zero row would add a map entry and break the equality.
  for (const auto& r : CatalogueFixture::Must(l.q.ListShowWatchedCounts(f.ctx(), l.ann))) shows[r.ShowID] = r.Watched;
  for (const auto& r : CatalogueFixture::Must(l.q.ListSeasonWatchedCounts(f.ctx(), l.ann, l.a))) {
    seasons[r.SeasonID] = r.Watched;
  }
  EXPECT_EQ(shows, (std::map<int64_t, int64_t>{{l.a, 3}, {l.b, 1}}));
  EXPECT_EQ(seasons, (std::map<int64_t, int64_t>{{l.a_s0, 1}, {l.a_s1, 2}}));
  EXPECT_TRUE(l.q.ListShowWatchedCounts(f.ctx(), l.cid)->empty());

  // Watch state listings include in-progress rows: Ann's five states on A are A1x6, A1x7, A0x1,
  // A1x1 and A1x2.
  EXPECT_EQ(l.q.ListWatchStatesByType(f.ctx(), l.ann, "movie")->size(), 1u);
  EXPECT_EQ(l.q.ListShowWatchStates(f.ctx(), l.ann, l.a)->size(), 5u);
  EXPECT_EQ(l.q.ListShowWatchStates(f.ctx(), l.bob, l.a)->size(), 0u);

  struct IDs {
    const char* name;
    std::vector<int64_t> ask;
    std::vector<int64_t> want;
  };
  // A1x2 is only in progress and 999999 is no episode, so only A1x6 and A1x7 come back; A1x7
  // counts though it has no file. Results are sorted because their order is not part of the check.
  for (const auto& c : std::vector<IDs>{
           {"some watched", {l.ep["A1x2"], l.ep["A1x6"], l.ep["A1x7"], 999999}, {l.ep["A1x6"], l.ep["A1x7"]}},
           {"none asked", {}, {}},
       }) {
    SCOPED_TRACE(c.name);
    auto got = *l.q.ListWatchedEpisodeIDs(f.ctx(), l.ann, c.ask);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.want);
  }
}

TEST(WatchListingQueries, ContinueWatchingAndNewEpisodesWalkTheirIndexes) {
  Listings l;
  // Runs EXPLAIN QUERY PLAN on a statement and joins the detail column of each plan row, which
  // comes fourth after id, parent and an unused column.
  auto plan = [&](std::string_view sql, Args args) {
    std::string text;
    auto rows = Many<std::string>(l.f.db(), l.f.ctx(), "EXPLAIN QUERY PLAN " + std::string(sql), args,
                                  [](Row& r, std::string& detail) {
                                    int64_t id, parent, unused;
                                    return r.Scan(id, parent, unused, detail);
                                  });
    for (const auto& d : CatalogueFixture::Must(std::move(rows), "plan")) text += d + "\n";
    return text;
  };
  auto cw = plan(kListContinueWatchingItemsSQL, {l.ann, 20});
  // Continue watching must seek Ann's states through the user/updated index and take its order
  // from that index, with no sort step.
  EXPECT_NE(cw.find("SEARCH ws USING INDEX watch_state_user_updated_idx (user_id=?)"), std::string::npos) << cw;
  EXPECT_EQ(cw.find("USE TEMP B-TREE FOR ORDER BY"), std::string::npos) << cw;
  auto news = plan(kListShowsWithNewEpisodesSQL, {kSince, l.ann});
  // New episodes must range-seek files by library, status and added_at, with the library scan
  // printed before the index use.
  EXPECT_NE(news.find("media_files_added_idx (library_id=? AND status=? AND added_at>?)"),
            std::string::npos)
      << news;
  EXPECT_LT(news.find("SCAN lib"), news.find("media_files_added_idx")) << news;
}

}  // namespace
}  // namespace pellucine::db
