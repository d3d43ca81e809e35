/*
 * Tests the trailer refresh listing against a table of films: each case sets a release date, a
 * check time and whether its file is present, and records whether it should be listed. It also
 * tests that the write stores both the trailer JSON and the check time.
 */
#include <gtest/gtest.h>

#include <map>

#include "db/testing_fixture.h"

namespace pellucine::db {
namespace {

// Bounds as the refresher passes them for "now" = 2025-06-30.
constexpr const char* kCheckedBefore = "2025-05-31T00:00:00.000Z";
constexpr const char* kReleasedSince = "2024-12-30";
constexpr const char* kRecentBefore = "2025-06-23T00:00:00.000Z";

// The cases are written in the order the listing should return them, so want collects the due ids
// in that order. The first two are both never checked and tie, which the id order breaks.
TEST(TrailerQueries, ListMoviesForTrailersPicksDueFilmsWithPresentFiles) {
  struct Case {
    std::string name;
    std::optional<std::string> release;
    std::optional<std::string> checked;
    bool present;
    bool due;
  };
  // In the order the listing returns the due ones.
  std::vector<Case> cases = {
      {"never asked, old", "1999-01-01", std::nullopt, true, true},
      {"never asked, no date", std::nullopt, std::nullopt, true, true},
      {"asked 40 days ago", "1999-01-01", "2025-05-21T00:00:00.000Z", true, true},
      {"released last month, asked 10 days ago", "2025-05-30", "2025-06-20T00:00:00.000Z", true, true},
      {"not yet released, asked 10 days ago", "2026-01-01", "2025-06-20T00:00:00.000Z", true, true},
      {"released two years ago, asked 10 days ago", "2023-06-01", "2025-06-20T00:00:00.000Z", true, false},
      {"released last month, asked 3 days ago", "2025-05-30", "2025-06-27T00:00:00.000Z", true, false},
      {"never asked, file missing", "2025-05-30", std::nullopt, false, false},
  };
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "M", "/m");
  std::vector<int64_t> want;
  std::map<int64_t, int64_t> tmdb_ids;
  int n = 0;
  for (const auto& c : cases) {
    // Each film gets TMDB id 100+n, so the map can confirm every returned row carries its own TMDB
    // id.
    auto m = f.AddMovie(lib.ID, 100 + n, c.name);
    tmdb_ids[m.ID] = 100 + n;
    // The release date is set with a raw update; a NULL date leaves only the plain check-time
    // branch to decide.
    CatalogueFixture::Must(Exec(f.db(), f.ctx(), "UPDATE movies SET release_date = ? WHERE id = ?", {c.release, m.ID}));
    // SetMovieTrailers sets the check time here; a nullopt time leaves the film never checked.
    CatalogueFixture::Must(q.SetMovieTrailers(f.ctx(), "[]", c.checked, m.ID));
    auto file = f.AddFile(lib.ID, "/m/f" + std::to_string(n) + ".mkv");
    f.MatchMovie(file.ID, m.ID);
    // Marking the file missing removes the film from the listing, because only films with a
    // present file qualify.
    if (!c.present)
      CatalogueFixture::Must(Exec(f.db(), f.ctx(), "UPDATE media_files SET status = 'missing' WHERE id = ?", {file.ID}));
    if (c.due) want.push_back(m.ID);
    ++n;
  }
  auto got = q.ListMoviesForTrailers(f.ctx(), kCheckedBefore, kReleasedSince, kRecentBefore, 100);
  ASSERT_TRUE(got);
  std::vector<int64_t> ids;
  for (const auto& r : *got) ids.push_back(r.ID);
  EXPECT_EQ(ids, want);
  for (const auto& r : *got) EXPECT_EQ(r.TmdbID, tmdb_ids[r.ID]);

  // The limit cuts the five due films down to the first two in sort order.
  auto limited = q.ListMoviesForTrailers(f.ctx(), kCheckedBefore, kReleasedSince, kRecentBefore, 2);
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->size(), 2u);
}

TEST(TrailerQueries, SetMovieTrailersWritesBothColumns) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "M", "/m");
  auto m = f.AddMovie(lib.ID, 1, "A");
  ASSERT_TRUE(q.SetMovieTrailers(f.ctx(), R"([{"key":"k"}])", "2025-01-01T00:00:00.000Z", m.ID));
  ASSERT_TRUE(q.SetMovieTrailers(f.ctx(), "[]", "2025-01-01T00:00:00.000Z", m.ID + 100));  // no such film: fine
  struct T {
    std::string trailers;
    std::optional<std::string> at;
  };
  // Reads both columns back directly with a one-off scan lambda, so the check does not depend on
  // any other query.
  auto t = CatalogueFixture::Must(One<T>(f.db(), f.ctx(), "SELECT trailers, trailers_checked_at FROM movies WHERE id = ?",
                                         {m.ID}, [](Row& r, T& out) { return r.Scan(out.trailers, out.at); }));
  EXPECT_EQ(t.trailers, R"([{"key":"k"}])");
  EXPECT_EQ(t.at, "2025-01-01T00:00:00.000Z");
}

}  // namespace
}  // namespace pellucine::db
