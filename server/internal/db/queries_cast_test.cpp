/*
 * Runs the cast queries against a fixture database and reads the tables back with raw SQL to check
 * what was stored. The shared cases run once for movies and once for shows through a table of
 * lambdas, one entry per kind. Each pass builds a fresh fixture, so no rows or ids carry over
 * between the two kinds.
 */
#include <gtest/gtest.h>

#include <functional>

#include "db/testing_fixture.h"

namespace pellucine::db {
namespace {

// One stored cast row, with fields in the table's column order so that SELECT * scans straight
// into it. The defaulted == lets whole tables be compared at once.
struct CastRow {
  int64_t title = 0, billing = 0, person = 0;
  std::string name, character;
  std::optional<std::string> profile;
  bool operator==(const CastRow&) const = default;
};

// Reads a whole cast table. Any kind other than "movie" reads show_cast.
std::vector<CastRow> CastRows(CatalogueFixture& f, std::string_view table) {
  // ORDER BY 1 sorts on the first column, the title id, and then on billing. Rows of different
  // titles stay grouped.
  std::string sql = std::string("SELECT * FROM ") + (table == "movie" ? "movie_cast" : "show_cast") +
                    " ORDER BY 1, billing";
  return CatalogueFixture::Must(Many<CastRow>(f.db(), f.ctx(), sql, {}, [](Row& r, CastRow& out) {
    // Scan order must follow the table's column order, because the query selects *.
    return r.Scan(out.title, out.billing, out.person, out.name, out.character, out.profile);
  }));
}

// A title row's credits, crew and checked time, exactly as stored.
struct Stored {
  std::string credits, crew;
  std::optional<std::string> checked;
};

// Reads one movie or show row by id. Any kind other than "movie" reads the shows table.
Stored Read(CatalogueFixture& f, std::string_view kind, int64_t id) {
  std::string sql = std::string("SELECT credits, crew, cast_checked_at FROM ") +
                    (kind == "movie" ? "movies" : "shows") + " WHERE id = ?";
  return CatalogueFixture::Must(One<Stored>(f.db(), f.ctx(), sql, {id}, [](Row& r, Stored& out) {
    return r.Scan(out.credits, out.crew, out.checked);
  }));
}

// The movie and show twins behave alike; each case runs on both.
struct Twin {
  // Either "movie" or "show". It picks the tables and library type and also labels the scoped
  // trace.
  std::string kind;
  std::function<core::Result<int64_t>(AllQueries&, const core::Context&, const std::string&, const std::string&,
                                      const std::optional<std::string>&, int64_t)>
      set;
  std::function<core::Status(AllQueries&, const core::Context&, const std::optional<std::string>&, int64_t)> mark;
  std::function<core::Status(AllQueries&, const core::Context&, int64_t)> del;
  std::function<core::Status(AllQueries&, const core::Context&, int64_t, int64_t, int64_t, const std::string&,
                             const std::string&, const std::optional<std::string>&)>
      insert;
};

// The auto parameters let one lambda shape forward to either the movie method or the show method.
// The std::function member types fix the real argument types.
std::vector<Twin> Twins() {
  return {
      {"movie", [](auto& q, auto& c, auto& a, auto& b, auto& t, int64_t id) { return q.SetMovieCredits(c, a, b, t, id); },
       [](auto& q, auto& c, auto& t, int64_t id) { return q.MarkMovieCastChecked(c, t, id); },
       [](auto& q, auto& c, int64_t id) { return q.DeleteMovieCast(c, id); },
       [](auto& q, auto& c, int64_t id, int64_t b, int64_t p, auto& n, auto& ch, auto& pp) {
         return q.InsertMovieCast(c, id, b, p, n, ch, pp);
       }},
      {"show", [](auto& q, auto& c, auto& a, auto& b, auto& t, int64_t id) { return q.SetShowCredits(c, a, b, t, id); },
       [](auto& q, auto& c, auto& t, int64_t id) { return q.MarkShowCastChecked(c, t, id); },
       [](auto& q, auto& c, int64_t id) { return q.DeleteShowCast(c, id); },
       [](auto& q, auto& c, int64_t id, int64_t b, int64_t p, auto& n, auto& ch, auto& pp) {
         return q.InsertShowCast(c, id, b, p, n, ch, pp);
       }},
  };
}

// For each kind: credits are stored on an existing title and miss an absent one, cast rows insert,
// a repeated billing fails, marking keeps credits and cast, and deleting clears the cast.
TEST(CastQueries, StoreMarkAndReplaceOnBothTwins) {
  for (const auto& t : Twins()) {
    SCOPED_TRACE(t.kind);
    CatalogueFixture f;
    auto q = f.q();
    // Shows are added under a "tv" library, movies under a "movie" one.
    auto lib = f.AddLibrary(t.kind == "movie" ? "movie" : "tv", "L", "/m");
    int64_t id = t.kind == "movie" ? f.AddMovie(lib.ID, 10, "A").ID : f.AddShow(lib.ID, 10, "A").ID;

    EXPECT_EQ(t.set(q, f.ctx(), R"([{"name":"x"}])", "[]", "2025-01-01T00:00:00.000Z", id).value(), 1);
    // id + 100 names no title, so nothing changes and the count is 0.
    EXPECT_EQ(t.set(q, f.ctx(), "[]", "[]", "2025-01-01T00:00:00.000Z", id + 100).value(), 0);  // gone
    ASSERT_TRUE(t.insert(q, f.ctx(), id, 0, 7, "Ann", "", std::nullopt));
    ASSERT_TRUE(t.insert(q, f.ctx(), id, 1, 7, "Ann", "Twin", std::string("/a.jpg")));  // one person, two parts
    // No conflict clause: a taken billing is a constraint error.
    auto dup = t.insert(q, f.ctx(), id, 1, 8, "Bo", "", std::nullopt);
    // The table check below still holds only Ann's two rows, so the failed insert added nothing.
    ASSERT_FALSE(dup);
    EXPECT_EQ(CastRows(f, t.kind), (std::vector<CastRow>{{id, 0, 7, "Ann", "", std::nullopt},
                                                         {id, 1, 7, "Ann", "Twin", "/a.jpg"}}));

    // Marking touches only the time.
    ASSERT_TRUE(t.mark(q, f.ctx(), "2025-02-02T00:00:00.000Z", id));
    // Credits must still be the first call's text. The second call's "[]" went to an absent id.
    auto s = Read(f, t.kind, id);
    EXPECT_EQ(s.credits, R"([{"name":"x"}])");
    EXPECT_EQ(s.checked, "2025-02-02T00:00:00.000Z");
    EXPECT_EQ(CastRows(f, t.kind).size(), 2u);

    ASSERT_TRUE(t.del(q, f.ctx(), id));
    EXPECT_TRUE(CastRows(f, t.kind).empty());
  }
}

// Person 7 has two parts in earlier, one in later and one in a show. The list is ordered by movie
// id, so later comes first even though it was given TMDB number 2. Within earlier, billing 1
// precedes billing 4 even though 4 was inserted first.
TEST(CastQueries, PersonCastInTitleThenBillingOrder) {
  CatalogueFixture f;
  auto q = f.q();
  auto films = f.AddLibrary("movie", "M", "/m");
  auto tv = f.AddLibrary("tv", "T", "/t");
  int64_t later = f.AddMovie(films.ID, 2, "Later").ID;
  int64_t earlier = f.AddMovie(films.ID, 1, "Earlier").ID;  // made second: higher id
  int64_t show = f.AddShow(tv.ID, 3, "Show").ID;
  // Only later gets a checked time, so earlier's rows must report an empty string.
  ASSERT_TRUE(q.SetMovieCredits(f.ctx(), "[]", "[]", "2025-01-01T00:00:00.000Z", later));
  ASSERT_TRUE(q.InsertMovieCast(f.ctx(), earlier, 4, 7, "Ann", "Twin B", std::nullopt));
  ASSERT_TRUE(q.InsertMovieCast(f.ctx(), earlier, 1, 7, "Ann", "Twin A", std::string("/a.jpg")));
  ASSERT_TRUE(q.InsertMovieCast(f.ctx(), later, 0, 7, "Ann", "Lead", std::nullopt));
  ASSERT_TRUE(q.InsertMovieCast(f.ctx(), later, 1, 8, "Bo", "", std::nullopt));
  ASSERT_TRUE(q.InsertShowCast(f.ctx(), show, 2, 7, "Ann", "Host", std::nullopt));

  // A local Row that shadows the db Row within this test and keeps only the fields compared.
  struct Row {
    int64_t title, billing;
    std::string character, checked;
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> movies;
  for (const auto& r : CatalogueFixture::Must(q.ListPersonMovieCast(f.ctx(), 7)))
    movies.push_back({r.MovieID, r.Billing, r.Character, r.CheckedAt});
  EXPECT_EQ(movies, (std::vector<Row>{{later, 0, "Lead", "2025-01-01T00:00:00.000Z"},
                                      {earlier, 1, "Twin A", ""},
                                      {earlier, 4, "Twin B", ""}}));
  auto shows = q.ListPersonShowCast(f.ctx(), 7).value();
  ASSERT_EQ(shows.size(), 1u);
  EXPECT_EQ(shows[0].ShowID, show);
  EXPECT_EQ(shows[0].CheckedAt, "");
  // Person 8 plays only in a movie, so their show list is empty.
  EXPECT_TRUE(CatalogueFixture::Must(q.ListPersonShowCast(f.ctx(), 8)).empty());
}

}  // namespace
}  // namespace pellucine::db
