/*
 * Tests the library-move statements against a catalogue built through CatalogueFixture. Small
 * helpers run raw SQL, add history entries and plays, and sort id lists so checks do not depend on
 * row order. Each test builds a pair of libraries or a few titles and runs the statements one at a
 * time. It then reads the affected columns back with plain SQL or through q(). Several tests call
 * statements in the order a move needs, such as moving plays before a history delete or syncing
 * play shows before moving plays.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "db/testing_fixture.h"

namespace pellucine::db {
namespace {

using Fixture = CatalogueFixture;

// Reads one integer from any query, not only counts, and fails the test through Must if the
// statement errors.
int64_t Count(Fixture& f, std::string_view sql, Args args = {}) {
  return Fixture::Must(One<int64_t>(f.db(), f.ctx(), sql, args), "count");
}

// Runs a statement that returns nothing and fails the test on any error.
void Sql(Fixture& f, std::string_view sql, Args args = {}) { Fixture::Must(Exec(f.db(), f.ctx(), sql, args), "sql"); }

// Uses RETURNING to give back the new entry's id. The movie and show ids may be absent, and the
// title is a fixed placeholder.
int64_t AddHistory(Fixture& f, std::string_view type, int64_t item_id, std::optional<int64_t> movie_id,
                   std::optional<int64_t> show_id, int64_t library_id) {
  return Fixture::Must(One<int64_t>(f.db(), f.ctx(),
                                    "INSERT INTO history_items (item_type, item_id, movie_id, show_id, library_id, "
                                    "title) VALUES (?, ?, ?, ?, ?, 'x') RETURNING id",
                                    {type, item_id, movie_id, show_id, library_id}),
                       "add history item");
}

// Fills every other column of the play with fixed values. show_id is optional so movie plays can
// leave it out.
void AddPlay(Fixture& f, std::string_view public_id, int64_t history_item_id, int64_t library_id,
             std::string_view item_type, std::optional<int64_t> show_id = std::nullopt) {
  Sql(f,
      "INSERT INTO plays (public_id, user_name, history_item_id, library_id, item_type, show_id, started_at, "
      "last_seen_at, mode, local_day, local_hour, local_weekday) "
      "VALUES (?, 'u', ?, ?, ?, ?, '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z', 'direct', "
      "'2024-01-01', 0, 1)",
      {public_id, history_item_id, library_id, item_type, show_id});
}

// Takes the vector by value and returns it sorted, so two id lists can be compared whatever order
// the query returned.
std::vector<int64_t> Sorted(std::vector<int64_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Two movies with tmdb_id 603 make one pair. Files and a trailer of the moving copy fold onto the
// twin, and the file of the unpaired movie 604 stays put.
TEST(LibraryMoveQueries, FoldMovieFilesRepointsFilesAndTrailer) {
  Fixture f;
  auto q = f.q();
  auto target = f.AddLibrary("movie", "Films", "/m/a");
  auto moving = f.AddLibrary("movie", "More", "/m/b");
  auto twin = f.AddMovie(target.ID, 603, "The Matrix");
  auto mover = f.AddMovie(moving.ID, 603, "The Matrix");
  auto other = f.AddMovie(moving.ID, 604, "Reloaded");
  auto f1 = f.AddFile(moving.ID, "/m/b/Matrix/a.mkv");
  auto f2 = f.AddFile(moving.ID, "/m/b/Matrix/b.mkv");
  auto tr = f.AddTrailer(moving.ID, "/m/b/Matrix/trailer.mkv");
  auto keep = f.AddFile(moving.ID, "/m/b/Reloaded/r.mkv");
  f.MatchMovie(f1.ID, mover.ID);
  f.MatchMovie(f2.ID, mover.ID);
  f.MatchMovie(keep.ID, other.ID);
  // The movie id comes first and the trailer file second, linking the trailer through extra_of
  // only.
  ASSERT_TRUE(q.SetMediaFileExtraOf(f.ctx(), mover.ID, tr.ID));

  auto pairs = *q.ListMoviePairs(f.ctx(), target.ID, moving.ID);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].FromID, mover.ID);
  EXPECT_EQ(pairs[0].ToID, twin.ID);

  ASSERT_TRUE(q.FoldMovieFiles(f.ctx(), mover.ID, twin.ID));
  EXPECT_EQ(q.GetMediaFile(f.ctx(), f1.ID)->MovieID, twin.ID);
  EXPECT_EQ(q.GetMediaFile(f.ctx(), f2.ID)->MovieID, twin.ID);
  auto trailer = *q.GetMediaFile(f.ctx(), tr.ID);
  EXPECT_EQ(trailer.ExtraOf, twin.ID);
  // The trailer had no main title before the fold and still has none after it.
  EXPECT_EQ(trailer.MovieID, std::nullopt);
  EXPECT_EQ(q.GetMediaFile(f.ctx(), keep.ID)->MovieID, other.ID);
}

// Walks the history fold cases: no entry on either side, an entry only on the moving title, and
// entries on both, where plays move before the moving entry is deleted.
TEST(LibraryMoveQueries, HistoryFoldCases) {
  Fixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "Films", "/m/a");
  auto from = f.AddMovie(lib.ID, 1, "A");
  auto to = f.AddMovie(lib.ID, 2, "B");

  // No history on either side: the item fold finds none.
  EXPECT_TRUE(q.GetHistoryItemID(f.ctx(), "movie", from.ID).error().Is(kErrNoRows));

  // Only the moving film has an entry: it now names the twin.
  auto entry = AddHistory(f, "movie", from.ID, from.ID, std::nullopt, lib.ID);
  EXPECT_EQ(*q.GetHistoryItemID(f.ctx(), "movie", from.ID), entry);
  ASSERT_TRUE(q.MoveHistoryItem(f.ctx(), to.ID, entry));
  EXPECT_EQ(Count(f, "SELECT item_id FROM history_items WHERE id = ?", {entry}), to.ID);
  EXPECT_EQ(Count(f, "SELECT movie_id FROM history_items WHERE id = ?", {entry}), to.ID);

  // Both have entries: plays move over, then the moving entry can go.
  auto third = f.AddMovie(lib.ID, 3, "C");
  auto moving_entry = AddHistory(f, "movie", third.ID, third.ID, std::nullopt, lib.ID);
  AddPlay(f, "p1", moving_entry, lib.ID, "movie");
  AddPlay(f, "p2", entry, lib.ID, "movie");
  // The delete fails because play p1 still references moving_entry.
  EXPECT_FALSE(q.DeleteHistoryItem(f.ctx(), moving_entry));  // plays still point at it
  ASSERT_TRUE(q.FoldHistoryPlays(f.ctx(), entry, moving_entry));
  ASSERT_TRUE(q.DeleteHistoryItem(f.ctx(), moving_entry));
  // p1 now joins p2 on the surviving entry, making 2.
  EXPECT_EQ(Count(f, "SELECT count(*) FROM plays WHERE history_item_id = ?", {entry}), 2);
  EXPECT_EQ(Count(f, "SELECT count(*) FROM history_items"), 1);
}

// Three references per table (movie 10, movie 11 and episode 10) with a single fold of movie 10 to
// 20. Only the first reference changes.
TEST(LibraryMoveQueries, FollowFoldsRewritesOnlyFoldedItems) {
  Fixture f;
  auto q = f.q();
  auto user = f.AddUser("ann");
  // Each table receives its rows in this order, so reading them back by id gives movie:10,
  // movie:11, episode:10 before folding.
  for (auto [type, item] : std::vector<std::pair<std::string, int64_t>>{{"movie", 10}, {"movie", 11}, {"episode", 10}}) {
    Sql(f, "INSERT INTO problems (user_id, item_type, item_id, kind) VALUES (?, ?, ?, 'audio')", {user, type, item});
    Sql(f,
        "INSERT INTO offline_downloads (public_id, user_id, device_key, item_type, item_id, file_size, file_mtime, "
        "mode, request) VALUES (?, ?, 'd', ?, ?, 1, 'x', 'direct', '{}')",
        {type + std::to_string(item), user, type, item});
    Sql(f,
        "INSERT INTO plex_history_events (machine_identifier, source_epoch, user_id, plex_user_id, source_key, "
        "fingerprint, item_type, item_id, title, viewed_at, imported_at) "
        "VALUES ('m', 'e', ?, 1, ?, 'f', ?, ?, 't', 'v', 'i')",
        {user, type + std::to_string(item), type, item});
  }
  ASSERT_TRUE(q.AddMoveFold(f.ctx(), "movie", 10, 20));
  // A second fold for movie 10 is refused, even toward a different target.
  EXPECT_FALSE(q.AddMoveFold(f.ctx(), "movie", 10, 21));  // one row per moving item
  ASSERT_TRUE(q.FoldProblems(f.ctx()));
  ASSERT_TRUE(q.FoldOfflineDownloads(f.ctx()));
  ASSERT_TRUE(q.FoldPlexHistory(f.ctx()));
  ASSERT_TRUE(q.FoldPlexRunScope(f.ctx()));
  ASSERT_TRUE(q.ClearMoveFolds(f.ctx()));

  for (const char* table : {"problems", "offline_downloads", "plex_history_events"}) {
    SCOPED_TRACE(table);
    std::string sql = std::string("SELECT group_concat(item_type || ':' || item_id, ',') FROM (SELECT * FROM ") +
                      table + " ORDER BY id)";
    // movie:11 has no fold, and episode:10 shares the id but not the type, so neither changes.
    EXPECT_EQ(*One<std::string>(f.db(), f.ctx(), sql), "movie:20,movie:11,episode:10");
  }
  EXPECT_EQ(Count(f, "SELECT count(*) FROM library_move_folds"), 0);
}

// Sibling names that sort close to the folder, "/m/A.mkv" and the "/m/AB" library, must stay
// outside the bounds.
TEST(LibraryMoveQueries, FolderBoundsTakeOnlyPathsBelow) {
  Fixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "Films", "/m/A");
  auto other = f.AddLibrary("movie", "Others", "/m/AB");
  auto a = f.AddFile(lib.ID, "/m/A/x.mkv");
  auto b = f.AddFile(lib.ID, "/m/A/B/y.mkv");
  f.AddFile(other.ID, "/m/AB/z.mkv");
  f.AddFile(lib.ID, "/m/A.mkv");
  // '/' + 1 is '0', so "/m/A0" is the first string above every path that starts with "/m/A/".
  auto ids = *q.ListFolderFileIDs(f.ctx(), lib.ID, "/m/A/", "/m/A0");
  EXPECT_EQ(Sorted(ids), Sorted({a.ID, b.ID}));
  // The path falls inside the bounds but belongs to another library, so the library filter drops
  // it.
  EXPECT_TRUE(q.ListFolderFileIDs(f.ctx(), other.ID, "/m/A/", "/m/A0")->empty());
}

// ann marks both copies of two films and is still counted once. bob marks only a moving copy and
// is not counted.
TEST(LibraryMoveQueries, PeopleWithBothMovieMarksCountsEachUserOnce) {
  Fixture f;
  auto q = f.q();
  auto target = f.AddLibrary("movie", "Films", "/m/a");
  auto moving = f.AddLibrary("movie", "More", "/m/b");
  auto ann = f.AddUser("ann");
  auto bob = f.AddUser("bob");
  for (int64_t tmdb : {1, 2}) {
    auto t = f.AddMovie(target.ID, tmdb, "t");
    auto m = f.AddMovie(moving.ID, tmdb, "m");
    f.Watch(ann, "movie", t.ID, true);
    f.Watch(ann, "movie", m.ID, false);
    if (tmdb == 1) f.Watch(bob, "movie", m.ID, true);  // only the moving copy
  }
  EXPECT_EQ(*q.CountPeopleWithBothMovieMarks(f.ctx(), target.ID, moving.ID), 1);
  EXPECT_EQ(*q.CountPeopleWithBothMovieMarks(f.ctx(), moving.ID, target.ID), 1);
}

// Covers episode counting, show pairing, season and episode listing, moving a season or episode
// into the twin, and folding episode file links.
TEST(LibraryMoveQueries, ShowFoldsAndEpisodeCounts) {
  Fixture f;
  auto q = f.q();
  auto target = f.AddLibrary("tv", "Series", "/m/a");
  auto moving = f.AddLibrary("tv", "More", "/m/b");
  auto ann = f.AddUser("ann");
  auto ts = f.AddShow(target.ID, 1399, "S");
  auto ms = f.AddShow(moving.ID, 1399, "S");
  auto t1 = f.AddSeason(ts.ID, 1);
  auto m1 = f.AddSeason(ms.ID, 1);
  auto m2 = f.AddSeason(ms.ID, 2);
  auto te1 = f.AddEpisode(t1, 1);
  auto me1 = f.AddEpisode(m1, 1);
  auto me2 = f.AddEpisode(m1, 2);
  auto me3 = f.AddEpisode(m2, 1);
  f.Watch(ann, "episode", te1.ID, true);
  f.Watch(ann, "episode", me1.ID, true);
  f.Watch(ann, "episode", me2.ID, true);
  f.Watch(ann, "episode", me3.ID, false);
  // Only season 1 episode 1 exists in both shows, and ann marked both copies of it, giving 1.
  EXPECT_EQ(*q.CountPeopleWithBothEpisodeMarks(f.ctx(), target.ID, moving.ID), 1);
  // ann marked three episodes of the moving show, so her id appears three times.
  EXPECT_EQ(q.ListShowWatchUsers(f.ctx(), ms.ID)->size(), 3u);  // once per marked episode

  auto pairs = *q.ListShowPairs(f.ctx(), target.ID, moving.ID);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].FromID, ms.ID);
  auto seasons = *q.ListSeasonNumbers(f.ctx(), ms.ID);
  ASSERT_EQ(seasons.size(), 2u);
  EXPECT_EQ(seasons[1].Number, 2);
  auto eps = *q.ListEpisodeNumbers(f.ctx(), m1.ID);
  ASSERT_EQ(eps.size(), 2u);
  EXPECT_EQ(eps[0].ID, me1.ID);

  // A season the twin lacks moves whole, ids kept.
  ASSERT_TRUE(q.MoveSeasonToShow(f.ctx(), ts.ID, m2.ID));
  ASSERT_TRUE(q.MoveSeasonEpisodesToShow(f.ctx(), ts.ID, m2.ID));
  EXPECT_EQ(Count(f, "SELECT show_id FROM episodes WHERE id = ?", {me3.ID}), ts.ID);
  // An episode the twin season lacks moves into it.
  ASSERT_TRUE(q.MoveEpisodeToSeason(f.ctx(), t1.ID, ts.ID, me2.ID));
  EXPECT_EQ(Count(f, "SELECT season_id FROM episodes WHERE id = ?", {me2.ID}), t1.ID);

  // A file the twin already links is not linked twice.
  auto file = f.AddFile(moving.ID, "/m/b/S/e1.mkv");
  auto file2 = f.AddFile(moving.ID, "/m/b/S/e1b.mkv");
  f.LinkEpisode(me1.ID, file.ID);
  f.LinkEpisode(me1.ID, file2.ID);
  f.LinkEpisode(te1.ID, file.ID);
  // The twin already links file, so only file2 is added: 2 links, not 3.
  ASSERT_TRUE(q.FoldEpisodeFiles(f.ctx(), te1.ID, me1.ID));
  EXPECT_EQ(Count(f, "SELECT count(*) FROM episode_files WHERE episode_id = ?", {te1.ID}), 2);
  // The moving episode keeps both of its own links after the fold.
  EXPECT_EQ(Count(f, "SELECT count(*) FROM episode_files WHERE episode_id = ?", {me1.ID}), 2);

  // Dropping the episode links of listed files counts them.
  EXPECT_EQ(*q.DeleteEpisodeFilesForFiles(f.ctx(), {file.ID}), 2);
  // An empty id list deletes nothing and reports 0.
  EXPECT_EQ(*q.DeleteEpisodeFilesForFiles(f.ctx(), {}), 0);
}

// A movie with only a trailer, and a show with an episode but no linked file, both count as having
// no files.
TEST(LibraryMoveQueries, TitlesWithoutFiles) {
  Fixture f;
  auto q = f.q();
  auto films = f.AddLibrary("movie", "Films", "/m/a");
  auto with = f.AddMovie(films.ID, 1, "With");
  auto trailer_only = f.AddMovie(films.ID, 2, "Trailer only");
  auto file = f.AddFile(films.ID, "/m/a/w.mkv");
  f.MatchMovie(file.ID, with.ID);
  auto tr = f.AddTrailer(films.ID, "/m/a/t.mkv");
  ASSERT_TRUE(q.SetMediaFileExtraOf(f.ctx(), trailer_only.ID, tr.ID));
  EXPECT_EQ(*q.ListMoviesWithoutFiles(f.ctx(), films.ID), std::vector<int64_t>{trailer_only.ID});

  auto tv = f.AddLibrary("tv", "Series", "/m/b");
  auto linked = f.AddShow(tv.ID, 1, "Linked");
  auto empty = f.AddShow(tv.ID, 2, "Empty");
  auto e = f.AddEpisode(f.AddSeason(linked.ID, 1), 1);
  f.AddEpisode(f.AddSeason(empty.ID, 1), 1);
  f.LinkEpisode(e.ID, f.AddFile(tv.ID, "/m/b/x.mkv").ID);
  EXPECT_EQ(*q.ListShowsWithoutFiles(f.ctx(), tv.ID), std::vector<int64_t>{empty.ID});
}

// Unlinking a matched, ignored film and a trailer into a TV library resets their match state but
// keeps the extra kind and the match time.
TEST(LibraryMoveQueries, UnlinkForOtherTypeKeepsExtraKindAndMatchTime) {
  Fixture f;
  auto q = f.q();
  auto films = f.AddLibrary("movie", "Films", "/m/a");
  auto tv = f.AddLibrary("tv", "Series", "/m/b");
  auto movie = f.AddMovie(films.ID, 1, "M");
  auto file = f.AddFile(films.ID, "/m/a/m.mkv");
  f.MatchMovie(file.ID, movie.ID);
  // Sets the ignored flag to 1 on the matched file, so the test can see the unlink reset it.
  ASSERT_TRUE(q.SetMediaFileIgnored(f.ctx(), 1, file.ID));
  auto tr = f.AddTrailer(films.ID, "/m/a/t.mkv");
  ASSERT_TRUE(q.SetMediaFileExtraOf(f.ctx(), movie.ID, tr.ID));

  EXPECT_EQ(*q.UnlinkFilesForOtherType(f.ctx(), tv.ID, {file.ID, tr.ID}), 2);
  auto got = *q.GetMediaFile(f.ctx(), file.ID);
  EXPECT_EQ(got.LibraryID, tv.ID);
  EXPECT_EQ(got.MovieID, std::nullopt);
  EXPECT_EQ(got.MatchStatus, "pending");
  EXPECT_EQ(got.MatchIgnored, 0);
  // The match time set when the file was matched is left unchanged.
  EXPECT_EQ(got.MatchedAt, "2024-01-03T00:00:00.000Z");
  auto trailer = *q.GetMediaFile(f.ctx(), tr.ID);
  EXPECT_EQ(trailer.ExtraKind, "trailer");
  EXPECT_EQ(trailer.ExtraOf, std::nullopt);

  EXPECT_EQ(*q.DeleteFilesByID(f.ctx(), {file.ID}), 1);
  // Only the trailer is left in the TV library once the film's file is deleted.
  EXPECT_EQ(*q.CountLibraryFiles(f.ctx(), tv.ID), 1);
}

// Each whole-library statement is checked against rows of the moving, target and an unrelated
// library.
TEST(LibraryMoveQueries, WholeLibraryRowsMoveToTarget) {
  Fixture f;
  auto q = f.q();
  auto target = f.AddLibrary("movie", "Films", "/m/a");
  auto moving = f.AddLibrary("movie", "More", "/m/b");
  auto other = f.AddLibrary("movie", "Other", "/m/c");
  auto user = f.AddUser("ann");

  // Lists: a number names the library, a text does not, others stay.
  Sql(f, "INSERT INTO media_lists (owner_id, screen, name, source_kind, params, media_type) VALUES "
         "(?1, 'home', 'n', 'library', json_object('libraryId', ?2, 'x', 1), 'movie'), "
         "(?1, 'home', 't', 'library', json_object('libraryId', CAST(?2 AS TEXT)), 'movie'), "
         "(?1, 'home', 'o', 'library', json_object('libraryId', ?3), 'movie'), "
         "(?1, 'home', 'none', 'tmdb', '{}', 'movie')",
      {user, moving.ID, other.ID});
  // Only list 'n' holds the moving id as a number. 't' holds it as text, 'o' names the other
  // library, and 'none' has no key.
  ASSERT_TRUE(q.MoveLibraryLists(f.ctx(), target.ID, moving.ID));
  EXPECT_EQ(*One<std::string>(f.db(), f.ctx(), "SELECT params FROM media_lists WHERE name = 'n'"),
            "{\"libraryId\":" + std::to_string(target.ID) + ",\"x\":1}");
  EXPECT_EQ(*One<std::string>(f.db(), f.ctx(), "SELECT json_type(params, '$.libraryId') FROM media_lists WHERE name = 't'"),
            "text");
  EXPECT_EQ(Count(f, "SELECT json_extract(params, '$.libraryId') FROM media_lists WHERE name = 'o'"), other.ID);

  // Overrides: the target's own choice for a folder survives.
  ASSERT_TRUE(q.UpsertMatchOverride(f.ctx(), target.ID, "Same", 1));
  ASSERT_TRUE(q.UpsertMatchOverride(f.ctx(), moving.ID, "Same", 2));
  ASSERT_TRUE(q.UpsertMatchOverride(f.ctx(), moving.ID, "Only", 3));
  // "Same" keeps the target's 1 rather than taking the moving library's 2, while "Only" is copied
  // across with 3.
  ASSERT_TRUE(q.CopyMatchOverrides(f.ctx(), target.ID, moving.ID));
  EXPECT_EQ(*q.GetMatchOverride(f.ctx(), target.ID, "Same"), 1);
  EXPECT_EQ(*q.GetMatchOverride(f.ctx(), target.ID, "Only"), 3);

  // Plex: two linked sections raise the generation once.
  Sql(f, "INSERT INTO plex_connections (id, machine_identifier, origin, owner_plex_id) VALUES (7, 'm', 'o', 1)");
  Sql(f, "INSERT INTO plex_library_links (connection_id, section_id, section_uuid, library_id) VALUES "
         "(7, 1, 'a', ?1), (7, 2, 'b', ?1)",
      {moving.ID});
  ASSERT_TRUE(q.StaleLibraryPlexPreviews(f.ctx(), moving.ID));
  // The connection starts at generation 1, and its two links to the moving library raise it once,
  // to 2.
  EXPECT_EQ(Count(f, "SELECT generation FROM plex_connections WHERE id = 7"), 2);
  ASSERT_TRUE(q.MoveLibraryPlexLinks(f.ctx(), target.ID, moving.ID));
  EXPECT_EQ(Count(f, "SELECT count(*) FROM plex_library_links WHERE library_id = ?", {target.ID}), 2);

  // Plays of episodes take their show from their history entry.
  auto entry = AddHistory(f, "episode", 5, std::nullopt, 42, moving.ID);
  AddPlay(f, "p1", entry, moving.ID, "episode", 41);
  // The play starts with show 41. Its history entry names show 42, and the sync must run before
  // MoveLibraryPlays changes the play's library.
  ASSERT_TRUE(q.SyncLibraryPlayShows(f.ctx(), moving.ID));
  EXPECT_EQ(Count(f, "SELECT show_id FROM plays WHERE public_id = 'p1'"), 42);
  ASSERT_TRUE(q.MoveLibraryHistory(f.ctx(), target.ID, moving.ID));
  ASSERT_TRUE(q.MoveLibraryPlays(f.ctx(), target.ID, moving.ID));
  EXPECT_EQ(Count(f, "SELECT library_id FROM plays WHERE public_id = 'p1'"), target.ID);

  f.AddFile(moving.ID, "/m/b/1.mkv");
  f.AddFile(moving.ID, "/m/b/2.mkv");
  // Two files in the moving library give an affected-row count of 2.
  EXPECT_EQ(*q.MoveLibraryFiles(f.ctx(), target.ID, moving.ID), 2);
}

// Clearing a removed library's screen: preference keys and list screens must match exactly, so "4"
// never catches "40".
TEST(LibraryMoveQueries, RemovedLibraryScreen) {
  Fixture f;
  auto q = f.q();
  auto ann = f.AddUser("ann");
  auto bob = f.AddUser("bob");
  ASSERT_TRUE(q.UpsertUserPreference(f.ctx(), ann, "rows.library.4", "[]"));
  ASSERT_TRUE(q.UpsertUserPreference(f.ctx(), bob, "rows.library.4", "[]"));
  ASSERT_TRUE(q.UpsertUserPreference(f.ctx(), bob, "rows.library.40", "[]"));
  // ann and bob both hold "rows.library.4", giving 2. bob's "rows.library.40" is a separate key.
  EXPECT_EQ(*q.CountUserPreferencesByKey(f.ctx(), "rows.library.4"), 2);
  EXPECT_EQ(*q.CountUserPreferencesByKey(f.ctx(), "nobody"), 0);
  ASSERT_TRUE(q.DeleteUserPreferencesByKey(f.ctx(), "rows.library.4"));
  EXPECT_EQ(*q.CountUserPreferencesByKey(f.ctx(), "rows.library.4"), 0);
  EXPECT_EQ(*q.CountUserPreferencesByKey(f.ctx(), "rows.library.40"), 1);

  Sql(f, "INSERT INTO media_lists (owner_id, screen, name, source_kind, media_type, updated_at) VALUES "
         "(?1, 'library-4', 'a', 'tmdb', 'movie', 'old'), (?1, 'library-40', 'b', 'tmdb', 'movie', 'old')",
      {ann});
  // Only screen "library-4" moves to home, and updated_at changes away from 'old'. "library-40"
  // stays.
  ASSERT_TRUE(q.MoveMediaListsToHome(f.ctx(), "library-4"));
  EXPECT_EQ(*One<std::string>(f.db(), f.ctx(), "SELECT screen || '/' || (updated_at <> 'old') FROM media_lists WHERE name = 'a'"),
            "home/1");
  EXPECT_EQ(*One<std::string>(f.db(), f.ctx(), "SELECT screen FROM media_lists WHERE name = 'b'"), "library-40");
}

}  // namespace
}  // namespace pellucine::db
