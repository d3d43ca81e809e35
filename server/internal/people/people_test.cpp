/*
 * Tests the people module against TMDB fixture files and a catalogue database fixture. They cover
 * which cast and crew are picked, how they render as JSON, and how stored crew text reads back.
 * They also cover what StoreMovie and StoreShow leave in the title and cast tables. Rows and Read
 * query the tables directly, so each test checks the stored columns rather than only the return
 * values.
 */
#include "people/people.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/queries_title.h"
#include "db/testing_fixture.h"
#include "support/fake_tmdb.h"

namespace pellucine::people {
namespace {

template <class T>
T Fixture(const std::string& path) {
  return nlohmann::json::parse(testsupport::TMDBFixtureText(path)).get<T>();
}

// Every store in these tests uses this time unless a test moves it on.
const core::TimePoint kNow = db::ParseTime("2025-03-04T05:06:07.000Z");

// Mirrors one cast row; profile is optional because an empty path comes back as NULL.
struct CastRow {
  int64_t billing = 0, person = 0;
  std::string name, character;
  std::optional<std::string> profile;
  bool operator==(const CastRow&) const = default;
};

std::vector<CastRow> Rows(db::CatalogueFixture& f, std::string_view table, int64_t id) {
  // Table names come only from these tests; the id column is chosen by name, movie_id for
  // movie_cast and show_id otherwise.
  std::string sql = "SELECT billing, person_id, name, character, profile_path FROM " + std::string(table) +
                    " WHERE " + (table == "movie_cast" ? "movie_id" : "show_id") + " = ? ORDER BY billing";
  return db::CatalogueFixture::Must(db::Many<CastRow>(f.db(), f.ctx(), sql, {id}, [](db::Row& r, CastRow& out) {
    return r.Scan(out.billing, out.person, out.name, out.character, out.profile);
  }));
}

struct Stored {
  std::string credits, crew;
  std::optional<std::string> checked;
};

Stored Read(db::CatalogueFixture& f, std::string_view table, int64_t id) {
  // Reads the credits, crew and check time of one title row.
  return db::CatalogueFixture::Must(db::One<Stored>(
      f.db(), f.ctx(), "SELECT credits, crew, cast_checked_at FROM " + std::string(table) + " WHERE id = ?", {id},
      [](db::Row& r, Stored& out) { return r.Scan(out.credits, out.crew, out.checked); }));
}

TEST(People, CastKeepsTheFirstTwelveWhateverTheirIds) {
  auto movie = Fixture<tmdb::Movie>("movie/1701.json");
  // The fixture has 30 cast entries, so the cap of 12 is what limits the result.
  ASSERT_EQ(movie.Credits.Cast.size(), 30u);
  auto cast = Cast(movie.Credits);
  ASSERT_EQ(cast.size(), 12u);
  EXPECT_EQ(cast[0], (Credit{9000, "Ada Castor", "Role 0", "/p0.jpg"}));
  // Entry 2 has no id yet keeps its place in the list.
  EXPECT_EQ(cast[2].PersonID, 0);
  EXPECT_EQ(cast[11].Name, "Lena Castor");

  auto json = nlohmann::json::parse(CreditsJSON(movie.Credits));
  ASSERT_EQ(json.size(), 12u);
  // Checks the exact key order of the compact text, not just its parsed content.
  EXPECT_TRUE(CreditsJSON(movie.Credits)
                  .starts_with(R"([{"personId":9000,"name":"Ada Castor","character":"Role 0","profilePath":"/p0.jpg"},)"));
  EXPECT_FALSE(json[2].contains("personId"));          // no id: no key
  EXPECT_FALSE(json[1].contains("profilePath"));       // no image
  EXPECT_FALSE(json[4].contains("character"));         // no part
  EXPECT_EQ(CreditsJSON({}), "[]");
}

TEST(People, MovieCrewFollowsTheJobTable) {
  auto movie = Fixture<tmdb::Movie>("movie/1701.json");
  // The order follows the job table, then TMDB order inside each block.
  std::vector<CrewMember> want = {
      // Four directors give three; "director" in lower case is none; a repeat counts once.
      {9501, "Dora Lind", "Director"},
      {9503, "Fay Nook", "Director"},
      {9504, "Gus Oar", "Director"},
      // "Writer" and "Screenplay" of one person list them once; a director may also write.
      {9510, "Ines Quay", "Writer"},
      {9501, "Dora Lind", "Story"},
      {9520, "Jory Reed", "Original Music Composer"},
      {9530, "Kit Sand", "Producer"},
  };
  EXPECT_EQ(MovieCrew(movie.Credits), want);
  // Round trip: rendering the list and reading it back gives the same list.
  EXPECT_EQ(Crew(CrewJSON(want)), want);
  EXPECT_EQ(CrewJSON({{1, "A", "Director"}}), R"([{"personId":1,"name":"A","job":"Director"}])");
  EXPECT_EQ(CrewJSON({}), "[]");
}

TEST(People, ShowCrewSkipsCreatorsWithoutIdOrName) {
  auto show = Fixture<tmdb::TVShow>("tv/2701.json");
  EXPECT_EQ(ShowCrew(show), (std::vector<CrewMember>{{9601, "Mae Ulm", "Creator"}, {9603, "Ned Vale", "Creator"}}));
}

TEST(People, CrewOfBadTextIsEmpty) {
  // Each text fails in its own way: it is not JSON, not a list, holds an element that is not an
  // object, or has a personId of the wrong type.
  for (std::string text : {"null", "", "{", "{}", "[1]", R"([{"personId":"x"}])", "[", "42"}) {
    EXPECT_TRUE(Crew(text).empty()) << text;
  }
}

TEST(People, InvalidUTF8IsWrittenWithReplacementCharacters) {
  tmdb::Credits credits;
  // The stray bytes in name and character must come out as U+FFFD rather than make the dump throw.
  credits.Cast.push_back({1, "Bad\xff name", "Ro\xc3le", "", 0});
  credits.Crew.push_back({2, "Dir\xfe", "Director"});
  auto text = CreditsJSON(credits);
  EXPECT_EQ(text, "[{\"personId\":1,\"name\":\"Bad\xef\xbf\xbd name\",\"character\":\"Ro\xef\xbf\xbdle\"}]");
  // The crew bytes pass through MovieCrew, CrewJSON and Crew, and the replacement survives the
  // round trip.
  EXPECT_EQ(Crew(CrewJSON(MovieCrew(credits)))[0].Name, "Dir\xef\xbf\xbd");
}

TEST(People, StoreMovieWritesCreditsCrewAndRowsWithGaps) {
  db::CatalogueFixture f;
  auto lib = f.AddLibrary("movie", "M", "/m");
  auto m = f.AddMovie(lib.ID, 1701, "The Crowded Stage");
  auto movie = Fixture<tmdb::Movie>("movie/1701.json");
  ASSERT_TRUE(StoreMovie(f.ctx(), Queries(f.db()), m.ID, &movie, kNow));

  auto rows = Rows(f, "movie_cast", m.ID);
  // Twelve cast entries give eleven rows, because the entry without an id gets none.
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[0], (CastRow{0, 9000, "Ada Castor", "Role 0", "/p0.jpg"}));
  // An empty profile path comes back as NULL.
  EXPECT_EQ(rows[1], (CastRow{1, 9001, "Bram Castor", "Role 1", std::nullopt}));
  // Billing 2 is missing: the row after billing 1 keeps its cast index, 3.
  EXPECT_EQ(rows[2].billing, 3);
  EXPECT_EQ(rows[3], (CastRow{4, 9004, "Esme Castor", "", "/p4.jpg"}));
  EXPECT_EQ(rows.back().billing, 11);
  auto s = Read(f, "movies", m.ID);
  EXPECT_EQ(s.credits, CreditsJSON(movie.Credits));
  EXPECT_EQ(s.crew, CrewJSON(MovieCrew(movie.Credits)));
  // The check column holds kNow in its stored text form.
  EXPECT_EQ(s.checked, "2025-03-04T05:06:07.000Z");

  // Stored again with a smaller cast: the old rows go.
  movie.Credits.Cast.resize(1);
  // A second store with one cast member deletes the earlier eleven rows.
  ASSERT_TRUE(StoreMovie(f.ctx(), Queries(f.db()), m.ID, &movie, kNow));
  EXPECT_EQ(Rows(f, "movie_cast", m.ID).size(), 1u);

  // Gone from TMDB: the credits stay, the check time is fresh.
  auto later = kNow + std::chrono::hours(24);
  // A null movie one day later moves only the check time; the one-member credits and row stay.
  ASSERT_TRUE(StoreMovie(f.ctx(), Queries(f.db()), m.ID, nullptr, later));
  auto after = Read(f, "movies", m.ID);
  EXPECT_EQ(after.credits, CreditsJSON(movie.Credits));
  EXPECT_EQ(after.checked, "2025-03-05T05:06:07.000Z");
  EXPECT_EQ(Rows(f, "movie_cast", m.ID).size(), 1u);
}

TEST(People, StoringADeletedTitleWritesNothing) {
  db::CatalogueFixture f;
  auto movie = Fixture<tmdb::Movie>("movie/1701.json");
  auto show = Fixture<tmdb::TVShow>("tv/2701.json");
  // Id 4242 was never added, so the credits update touches no row and the store still succeeds.
  EXPECT_TRUE(StoreMovie(f.ctx(), Queries(f.db()), 4242, &movie, kNow));
  EXPECT_TRUE(StoreShow(f.ctx(), Queries(f.db()), 4242, &show, kNow));
  EXPECT_TRUE(Rows(f, "movie_cast", 4242).empty());
  EXPECT_TRUE(Rows(f, "show_cast", 4242).empty());
}

TEST(People, StoreShowWritesCreatorsAndCast) {
  db::CatalogueFixture f;
  auto lib = f.AddLibrary("tv", "T", "/t");
  auto sh = f.AddShow(lib.ID, 2701, "Harbour Lights");
  auto show = Fixture<tmdb::TVShow>("tv/2701.json");
  ASSERT_TRUE(StoreShow(f.ctx(), Queries(f.db()), sh.ID, &show, kNow));
  auto rows = Rows(f, "show_cast", sh.ID);
  // The show fixture yields two cast rows.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].billing, 1);
  auto s = Read(f, "shows", sh.ID);
  EXPECT_EQ(Crew(s.crew), ShowCrew(show));
  EXPECT_EQ(s.checked, "2025-03-04T05:06:07.000Z");

  tmdb::TVShow empty;
  // An empty show sets both lists to [] and deletes the rows, unlike a null show, which would keep
  // them.
  ASSERT_TRUE(StoreShow(f.ctx(), Queries(f.db()), sh.ID, &empty, kNow));
  s = Read(f, "shows", sh.ID);
  EXPECT_EQ(s.credits, "[]");
  EXPECT_EQ(s.crew, "[]");
  EXPECT_TRUE(Rows(f, "show_cast", sh.ID).empty());
}

}  // namespace
}  // namespace pellucine::people
