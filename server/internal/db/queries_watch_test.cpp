/*
 * Tests WatchQueries marks, guards, hiding, imports and revisions on the small catalogue of the
 * Season1 fixture. Where no query exposes watch_state and watch_guards, the tests read them back
 * with raw SQL. Season1 is built fresh for each test, and for each case in the first test, so
 * marks cannot carry over between them. Marked and Guarded return the first user's item ids
 * sorted, so they compare directly with a sorted expectation.
 */
#include "db/queries_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "db/stmt.h"
#include "db/testing_fixture.h"

namespace pellucine::db {
namespace {

// A season with every kind of episode a mark has to tell apart.
struct Season1 {
  CatalogueFixture f;
  int64_t user = f.AddUser("ann");
  int64_t other = f.AddUser("bob");
  Library tv = f.AddLibrary("tv", "Series", "/m/tv");
  Show show = f.AddShow(tv.ID, 1399, "Show");
  Season s0 = f.AddSeason(show.ID, 0);
  Season s1 = f.AddSeason(show.ID, 1);
  // The episodes differ in season, in air date (set, null, empty or future) and in file (none,
  // present or missing), as the trailing comments mark.
  int64_t special = f.AddEpisode(s0, 1, "Special", "2024-01-01").ID;
  int64_t aired = f.AddEpisode(s1, 1, "Aired", "2024-01-01").ID;          // no file
  int64_t null_date = f.AddEpisode(s1, 2, "Null", std::nullopt).ID;       // present file
  int64_t empty_date = f.AddEpisode(s1, 3, "Empty", "").ID;               // no file
  int64_t future = f.AddEpisode(s1, 4, "Future", "2030-01-01").ID;        // missing file
  int64_t present = f.AddFile(tv.ID, "/m/tv/Show/S01E02.mkv").ID;
  int64_t missing = f.AddFile(tv.ID, "/m/tv/Show/S01E04.mkv").ID;

  Season1() {
    f.LinkEpisode(null_date, present);
    f.LinkEpisode(future, missing);
    // The S01E04 file is set missing, so future has a file but no present one.
    CatalogueFixture::Must(Exec(f.db(), f.ctx(), "UPDATE media_files SET status = 'missing' WHERE id = ?", {missing}));
  }
  int64_t Count(std::string_view sql, Args args = {}) {
    return CatalogueFixture::Must(One<int64_t>(f.db(), f.ctx(), sql, args), "count");
  }
  std::vector<int64_t> Marked() {
    return CatalogueFixture::Must(Many<int64_t>(f.db(), f.ctx(),
                                                "SELECT item_id FROM watch_state WHERE user_id = ? AND completed = 1 "
                                                "ORDER BY item_id",
                                                {user}));
  }
  std::vector<int64_t> Guarded() {
    return CatalogueFixture::Must(
        Many<int64_t>(f.db(), f.ctx(), "SELECT item_id FROM watch_guards WHERE user_id = ? ORDER BY item_id", {user}));
  }
};

TEST(WatchQueries, MarksAndTheirGuardsCoverTheSameEpisodes) {
  struct Want {
    const char* name;
    bool whole_show;
    std::optional<std::string> date;
    std::function<std::vector<int64_t>(Season1&)> want;
  };
  // In the expectations, null_date, the only episode with a present file, is marked in every case.
  // Aired and special join once the date reaches 2024-01-01, future only past 2030-01-01, and
  // empty_date never. Season cases never include the special, which sits in season 0.
  for (const auto& c : std::vector<Want>{
           {"season, no date", false, std::nullopt, [](Season1& s) { return std::vector<int64_t>{s.null_date}; }},
           {"season, today", false, "2026-06-01",
            [](Season1& s) { return std::vector<int64_t>{s.aired, s.null_date}; }},
           {"season, before the air date", false, "2023-12-31",
            [](Season1& s) { return std::vector<int64_t>{s.null_date}; }},
           {"show, today", true, "2026-06-01",
            [](Season1& s) { return std::vector<int64_t>{s.special, s.aired, s.null_date}; }},
           {"show, far ahead", true, "2031-01-01",
            [](Season1& s) { return std::vector<int64_t>{s.special, s.aired, s.null_date, s.future}; }},
       }) {
    SCOPED_TRACE(c.name);
    Season1 s;
    auto q = s.f.q();
    if (c.whole_show) {
      ASSERT_TRUE(q.MarkShowWatched(s.f.ctx(), s.user, s.show.ID, c.date));
      // The guard claim takes the mark's arguments plus revision 9, and it must cover exactly the
      // episodes that were marked.
      ASSERT_TRUE(q.ClaimMarkedShowWatchGuards(s.f.ctx(), s.user, 9, s.show.ID, c.date));
    } else {
      ASSERT_TRUE(q.MarkSeasonWatched(s.f.ctx(), s.user, s.s1.ID, c.date));
      ASSERT_TRUE(q.ClaimMarkedSeasonWatchGuards(s.f.ctx(), s.user, 9, s.s1.ID, c.date));
    }
    auto want = c.want(s);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(s.Marked(), want);
    EXPECT_EQ(s.Guarded(), want);
  }
}

TEST(WatchQueries, MarksKeepFileDurationAndHiddenWhileReportsClearHidden) {
  Season1 s;
  auto q = s.f.q();
  auto& ctx = s.f.ctx();
  // Records progress of 1234 ms on the present file, with a 60000 ms duration.
  auto row = q.UpsertWatchState(ctx, s.user, "episode", s.null_date, s.present, 1234, 60000, 0);
  ASSERT_TRUE(row) << row.error().message();
  EXPECT_EQ(row->HiddenAt, std::nullopt);
  // Hiding returns the rows changed: 1 the first time, 0 once the state is already hidden (even at
  // a later time), and 0 for a user with no state.
  EXPECT_EQ(*q.HideFromContinueWatching(ctx, "2026-01-01T00:00:00.000Z", s.user, "episode", s.null_date), 1);
  EXPECT_EQ(*q.HideFromContinueWatching(ctx, "2026-01-02T00:00:00.000Z", s.user, "episode", s.null_date), 0);
  EXPECT_EQ(*q.HideFromContinueWatching(ctx, "2026-01-02T00:00:00.000Z", s.other, "episode", s.null_date), 0);
  // Marking the whole show completes the state and resets position to 0, but keeps its file,
  // duration and hidden time.
  ASSERT_TRUE(q.MarkShowWatched(ctx, s.user, s.show.ID, std::nullopt));
  auto marked = *q.GetWatchState(ctx, s.user, "episode", s.null_date);
  EXPECT_EQ(marked.Completed, 1);
  EXPECT_EQ(marked.PositionMs, 0);
  EXPECT_EQ(marked.MediaFileID, s.present);
  EXPECT_EQ(marked.DurationMs, 60000);
  EXPECT_EQ(marked.HiddenAt, "2026-01-01T00:00:00.000Z");
  // Fresh progress clears the hidden time, so the following unhide finds nothing to change.
  auto again = q.UpsertWatchState(ctx, s.user, "episode", s.null_date, s.present, 10, 60000, 0);
  EXPECT_EQ(again->HiddenAt, std::nullopt);
  EXPECT_EQ(*q.UnhideFromContinueWatching(ctx, s.user, "episode", s.null_date), 0);
  EXPECT_EQ(*q.UnhideFromContinueWatching(ctx, s.other, "episode", s.null_date), 0);

  // A deleted file leaves the state without one.
  ASSERT_TRUE(Exec(s.f.db(), ctx, "DELETE FROM media_files WHERE id = ?", {s.present}));
  EXPECT_EQ(q.GetWatchState(ctx, s.user, "episode", s.null_date)->MediaFileID, std::nullopt);
}

TEST(WatchQueries, ImportsNeverOverwriteAndDeletionsClearEveryone) {
  Season1 s;
  auto q = s.f.q();
  auto& ctx = s.f.ctx();
  // A second imported watch, or a second import guard, for the same user and item fails as a
  // unique violation rather than overwriting.
  ASSERT_TRUE(q.InsertImportedWatch(ctx, s.user, "episode", s.aired));
  ASSERT_TRUE(q.InsertImportWatchGuard(ctx, s.user, "episode", s.aired, 5, 2));
  EXPECT_TRUE(IsUniqueViolation(q.InsertImportedWatch(ctx, s.user, "episode", s.aired).error()));
  EXPECT_TRUE(IsUniqueViolation(q.InsertImportWatchGuard(ctx, s.user, "episode", s.aired, 6, 2).error()));
  // An import guard with no import run fails, and so does a claim with item type show on an
  // episode id.
  EXPECT_FALSE(q.InsertImportWatchGuard(ctx, s.other, "episode", s.aired, 6, std::nullopt));
  EXPECT_FALSE(q.ClaimWatchGuard(ctx, s.user, "show", s.aired, 6));

  // A claim ends the import's ownership.
  ASSERT_TRUE(q.ClaimWatchGuardAt(ctx, s.user, "episode", s.aired, 7, "2026-01-01T00:00:00.000Z"));
  auto g = *q.GetWatchGuard(ctx, s.user, "episode", s.aired);
  EXPECT_EQ(g.Owner, "local");
  EXPECT_EQ(g.ImportRun, std::nullopt);
  EXPECT_EQ(g.Revision, 7);
  EXPECT_EQ(g.UpdatedAt, "2026-01-01T00:00:00.000Z");

  ASSERT_TRUE(q.ClaimWatchGuard(ctx, s.other, "episode", s.aired, 8));
  ASSERT_TRUE(q.UpsertWatchState(ctx, s.other, "episode", s.future, std::nullopt, 5, 0, 0));
  // Bob has only a guard on aired (his state is on future), yet he is listed after Ann, so a guard
  // alone puts a user in this list.
  EXPECT_EQ(*q.ListItemWatchUsers(ctx, "episode", s.aired), (std::vector<int64_t>{s.user, s.other}));
  // The show's episode ids come in id order and include the special and the episodes with no file.
  EXPECT_EQ(*q.ListShowEpisodeIDs(ctx, s.show.ID),
            (std::vector<int64_t>{s.special, s.aired, s.null_date, s.empty_date, s.future}));
  auto id = *q.GetEpisodeIdentity(ctx, s.null_date);
  EXPECT_EQ(id.LibraryID, s.tv.ID);
  EXPECT_EQ(id.TmdbID, 1399);
  EXPECT_EQ(id.SeasonNumber, 1);
  EXPECT_EQ(id.EpisodeNumber, 2);
  EXPECT_TRUE(q.GetEpisodeIdentity(ctx, 999999).error().Is(kErrNoRows));
  EXPECT_TRUE(q.GetWatchGuard(ctx, s.user, "episode", s.future).error().Is(kErrNoRows));

  // Deleting the episode removes every user's states and guards on it.
  ASSERT_TRUE(Exec(s.f.db(), ctx, "DELETE FROM episodes WHERE id = ?", {s.aired}));
  EXPECT_EQ(s.Count("SELECT count(*) FROM watch_state WHERE item_id = ?", {s.aired}), 0);
  EXPECT_EQ(s.Count("SELECT count(*) FROM watch_guards WHERE item_id = ?", {s.aired}), 0);

  // Unmarking the show removes Bob's state on future, which is his only state.
  ASSERT_TRUE(q.UnmarkShowWatched(ctx, s.other, s.show.ID));
  EXPECT_EQ(s.Count("SELECT count(*) FROM watch_state WHERE user_id = ?", {s.other}), 0);
  // With aired deleted, the show has four episodes left, so the claim leaves four guards at
  // revision 10.
  ASSERT_TRUE(q.ClaimShowWatchGuards(ctx, s.other, 10, s.show.ID));
  EXPECT_EQ(s.Count("SELECT count(*) FROM watch_guards WHERE user_id = ? AND revision = 10", {s.other}), 4);
}

TEST(WatchQueries, RevisionsCountUpAndRollBackWithTheirChange) {
  CatalogueFixture f;
  auto q = f.q();
  // Each call returns one more than the last.
  auto n = *q.NextWatchRevision(f.ctx());
  EXPECT_EQ(*q.NextWatchRevision(f.ctx()), n + 1);
  // The revision drawn inside the failed transaction is rolled back with it, so the next call
  // gives n + 2, not n + 3.
  auto failed = Transaction(f.ctx(), f.db(), [&](WatchQueries& tx) -> core::Status {
    TRY(tx.NextWatchRevision(f.ctx()));
    return core::Fail("later step failed");
  });
  EXPECT_FALSE(failed);
  EXPECT_EQ(*q.NextWatchRevision(f.ctx()), n + 2);
}

}  // namespace
}  // namespace pellucine::db
