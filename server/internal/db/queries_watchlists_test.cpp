/*
 * Tests the watchlist queries against a real schema. A fixture writes lists and entries by raw
 * SQL, then each test calls WatchlistQueries and checks the rows, their order and the errors. An
 * entry counts as saved only when its added_at is set, and only lists of source kind "watchlist"
 * are an owner's watchlists. Most cases pair a matching row with near misses (another owner,
 * another kind, another media type, an unsaved entry) to show each filter at work. The last test
 * records query plans instead of results, to pin the index each lookup uses.
 */
#include "db/queries_watchlists.h"

#include <gmock/gmock.h>

#include "db/testing_fixture.h"
#include "db/testing_plan.h"

namespace pellucine::db {
namespace {

// Two people's lists, written directly: a list of a source kind, and
// entries saved at a time or, without one, fetched.
class WatchlistsTest : public ::testing::Test {
 protected:
  // Inserts a list owned and created by owner. ?2 fills both name and source_kind, so a list's
  // name is its kind, and RETURNING gives the new id.
  int64_t list(int64_t owner, const char* kind) {
    return CatalogueFixture::Must(One<int64_t>(
        f.db(), f.ctx(),
        "INSERT INTO media_lists (owner_id, created_by, screen, name, source_kind, media_type) "
        "VALUES (?1, ?1, 'home', ?2, ?2, 'all') RETURNING id",
        {owner, kind}));
  }
  // Inserts one entry with a fixed title and poster. Passing no time stores a NULL added_at, which
  // the queries treat as a fetched entry rather than a saved one.
  void entry(int64_t list_id, int64_t rank, const char* type, int64_t tmdb, std::optional<std::string> at) {
    CatalogueFixture::Must(Exec(f.db(), f.ctx(),
                                "INSERT INTO media_list_entries (list_id, rank, media_type, tmdb_id, title, "
                                "poster_path, added_at) VALUES (?, ?, ?, ?, 't', '/p.jpg', ?)",
                                {list_id, rank, type, tmdb, at}));
  }
  // Declared before ann and bob because members are initialised in declaration order, and AddUser
  // needs the fixture already built.
  CatalogueFixture f;
  int64_t ann = f.AddUser("ann");
  int64_t bob = f.AddUser("bob");
};

TEST_F(WatchlistsTest, ListWatchlistEntriesGivesTheOwnersSavedTitles) {
  // second is created before first, so it has the smaller id, and its entries come first in the
  // list-id-then-rank order.
  auto second = list(ann, "watchlist");
  auto first = list(ann, "watchlist");
  auto other = list(ann, "tmdb");
  auto bobs = list(bob, "watchlist");
  entry(first, 0, "movie", 11, "2026-01-01T00:00:00.000Z");
  // Rank -1 sorts ahead of rank 0 within first, which is why rows[1] is the tv entry.
  entry(first, -1, "tv", 21, "2026-01-02T00:00:00.000Z");
  entry(second, 0, "movie", 12, "2026-01-03T00:00:00.000Z");
  entry(second, 1, "movie", 13, std::nullopt);  // not saved: a fetched entry
  // The tmdb-kind list and Bob's list each hold a saved entry that must be left out, leaving three
  // rows.
  entry(other, 0, "movie", 14, "2026-01-03T00:00:00.000Z");
  entry(bobs, 0, "movie", 15, "2026-01-03T00:00:00.000Z");

  WatchlistQueries q(f.db());
  auto rows = q.ListWatchlistEntries(f.ctx(), ann);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].ListID, second);
  EXPECT_EQ((*rows)[0].TmdbID, 12);
  EXPECT_EQ((*rows)[1].ListID, first);
  EXPECT_EQ((*rows)[1].Rank, -1);
  EXPECT_EQ((*rows)[1].MediaType, "tv");
  EXPECT_EQ((*rows)[1].PosterPath, "/p.jpg");
  EXPECT_EQ((*rows)[2].Rank, 0);
  EXPECT_EQ((*rows)[2].AddedAt, "2026-01-01T00:00:00.000Z");
  EXPECT_TRUE(q.ListWatchlistEntries(f.ctx(), std::nullopt)->empty());
}

TEST_F(WatchlistsTest, ListWatchlistsHoldingGivesTheOwnersListsThatSavedTheTitle) {
  auto first = list(ann, "watchlist");
  auto second = list(ann, "watchlist");
  auto third = list(ann, "watchlist");
  auto fetched = list(ann, "tmdb");
  auto bobs = list(bob, "watchlist");
  const std::string at = "2026-01-01T00:00:00.000Z";
  entry(second, 0, "movie", 11, at);
  // This entry sits on first at rank 5, yet first is listed before second, because results follow
  // list id rather than rank.
  entry(first, 5, "movie", 11, at);
  entry(third, 0, "movie", 11, std::nullopt);  // fetched onto a watchlist, not saved
  entry(third, 1, "tv", 11, at);               // the show of the same id
  entry(fetched, 0, "movie", 11, at);
  entry(bobs, 0, "movie", 11, at);

  WatchlistQueries q(f.db());
  struct Case {
    std::string type;
    std::optional<int64_t> tmdb, owner;
    std::vector<int64_t> lists;
  };
  // Tracing the cases: movie 11 for ann skips third, whose movie entry is unsaved, and skips the
  // tmdb list. tv 11 finds only third. A missing title id or a missing owner yields no lists.
  for (const auto& c : std::vector<Case>{{"movie", 11, ann, {first, second}},
                                         {"tv", 11, ann, {third}},
                                         {"movie", 11, bob, {bobs}},
                                         {"movie", 12, ann, {}},
                                         {"movie", std::nullopt, ann, {}},
                                         {"movie", 11, std::nullopt, {}}}) {
    auto got = q.ListWatchlistsHolding(f.ctx(), c.type, c.tmdb, c.owner);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.lists) << c.type << " " << c.tmdb.value_or(-1) << " " << c.owner.value_or(-1);
  }
}

TEST_F(WatchlistsTest, SavingCountsDownFromZeroAndOnceAList) {
  WatchlistQueries q(f.db());
  // The single time fills the fetched, created and updated times, and no next fetch is set.
  auto wl = CatalogueFixture::Must(q.CreateWatchlist(f.ctx(), ann, "Later", 500, 1, "2026-01-01T00:00:00.000Z"));
  EXPECT_EQ(wl.SourceKind, "watchlist");
  EXPECT_EQ(wl.OwnerID, ann);
  EXPECT_EQ(wl.CreatedBy, ann);
  EXPECT_EQ(wl.Screen, "home");
  EXPECT_EQ(wl.MediaType, "all");
  EXPECT_EQ(wl.RemoveWatched, 1);
  EXPECT_EQ(wl.FetchedAt, "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(wl.CreatedAt, "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(wl.UpdatedAt, "2026-01-01T00:00:00.000Z");
  EXPECT_FALSE(wl.NextFetchAt);

  for (auto [tmdb, title] : std::vector<std::pair<int64_t, std::string>>{{1, "A"}, {2, "B"}, {3, "C"}}) {
    // WatchlistRoom reports the entry count and Lowest. Each title goes in at Lowest - 1, so newer
    // saves rank above older ones.
    auto room = CatalogueFixture::Must(q.WatchlistRoom(f.ctx(), wl.ID));
    EXPECT_EQ(room.Entries, tmdb - 1);
    // Worked through: the empty list gives Lowest 1, so title 1 takes rank 0. Then Lowest 0 puts
    // title 2 at -1, and Lowest -1 puts title 3 at -2.
    EXPECT_EQ(room.Lowest, tmdb == 1 ? 1 : 2 - tmdb);
    CatalogueFixture::Must(q.InsertWatchlistEntry(
        f.ctx(), {wl.ID, room.Lowest - 1, "movie", tmdb, std::nullopt, title, std::nullopt, std::nullopt,
                  "2026-01-02T00:00:00.000Z"}));
  }
  auto rows = CatalogueFixture::Must(q.ListWatchlistEntries(f.ctx(), ann));
  ASSERT_EQ(rows.size(), 3u);
  // Ordered by rank, the last title saved comes first.
  EXPECT_EQ(rows[0].TmdbID, 3);
  EXPECT_EQ(rows[0].Rank, -2);
  EXPECT_EQ(rows[1].TmdbID, 2);
  EXPECT_EQ(rows[2].TmdbID, 1);
  EXPECT_EQ(rows[2].Rank, 0);

  // Once a list, even under another rank; another list of the person takes it.
  auto again = q.InsertWatchlistEntry(f.ctx(), {wl.ID, -10, "movie", 1, std::nullopt, "A", std::nullopt,
                                                std::nullopt, "2026-01-03T00:00:00.000Z"});
  // A unique constraint refuses a second save of the same title on the same list, even under a
  // different rank.
  ASSERT_FALSE(again);
  EXPECT_TRUE(IsUniqueViolation(again.error()));
  auto other = CatalogueFixture::Must(q.CreateWatchlist(f.ctx(), ann, "Other", 500, 0, "2026-01-01T00:00:00.000Z"));
  CatalogueFixture::Must(q.InsertWatchlistEntry(f.ctx(), {other.ID, 0, "movie", 1, std::nullopt, "A", std::nullopt,
                                                          std::nullopt, "2026-01-03T00:00:00.000Z"}));
  // Both lists hold the title, and they are returned by ascending id.
  EXPECT_EQ(*q.ListWatchlistsHolding(f.ctx(), "movie", 1, ann), (std::vector<int64_t>{wl.ID, other.ID}));

  auto got = q.GetWatchlistEntry(f.ctx(), wl.ID, "movie", 2);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Title, "B");
  // The media type is part of the match: tmdb id 2 as a tv title is not on the list.
  EXPECT_TRUE(q.GetWatchlistEntry(f.ctx(), wl.ID, "tv", 2).error().Is(kErrNoRows));

  auto names = CatalogueFixture::Must(q.ListWatchlists(f.ctx(), ann));
  ASSERT_EQ(names.size(), 2u);
  // Lists come oldest first, so the list made first leads.
  EXPECT_EQ(names[0].ID, wl.ID);
  EXPECT_TRUE(q.ListWatchlists(f.ctx(), std::nullopt)->empty());
  // The id comes last in UpdateWatchlist's arguments. One time sets both the updated and fetched
  // times, while the created time stays as it was.
  auto renamed = CatalogueFixture::Must(q.UpdateWatchlist(f.ctx(), "Soon", 0, "2026-02-01T00:00:00.000Z", wl.ID));
  EXPECT_EQ(renamed.Name, "Soon");
  EXPECT_EQ(renamed.RemoveWatched, 0);
  EXPECT_EQ(renamed.UpdatedAt, "2026-02-01T00:00:00.000Z");
  EXPECT_EQ(renamed.FetchedAt, "2026-02-01T00:00:00.000Z");
  EXPECT_EQ(renamed.CreatedAt, "2026-01-01T00:00:00.000Z");
  // An id with no list yields kErrNoRows rather than an empty record.
  EXPECT_TRUE(q.UpdateWatchlist(f.ctx(), "x", 0, "2026-02-01T00:00:00.000Z", 9999).error().Is(kErrNoRows));
}

TEST_F(WatchlistsTest, DeletingASavedTitleLeavesFetchedEntries) {
  auto wl = list(ann, "watchlist");
  entry(wl, 0, "movie", 11, "2026-01-01T00:00:00.000Z");
  entry(wl, 1, "movie", 12, std::nullopt);
  WatchlistQueries q(f.db());
  // This gives 0 for the fetched entry, since only entries with a saved time are deleted. Deleting
  // 11 twice then gives 1 and 0.
  EXPECT_EQ(*q.DeleteWatchlistEntry(f.ctx(), wl, "movie", 12), 0);
  EXPECT_EQ(*q.DeleteWatchlistEntry(f.ctx(), wl, "movie", 11), 1);
  EXPECT_EQ(*q.DeleteWatchlistEntry(f.ctx(), wl, "movie", 11), 0);
  // Deleting by rank also removes the fetched entry, which leaves the list empty.
  CatalogueFixture::Must(q.DeleteMediaListEntry(f.ctx(), wl, 1));
  EXPECT_EQ(q.WatchlistRoom(f.ctx(), wl)->Entries, 0);
}

TEST_F(WatchlistsTest, LeavingEntriesAreThoseOfTheOwnersRemoveWatchedWatchlists) {
  auto leaving = list(ann, "watchlist");
  auto keeping = list(ann, "watchlist");
  auto fetched = list(ann, "tmdb");
  auto bobs = list(bob, "watchlist");
  // The tmdb-kind list and Bob's list also get the switch, so only the source kind and the owner
  // can exclude them. keeping is not updated.
  CatalogueFixture::Must(Exec(f.db(), f.ctx(), "UPDATE media_lists SET remove_watched = 1 WHERE id IN (?, ?, ?)",
                              {leaving, fetched, bobs}));
  const std::string at = "2026-01-01T10:00:00.000Z";
  entry(leaving, 0, "movie", 11, at);
  entry(leaving, -1, "movie", 12, at);
  entry(leaving, -2, "tv", 11, at);
  entry(keeping, 0, "movie", 11, at);
  entry(fetched, 0, "movie", 11, at);
  entry(bobs, 0, "movie", 11, at);
  WatchlistQueries q(f.db());
  // Of the ids asked for, 11 matches on leaving alone. 13 has no entry and 12 was not asked for,
  // so there is one row.
  auto rows = CatalogueFixture::Must(q.ListLeavingWatchlistEntries(f.ctx(), "movie", ann, {11, 13}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ListID, leaving);
  EXPECT_EQ(rows[0].Rank, 0);
  EXPECT_EQ(rows[0].TmdbID, 11);
  EXPECT_EQ(rows[0].AddedAt, at);
  // The tv entry with the same id is found only when asking for tv.
  EXPECT_EQ(q.ListLeavingWatchlistEntries(f.ctx(), "tv", ann, {11})->size(), 1u);
  EXPECT_TRUE(q.ListLeavingWatchlistEntries(f.ctx(), "movie", ann, {})->empty());
}

TEST_F(WatchlistsTest, FinishedShowsCountOnlyEpisodesWithAPresentFile) {
  auto lib = f.AddLibrary("tv", "TV", "/tv");
  auto show = f.AddShow(lib.ID, 1399, "Show");
  auto s1 = f.AddSeason(show.ID, 1);
  std::vector<int64_t> present;
  for (int n = 1; n <= 10; ++n) {
    auto ep = f.AddEpisode(s1, n);
    if (n > 8) continue;  // two episodes without files
    auto file = f.AddFile(lib.ID, "/tv/Show/e" + std::to_string(n) + ".mkv");
    f.LinkEpisode(ep.ID, file.ID);
    present.push_back(ep.ID);
    // Episodes 1 to 7 are marked completed and episode 8 is not, so the show stays unfinished. The
    // day is built by appending n, which works while n is a single digit.
    f.WatchAt(ann, "episode", ep.ID, std::nullopt, 0, n < 8, "2026-01-0" + std::to_string(n) + "T00:00:00.000Z");
  }
  // Bob finished every episode, files or not, of a show whose files are all missing.
  auto gone = f.AddShow(lib.ID, 1400, "Gone");
  auto g1 = f.AddEpisode(f.AddSeason(gone.ID, 1), 1);
  auto gone_file = f.AddFile(lib.ID, "/tv/Gone/e1.mkv");
  f.LinkEpisode(g1.ID, gone_file.ID);
  // With its only file missing, Gone has no episode with a present file, and it is not reported as
  // finished even though that episode is completed.
  f.SetFileStatus(gone_file.ID, "missing");
  f.WatchAt(ann, "episode", g1.ID, std::nullopt, 0, true, "2026-01-01T00:00:00.000Z");

  WatchlistQueries q(f.db());
  // The result is empty: 1399 still lacks episode 8, and 1400 has no present file.
  EXPECT_TRUE(q.ListFinishedShows(f.ctx(), ann, {1399, 1400})->empty());
  f.WatchAt(ann, "episode", present.back(), std::nullopt, 0, true, "2026-01-09T00:00:00.000Z");
  auto rows = CatalogueFixture::Must(q.ListFinishedShows(f.ctx(), ann, {1399, 1400}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].TmdbID, 1399);
  // FinishedAt is the time of the completion that finished the show, the watch just recorded.
  EXPECT_EQ(rows[0].FinishedAt, "2026-01-09T00:00:00.000Z");
  EXPECT_TRUE(q.ListFinishedShows(f.ctx(), bob, {1399})->empty());
  EXPECT_TRUE(q.ListFinishedShows(f.ctx(), ann, {})->empty());
  // Two episodes of one show give its TMDB id once.
  EXPECT_EQ(*q.ListEpisodeShowTMDBIDs(f.ctx(), {present[0], present[1]}), std::vector<int64_t>{1399});
  EXPECT_TRUE(q.ListEpisodeShowTMDBIDs(f.ctx(), {})->empty());
}

TEST_F(WatchlistsTest, FinishedMoviesAreEachCompletedCopy) {
  auto lib1 = f.AddLibrary("movie", "One", "/one");
  auto lib2 = f.AddLibrary("movie", "Two", "/two");
  auto a = f.AddMovie(lib1.ID, 603, "The Matrix");
  auto b = f.AddMovie(lib2.ID, 603, "The Matrix");
  // Copy a is completed; copy b stops at position 10 without completion, so it adds no row.
  f.WatchAt(ann, "movie", a.ID, std::nullopt, 0, true, "2026-01-01T00:00:00.000Z");
  f.WatchAt(ann, "movie", b.ID, std::nullopt, 10, false, "2026-01-02T00:00:00.000Z");
  WatchlistQueries q(f.db());
  auto rows = CatalogueFixture::Must(q.ListFinishedMovies(f.ctx(), ann, {a.ID, b.ID}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].TmdbID, 603);
  // UpdatedAt is the watch time of a, the completed copy.
  EXPECT_EQ(rows[0].UpdatedAt, "2026-01-01T00:00:00.000Z");
  EXPECT_TRUE(q.ListFinishedMovies(f.ctx(), ann, {})->empty());
  // The two copies share TMDB id 603, which is listed once.
  EXPECT_EQ(*q.ListMovieTMDBIDs(f.ctx(), {a.ID, b.ID}), std::vector<int64_t>{603});
  EXPECT_TRUE(q.ListMovieTMDBIDs(f.ctx(), {})->empty());
}

TEST_F(WatchlistsTest, TitleFactsComeFromTheLowestLibraryThenFromFetchedLists) {
  auto lower = f.AddLibrary("movie", "Two", "/two");
  auto higher = f.AddLibrary("movie", "Three", "/three");
  // The higher library's film is inserted first, so ordering by film id would pick it. The lower
  // library's copy is chosen anyway, even with no files.
  f.AddMovie(higher.ID, 603, "Matrix (3)", 1999);  // the lower film id
  f.AddMovie(lower.ID, 603, "Matrix (2)", 1999);   // no files at all
  WatchlistQueries q(f.db());
  auto movie = q.SavedMovieDetails(f.ctx(), 603);
  ASSERT_TRUE(movie) << movie.error().message();
  EXPECT_EQ(movie->Title, "Matrix (2)");
  EXPECT_EQ(movie->Year, 1999);
  // There is no film with TMDB id 604. 603 exists only as a film, so the show lookup finds
  // nothing.
  EXPECT_TRUE(q.SavedMovieDetails(f.ctx(), 604).error().Is(kErrNoRows));
  EXPECT_TRUE(q.SavedShowDetails(f.ctx(), 603).error().Is(kErrNoRows));

  auto wl = list(ann, "watchlist");
  auto fetched = list(ann, "tmdb");
  entry(wl, 0, "tv", 77, "2026-01-01T00:00:00.000Z");  // a watchlist's entry never counts
  CatalogueFixture::Must(Exec(f.db(), f.ctx(),
                              "INSERT INTO media_list_entries (list_id, rank, media_type, tmdb_id, title) "
                              "VALUES (?, 1, 'tv', 77, '')",
                              {fetched}));  // nor one without a title
  // Both the watchlist entry and the untitled fetched entry are skipped, so nothing is found.
  EXPECT_TRUE(q.ListedTitleDetails(f.ctx(), "tv", 77).error().Is(kErrNoRows));
  CatalogueFixture::Must(Exec(f.db(), f.ctx(),
                              "INSERT INTO media_list_entries (list_id, rank, media_type, tmdb_id, imdb_id, title, "
                              "year) VALUES (?, 2, 'tv', 77, 'tt7', 'Listed', 2001)",
                              {fetched}));
  auto listed = q.ListedTitleDetails(f.ctx(), "tv", 77);
  ASSERT_TRUE(listed) << listed.error().message();
  // The details come from the titled fetched entry, including its IMDb id and year.
  EXPECT_EQ(listed->Title, "Listed");
  EXPECT_EQ(listed->Year, 2001);
  EXPECT_EQ(listed->ImdbID, "tt7");
}

TEST_F(WatchlistsTest, SavedEntryLookupsUseThePartialIndexAndTitleLookupsTheTitleIndex) {
  // The queries run through a recorder on the same database file, which keeps each statement's
  // query plan. The results are discarded, so ids 1 and 2 need not exist.
  PlanRecorder rec(f.db().path());
  WatchlistQueries q(rec);
  (void)q.GetWatchlistEntry(f.ctx(), 1, "movie", 2);
  (void)q.DeleteWatchlistEntry(f.ctx(), 1, "movie", 2);
  (void)q.ListWatchlistsHolding(f.ctx(), "movie", 2, ann);
  (void)q.ListLeavingWatchlistEntries(f.ctx(), "movie", ann, {2});
  (void)q.ListedTitleDetails(f.ctx(), "movie", 2);
  auto plans = rec.Plans();
  // There is one plan per call, in call order: the three saved-entry lookups use
  // media_list_entries_saved_idx, and the two title lookups use media_list_entries_tmdb_idx.
  ASSERT_EQ(plans.size(), 5u);
  for (int i = 0; i < 3; ++i) EXPECT_THAT(plans[i], ::testing::HasSubstr("media_list_entries_saved_idx")) << i;
  for (int i = 3; i < 5; ++i) EXPECT_THAT(plans[i], ::testing::HasSubstr("media_list_entries_tmdb_idx")) << i;
}

}  // namespace
}  // namespace pellucine::db
