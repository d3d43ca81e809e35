/*
 * Checks RelatedQueries against a fresh CatalogueFixture in each test. It covers the tag insert
 * and delete rules, the row counts that SetMovieRelated and SetShowRelatedChecked report, and the
 * collection listing rules. CollectionFilm builds films with a chosen collection, date and file
 * status, and the collection test combines these to hit each filter.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "db/testing_fixture.h"

namespace pellucine::db {
namespace {

// One tag row as read back; the defaulted == lets whole vectors be compared with EXPECT_EQ.
struct TagRow {
  std::string kind, value;
  int64_t rank = 0;
  bool operator==(const TagRow&) const = default;
};

// Reads a title's tags straight from the table, bypassing RelatedQueries. The table name is pasted
// into the SQL, and any name other than movie_tags selects by show_id. ORDER BY kind, value keeps
// the expected vectors in a stable order.
std::vector<TagRow> Tags(CatalogueFixture& f, std::string_view table, int64_t id) {
  std::string sql = std::string("SELECT kind, value, rank FROM ") + std::string(table) + " WHERE " +
                    (table == "movie_tags" ? "movie_id" : "show_id") + " = ? ORDER BY kind, value";
  return CatalogueFixture::Must(Many<TagRow>(f.db(), f.ctx(), sql, {id}, [](Row& r, TagRow& out) {
    return r.Scan(out.kind, out.value, out.rank);
  }));
}

TEST(RelatedQueries, MovieTagsKeepTheFirstRowAndDeleteAll) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "M", "/m");
  auto m = f.AddMovie(lib.ID, 10, "A");
  ASSERT_TRUE(q.InsertMovieTag(f.ctx(), m.ID, "rec", "5", 0));
  ASSERT_TRUE(q.InsertMovieTag(f.ctx(), m.ID, "rec", "5", 3));  // kept unchanged
  ASSERT_TRUE(q.InsertMovieTag(f.ctx(), m.ID, "director", "5", 0));
  EXPECT_FALSE(q.InsertMovieTag(f.ctx(), m.ID, "creator", "5", 0));  // not a movie kind
  // Sorted by kind, director comes before rec, and the rec row still holds rank 0 from the first
  // insert.
  EXPECT_EQ(Tags(f, "movie_tags", m.ID), (std::vector<TagRow>{{"director", "5", 0}, {"rec", "5", 0}}));
  ASSERT_TRUE(q.DeleteMovieTags(f.ctx(), m.ID));
  EXPECT_TRUE(Tags(f, "movie_tags", m.ID).empty());
}

TEST(RelatedQueries, ShowTagsKeepTheFirstRowAndDeleteAll) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("tv", "T", "/t");
  auto s = f.AddShow(lib.ID, 10, "A");
  ASSERT_TRUE(q.InsertShowTag(f.ctx(), s.ID, "person", "7", 2));
  // Rank 0 here loses to the earlier rank 2, as the expectation below shows.
  ASSERT_TRUE(q.InsertShowTag(f.ctx(), s.ID, "person", "7", 0));
  ASSERT_TRUE(q.InsertShowTag(f.ctx(), s.ID, "creator", "9", 0));
  // A director tag is refused for shows, mirroring creator for films.
  EXPECT_FALSE(q.InsertShowTag(f.ctx(), s.ID, "director", "9", 0));
  EXPECT_EQ(Tags(f, "show_tags", s.ID), (std::vector<TagRow>{{"creator", "9", 0}, {"person", "7", 2}}));
  ASSERT_TRUE(q.DeleteShowTags(f.ctx(), s.ID));
  EXPECT_TRUE(Tags(f, "show_tags", s.ID).empty());
}

TEST(RelatedQueries, SetRelatedReportsRowsChanged) {
  CatalogueFixture f;
  auto q = f.q();
  auto movies = f.AddLibrary("movie", "M", "/m");
  auto shows = f.AddLibrary("tv", "T", "/t");
  auto m = f.AddMovie(movies.ID, 10, "A");
  auto s = f.AddShow(shows.ID, 10, "A");
  const std::string at = "2025-01-01T00:00:00.000Z";

  EXPECT_EQ(q.SetMovieRelated(f.ctx(), 3001, std::string("C"), at, m.ID).value(), 1);
  struct Coll {
    std::optional<int64_t> id;
    std::optional<std::string> name, checked;
  };
  // Reads the three columns back directly, so the check does not rely on GetMovieRelatedInfo.
  auto read = [&] {
    return CatalogueFixture::Must(One<Coll>(f.db(), f.ctx(),
                                            "SELECT collection_id, collection_name, related_checked_at "
                                            "FROM movies WHERE id = ?",
                                            {m.ID}, [](Row& r, Coll& out) { return r.Scan(out.id, out.name, out.checked); }));
  };
  auto row = read();
  EXPECT_EQ(row.id, 3001);
  EXPECT_EQ(row.name, "C");
  EXPECT_EQ(row.checked, at);
  // std::nullopt for both collection arguments writes NULL, while the check time stays set.
  EXPECT_EQ(q.SetMovieRelated(f.ctx(), std::nullopt, std::nullopt, at, m.ID).value(), 1);
  row = read();
  EXPECT_EQ(row.id, std::nullopt);
  EXPECT_EQ(row.name, std::nullopt);

  // m.ID + 100 names no film, so zero rows change and the result is still a value, not an error.
  EXPECT_EQ(q.SetMovieRelated(f.ctx(), std::nullopt, std::nullopt, at, m.ID + 100).value(), 0);
  EXPECT_EQ(q.SetShowRelatedChecked(f.ctx(), at, s.ID).value(), 1);
  EXPECT_EQ(q.SetShowRelatedChecked(f.ctx(), at, s.ID + 100).value(), 0);
}

// A film of a collection with a release date, a year and a poster; its one
// file is present or missing.
int64_t CollectionFilm(CatalogueFixture& f, int64_t library_id, int64_t tmdb_id, std::optional<int64_t> collection,
                       std::optional<std::string> release, std::optional<int64_t> year, bool present) {
  UpsertMovieParams p;
  p.LibraryID = library_id;
  p.TmdbID = tmdb_id;
  p.Title = "Film " + std::to_string(tmdb_id);
  p.Year = year;
  p.ReleaseDate = std::move(release);
  p.PosterPath = "/poster" + std::to_string(tmdb_id);
  // Each film's poster and backdrop carry its tmdb_id, so the test can tell which film supplied a
  // collection's first images.
  p.BackdropPath = "/backdrop" + std::to_string(tmdb_id);
  p.Genres = p.Credits = p.Trailers = "[]";
  auto m = CatalogueFixture::Must(f.q().UpsertMovie(f.ctx(), p));
  // A film with no collection is still named 'Saga 0' and stamped as checked.
  CatalogueFixture::Must(f.q().SetMovieRelated(f.ctx(), collection, "Saga " + std::to_string(collection.value_or(0)),
                                               "2024-01-01T00:00:00.000Z", m.ID));
  // The path includes the library id, so files in different libraries never share a path.
  auto file = f.AddFile(library_id, "/lib" + std::to_string(library_id) + "/" + std::to_string(tmdb_id) + ".mkv");
  f.MatchMovie(file.ID, m.ID);
  // A missing file keeps the film in its collection but outside the present-file group.
  if (!present) CatalogueFixture::Must(f.q().MarkMediaFilesMissing(f.ctx(), {file.ID}));
  return m.ID;
}

TEST(RelatedQueries, LibraryCollectionsNeedTwoPresentFilms) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "M", "/m");
  auto other = f.AddLibrary("movie", "O", "/o");
  // Collection 10: two present films and an undated missing one, which
  // still gives the first poster.
  int64_t undated = CollectionFilm(f, lib.ID, 1, 10, std::nullopt, std::nullopt, false);
  int64_t first = CollectionFilm(f, lib.ID, 2, 10, "2001-05-01", 2001, true);
  int64_t second = CollectionFilm(f, lib.ID, 3, 10, "2003-01-01", 2003, true);
  // Collection 20: one present film only. Collection 30 lives in the other library.
  CollectionFilm(f, lib.ID, 4, 20, "1999-01-01", 1999, true);
  CollectionFilm(f, lib.ID, 5, 20, "1998-01-01", 1998, false);
  CollectionFilm(f, other.ID, 6, 30, "1990-01-01", 1990, true);
  CollectionFilm(f, other.ID, 7, 30, "1991-01-01", 1991, true);
  // A film without a collection is left out by the collection_id IS NOT NULL filter.
  CollectionFilm(f, lib.ID, 8, std::nullopt, "1991-01-01", 1991, true);
  // Only collection 10 gets a cache row, and it has no backdrop, so both the uncached case and the
  // NULL-backdrop case are covered.
  ASSERT_TRUE(Exec(f.db(), f.ctx(),
                   "INSERT INTO tmdb_collections (id, name, poster_path, parts, fetched_at) "
                   "VALUES (10, 'The Saga', '/saga.jpg', '[1,2,3]', '2024-01-01T00:00:00.000Z')"));

  auto rows = q.ListLibraryCollections(f.ctx(), lib.ID).value();
  // Collection 20 has one present film and 30 lives in the other library, so only 10 remains.
  ASSERT_EQ(rows.size(), 1u);
  const auto& r = rows[0];
  EXPECT_EQ(r.CollectionID, 10);
  EXPECT_EQ(r.CollectionName, "Saga 10");
  // The undated film's file is missing, so Movies is 2 and the years span 2001 to 2003.
  EXPECT_EQ(r.Movies, 2);
  EXPECT_EQ(r.FirstYear.Int64(), 2001);
  EXPECT_EQ(r.LastYear.Int64(), 2003);
  // The first poster is still the undated film's, because its NULL release_date sorts before both
  // dates.
  EXPECT_EQ(r.FirstPosterPath, "/poster1");
  EXPECT_EQ(r.FirstBackdropPath, "/backdrop1");
  EXPECT_EQ(r.TmdbName, "The Saga");
  EXPECT_EQ(r.PosterPath, "/saga.jpg");
  EXPECT_FALSE(r.BackdropPath.has_value());
  EXPECT_EQ(r.Parts, "[1,2,3]");
  // The other library's collection 30 qualifies but has no cache row, so the joined fields are
  // empty.
  auto uncached = q.ListLibraryCollections(f.ctx(), other.ID).value();
  ASSERT_EQ(uncached.size(), 1u);
  EXPECT_FALSE(uncached[0].TmdbName.has_value());
  EXPECT_FALSE(uncached[0].Parts.has_value());

  auto ids = CatalogueFixture::Must(q.ListLibraryCollectionMovieIDs(f.ctx(), 10, lib.ID));
  std::sort(ids.begin(), ids.end());
  // The ids come in no set order, hence the sort; all three films are listed, the missing one
  // included.
  EXPECT_EQ(ids, (std::vector<int64_t>{undated, first, second}));
  EXPECT_TRUE(CatalogueFixture::Must(q.ListLibraryCollectionMovieIDs(f.ctx(), 10, other.ID)).empty());
  EXPECT_TRUE(CatalogueFixture::Must(q.ListLibraryCollectionMovieIDs(f.ctx(), std::nullopt, lib.ID)).empty());

  auto saga = q.GetTMDBCollection(f.ctx(), 10).value();
  EXPECT_EQ(saga.Name, "The Saga");
  EXPECT_EQ(saga.FetchedAt, "2024-01-01T00:00:00.000Z");
  // Collection 20 was never cached, so the lookup fails with kErrNoRows.
  EXPECT_TRUE(q.GetTMDBCollection(f.ctx(), 20).error().Is(kErrNoRows));
}

}  // namespace
}  // namespace pellucine::db
