/*
 * Checks tag building against TMDB JSON fixtures and the storing functions against a catalogue
 * database fixture. The first tests compare MovieTags, ShowTags and languageTags with hand-built
 * lists in their exact order. The store tests then read the tag tables and title columns back with
 * SQL to see what was replaced, cleared or left alone.
 */
#include "related/tags.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/testing_fixture.h"
#include "support/fake_tmdb.h"

namespace pellucine::related {
namespace {

// Reads a fixture file's text and converts the parsed JSON to T.
template <class T>
T Fixture(const std::string& path) {
  return nlohmann::json::parse(testsupport::TMDBFixtureText(path)).get<T>();
}

// A fixed clock, so related_checked_at can be compared as formatted text.
const core::TimePoint kNow = db::ParseTime("2025-03-04T05:06:07.000Z");

std::vector<Tag> Stored(db::CatalogueFixture& f, std::string_view table, int64_t id) {
  // Sorts by kind, then by numeric value, with the text value breaking ties. Expected lists in the
  // store tests are written in this order, not in the order tags were built.
  std::string sql = "SELECT kind, value, rank FROM " + std::string(table) + " WHERE " +
                    (table == "movie_tags" ? "movie_id" : "show_id") + " = ? ORDER BY kind, CAST(value AS INTEGER), value";
  return db::CatalogueFixture::Must(db::Many<Tag>(f.db(), f.ctx(), sql, {id}, [](db::Row& r, Tag& out) {
    return r.Scan(out.Kind, out.Value, out.Rank);
  }));
}

// The fixture cast ids are 9000 plus billing position, so ranks [0, 1, 3] give person 9000, 9001
// and 9003.
std::vector<Tag> People(std::vector<int64_t> ranks) {
  std::vector<Tag> out;
  for (auto r : ranks) out.push_back({"person", std::to_string(9000 + r), r});
  return out;
}

TEST(RelatedTags, MovieTagsInOrder) {
  auto movie = Fixture<tmdb::Movie>("movie/1701.json");
  // Duplicates stay in the built list: keyword 8201 appears twice here, and director 9501 twice
  // below.
  std::vector<Tag> want = {
      {"rec", "5", 0}, {"rec", "9", 1},  // the 0 between them is no title
      {"keyword", "8201", 0}, {"keyword", "8202", 0}, {"keyword", "8201", 0},
      {"genre", "Drama", 0}, {"genre", "Comedy", 0},  // the empty genre name gives none
  };
  auto people = People({0, 1, 3, 4, 5, 6, 7, 8, 9});  // the third actor has no id; none past the 10th
  want.insert(want.end(), people.begin(), people.end());
  for (auto id : {9501, 9503, 9501, 9504, 9505}) want.push_back({"director", std::to_string(id), 0});
  want.push_back({"language", "en", 0});
  EXPECT_EQ(MovieTags(movie), want);
}

TEST(RelatedTags, ShowTagsInOrder) {
  auto show = Fixture<tmdb::TVShow>("tv/2701.json");
  // Creators come after cast, as in ShowTags. The fixture's two cast members are ranked 0 and 1.
  std::vector<Tag> want = {{"rec", "2001", 0}, {"keyword", "8301", 0}, {"genre", "Drama", 0},
                           {"person", "9000", 0}, {"person", "9001", 1},
                           {"creator", "9601", 0}, {"creator", "9602", 0}, {"creator", "9603", 0}};
  EXPECT_EQ(ShowTags(show), want);  // language "xx" gives none
}

TEST(RelatedTags, Language) {
  struct Case {
    std::string in;
    std::vector<Tag> want;
  } cases[] = {
      {" EN ", {{"language", "en", 0}}}, {"fr", {{"language", "fr", 0}}}, {"xx", {}}, {"", {}}, {"  ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(languageTags(c.in), c.want) << '"' << c.in << '"';
}

TEST(RelatedTags, StoreMovieReplacesTagsAndCollection) {
  db::CatalogueFixture f;
  auto lib = f.AddLibrary("movie", "M", "/m");
  auto m = f.AddMovie(lib.ID, 1701, "The Crowded Stage");
  struct Coll {
    std::optional<int64_t> id;
    std::optional<std::string> name, checked;
  };
  auto coll = [&] {
    return db::CatalogueFixture::Must(
        db::One<Coll>(f.db(), f.ctx(), "SELECT collection_id, collection_name, related_checked_at FROM movies WHERE id = ?",
                      {m.ID}, [](db::Row& r, Coll& out) { return r.Scan(out.id, out.name, out.checked); }));
  };

  // This fixture belongs to collection 3001, which sets both collection columns.
  auto in_collection = Fixture<tmdb::Movie>("movie/1001.json");
  ASSERT_TRUE(StoreMovie(f.ctx(), Queries(f.db()), m.ID, &in_collection, kNow));
  EXPECT_EQ(coll().id, 3001);
  EXPECT_EQ(coll().name, "The Lantern Keeper Collection");

  // Collection 0 clears both columns; duplicates are stored once.
  auto movie = Fixture<tmdb::Movie>("movie/1701.json");
  ASSERT_TRUE(StoreMovie(f.ctx(), Queries(f.db()), m.ID, &movie, kNow));
  EXPECT_EQ(coll().id, std::nullopt);
  EXPECT_EQ(coll().name, std::nullopt);
  EXPECT_EQ(coll().checked, "2025-03-04T05:06:07.000Z");
  // Each of keyword 8201 and director 9501 appears once in storage, though the built list holds
  // them twice.
  std::vector<Tag> want = {{"director", "9501", 0}, {"director", "9503", 0}, {"director", "9504", 0},
                           {"director", "9505", 0}, {"genre", "Comedy", 0},  {"genre", "Drama", 0},
                           {"keyword", "8201", 0},  {"keyword", "8202", 0},  {"language", "en", 0}};
  auto people = People({0, 1, 3, 4, 5, 6, 7, 8, 9});
  want.insert(want.end(), people.begin(), people.end());
  want.push_back({"rec", "5", 0});
  want.push_back({"rec", "9", 1});
  EXPECT_EQ(Stored(f, "movie_tags", m.ID), want);

  // Gone from TMDB: no tags, checked all the same.
  ASSERT_TRUE(StoreMovie(f.ctx(), Queries(f.db()), m.ID, nullptr, kNow + std::chrono::hours(1)));
  EXPECT_TRUE(Stored(f, "movie_tags", m.ID).empty());
  EXPECT_EQ(coll().checked, "2025-03-04T06:06:07.000Z");
}

TEST(RelatedTags, StoreShowReplacesTags) {
  db::CatalogueFixture f;
  auto lib = f.AddLibrary("tv", "T", "/t");
  auto s = f.AddShow(lib.ID, 2701, "Harbour Lights");
  auto show = Fixture<tmdb::TVShow>("tv/2701.json");
  ASSERT_TRUE(StoreShow(f.ctx(), Queries(f.db()), s.ID, &show, kNow));
  // All eight tags from ShowTagsInOrder are stored; the null show that follows deletes them.
  EXPECT_EQ(Stored(f, "show_tags", s.ID).size(), 8u);
  ASSERT_TRUE(StoreShow(f.ctx(), Queries(f.db()), s.ID, nullptr, kNow));
  EXPECT_TRUE(Stored(f, "show_tags", s.ID).empty());
}

TEST(RelatedTags, StoringADeletedTitleChangesNothing) {
  db::CatalogueFixture f;
  auto movie = Fixture<tmdb::Movie>("movie/1701.json");
  auto show = Fixture<tmdb::TVShow>("tv/2701.json");
  // Id 4242 was never added, so nothing is stamped and no tags are written, yet both calls
  // succeed.
  EXPECT_TRUE(StoreMovie(f.ctx(), Queries(f.db()), 4242, &movie, kNow));
  EXPECT_TRUE(StoreShow(f.ctx(), Queries(f.db()), 4242, &show, kNow));
  EXPECT_TRUE(Stored(f, "movie_tags", 4242).empty());
  EXPECT_TRUE(Stored(f, "show_tags", 4242).empty());
}

}  // namespace
}  // namespace pellucine::related
