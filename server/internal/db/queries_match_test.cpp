/*
 * Exercises the match-related catalogue queries against a CatalogueFixture database. Each test
 * builds libraries, shows, seasons, episodes, files and users through fixture helpers, changes
 * them through the queries object from f.q(), and checks what the work lists, lookups and sweeps
 * return. Expected lists are compared whole, so they fix both which rows a query includes and the
 * order it returns them in. The file-named tests follow the cleanup order those queries need:
 * unlink the files, delete the fileless file-named episodes, then delete the seasons left empty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "db/testing_fixture.h"

namespace pellucine::db {
namespace {

// Keeps each row's Path in the order the query returned it, so a comparison against a path list
// checks both membership and ordering.
template <class Row>
std::vector<std::string> PathsOf(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.Path);
  return out;
}

// One file per match state, plus a trailer and a file in a second library, shows which work list
// takes which file. The expected lists are in path order.
TEST(MatchQueries, WorkListInclusion) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "Films", "/m");
  auto other = f.AddLibrary("movie", "Other", "/o");
  f.AddFile(lib.ID, "/m/pending.mkv");
  auto unmatched = f.AddFile(lib.ID, "/m/unmatched.mkv");
  auto failed = f.AddFile(lib.ID, "/m/failed.mkv");
  auto matched = f.AddFile(lib.ID, "/m/matched.mkv");
  auto ignored = f.AddFile(lib.ID, "/m/ignored.mkv");
  auto locked = f.AddFile(lib.ID, "/m/locked.mkv");
  auto missing = f.AddFile(lib.ID, "/m/missing.mkv");
  f.AddTrailer(lib.ID, "/m/trailer.mkv");
  f.AddFile(other.ID, "/o/elsewhere.mkv");
  f.SetMatchStatus(unmatched.ID, "unmatched");
  f.SetMatchStatus(failed.ID, "failed");
  f.SetMatchStatus(matched.ID, "matched");
  f.SetMatchStatus(ignored.ID, "unmatched");
  // ignored.mkv was set to unmatched first, so the lists below show how the ignore flag changes
  // its handling apart from its status.
  ASSERT_TRUE(q.SetMediaFileIgnored(f.ctx(), 1, ignored.ID));
  // locked.mkv ends up unmatched. The rematch list below leaves it out, but the needing-match list
  // and the counts keep it.
  ASSERT_TRUE(q.SetMediaFileMatch(f.ctx(), "unmatched", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1,
                                  locked.ID));
  // missing.mkv keeps its default match state but drops out of every list and count below once it
  // is no longer present.
  ASSERT_TRUE(q.MarkMediaFilesMissing(f.ctx(), {missing.ID}));

  using V = std::vector<std::string>;
  // Only the untouched file qualifies. The trailer, the other library's file and the missing file
  // are all pending too but are excluded.
  EXPECT_EQ(PathsOf(*q.ListPendingMatches(f.ctx(), lib.ID)), V{"/m/pending.mkv"});
  // Failed and unmatched files join the pending one. The ignored, locked, matched, missing and
  // trailer files do not.
  EXPECT_EQ(PathsOf(*q.ListFilesToRematch(f.ctx(), lib.ID)),
            (V{"/m/failed.mkv", "/m/pending.mkv", "/m/unmatched.mkv"}));
  auto needing = *q.ListFilesNeedingMatch(f.ctx(), lib.ID);
  // This list also takes the ignored and locked files, so it is the wider of the two.
  EXPECT_EQ(PathsOf(needing),
            (V{"/m/failed.mkv", "/m/ignored.mkv", "/m/locked.mkv", "/m/pending.mkv", "/m/unmatched.mkv"}));
  // Index 1 is ignored.mkv in path order. It comes back flagged rather than being filtered out.
  EXPECT_EQ(needing[1].MatchIgnored, 1);

  // Keyed by (library, status) so the check does not depend on row order. No "matched" key is
  // expected, so the matched file yields no row.
  std::map<std::pair<int64_t, std::string>, int64_t> counts;
  auto by_match = *q.CountMediaFilesByMatch(f.ctx());
  for (const auto& r : by_match) counts[{r.LibraryID, r.MatchStatus}] = r.Count;
  using K = std::pair<int64_t, std::string>;
  EXPECT_EQ(counts, (std::map<K, int64_t>{{{lib.ID, "failed"}, 1},
                                          {{lib.ID, "pending"}, 1},
                                          {{lib.ID, "unmatched"}, 2},  // locked counts, ignored does not
                                          {{other.ID, "pending"}, 1}}));
}

// GetShowForFolder takes the half-open range ["/m/Show/", "/m/Show0"). In ASCII '0' follows '/',
// so the range covers everything under the folder. "/m/Show 2/..." (space) and "/m/Show.mkv" ('.')
// sort before "/m/Show/" and fall outside it.
TEST(MatchQueries, FolderRangeFindsTheShow) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("tv", "Series", "/m");
  auto show = f.AddShow(lib.ID, 1, "Show");
  auto s1 = f.AddSeason(show.ID, 1);
  auto e1 = f.AddEpisode(s1, 1);
  auto deep = f.AddFile(lib.ID, "/m/Show/Season 1/Extra/e1.mkv");
  auto sibling = f.AddFile(lib.ID, "/m/Show 2/e1.mkv");
  auto named = f.AddFile(lib.ID, "/m/Show.mkv");
  f.LinkEpisode(e1.ID, sibling.ID);
  f.LinkEpisode(e1.ID, named.ID);
  // Only the sibling folder's file and the same-named file are linked so far, and neither lies in
  // the range, so no show is found.
  EXPECT_TRUE(q.GetShowForFolder(f.ctx(), "/m/Show/", "/m/Show0", lib.ID).error().Is(kErrNoRows));
  f.LinkEpisode(e1.ID, deep.ID);
  EXPECT_EQ(q.GetShowForFolder(f.ctx(), "/m/Show/", "/m/Show0", lib.ID)->ID, show.ID);
  auto other = f.AddLibrary("tv", "Other", "/o");
  // The same folder range in another library finds nothing, because the library id is part of the
  // lookup.
  EXPECT_TRUE(q.GetShowForFolder(f.ctx(), "/m/Show/", "/m/Show0", other.ID).error().Is(kErrNoRows));
  // The 1 given to AddShow is the TMDB id looked up here, again scoped to one library.
  EXPECT_EQ(q.GetShowByTMDB(f.ctx(), lib.ID, 1)->ID, show.ID);
  EXPECT_TRUE(q.GetShowByTMDB(f.ctx(), other.ID, 1).error().Is(kErrNoRows));
}

TEST(MatchQueries, AirDatesAndWatchRows) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("tv", "Series", "/m");
  auto show = f.AddShow(lib.ID, 1, "Daily");
  auto s1 = f.AddSeason(show.ID, 1), s2 = f.AddSeason(show.ID, 2);
  auto a = f.AddEpisode(s2, 1, "a", "2024-03-04");
  auto b = f.AddEpisode(s1, 5, "b", "2024-03-04");
  f.AddEpisode(s1, 6, "c", "2024-03-05");
  // Two of the three episodes share the date. Season 2 episode 1 sorts ahead of season 1 episode
  // 5.
  auto on_date = *q.ListShowEpisodesByAirDate(f.ctx(), show.ID, "2024-03-04");
  ASSERT_EQ(on_date.size(), 2u);
  EXPECT_EQ(on_date[0].ID, a.ID);  // by number only
  EXPECT_EQ(on_date[1].ID, b.ID);
  // An absent date yields no episodes rather than all of them.
  EXPECT_TRUE(q.ListShowEpisodesByAirDate(f.ctx(), show.ID, std::nullopt)->empty());

  // Three users marking the same episode watched still yield one row for it.
  for (const char* name : {"ann", "bob", "cy"}) f.Watch(f.AddUser(name), "episode", b.ID, true);
  auto watched = *q.ListShowWatchedEpisodes(f.ctx(), show.ID);
  ASSERT_EQ(watched.size(), 1u);
  EXPECT_EQ(watched[0].ID, b.ID);
  EXPECT_EQ(watched[0].SeasonNumber, 1);
  EXPECT_EQ(watched[0].EpisodeNumber, 5);
  f.Guard(1, "episode", a.ID);
  auto guarded = *q.ListShowGuardedEpisodes(f.ctx(), show.ID);
  ASSERT_EQ(guarded.size(), 1u);
  EXPECT_EQ(guarded[0].ID, a.ID);

  // One file linked to episodes in two seasons gives one link row per episode, expected in season
  // order.
  auto file = f.AddFile(lib.ID, "/m/d.mkv");
  f.LinkEpisode(b.ID, file.ID);
  f.LinkEpisode(a.ID, file.ID);
  auto links = *q.ListShowFileEpisodes(f.ctx(), show.ID);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].SeasonNumber, 1);
  EXPECT_EQ(links[1].SeasonNumber, 2);

  auto film_lib = f.AddLibrary("movie", "Films", "/f");
  auto film = f.AddMovie(film_lib.ID, 9, "Film");
  // Both watched and unwatched rows are counted (2 after two users), and the delete clears them
  // all for the item.
  EXPECT_EQ(*q.CountMovieWatchStates(f.ctx(), film.ID), 0);
  f.Watch(1, "movie", film.ID, false);
  f.Watch(2, "movie", film.ID, true);
  EXPECT_EQ(*q.CountMovieWatchStates(f.ctx(), film.ID), 2);
  ASSERT_TRUE(q.DeleteWatchStatesForItem(f.ctx(), "movie", film.ID));
  EXPECT_EQ(*q.CountMovieWatchStates(f.ctx(), film.ID), 0);
}

TEST(MatchQueries, FileNamedLifecycle) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("tv", "Series", "/m");
  auto show = f.AddShow(lib.ID, 1, "Show");
  auto tmdb_season = f.AddSeason(show.ID, 1);
  auto tmdb_episode = f.AddEpisode(tmdb_season, 1);

  // An existing TMDB season is used unchanged.
  ASSERT_TRUE(q.InsertFileNamedSeason(f.ctx(), show.ID, 1, "Season 1"));
  // Inserting a number that already exists leaves the TMDB season as it is, with FileNamed still
  // 0.
  EXPECT_EQ(q.GetSeasonByNumber(f.ctx(), show.ID, 1)->FileNamed, 0);
  ASSERT_TRUE(q.InsertFileNamedSeason(f.ctx(), show.ID, 9, "Season 9"));
  auto s9 = *q.GetSeasonByNumber(f.ctx(), show.ID, 9);
  EXPECT_EQ(s9.FileNamed, 1);
  // Episode 2 is inserted before episode 1, so the later check shows the file's list does not
  // follow insertion order.
  ASSERT_TRUE(q.InsertFileNamedEpisode(f.ctx(), s9.ID, show.ID, 2, "ep two"));
  ASSERT_TRUE(q.InsertFileNamedEpisode(f.ctx(), s9.ID, show.ID, 1, "ep one"));
  auto e91 = *q.GetEpisodeByNumber(f.ctx(), s9.ID, 1), e92 = *q.GetEpisodeByNumber(f.ctx(), s9.ID, 2);

  auto file = f.AddFile(lib.ID, "/m/Show/S09E01E02.mkv");
  f.LinkEpisode(e92.ID, file.ID);
  f.LinkEpisode(e91.ID, file.ID);
  f.LinkEpisode(tmdb_episode.ID, file.ID);
  // Only the two file-named episodes come back, with the TMDB episode on the same file left out.
  EXPECT_EQ(*q.ListFileNamedEpisodesForFile(f.ctx(), file.ID), (std::vector<int64_t>{e91.ID, e92.ID}));
  auto needing = *q.ListFilesNeedingMatch(f.ctx(), lib.ID);
  ASSERT_EQ(needing.size(), 1u);
  EXPECT_TRUE(needing[0].FileNamed);

  // Still linked: nothing is fileless, nothing goes.
  const std::vector<int64_t> ids{tmdb_episode.ID, e91.ID, e92.ID};
  // While the file is linked, none of the three episodes count as fileless.
  EXPECT_TRUE(q.ListFilelessFileNamedEpisodes(f.ctx(), ids)->empty());
  ASSERT_TRUE(q.DeleteEpisodeFilesForFile(f.ctx(), file.ID));
  auto fileless = *q.ListFilelessFileNamedEpisodes(f.ctx(), ids);
  ASSERT_EQ(fileless.size(), 2u);
  // The two file-named episodes come back lowest id first, and each carries its season id for the
  // season cleanup that follows.
  EXPECT_EQ(fileless[0].ID, std::min(e91.ID, e92.ID));
  EXPECT_EQ(fileless[0].SeasonID, s9.ID);

  ASSERT_TRUE(q.DeleteEmptyFileNamedSeasons(f.ctx(), {s9.ID, tmdb_season.ID}));  // s9 still has episodes
  EXPECT_TRUE(q.GetSeasonByNumber(f.ctx(), show.ID, 9));
  // Deletes only file-named episodes without files, so the TMDB episode in the same id list
  // survives.
  ASSERT_TRUE(q.DeleteFilelessFileNamedEpisodes(f.ctx(), ids));
  EXPECT_TRUE(q.GetEpisodeByNumber(f.ctx(), tmdb_season.ID, 1));  // TMDB's episode stays
  EXPECT_TRUE(q.GetEpisodeByNumber(f.ctx(), s9.ID, 1).error().Is(kErrNoRows));
  // Now that season 9 has no episodes it is removed, while the TMDB season 1 stays even though it
  // was named too.
  ASSERT_TRUE(q.DeleteEmptyFileNamedSeasons(f.ctx(), {s9.ID, tmdb_season.ID}));
  EXPECT_TRUE(q.GetSeasonByNumber(f.ctx(), show.ID, 9).error().Is(kErrNoRows));
  EXPECT_TRUE(q.GetSeasonByNumber(f.ctx(), show.ID, 1));
  // Empty id lists are accepted: the delete succeeds and the lookup returns nothing.
  ASSERT_TRUE(q.DeleteEmptyFileNamedSeasons(f.ctx(), {}));
  EXPECT_TRUE(q.ListFilelessFileNamedEpisodes(f.ctx(), {})->empty());
}

// Season 5 holds one linked and one unlinked episode, and season 6 holds only an unlinked one. The
// sweeps must remove the unlinked episodes and then the season left empty.
TEST(MatchQueries, SweepsRemoveOnlyUnusedFileNamedRows) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("tv", "Series", "/m");
  auto show = f.AddShow(lib.ID, 1, "Show");
  ASSERT_TRUE(q.InsertFileNamedSeason(f.ctx(), show.ID, 5, "Season 5"));
  auto s5 = *q.GetSeasonByNumber(f.ctx(), show.ID, 5);
  ASSERT_TRUE(q.InsertFileNamedEpisode(f.ctx(), s5.ID, show.ID, 1, "kept"));
  ASSERT_TRUE(q.InsertFileNamedEpisode(f.ctx(), s5.ID, show.ID, 2, "gone"));
  ASSERT_TRUE(q.InsertFileNamedSeason(f.ctx(), show.ID, 6, "Season 6"));
  auto s6 = *q.GetSeasonByNumber(f.ctx(), show.ID, 6);
  ASSERT_TRUE(q.InsertFileNamedEpisode(f.ctx(), s6.ID, show.ID, 1, "orphan"));
  auto file = f.AddFile(lib.ID, "/m/Show/a.mkv");
  f.LinkEpisode(q.GetEpisodeByNumber(f.ctx(), s5.ID, 1)->ID, file.ID);

  // Seasons first: season 6 still has its episode, so it stays this time.
  EXPECT_EQ(*q.SweepFileNamedSeasons(f.ctx(), lib.ID), 0);
  // Removes "gone" and "orphan" and keeps "kept", which a file still uses.
  EXPECT_EQ(*q.SweepFileNamedEpisodes(f.ctx(), lib.ID), 2);
  // Run again after the episode sweep, it now drops season 6. Season 5 stays because "kept"
  // remains.
  EXPECT_EQ(*q.SweepFileNamedSeasons(f.ctx(), lib.ID), 1);
  EXPECT_TRUE(q.GetSeasonByNumber(f.ctx(), show.ID, 5));
  EXPECT_TRUE(q.GetEpisodeByNumber(f.ctx(), s5.ID, 1));
  auto other = f.AddLibrary("tv", "Other", "/o");
  // Sweeps are scoped to one library, so a library with no file-named rows reports 0.
  EXPECT_EQ(*q.SweepFileNamedEpisodes(f.ctx(), other.ID), 0);
}

}  // namespace
}  // namespace pellucine::db
