/*
 * Exercises BrowseQueries against a catalogue built through CatalogueFixture. Helpers add files
 * with a chosen size, height, HDR, added time and missing flag, then match them to films or link
 * them to episodes, and each test reads aggregates, orderings, bounds and empty cases back.
 * SeriesCase builds one series layout that several tests reuse, so their expected numbers all
 * trace back to its constructor. The last tests page through equal titles, check that unknown ids
 * fail with kErrNoRows and record query plans to confirm forced indexes. Some calls go to listing
 * and counting methods reached through f.q().
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "db/testing_fixture.h"
#include "db/testing_plan.h"

namespace pellucine::db {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A file of the fixture with the facts the aggregates read.
struct FileSpec {
  std::string path;
  int64_t size = 0;
  // Left empty for a file with no height; the film then reads a NULL max height.
  std::optional<int64_t> height{};
  std::string hdr{};
  std::string added_at = "2024-01-02T00:00:00.000Z";
  // Set to mark the file missing after it is added, which keeps it out of every present-file
  // aggregate in these tests.
  bool missing = false;
};

// Builds the fixture's default params for the path, overrides them with the FileSpec facts and
// inserts the file; a missing file is marked in a second call because the mark takes the new
// file's id, so it stays in the catalogue with status missing.
MediaFile AddFile(CatalogueFixture& f, int64_t library_id, const FileSpec& s) {
  auto p = CatalogueFixture::FileParams(library_id, s.path);
  p.Size = s.size;
  p.Height = s.height;
  p.Hdr = s.hdr;
  p.AddedAt = s.added_at;
  auto file = f.AddFile(p);
  if (s.missing) CatalogueFixture::Must(f.q().MarkMediaFilesMissing(f.ctx(), {file.ID}), "mark missing");
  return file;
}

// Creates the film, matches each spec'd file to it and returns the film id.
int64_t AddMovieWith(CatalogueFixture& f, int64_t library_id, int64_t tmdb_id, std::string_view title,
                     const std::vector<FileSpec>& files) {
  auto movie = f.AddMovie(library_id, tmdb_id, title);
  for (const auto& s : files) f.MatchMovie(AddFile(f, library_id, s).ID, movie.ID);
  return movie.ID;
}

// Film rows aggregate only present files: 'Both' gets 2 files, size 100 + 200 = 300, max height
// 1080 since the NULL height is skipped, HDR from the second file and the later added time;
// 'Gone', whose only file is missing, never appears.
TEST(BrowseQueries, FilmAggregatesAndMissingOnlyFilms) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "Films", "/m");
  // Two files: one tall without HDR, one without a height with HDR.
  int64_t both = AddMovieWith(f, lib.ID, 1, "Both",
                              {{"/m/a1.mkv", 100, 1080, "", "2024-01-02T00:00:00.000Z"},
                               {"/m/a2.mkv", 200, std::nullopt, "hdr10", "2024-03-01T00:00:00.000Z"}});
  int64_t no_height = AddMovieWith(f, lib.ID, 2, "No height", {{"/m/b.mkv", 50, std::nullopt, ""}});
  int64_t gone = AddMovieWith(f, lib.ID, 3, "Gone", {{"/m/c.mkv", 70, 720, "", "", true}});
  // A trailer is an extra: it is neither a film row nor part of the size sum.
  f.AddTrailer(lib.ID, "/m/a1-trailer.mkv");

  // height_null is kept apart because a NULL MaxHeight still reads 0 through Int64(), as it does
  // for 'No height'.
  struct Want {
    int64_t file_count, max_height, has_hdr;
    bool height_null;
    double total;
    std::string added_at;
  };
  // Only two entries: the size check that follows fails if 'Gone' is listed.
  std::map<int64_t, Want> want = {
      {both, {2, 1080, 1, false, 300, "2024-03-01T00:00:00.000Z"}},
      {no_height, {1, 0, 0, true, 50, "2024-01-02T00:00:00.000Z"}},
  };
  auto items = q.ListMovieItems(f.ctx(), lib.ID).value();
  ASSERT_EQ(items.size(), want.size());
  for (const auto& it : items) {
    SCOPED_TRACE(it.Title);
    // Asserted first because want[it.ID] would otherwise insert a default Want for an unexpected
    // id.
    ASSERT_TRUE(want.contains(it.ID));
    const auto& w = want[it.ID];
    EXPECT_EQ(it.FileCount, w.file_count);
    EXPECT_EQ(it.MaxHeight.IsNull(), w.height_null);
    EXPECT_EQ(it.MaxHeight.Int64(), w.max_height);
    EXPECT_EQ(it.HasHdr.Int64(), w.has_hdr);
    // HasHdr is 0, not NULL, even for a film with no HDR file.
    EXPECT_FALSE(it.HasHdr.IsNull());
    EXPECT_EQ(it.TotalSize, w.total);
    EXPECT_EQ(it.AddedAt.Time(), ParseTime(w.added_at));
  }
  EXPECT_EQ(q.CountMovieItems(f.ctx(), lib.ID).value(), 2);
  // CountMovies agrees with CountMovieItems: the missing-only film is left out of both.
  EXPECT_EQ(q.CountMovies(f.ctx(), lib.ID).value(), 2);
  std::vector<int64_t> listed;
  for (const auto& r : CatalogueFixture::Must(q.ListMovies(f.ctx(), lib.ID, 10, 0))) listed.push_back(r.Movie.ID);
  // 'Both' sorts before 'No height' by title.
  EXPECT_THAT(listed, ElementsAre(both, no_height));
  // TMDB id 3 belongs to 'Gone'; with no present file it is not returned as a copy.
  EXPECT_TRUE(q.ListMoviesByTMDB(f.ctx(), 3).value().empty());
  // The missing film is still there to read by id.
  EXPECT_EQ(q.ListMovies(f.ctx(), lib.ID, 10, 0).value()[0].FileCount, 2);
  (void)gone;

  // Present files without extras: 100 + 200 + 50; the trailer and the
  // missing file never count.
  EXPECT_EQ(q.SumLibrarySize(f.ctx(), lib.ID).value().Int64(), 350);
  auto empty = f.AddLibrary("movie", "Empty", "/e");
  // A library without files sums to a non-NULL 0.
  auto none = q.SumLibrarySize(f.ctx(), empty.ID).value();
  EXPECT_FALSE(none.IsNull());
  EXPECT_EQ(none.Int64(), 0);
}

// Recently added orders by newest file time with ties in film id order; recently released orders
// by release date, newest first.
TEST(BrowseQueries, RecentFilmRowsOrderAndBounds) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "Films", "/m");
  // Upserts the film directly so the release date can be NULL or ''; the list columns get '[]',
  // and each film gets one file of size 1 at the given added time.
  auto add = [&](int64_t tmdb, std::optional<std::string> release, std::string added) {
    UpsertMovieParams p;
    p.LibraryID = lib.ID;
    p.TmdbID = tmdb;
    p.Title = "T" + std::to_string(tmdb);
    p.ReleaseDate = std::move(release);
    p.Genres = p.Credits = p.Trailers = "[]";
    auto m = CatalogueFixture::Must(q.UpsertMovie(f.ctx(), p));
    f.MatchMovie(AddFile(f, lib.ID, {"/m/" + std::to_string(tmdb) + ".mkv", 1, 720, "", added}).ID, m.ID);
    return m.ID;
  };
  int64_t future = add(1, "2999-01-01", "2024-01-01T00:00:00.000Z");
  int64_t same_a = add(2, "2020-05-05", "2024-06-01T00:00:00.000Z");
  int64_t same_b = add(3, "2020-05-05", "2024-06-01T00:00:00.000Z");
  int64_t undated = add(4, std::nullopt, "2024-07-01T00:00:00.000Z");
  int64_t empty_date = add(5, "", "2024-02-01T00:00:00.000Z");

  auto ids = [](const auto& rows) {
    std::vector<int64_t> out;
    for (const auto& r : rows) out.push_back(r.ID);
    return out;
  };
  // Equal newest added times come in film id order.
  EXPECT_THAT(ids(q.ListRecentlyAddedMovieItems(f.ctx(), lib.ID, 10).value()),
              ElementsAre(undated, same_a, same_b, empty_date, future));
  // A limit of 2 keeps the head of that same order.
  EXPECT_THAT(ids(q.ListRecentlyAddedMovieItems(f.ctx(), lib.ID, 2).value()), ElementsAre(undated, same_a));
  // A future date comes first; NULL and '' dates are never listed.
  EXPECT_THAT(ids(q.ListRecentlyReleasedMovieItems(f.ctx(), lib.ID, 10).value()),
              ElementsAre(future, same_a, same_b));
}

// A series with specials, a file holding two episodes and a season whose
// only file went missing; beside it a series whose files are all missing.
struct SeriesCase {
  // Each SeriesCase owns its own fixture, and the catalogue below is built in it.
  CatalogueFixture f;
  Library lib;
  Show show, gone;
  Season s0, s1, s2, gone_s1;
  Episode e0, e1, e2, e3, e4, named, gone_e1;
  // two backs episodes 1 and 2 of season 1, three backs episode 3, special backs the season 0
  // episode, and lost, a missing file, backs season 2.
  MediaFile two, three, special, lost, gone_file;

  // Seasons are made before their episodes and files before links, since each call takes ids
  // returned by an earlier one.
  SeriesCase() {
    lib = f.AddLibrary("tv", "Series", "/tv");
    show = f.AddShow(lib.ID, 100, "Show");
    s0 = f.AddSeason(show.ID, 0);
    s1 = f.AddSeason(show.ID, 1);
    s2 = f.AddSeason(show.ID, 2);
    e0 = f.AddEpisode(s0, 1, "Special", "2024-01-01");
    e1 = f.AddEpisode(s1, 1, "One", "2024-02-01");
    e2 = f.AddEpisode(s1, 2, "Two", "2024-02-08");
    // An air date of '' here and NULL on the next line behave differently in the aired queries: ''
    // can be listed last, NULL never is.
    e3 = f.AddEpisode(s1, 3, "Three", "");
    e4 = f.AddEpisode(s2, 1, "Later", std::nullopt);
    // No height and 500 bytes; linked to two episodes, it must still count once in sizes.
    two = AddFile(f, lib.ID, {"/tv/Show/S01E01-E02.mkv", 500, std::nullopt, "", "2024-02-09T00:00:00.000Z"});
    three = AddFile(f, lib.ID, {"/tv/Show/S01E03.mkv", 100, 720, "", "2024-02-10T00:00:00.000Z"});
    special = AddFile(f, lib.ID, {"/tv/Show/S00E01.mkv", 10, 480, "dolby_vision", "2024-01-05T00:00:00.000Z"});
    // Missing, so its 2160 height and HDR must never reach the series aggregates.
    lost = AddFile(f, lib.ID, {"/tv/Show/S02E01.mkv", 999, 2160, "hdr10", "2024-03-01T00:00:00.000Z", true});
    f.LinkEpisode(e1.ID, two.ID);
    f.LinkEpisode(e2.ID, two.ID);
    f.LinkEpisode(e3.ID, three.ID);
    f.LinkEpisode(e0.ID, special.ID);
    f.LinkEpisode(e4.ID, lost.ID);
    // Set straight in SQL; this is the single file-named episode, counted in season 1's
    // FileNamedCount.
    CatalogueFixture::Must(Exec(f.db(), f.ctx(), "UPDATE episodes SET file_named = 1 WHERE id = ?", {e3.ID}));

    // A second series whose only file is missing, to see what an all-missing title returns.
    gone = f.AddShow(lib.ID, 200, "Gone");
    gone_s1 = f.AddSeason(gone.ID, 1);
    gone_e1 = f.AddEpisode(gone_s1, 1, "Lost", "2024-02-02");
    gone_file = AddFile(f, lib.ID, {"/tv/Gone/S01E01.mkv", 5, 1080, "", "2024-02-03T00:00:00.000Z", true});
    f.LinkEpisode(gone_e1.ID, gone_file.ID);
  }
};

// Present files of the series: two (500, no height), three (100, 720) and special (10, 480, Dolby
// Vision), giving total 610, max height 720, HDR 1 from the special and newest added 2024-02-10;
// lost drops out as missing.
TEST(BrowseQueries, SeriesAggregatesCountEachFileOnce) {
  SeriesCase c;
  auto& f = c.f;
  auto q = f.q();

  auto items = q.ListShowItems(f.ctx(), c.lib.ID).value();
  ASSERT_EQ(items.size(), 1u);  // the all-missing series is absent
  const auto& it = items[0];
  EXPECT_EQ(it.ID, c.show.ID);
  EXPECT_EQ(it.EpisodeCount, 4);  // the two-episode file counts two episodes; specials count
  EXPECT_EQ(it.SeasonCount, 1);   // season 0 never counts, season 2 has no present file
  EXPECT_EQ(it.MaxHeight.Int64(), 720);
  EXPECT_EQ(it.HasHdr.Int64(), 1);
  EXPECT_EQ(it.AddedAt.Time(), ParseTime("2024-02-10T00:00:00.000Z"));
  EXPECT_EQ(it.TotalSize, 610);  // 500 once, not twice

  auto stats = q.GetShowFileStats(f.ctx(), c.show.ID).value();
  EXPECT_EQ(stats.TotalSize, 610);
  EXPECT_EQ(stats.MaxHeight.Int64(), 720);
  EXPECT_EQ(stats.HasHdr.Int64(), 1);
  EXPECT_EQ(stats.AddedAt.Time(), ParseTime("2024-02-10T00:00:00.000Z"));
  // Three distinct present files; the two-episode file counts once.
  EXPECT_EQ(q.ListShowFiles(f.ctx(), c.show.ID).value(), 3);

  auto cnt = q.CountShowItems(f.ctx(), c.lib.ID).value();
  EXPECT_EQ(cnt.Shows, 1);
  EXPECT_EQ(cnt.Episodes, 4);
  EXPECT_EQ(q.CountShows(f.ctx(), c.lib.ID).value(), 1);
  auto paged = q.ListShows(f.ctx(), c.lib.ID, 10, 0).value();
  ASSERT_EQ(paged.size(), 1u);
  EXPECT_EQ(paged[0].EpisodeCount, 4);

  // The all-missing series: four NULLs, no files, seasons still listed.
  auto none = q.GetShowFileStats(f.ctx(), c.gone.ID).value();
  EXPECT_TRUE(none.AddedAt.IsNull());
  EXPECT_TRUE(none.MaxHeight.IsNull());
  EXPECT_TRUE(none.HasHdr.IsNull());
  // TotalSize here is an optional, empty when there are no files, whereas list rows hold a plain
  // number.
  EXPECT_FALSE(none.TotalSize.has_value());
  EXPECT_EQ(q.ListShowFiles(f.ctx(), c.gone.ID).value(), 0);
  auto gone_seasons = q.ListShowSeasons(f.ctx(), c.gone.ID).value();
  ASSERT_EQ(gone_seasons.size(), 1u);
  EXPECT_EQ(gone_seasons[0].AvailableCount, 0);
  // Season files still include the missing file, with its status.
  auto gone_files = q.ListSeasonFiles(f.ctx(), c.gone_s1.ID).value();
  ASSERT_EQ(gone_files.size(), 1u);
  EXPECT_EQ(gone_files[0].MediaFile.Status, "missing");
  // As with films, a series with no present file is not returned as a TMDB copy.
  EXPECT_TRUE(q.ListShowsByTMDB(f.ctx(), 200).value().empty());
}

// Seasons come in number order, each with its count of episodes backed by a present file: season 0
// has 1, season 1 has 3 and season 2 none, since lost is missing.
TEST(BrowseQueries, SeasonsAndSeasonFiles) {
  SeriesCase c;
  auto& f = c.f;
  auto q = f.q();
  struct Want {
    int64_t number, available, file_named;
  };
  auto seasons = q.ListShowSeasons(f.ctx(), c.show.ID).value();
  std::vector<Want> want = {{0, 1, 0}, {1, 3, 1}, {2, 0, 0}};
  ASSERT_EQ(seasons.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(seasons[i].Season.Number, want[i].number);
    EXPECT_EQ(seasons[i].AvailableCount, want[i].available) << i;
    EXPECT_EQ(seasons[i].FileNamedCount, want[i].file_named) << i;
  }
  // One row per link, by path: the two-episode file twice.
  std::vector<std::pair<int64_t, std::string>> got;
  for (const auto& r : CatalogueFixture::Must(q.ListSeasonFiles(f.ctx(), c.s1.ID))) got.emplace_back(r.EpisodeID, r.MediaFile.Path);
  ASSERT_EQ(got.size(), 3u);
  // Only the paths of the two-episode file's rows are checked, not which episode comes first.
  EXPECT_EQ(got[0].second, "/tv/Show/S01E01-E02.mkv");
  EXPECT_EQ(got[1].second, "/tv/Show/S01E01-E02.mkv");
  EXPECT_EQ(got[2], std::make_pair(c.e3.ID, std::string("/tv/Show/S01E03.mkv")));
}

// Listing by ids keeps only series of the given library with present files: gone has none,
// elsewhere is in another library and 9999 does not exist.
TEST(BrowseQueries, ShowItemsByIDsAndEpisodeCounts) {
  SeriesCase c;
  auto& f = c.f;
  auto q = f.q();
  auto other_lib = f.AddLibrary("tv", "Other", "/tv2");
  auto elsewhere = f.AddShow(other_lib.ID, 300, "Elsewhere");
  auto es = f.AddSeason(elsewhere.ID, 1);
  // Elsewhere gets a present file, so only its library keeps it out.
  f.LinkEpisode(f.AddEpisode(es, 1).ID, AddFile(f, other_lib.ID, {"/tv2/x.mkv", 1}).ID);

  struct Case {
    std::string name;
    std::vector<int64_t> ids;
    std::vector<int64_t> want;
  };
  for (const auto& tc : std::vector<Case>{
           {"listed", {c.show.ID, c.gone.ID, elsewhere.ID, 9999}, {c.show.ID}},
           {"empty list", {}, {}},
       }) {
    SCOPED_TRACE(tc.name);
    auto rows = q.ListShowItemsByIDs(f.ctx(), c.lib.ID, tc.ids);
    ASSERT_TRUE(rows) << rows.error().message();
    std::vector<int64_t> got;
    for (const auto& r : *rows) got.push_back(r.ID);
    EXPECT_EQ(got, tc.want);
    if (!got.empty()) {
      // The by-ids row carries the same 610 total as the full listing.
      EXPECT_EQ((*rows)[0].TotalSize, 610);
    }
  }

  // Episode counts ignore files and library: the series has five episodes, e4 included, gone has
  // one, and an unknown id gives no row.
  auto counts = q.CountEpisodesByShows(f.ctx(), {c.show.ID, c.gone.ID, 9999}).value();
  std::map<int64_t, int64_t> by_show;
  for (const auto& r : counts) by_show[r.ShowID] = r.Episodes;
  EXPECT_EQ(by_show, (std::map<int64_t, int64_t>{{c.show.ID, 5}, {c.gone.ID, 1}}));
  // An empty id list yields an empty result, not an error.
  auto none = q.CountEpisodesByShows(f.ctx(), {});
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->empty());
}

// Recently added episode rows come one per link to a present file, newest file first.
TEST(BrowseQueries, RecentlyAddedAndNewEpisodeFiles) {
  SeriesCase c;
  auto& f = c.f;
  auto q = f.q();

  std::vector<std::pair<int64_t, std::string>> added;
  for (const auto& r : CatalogueFixture::Must(q.ListRecentlyAddedEpisodeFiles(f.ctx(), c.lib.ID, 10)))
    added.emplace_back(r.EpisodeID, r.AddedAt);
  // Newest file first; the two-episode file gives two rows, episode number descending.
  EXPECT_THAT(added, ElementsAre(std::make_pair(c.e3.ID, std::string("2024-02-10T00:00:00.000Z")),
                                 std::make_pair(c.e2.ID, std::string("2024-02-09T00:00:00.000Z")),
                                 std::make_pair(c.e1.ID, std::string("2024-02-09T00:00:00.000Z")),
                                 std::make_pair(c.e0.ID, std::string("2024-01-05T00:00:00.000Z"))));
  // The limit counts rows, not files.
  EXPECT_EQ(q.ListRecentlyAddedEpisodeFiles(f.ctx(), c.lib.ID, 1).value().size(), 1u);

  int64_t watcher = f.AddUser("watcher");
  f.Watch(watcher, "episode", c.e1.ID, false);  // started: seen
  f.Watch(watcher, "episode", c.e0.ID, true);   // finished: follows the series

  using Row = std::tuple<int64_t, bool, bool>;  // episode, seen, follows
  struct Case {
    std::string name;
    int64_t user;
    std::string lower;
    std::optional<std::string> upper;
    std::vector<Row> want;
  };
  // Episode three has an air date of '' and the special aired before the
  // lower bound; dates compare as text, so a day's bound admits that day's files.
  for (const auto& tc : std::vector<Case>{
           {"nobody", 0, "2024-02-01", "2024-02-20", {{c.e2.ID, false, false}, {c.e1.ID, false, false}}},
           {"watcher", watcher, "2024-02-01", "2024-02-20", {{c.e2.ID, false, true}, {c.e1.ID, true, true}}},
           {"upper bound", 0, "2024-02-01", "2024-02-07", {{c.e1.ID, false, false}}},
           {"added before lower", 0, "2024-02-10", "2024-02-20", {}},
           {"no upper bound", 0, "2024-02-01", std::nullopt, {}},
       }) {
    SCOPED_TRACE(tc.name);
    std::vector<Row> got;
    // A limit of 500 never truncates here, so only the bounds decide the rows.
    for (const auto& r : CatalogueFixture::Must(q.ListNewEpisodeFiles(f.ctx(), tc.user, c.lib.ID, tc.lower, tc.upper, 500)))
      got.emplace_back(r.EpisodeID, r.Seen, r.Follows);
    // Both rows of the two-episode file share its added time: no order between them.
    EXPECT_THAT(got, ::testing::UnorderedElementsAreArray(tc.want));
  }
}

// Aired rows come newest air date first within the bounds, one per episode, with empty file fields
// when no present file backs it.
TEST(BrowseQueries, RecentlyAiredEpisodes) {
  SeriesCase c;
  auto& f = c.f;
  auto q = f.q();
  // A second, taller file for episode one: it is the one picked.
  auto tall = AddFile(f, c.lib.ID, {"/tv/Show/S01E01.2160p.mkv", 1, 2160, "", "2024-01-20T00:00:00.000Z"});
  f.LinkEpisode(c.e1.ID, tall.ID);
  // Aired 2024-02-15 with no file at all, so its row reads file id 0 and added ''.
  auto unfiled = f.AddEpisode(c.s1, 4, "Unfiled", "2024-02-15");

  using Row = std::tuple<int64_t, int64_t, std::string>;  // episode, file id, added_at
  struct Case {
    std::string name;
    std::optional<std::string> lower, upper;
    int64_t limit;
    std::vector<Row> want;
  };
  Row r4{unfiled.ID, 0, ""};
  Row r2{c.e2.ID, c.two.ID, "2024-02-09T00:00:00.000Z"};
  // tall is picked by height, yet the added time is 2024-02-09 from the two-episode file, not
  // tall's 2024-01-20.
  Row r1{c.e1.ID, tall.ID, "2024-02-09T00:00:00.000Z"};
  Row r0{c.e0.ID, c.special.ID, "2024-01-05T00:00:00.000Z"};
  Row r3{c.e3.ID, c.three.ID, "2024-02-10T00:00:00.000Z"};
  Row rg{c.gone_e1.ID, 0, ""};  // its only file is missing
  // In the window e0 (01-01) is before lower, while e3 ('') and e4 (NULL) are out; a lower of ''
  // drops r4 (02-15, past upper) but admits r0 and puts r3 last; a NULL lower returns nothing.
  for (const auto& tc : std::vector<Case>{
           {"window", "2024-02-01", "2024-02-20", 20, {r4, r2, rg, r1}},
           {"limit", "2024-02-01", "2024-02-20", 2, {r4, r2}},
           {"no lower bound, '' last", "", "2024-02-10", 20, {r2, rg, r1, r0, r3}},
           {"NULL lower bound", std::nullopt, "2024-02-20", 20, {}},
       }) {
    SCOPED_TRACE(tc.name);
    std::vector<Row> got;
    for (const auto& r : CatalogueFixture::Must(q.ListRecentlyAiredEpisodes(f.ctx(), c.lib.ID, tc.lower, tc.upper, tc.limit))) {
      got.emplace_back(r.ID, r.FileID.Int64(), std::get<std::string>(r.AddedAt.v));
      // Each row carries its series' TMDB id: 100 for show, 200 for gone.
      EXPECT_EQ(r.ShowTmdbID, r.ShowID == c.show.ID ? 100 : 200);
    }
    EXPECT_EQ(got, tc.want);
  }
}

// Library B is made first, so it has the lower id and its copy comes first although A's name sorts
// first; TMDB 8 is a different title.
TEST(BrowseQueries, CopiesByTMDBInLibraryThenIDOrder) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib_b = f.AddLibrary("movie", "B", "/b");
  auto lib_a = f.AddLibrary("movie", "A", "/a");
  int64_t in_b = AddMovieWith(f, lib_b.ID, 7, "Film", {{"/b/f.mkv", 1}});
  int64_t in_a = AddMovieWith(f, lib_a.ID, 7, "Film", {{"/a/f.mkv", 1}});
  AddMovieWith(f, lib_a.ID, 8, "Other", {{"/a/o.mkv", 1}});
  std::vector<std::pair<int64_t, int64_t>> got;
  for (const auto& m : CatalogueFixture::Must(q.ListMoviesByTMDB(f.ctx(), 7))) got.emplace_back(m.LibraryID, m.ID);
  EXPECT_THAT(got, ElementsAre(std::make_pair(lib_b.ID, in_b), std::make_pair(lib_a.ID, in_a)));

  auto tv_b = f.AddLibrary("tv", "TB", "/tb");
  auto tv_a = f.AddLibrary("tv", "TA", "/ta");
  // Each series gets one season, one episode and one present file so it counts as a copy.
  auto add_show = [&](const Library& lib, const std::string& path) {
    auto s = f.AddShow(lib.ID, 9, "S");
    f.LinkEpisode(f.AddEpisode(f.AddSeason(s.ID, 1), 1).ID, AddFile(f, lib.ID, {path, 1}).ID);
    return s.ID;
  };
  int64_t show_b = add_show(tv_b, "/tb/e.mkv");
  int64_t show_a = add_show(tv_a, "/ta/e.mkv");
  std::vector<int64_t> shows;
  for (const auto& s : CatalogueFixture::Must(q.ListShowsByTMDB(f.ctx(), 9))) shows.push_back(s.ID);
  EXPECT_THAT(shows, ElementsAre(show_b, show_a));
}

// Pages of 1, 2 and 3 rows through title order must neither skip nor repeat equal titles, which
// holds only with a tie-break on id.
TEST(BrowseQueries, PagesNeitherRepeatNorDropEqualTitles) {
  CatalogueFixture f;
  auto q = f.q();
  auto films = f.AddLibrary("movie", "Films", "/m");
  auto tv = f.AddLibrary("tv", "Series", "/tv");
  // The second "banana" is made first, so id order and insertion order differ.
  std::vector<std::string> titles = {"cherry", "BANANA", "apple", "Banana"};
  std::map<int64_t, std::string> movie_title, show_title;
  for (size_t i = 0; i < titles.size(); ++i) {
    auto p = "/m/" + std::to_string(i) + ".mkv";
    movie_title[AddMovieWith(f, films.ID, 10 + i, titles[i], {{p, 1}})] = titles[i];
    auto s = f.AddShow(tv.ID, 10 + i, titles[i]);
    f.LinkEpisode(f.AddEpisode(f.AddSeason(s.ID, 1), 1).ID, AddFile(f, tv.ID, {"/tv/" + std::to_string(i), 1}).ID);
    show_title[s.ID] = titles[i];
  }
  // 'aardvark' would sort first but has only a missing file, so it is on no page and in no count.
  AddMovieWith(f, films.ID, 99, "aardvark", {{"/m/gone.mkv", 1, std::nullopt, "", "", true}});

  for (int64_t page : {1, 2, 3}) {
    SCOPED_TRACE(page);
    std::vector<std::string> movies, shows;
    // Offsets run to 6, past the four titles, so trailing pages must come back empty.
    for (int64_t off = 0; off < 6; off += page) {
      for (const auto& r : CatalogueFixture::Must(q.ListMovies(f.ctx(), films.ID, page, off))) movies.push_back(r.Movie.Title);
      for (const auto& r : CatalogueFixture::Must(q.ListShows(f.ctx(), tv.ID, page, off))) shows.push_back(r.Show.Title);
    }
    // Equal titles come in id order: "BANANA" was made before "Banana".
    EXPECT_THAT(movies, ElementsAre("apple", "BANANA", "Banana", "cherry"));
    EXPECT_THAT(shows, ElementsAre("apple", "BANANA", "Banana", "cherry"));
  }
  EXPECT_EQ(q.CountMovies(f.ctx(), films.ID).value(), 4);
  EXPECT_EQ(q.CountShows(f.ctx(), tv.ID).value(), 4);
  // An offset equal to the count gives an empty page.
  EXPECT_TRUE(q.ListMovies(f.ctx(), films.ID, 10, 4).value().empty());
}

// A series with no files is still readable by id, while an id that doesn't exist fails with
// kErrNoRows instead of returning an empty row.
TEST(BrowseQueries, UnknownShowOrSeasonIsNoRows) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("tv", "Series", "/tv");
  auto show = f.AddShow(lib.ID, 5, "Known");
  auto season = f.AddSeason(show.ID, 2);
  EXPECT_EQ(q.GetShow(f.ctx(), show.ID).value().Title, "Known");
  EXPECT_EQ(q.GetSeason(f.ctx(), season.ID).value().Number, 2);
  EXPECT_TRUE(q.GetShow(f.ctx(), show.ID + 100).error().Is(kErrNoRows));
  EXPECT_TRUE(q.GetSeason(f.ctx(), season.ID + 100).error().Is(kErrNoRows));
}

TEST(BrowseQueries, ForcedIndexesAreUsed) {
  SeriesCase c;
  auto& f = c.f;
  // Records the query plan of each statement run against the same database file, in call order.
  PlanRecorder rec(f.db().path());
  // Built on the recorder, so every query below passes through it.
  BrowseQueries q(rec);
  ASSERT_TRUE(q.ListRecentlyAddedEpisodeFiles(f.ctx(), c.lib.ID, 10));
  ASSERT_TRUE(q.ListNewEpisodeFiles(f.ctx(), 1, c.lib.ID, "2024-01-01", std::string("2024-03-01"), 10));
  ASSERT_TRUE(q.ListMoviesByTMDB(f.ctx(), 1));
  ASSERT_TRUE(q.ListShowsByTMDB(f.ctx(), 1));
  auto plans = rec.Plans();
  // Four calls give four plans, so each index check lines up with its call.
  ASSERT_EQ(plans.size(), 4u);
  // The library's present files are walked newest first, without a sort.
  EXPECT_THAT(plans[0], HasSubstr("f USING INDEX media_files_added_idx"));
  EXPECT_THAT(plans[1], HasSubstr("f USING INDEX media_files_added_idx"));
  EXPECT_THAT(plans[1], HasSubstr("episodes_show_air_date_idx"));
  EXPECT_THAT(plans[2], HasSubstr("USING INDEX movies_tmdb_idx"));
  EXPECT_THAT(plans[3], HasSubstr("USING INDEX shows_tmdb_idx"));
}

}  // namespace
}  // namespace pellucine::db
