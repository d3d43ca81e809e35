/*
 * Tests related::Movie, related::Show, Due and OnePerTitle against a catalogue fixture. World
 * builds tmdb::Movie and tmdb::TVShow values from Facts and stores them with StoreMovie or
 * StoreShow and the people store functions, so tags, cast ranks and recommendations land in the
 * tables the queries read. Each test builds a small catalogue, asks for one page's related titles
 * and checks their order. The order makes the scores visible, and comments beside titles give the
 * expected score.
 */
#include "related/similar.h"

#include <gmock/gmock.h>
#include <array>
#include <gtest/gtest.h>

#include "db/testing_fixture.h"
#include "people/people.h"

namespace pellucine::related {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A fixed now, also the default fetch time, so stored titles are fresh and not due.
const core::TimePoint kNow = db::ParseTime("2025-06-01T12:00:00.000Z");

// What TMDB says of a title; a cast id of 0 is a member without an id (no
// tag, but the place counts).
struct Facts {
  // In rank order; a test below puts an id twentieth and relies on it being rank 20.
  std::vector<int64_t> recs;
  std::vector<int64_t> keywords;
  std::vector<std::string> genres;
  // Billing order; a member's place is the rank compared with 5.
  std::vector<int64_t> cast;
  std::vector<int64_t> directors;  // creators for shows
  std::string language;
  std::optional<tmdb::CollectionRef> collection;

  // The comma operator assigns and then yields *this, so setters chain.
  Facts& Recs(std::vector<int64_t> v) { return recs = std::move(v), *this; }
  Facts& Keywords(std::vector<int64_t> v) { return keywords = std::move(v), *this; }
  Facts& Genres(std::vector<std::string> v) { return genres = std::move(v), *this; }
  Facts& Cast(std::vector<int64_t> v) { return cast = std::move(v), *this; }
  Facts& Directors(std::vector<int64_t> v) { return directors = std::move(v), *this; }
  Facts& Language(std::string v) { return language = std::move(v), *this; }
  Facts& Collection(tmdb::CollectionRef v) { return collection = std::move(v), *this; }
};

// Titles stored as a match or the refresher stores them: tags and people.
struct World {
  db::CatalogueFixture f;
  int64_t films = f.AddLibrary("movie", "Films", "/films").ID;
  int64_t more_films = f.AddLibrary("movie", "More films", "/more").ID;
  int64_t series = f.AddLibrary("tv", "Series", "/series").ID;

  // Each director becomes a crew entry with the job Director.
  static tmdb::Credits Credits(const Facts& facts) {
    tmdb::Credits c;
    for (int64_t id : facts.cast) {
      tmdb::CastMember m;
      m.ID = id;
      m.Name = "Actor";
      c.Cast.push_back(m);
    }
    for (int64_t id : facts.directors) c.Crew.push_back({.ID = id, .Name = "Director", .Job = "Director"});
    return c;
  }
  // Fields that films and shows share.
  template <class T>
  static void Common(T& t, const Facts& facts) {
    for (int64_t id : facts.recs) t.Recommendations.Results.push_back({id});
    for (const auto& g : facts.genres) t.Genres.push_back({0, g});
    t.Credits = Credits(facts);
    t.OriginalLanguage = facts.language;
  }

  // A film in library (films by default), fetched at `fetched`.
  int64_t Film(int64_t tmdb_id, std::string_view title, const Facts& facts = {}, int64_t year = 0,
               double rating = 0, std::optional<int64_t> library = std::nullopt, core::TimePoint fetched = kNow) {
    // A year of 0 stores no year, which Similar treats as unknown.
    auto m = f.AddMovie(library.value_or(films), tmdb_id, title, year ? std::optional(year) : std::nullopt);
    // A rating of 0 leaves the column as AddMovie left it.
    if (rating) db::CatalogueFixture::Must(db::Exec(f.db(), f.ctx(), "UPDATE movies SET rating = ? WHERE id = ?",
                                                    {rating, m.ID}));
    tmdb::Movie movie;
    movie.ID = tmdb_id;
    Common(movie, facts);
    for (int64_t k : facts.keywords) movie.Keywords.Keywords.push_back({k, "k"});
    movie.Collection = facts.collection;
    auto q = f.q();
    // Related data and people are stored with the same fetch time.
    db::CatalogueFixture::Must(StoreMovie(f.ctx(), q, m.ID, &movie, fetched));
    db::CatalogueFixture::Must(people::StoreMovie(f.ctx(), q, m.ID, &movie, fetched));
    return m.ID;
  }
  // A matched film whose related data was never fetched.
  int64_t Unfetched(int64_t tmdb_id, std::string_view title) { return f.AddMovie(films, tmdb_id, title).ID; }

  // Without facts the show stays unfetched.
  int64_t Show(int64_t tmdb_id, std::string_view title, std::optional<Facts> facts) {
    auto s = f.AddShow(series, tmdb_id, title);
    if (!facts) return s.ID;
    tmdb::TVShow show;
    show.ID = tmdb_id;
    Common(show, *facts);
    for (int64_t k : facts->keywords) show.Keywords.Results.push_back({k, "k"});
    // Shows carry creators, not crew directors.
    for (int64_t id : facts->directors) show.CreatedBy.push_back({id, "Creator"});
    auto q = f.q();
    db::CatalogueFixture::Must(StoreShow(f.ctx(), q, s.ID, &show, kNow));
    db::CatalogueFixture::Must(people::StoreShow(f.ctx(), q, s.ID, &show, kNow));
    return s.ID;
  }

  // A failure is reported through EXPECT and turns into empty results.
  RelatedTitles Related(int64_t movie_id, core::TimePoint now = kNow) {
    auto r = related::Movie(f.ctx(), Queries(f.db()), movie_id, now);
    EXPECT_TRUE(r) << r.error().message();
    return r.value_or(RelatedTitles{});
  }
  std::vector<int64_t> Similar(int64_t movie_id) { return Related(movie_id).Similar; }
};

// Shorthand for a film with one director and an optional cast.
Facts Directed(int64_t director, std::vector<int64_t> cast = {}) { return Facts().Cast(std::move(cast)).Directors({director}); }

// Even with a same-director film and a film that recommends it, a never-fetched page has no
// similar titles. An unknown id fails.
TEST(RelatedScoring, NeverFetchedHasNoSimilarTitlesAndIsDue) {
  World w;
  int64_t page = w.Unfetched(1, "Page");
  w.Film(2, "Same director", Directed(900));
  w.Film(3, "Recommends the page", Facts().Recs({1}));
  auto r = w.Related(page);
  EXPECT_THAT(r.Similar, IsEmpty());
  EXPECT_TRUE(r.Due);
  EXPECT_THAT(r.Collection, IsEmpty());
  EXPECT_TRUE(related::Movie(w.f.ctx(), Queries(w.f.db()), 999, kNow).error().Is(db::kErrNoRows));
}

TEST(RelatedScoring, Due) {
  // A stored fetch time that long before kNow.
  const auto at = [](core::Duration ago) { return std::optional(db::FormatTime(kNow - ago)); };
  struct Case {
    std::optional<std::string> related_at;
    std::string date;
    bool due;
  } cases[] = {
      {std::nullopt, "", true},
      {at(40 * 24h), "2024-10-01", true},    // released eight months ago: 30 days
      {at(40 * 24h), "2020-06-01", false},   // five years ago: 90 days
      {at(90 * 24h), "2020-06-01", true},
      {at(40 * 24h), "", false},             // no date: 90 days
      {at(20 * 24h), "2024-10-01", false},
      {at(30 * 24h), "2024-10-01", true},
      {at(40 * 24h), "2026-03-01", true},    // not yet released
      {at(40 * 24h), "2024-06-01", true},    // exactly a year before: recent
      {at(40 * 24h), "2024-05-31", false},
      {std::string("not a time"), "2020-01-01", true},  // unreadable: very old
  };
  // With kNow 2025-06-01, a date on or after 2024-06-01 uses the 30-day age and an earlier or
  // empty date the 90-day age.
  for (const auto& c : cases) {
    EXPECT_EQ(Due(c.related_at, c.date, kNow), c.due) << c.related_at.value_or("none") << " " << c.date;
  }

  // Through the page: the release date and fetch time as stored.
  World w;
  // Both fetched 40 days ago; only the release dates set below differ.
  int64_t recent = w.Film(1, "Recent", {}, 2024, 0, std::nullopt, kNow - 40 * 24h);
  int64_t old = w.Film(2, "Old", {}, 2020, 0, std::nullopt, kNow - 40 * 24h);
  db::CatalogueFixture::Must(db::Exec(w.f.db(), w.f.ctx(), "UPDATE movies SET release_date = ? WHERE id = ?",
                                      {"2024-10-01", recent}));
  db::CatalogueFixture::Must(db::Exec(w.f.db(), w.f.ctx(), "UPDATE movies SET release_date = ? WHERE id = ?",
                                      {"2020-06-01", old}));
  EXPECT_TRUE(w.Related(recent).Due);
  EXPECT_FALSE(w.Related(old).Due);
}

// Two TMDB titles, each copied in two libraries. Each page sees the copy of Other in its own
// library, even where the other copy has the lower row id.
TEST(RelatedScoring, OneCopyPerTitleFromThePagesLibrary) {
  World w;
  int64_t other_copy = w.Film(2, "Other", Directed(900), 0, 0, w.more_films);  // the lower id
  int64_t page = w.Film(1, "Page", Directed(900));
  int64_t page_copy = w.Film(1, "Page", Directed(900), 0, 0, w.more_films);
  int64_t other = w.Film(2, "Other", Directed(900));
  EXPECT_THAT(w.Similar(page), ElementsAre(other));
  EXPECT_THAT(w.Similar(page_copy), ElementsAre(other_copy));
  // For Other, the page's two copies share a TMDB id; the one in Other's library wins.
  EXPECT_THAT(w.Similar(other), ElementsAre(page));
}

// Scores show through the order: equal scores and ratings sort by title.
TEST(RelatedScoring, RecommendationsQualifyGenreAndYearNever) {
  World w;
  std::vector<int64_t> recs = {11};
  // Nineteen fillers outside the library take ranks 1 to 19, so 12 is at rank 20 and scores 8.
  for (int64_t filler = 500; filler < 519; ++filler) recs.push_back(filler);  // not in the library
  recs.push_back(12);                                                       // rank 20
  Facts page_facts = Facts().Recs(recs).Genres({"Drama", "Noir"}).Directors({900, 901, 902}).Language("fr");
  int64_t page = w.Film(1, "Page", page_facts, 2000);
  int64_t rank0 = w.Film(11, "Zulu", {}, 0, 1.0);                     // 10
  int64_t rank20 = w.Film(12, "Alpha", {}, 0, 9.0);                   // 8
  // Three shared directors give 9, and a year within ten of 2000 adds 0.5.
  int64_t directors = w.Film(13, "Bravo", Facts().Directors({900, 901, 902}), 2001, 9.0);  // 9.5
  // 2 from two rare genres, 1 from a rare language, 0.5 from the year: 3.5,
  // but nothing strong.
  w.Film(14, "Genre and year", Facts().Genres({"Drama", "Noir"}).Language("fr"), 2001, 9.0);
  // Nineteen fetched films in all, so Drama, Noir and fr each stand on 2 of them and count as
  // rare.
  for (int64_t i = 0; i < 14; ++i) w.Film(20 + i, "Unrelated");
  // Scores 10, 9.5 and 8; the 3.5 film is missing because none of its signals is strong.
  EXPECT_THAT(w.Similar(page), ElementsAre(rank0, directors, rank20));
}

TEST(RelatedScoring, CastCountsByBillingAndCapsAtFour) {
  World w;
  // The page's cast by billing: ids 100..107.
  int64_t page = w.Film(1, "Page", Directed(900, {100, 101, 102, 103, 104, 105, 106, 107}));
  int64_t third_fourth = w.Film(2, "Mid", Facts().Cast({0, 0, 102, 103}));             // 1.5 + 1.5 = 3
  w.Film(3, "Sixth there", Facts().Cast({0, 0, 102, 0, 0, 103}));                      // 1.5 + 0.5: too little
  int64_t four_top = w.Film(4, "Zed", Facts().Cast({100, 101, 102, 104}));             // 6, capped at 4
  int64_t director_two_late = w.Film(5, "Alpha", Directed(900, {105, 106}));       // 3 + 0.5 + 0.5
  int64_t director_one_late = w.Film(6, "Aardvark", Directed(900, {107}));         // 3 + 0.5
  // Alpha and Zed both score 4 with no rating, so "alpha" sorts before "zed". Aardvark has 3.5,
  // Mid has 3, and the 2 of Sixth there falls below the threshold.
  EXPECT_THAT(w.Similar(page), ElementsAre(director_two_late, four_top, director_one_late, third_fourth));
}

// Among four films, keyword 50 is on all of them, so it is worth nothing. Keywords 51 to 55 are on
// two films each, giving 5 × ln 2 ≈ 3.47.
TEST(RelatedScoring, KeywordOnEveryTitleAddsNothing) {
  World w;
  int64_t page = w.Film(1, "Page", Facts().Keywords({50, 51, 52, 53, 54, 55}));
  // It shares only keyword 50, so it is never strong and is dropped.
  w.Film(2, "Everywhere only", Facts().Keywords({50}));
  int64_t rare = w.Film(3, "Rare", Facts().Keywords({50, 51, 52, 53, 54, 55}));  // 5 × ln(4/2)
  w.Film(4, "Filler", Facts().Keywords({50}));
  EXPECT_THAT(w.Similar(page), ElementsAre(rare));
}

TEST(RelatedScoring, CollectionMembersAreNeverSimilar) {
  World w;
  tmdb::CollectionRef coll{77, "Seventy-Seven"};
  Facts member = Facts().Directors({900}).Collection(coll);
  int64_t sequel_elsewhere = w.Film(3, "Sequel", member, 0, 0, w.more_films);
  int64_t page = w.Film(1, "Page", member);
  int64_t prequel = w.Film(2, "Prequel", member);
  int64_t sequel = w.Film(3, "Sequel", member);
  int64_t outsider = w.Film(4, "Outsider", Directed(900));
  // Dates the prequel earlier than the other members; the expected lists put it first.
  db::CatalogueFixture::Must(db::Exec(w.f.db(), w.f.ctx(),
                                      "UPDATE movies SET release_date = CASE tmdb_id WHEN 2 THEN '1990-01-01' "
                                      "ELSE '2000-01-01' END WHERE collection_id = 77", {}));
  auto r = w.Related(page);
  EXPECT_EQ(r.CollectionName, "Seventy-Seven");
  // The sequel's other-library copy is both left out of Similar and replaced in Collection by the
  // page library's copy.
  EXPECT_THAT(r.Collection, ElementsAre(prequel, sequel));  // the page's library's copy of the sequel
  EXPECT_THAT(r.Similar, ElementsAre(outsider));
  // Seen from the other library's sequel, its own title stays out of the list, and the members
  // come from the films library.
  EXPECT_THAT(w.Related(sequel_elsewhere).Collection, ElementsAre(prequel, page));
  EXPECT_THAT(w.Related(outsider).Collection, IsEmpty());
}

TEST(RelatedScoring, TiesByTitleWithoutCaseThenID) {
  World w;
  int64_t page = w.Film(1, "Page", Facts().Directors({900, 901}));
  int64_t banana = w.Film(2, "banana", Directed(900));
  int64_t apple_b = w.Film(3, "apple", Directed(900));
  int64_t apple_a = w.Film(4, "Apple", Directed(900));
  int64_t rated = w.Film(5, "zulu", Directed(900), 0, 7.5);
  // Two shared directors give 6; every other film has 3.
  int64_t scored = w.Film(6, "Zz", Facts().Directors({900, 901}));
  int64_t cherry = w.Film(7, "Cherry", Directed(900));
  // The zulu film wins on rating. apple and Apple tie without case, so the lower row id comes
  // first.
  EXPECT_THAT(w.Similar(page), ElementsAre(scored, rated, apple_b, apple_a, banana, cherry));
}

// All 45 films score 3 and differ only in rating, so the 40 best rated (ratings 45 down to 6) are
// kept, best first.
TEST(RelatedScoring, AtMostTheBestForty) {
  World w;
  int64_t page = w.Film(1, "Page", Directed(900));
  std::vector<int64_t> want;
  for (int i = 1; i <= 45; ++i) {
    int64_t id = w.Film(100 + i, "Film", Directed(900), 0, i);
    // Prepending makes the list run from highest rating to lowest.
    if (i > 5) want.insert(want.begin(), id);  // best rated first
  }
  EXPECT_EQ(w.Similar(page), want);
}

// Shared creators score like directors. A genre alone is not strong, and an unfetched show is due
// with no similar titles.
TEST(RelatedScoring, ShowsShareCreators) {
  World w;
  int64_t page = w.Show(1, "Page", Facts().Directors({900}));
  int64_t creator = w.Show(2, "Same creator", Facts().Directors({900}));
  w.Show(3, "Genre only", Facts().Genres({"Drama"}));
  int64_t unfetched = w.Show(4, "Unfetched", std::nullopt);
  auto r = related::Show(w.f.ctx(), Queries(w.f.db()), page, kNow);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_THAT(r->Similar, ElementsAre(creator));
  // Fetched at kNow itself, so not due.
  EXPECT_FALSE(r->Due);
  auto never = related::Show(w.f.ctx(), Queries(w.f.db()), unfetched, kNow);
  ASSERT_TRUE(never);
  EXPECT_THAT(never->Similar, IsEmpty());
  EXPECT_TRUE(never->Due);
}

TEST(RelatedScoring, OnePerTitleKeepsFirstPlaces) {
  std::vector<Ref> refs;
  // With library 1, ref 3 takes ref 1's place and ref 5 loses to ref 2, as neither of those two is
  // in library 1.
  for (auto [id, tmdb_id, library] : {std::array<int64_t, 3>{1, 10, 2}, {2, 20, 2}, {3, 10, 1}, {4, 10, 1}, {5, 20, 3}}) {
    Ref r;
    r.ID = id;
    r.TMDBID = tmdb_id;
    r.LibraryID = library;
    refs.push_back(r);
  }
  std::vector<int64_t> ids;
  for (const auto& r : OnePerTitle(refs, 1)) ids.push_back(r.ID);
  EXPECT_THAT(ids, ElementsAre(3, 2));
}

}  // namespace
}  // namespace pellucine::related
