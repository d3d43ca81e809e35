#include <gtest/gtest.h>

#include "db/testing_fixture.h"

namespace pellucine::db {
namespace {

struct TagRow {
  std::string kind, value;
  int64_t rank = 0;
  bool operator==(const TagRow&) const = default;
};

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
  ASSERT_TRUE(q.InsertShowTag(f.ctx(), s.ID, "person", "7", 0));
  ASSERT_TRUE(q.InsertShowTag(f.ctx(), s.ID, "creator", "9", 0));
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
  EXPECT_EQ(q.SetMovieRelated(f.ctx(), std::nullopt, std::nullopt, at, m.ID).value(), 1);
  row = read();
  EXPECT_EQ(row.id, std::nullopt);
  EXPECT_EQ(row.name, std::nullopt);

  EXPECT_EQ(q.SetMovieRelated(f.ctx(), std::nullopt, std::nullopt, at, m.ID + 100).value(), 0);
  EXPECT_EQ(q.SetShowRelatedChecked(f.ctx(), at, s.ID).value(), 1);
  EXPECT_EQ(q.SetShowRelatedChecked(f.ctx(), at, s.ID + 100).value(), 0);
}

}  // namespace
}  // namespace pellucine::db
