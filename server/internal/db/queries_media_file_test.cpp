/*
 * Checks the media-file queries against a fresh CatalogueFixture in each test, building libraries,
 * titles and files through the fixture's helpers and reading them back through q(). The tests
 * cover re-upserting a path (same row, kept match and added date, moved library), the missing and
 * seen transitions and their counts, byte-range path listings, filtered and paged file lists, the
 * outdated-probe flag, match, parse and extra updates, and the trailer, link-target and episode
 * lookups. Several expectations depend on the byte order of paths and on which columns an upsert
 * overwrites rather than keeps.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "db/testing_fixture.h"

namespace pellucine::db {
namespace {

// Keeps the rows' order, so comparing against an expected vector also checks the order the query
// returned.
std::vector<std::string> Paths(const std::vector<ListPathsUnderRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.Path);
  return out;
}

TEST(MediaFileQueries, UpsertOfAMissingPathKeepsIdMatchAndAddedDate) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "Films", "/m/films");
  auto film = f.AddMovie(lib.ID, 1, "Film");
  auto p = CatalogueFixture::FileParams(lib.ID, "/m/films/Film (2001)/film.mkv");
  p.Probe = R"({"format":{}})";
  p.VideoCodec = "h264";
  auto first = f.AddFile(p);
  EXPECT_EQ(first.Status, "present");
  EXPECT_EQ(first.MatchStatus, "pending");
  f.MatchMovie(first.ID, film.ID);
  // One row goes from present to missing; the second upsert below must bring it back without
  // creating a new row.
  ASSERT_EQ(*q.MarkMediaFilesMissing(f.ctx(), {first.ID}), 1);
  EXPECT_EQ(q.GetMediaFile(f.ctx(), first.ID)->Status, "missing");

  p.Size = 42;
  p.AddedAt = "2030-01-01T00:00:00.000Z";  // used only for new rows
  p.Probe.reset();
  p.ProbeError = "ffprobe failed";
  p.VideoCodec.reset();
  p.SeenInScan = 2;
  // Same path, so the upsert updates the existing row: status returns to present, and the match,
  // the movie link and all three first-insert timestamps survive. The size, probe, probe error,
  // codec and scan number take the new values, including the cleared optionals.
  auto again = f.AddFile(p);
  EXPECT_EQ(again.ID, first.ID);
  EXPECT_EQ(again.Status, "present");
  EXPECT_EQ(again.MatchStatus, "matched");
  EXPECT_EQ(again.MovieID, film.ID);
  EXPECT_EQ(again.AddedAt, first.AddedAt);
  EXPECT_EQ(again.FirstSeenAt, first.FirstSeenAt);
  EXPECT_EQ(again.CreatedAt, first.CreatedAt);
  EXPECT_EQ(again.Size, 42);
  // Probe fields are overwritten, not merged, so a scan with no probe erases the old one.
  EXPECT_EQ(again.Probe, std::nullopt);
  EXPECT_EQ(again.ProbeError, "ffprobe failed");
  EXPECT_EQ(again.VideoCodec, std::nullopt);
  EXPECT_EQ(again.SeenInScan, 2);
}

TEST(MediaFileQueries, UpsertUnderAnotherLibraryMovesTheRow) {
  CatalogueFixture f;
  auto a = f.AddLibrary("movie", "A", "/m/a");
  auto b = f.AddLibrary("movie", "B", "/m/b");
  auto film = f.AddMovie(a.ID, 1, "Film");
  auto file = f.AddFile(a.ID, "/m/shared/film.mkv");
  f.MatchMovie(file.ID, film.ID);
  // The path is the key across libraries: adding it under B returns file's id with LibraryID
  // changed and the movie match kept.
  auto moved = f.AddFile(b.ID, "/m/shared/film.mkv");
  EXPECT_EQ(moved.ID, file.ID);
  EXPECT_EQ(moved.LibraryID, b.ID);
  EXPECT_EQ(moved.MovieID, film.ID);
  // Library 999 has no row, so the upsert fails instead of inserting a file with no library.
  EXPECT_FALSE(f.q().UpsertMediaFile(f.ctx(), CatalogueFixture::FileParams(999, "/m/x.mkv")));  // no library
}

TEST(MediaFileQueries, MissingAndSeenCounts) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "Films", "/m/films");
  auto a = f.AddFile(lib.ID, "/m/films/a.mkv");
  auto b = f.AddFile(lib.ID, "/m/films/b.mkv");
  auto c = f.AddFile(lib.ID, "/m/films/c.mkv");

  // Id 999 matches no row, so only a and b count; the result is the number of rows changed, not
  // the number of ids passed.
  EXPECT_EQ(*q.MarkMediaFilesMissing(f.ctx(), {a.ID, b.ID, 999}), 2);
  EXPECT_EQ(*q.MarkMediaFilesMissing(f.ctx(), {a.ID, b.ID}), 0);  // already missing
  // An empty id list does nothing and returns 0 rather than an error.
  EXPECT_EQ(*q.MarkMediaFilesMissing(f.ctx(), {}), 0);

  // Of {a, c} only a is missing, so the count is 1. The update touches only missing rows, setting
  // them present with the given time and scan number.
  EXPECT_EQ(*q.MarkMediaFilesSeen(f.ctx(), "2024-06-01T00:00:00.000Z", 7, {a.ID, c.ID}), 1);
  auto seen = *q.GetMediaFile(f.ctx(), a.ID);
  EXPECT_EQ(seen.Status, "present");
  EXPECT_EQ(seen.LastSeenAt, "2024-06-01T00:00:00.000Z");
  EXPECT_EQ(seen.SeenInScan, 7);
  EXPECT_EQ(q.GetMediaFile(f.ctx(), c.ID)->LastSeenAt, c.LastSeenAt);  // present: untouched
  EXPECT_EQ(*q.MarkMediaFilesSeen(f.ctx(), "2024-06-02T00:00:00.000Z", 8, {}), 0);

  // Rows are grouped by library and status; after the steps above a and c are present and b is
  // missing, giving 2 and 1.
  auto counts = *q.CountMediaFilesByStatus(f.ctx());
  int64_t present = 0, missing = 0;
  // Any status other than present is tallied as missing here.
  for (const auto& r : counts) {
    EXPECT_EQ(r.LibraryID, lib.ID);
    (r.Status == "present" ? present : missing) += r.Count;
  }
  EXPECT_EQ(present, 2);
  EXPECT_EQ(missing, 1);
}

TEST(MediaFileQueries, PathRangesCoverExactlyTheFolder) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "Films", "/m");
  // "/m/A b" and "/m/A.mkv" differ from "/m/A/" at a byte below '/', and "/m/AB" at one above '0'.
  // So only names inside the folder fall between "/m/A/" and "/m/A0".
  for (const char* p : {"/m/A", "/m/A/x.mkv", "/m/A/B/y.mkv", "/m/AB/z.mkv", "/m/A b/w.mkv", "/m/A.mkv",
                        "/m/A.en.srt.mkv"})
    f.AddFile(lib.ID, p);
  // '0' is the byte after '/', so the range from "/m/A/" to "/m/A0" holds every path with the
  // prefix "/m/A/". Results come in byte order, "B" before "x".
  EXPECT_EQ(Paths(*q.ListPathsUnder(f.ctx(), "/m/A/", "/m/A0")),
            (std::vector<std::string>{"/m/A/B/y.mkv", "/m/A/x.mkv"}));
  // The bounds "/m/A." and "/m/A/" pick the siblings whose name continues with '.', in byte order
  // ("e" before "m"), and leave the folder out.
  EXPECT_EQ(Paths(*q.ListPathsUnder(f.ctx(), "/m/A.", "/m/A/")),
            (std::vector<std::string>{"/m/A.en.srt.mkv", "/m/A.mkv"}));

  // The exact path together with the range also returns the folder's own row "/m/A"; the order
  // isn't asserted, hence the sort below.
  auto under = *q.ListScanFilesUnder(f.ctx(), lib.ID, "/m/A", "/m/A/", "/m/A0");
  std::vector<std::string> got;
  for (const auto& r : under) got.push_back(r.Path);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"/m/A", "/m/A/B/y.mkv", "/m/A/x.mkv"}));
  auto other = f.AddLibrary("movie", "Other", "/o");
  // The same paths under another library id give nothing, so the library id filters as well as the
  // range.
  EXPECT_TRUE(q.ListScanFilesUnder(f.ctx(), other.ID, "/m/A", "/m/A/", "/m/A0")->empty());
}

// The library holds three listable files and one trailer that none of the listings count. The
// three are a present plain name, one missing file with a probe error, and one non-ASCII name.
TEST(MediaFileQueries, FileListFilters) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "Films", "/m");
  f.AddFile(lib.ID, "/m/TV Show.mkv");
  auto broken = CatalogueFixture::FileParams(lib.ID, "/m/broken_x.mkv");
  broken.ProbeError = "bad";
  auto b = f.AddFile(broken);
  f.AddFile(lib.ID, "/m/\xC3\x89t\xC3\xA9.mkv");  // "Été", composed
  f.AddTrailer(lib.ID, "/m/tv-trailer.mkv");
  ASSERT_TRUE(q.MarkMediaFilesMissing(f.ctx(), {b.ID}));

  using S = std::optional<std::string>;
  struct Case {
    const char* name;
    S status, match, pattern, alt;
    int64_t want;
  };
  // Worked cases: "%tv%" matches "TV Show" by folding ASCII case, while the "tv-" trailer stays
  // out as a trailer. "_" stands for the space. The second pattern applies only as an alternative
  // to a present first one.
  const Case cases[] = {
      {"no filter: present and missing, no trailers", {}, {}, {}, {}, 3},
      {"status", "missing", {}, {}, {}, 1},
      {"match status", {}, "matched", {}, {}, 0},
      {"ASCII case is folded", {}, {}, "%tv%", {}, 1},
      {"underscore matches any one character", {}, {}, "%tv_show%", {}, 1},
      {"non-ASCII case is not folded", {}, {}, "%\xC3\xA9t\xC3\xA9%", {}, 0},
      {"second spelling", {}, {}, "%nomatch%", "%\xC3\x89t\xC3\xA9%", 1},
      {"absent first pattern ignores the second", {}, {}, {}, "%nomatch%", 3},
  };
  for (const auto& c : cases) {
    // Count and page must agree for every filter; a page of 100 is large enough to hold every
    // matching row.
    EXPECT_EQ(*q.CountMediaFiles(f.ctx(), lib.ID, c.status, c.match, c.pattern, c.alt), c.want) << c.name;
    auto page = *q.ListMediaFiles(f.ctx(), lib.ID, c.status, c.match, c.pattern, c.alt, 0, 100);
    EXPECT_EQ(static_cast<int64_t>(page.size()), c.want) << c.name;
  }
  // Offset 1 and limit 1 with no filters return the second row in path byte order.
  auto page = *q.ListMediaFiles(f.ctx(), lib.ID, S{}, S{}, S{}, S{}, 1, 1);
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].Path, "/m/broken_x.mkv");  // byte order: "/m/T" < "/m/b" < "/m/\xC3"

  // Unreadable means a probe error is set; b is missing, so a "present" status filter drops it.
  EXPECT_EQ(*q.CountUnreadableMediaFiles(f.ctx(), lib.ID, S{}, S{}, S{}, S{}), 1);
  EXPECT_EQ(*q.CountUnreadableMediaFiles(f.ctx(), lib.ID, "present", S{}, S{}, S{}), 0);
  auto unreadable = *q.ListUnreadableMediaFiles(f.ctx(), lib.ID, S{}, S{}, S{}, S{}, 0, 10);
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_EQ(unreadable[0].ID, b.ID);
}

TEST(MediaFileQueries, ScanFilesFlagOutdatedDolbyVisionProbes) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "Films", "/m");
  struct Case {
    const char* path;
    const char* hdr;
    std::optional<std::string> probe;
    int64_t want;
  };
  // The flag is 1 for "dolbyvision" rows whose probe lacks an extra.video entry with a profile.
  // This covers an empty object, an empty array, text that isn't JSON and no probe at all. Other
  // hdr values are not flagged even without a probe.
  const Case cases[] = {
      {"/m/a.mkv", "dolbyvision", "{}", 1},
      {"/m/b.mkv", "dolbyvision", R"({"extra":{"video":[]}})", 1},
      {"/m/c.mkv", "dolbyvision", R"({"extra":{"video":[{"profile":8}]}})", 0},
      {"/m/d.mkv", "dolbyvision", "not json", 1},
      {"/m/e.mkv", "dolbyvision", std::nullopt, 1},
      {"/m/f.mkv", "hdr10", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    auto p = CatalogueFixture::FileParams(lib.ID, c.path);
    p.Hdr = c.hdr;
    p.Probe = c.probe;
    f.AddFile(p);
  }
  // ListScanFiles returns every file of the library, one per case.
  auto rows = *q.ListScanFiles(f.ctx(), lib.ID);
  ASSERT_EQ(rows.size(), std::size(cases));
  for (const auto& c : cases) {
    // Row order isn't assumed; each case is found by its path.
    auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.Path == c.path; });
    ASSERT_NE(it, rows.end());
    EXPECT_EQ(it->DvOutdated, c.want) << c.path;
  }
}

TEST(MediaFileQueries, ParsedExtraAndAddedAt) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "Films", "/m");
  auto film = f.AddMovie(lib.ID, 1, "Film");
  auto locked = f.AddFile(lib.ID, "/m/locked.mkv");
  auto open = f.AddFile(lib.ID, "/m/open.mkv");
  // The sixth argument is 1 for locked and 0 for open; both rows start as failed with an error.
  ASSERT_TRUE(q.SetMediaFileMatch(f.ctx(), "failed", std::nullopt, std::nullopt, "no match", std::nullopt, 1, locked.ID));
  ASSERT_TRUE(q.SetMediaFileMatch(f.ctx(), "failed", std::nullopt, std::nullopt, "no match", std::nullopt, 0, open.ID));
  // Storing a new parse result restarts matching (pending, error cleared) only on the open row.
  // The locked row keeps its failed status and error, as checked below.
  ASSERT_TRUE(q.UpdateMediaFileParsed(f.ctx(), R"({"kind":"movie","title":"X"})", locked.ID));
  ASSERT_TRUE(q.UpdateMediaFileParsed(f.ctx(), R"({"kind":"movie","title":"Y"})", open.ID));
  auto l = *q.GetMediaFile(f.ctx(), locked.ID), o = *q.GetMediaFile(f.ctx(), open.ID);
  EXPECT_EQ(l.MatchStatus, "failed");
  EXPECT_EQ(l.MatchError, "no match");
  EXPECT_EQ(l.Parsed, R"({"kind":"movie","title":"X"})");
  EXPECT_EQ(o.MatchStatus, "pending");
  EXPECT_EQ(o.MatchError, std::nullopt);

  // Becoming an extra starts the match over but keeps the ignore flag.
  f.MatchMovie(open.ID, film.ID);
  ASSERT_TRUE(q.SetMediaFileIgnored(f.ctx(), 1, open.ID));
  // ExtraOf is set first to show that SetMediaFileExtra clears it, along with the movie link and
  // the match time.
  ASSERT_TRUE(q.SetMediaFileExtraOf(f.ctx(), film.ID, open.ID));
  ASSERT_TRUE(q.SetMediaFileExtra(f.ctx(), "trailer", open.ID));
  o = *q.GetMediaFile(f.ctx(), open.ID);
  EXPECT_EQ(o.ExtraKind, "trailer");
  EXPECT_EQ(o.ExtraOf, std::nullopt);
  EXPECT_EQ(o.MovieID, std::nullopt);
  EXPECT_EQ(o.MatchStatus, "pending");
  EXPECT_EQ(o.MatchedAt, std::nullopt);
  EXPECT_EQ(o.MatchIgnored, 1);
  // No movie 999 exists, so the link fails.
  EXPECT_FALSE(q.SetMediaFileExtraOf(f.ctx(), 999, open.ID));  // no such film

  auto before = *q.GetMediaFile(f.ctx(), locked.ID);
  // Changing AddedAt leaves UpdatedAt as it was, as the check below shows.
  ASSERT_TRUE(q.SetMediaFileAddedAt(f.ctx(), "2001-01-01T00:00:00.000Z", locked.ID));
  auto after = *q.GetMediaFile(f.ctx(), locked.ID);
  EXPECT_EQ(after.AddedAt, "2001-01-01T00:00:00.000Z");
  EXPECT_EQ(after.UpdatedAt, before.UpdatedAt);
}

TEST(MediaFileQueries, RecentlyMissingTrailersAndEpisodes) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("tv", "Series", "/m");
  auto film_lib = f.AddLibrary("movie", "Films", "/f");
  auto a = f.AddFile(lib.ID, "/m/a.mkv");
  auto b = f.AddFile(lib.ID, "/m/b.mkv");
  ASSERT_TRUE(q.MarkMediaFilesMissing(f.ctx(), {a.ID, b.ID}));
  // updated_at is written directly so the two rows get known times one day apart.
  ASSERT_TRUE(Exec(f.db(), f.ctx(), "UPDATE media_files SET updated_at = '2024-01-01T00:00:00.000Z' WHERE id = ?", {a.ID}));
  ASSERT_TRUE(Exec(f.db(), f.ctx(), "UPDATE media_files SET updated_at = '2023-12-31T00:00:00.000Z' WHERE id = ?", {b.ID}));
  EXPECT_EQ(q.ListRecentlyMissingFiles(f.ctx(), lib.ID, "2024-01-01T00:00:00.000Z")->size(), 1u);  // bound included
  // The earlier bound takes in both rows.
  EXPECT_EQ(q.ListRecentlyMissingFiles(f.ctx(), lib.ID, "2023-01-01T00:00:00.000Z")->size(), 2u);

  auto film = f.AddMovie(film_lib.ID, 1, "Film");
  auto t1 = f.AddTrailer(film_lib.ID, "/f/Film/trailers/b.mkv");
  auto t2 = f.AddTrailer(film_lib.ID, "/f/Film/trailers/a.mkv");
  ASSERT_TRUE(q.SetMediaFileExtraOf(f.ctx(), film.ID, t1.ID));
  ASSERT_TRUE(q.SetMediaFileExtraOf(f.ctx(), film.ID, t2.ID));
  // Trailers come in path order: a before b, although b was added first.
  auto trailers = *q.ListMovieTrailerFiles(f.ctx(), film.ID);
  ASSERT_EQ(trailers.size(), 2u);
  EXPECT_EQ(trailers[0].Path, "/f/Film/trailers/a.mkv");
  // A null film id matches no trailer.
  EXPECT_TRUE(q.ListMovieTrailerFiles(f.ctx(), std::nullopt)->empty());
  EXPECT_EQ(q.ListLibraryTrailers(f.ctx(), film_lib.ID)->size(), 2u);
  auto movie_file = f.AddFile(film_lib.ID, "/f/Film/film.mkv");
  // Of a trailer and a movie file, only the movie file comes back as a link target.
  auto targets = *q.ListLinkTargets(f.ctx(), {t1.ID, movie_file.ID});
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].ID, movie_file.ID);
  // The library's trailers are left out of its present paths.
  EXPECT_EQ(*q.ListLibraryPresentPaths(f.ctx(), film_lib.ID), std::vector<std::string>{"/f/Film/film.mkv"});

  auto show = f.AddShow(lib.ID, 1, "Show");
  auto s1 = f.AddSeason(show.ID, 1);
  auto file = f.AddFile(lib.ID, "/m/Show/e.mkv");
  // With no episode linked, the lookup fails with kErrNoRows rather than returning an empty row.
  EXPECT_TRUE(q.GetFileEpisode(f.ctx(), file.ID).error().Is(kErrNoRows));
  // The file is linked to episode 2 first and to episode 1 second. Episode 1 is also created after
  // episode 2, yet the lookup below returns it.
  f.LinkEpisode(f.AddEpisode(s1, 2).ID, file.ID);
  auto e1 = f.AddEpisode(s1, 1);
  f.LinkEpisode(e1.ID, file.ID);
  auto fe = *q.GetFileEpisode(f.ctx(), file.ID);
  EXPECT_EQ(fe.EpisodeID, e1.ID);
  EXPECT_EQ(fe.EpisodeNumber, 1);
  EXPECT_EQ(fe.ShowID, show.ID);
}

}  // namespace
}  // namespace pellucine::db
