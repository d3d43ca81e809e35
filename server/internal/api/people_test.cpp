/*
 * Builds a small catalogue per test (three libraries, films with matched files, cast rows for one
 * person) and checks what personDetail makes of it: the film order, one card per title, the name
 * and picture chosen, and the 404 when nothing is on disk. Page always asks for kPerson with no
 * user, and Cast must follow the Film whose id it is given. The name and picture test also feeds
 * rows straight to betterName.
 */
#include "api/people.h"

#include <gtest/gtest.h>

#include "db/testing_fixture.h"

namespace pellucine::api {
namespace {

using db::CatalogueFixture;

// Every credit Cast inserts is for this id, and Page always asks for it.
constexpr int64_t kPerson = 31;

class PeopleTest : public ::testing::Test {
 protected:
  // deps_ can be built from f_.db() here because f_ is declared before deps_ and so is constructed
  // first.
  PeopleTest() : deps_(BrowseAreaQueries(f_.db())) {
    films_ = f_.AddLibrary("movie", "Films", "/films").ID;
    // Added after films_, which OneCardPerTitle asserts gives films_ the lower id before relying
    // on it.
    more_ = f_.AddLibrary("movie", "More Films", "/more").ID;
    series_ = f_.AddLibrary("tv", "Series", "/tv").ID;
  }
  // A film of the library with a present file (or a missing one).
  int64_t Film(int64_t library, int64_t tmdb_id, const std::string& title, std::optional<std::string> released,
               std::optional<int64_t> year = std::nullopt, bool present = true) {
    auto id = f_.AddMovie(library, tmdb_id, title, year, std::move(released)).ID;
    // The path comes from the movie id, so every film gets a file of its own and no two paths
    // collide.
    auto file = f_.AddFile(library, "/f/" + std::to_string(id) + ".mkv").ID;
    f_.MatchMovie(file, id);
    // The status changes after matching, so the title exists but its only file is missing from
    // disk.
    if (!present) f_.SetFileStatus(file, "missing");
    return id;
  }
  void Cast(int64_t movie, int64_t billing, const std::string& character, const std::string& name = "Pat",
            std::optional<std::string> picture = std::nullopt, std::optional<std::string> checked = std::nullopt) {
    CatalogueFixture::Must(f_.q().InsertMovieCast(f_.ctx(), movie, billing, kPerson, name, character, picture));
    // Stamps the movie's credits with this check time, the recency that the choice of name and
    // picture weighs.
    if (checked) CatalogueFixture::Must(f_.q().MarkMovieCastChecked(f_.ctx(), checked, movie));
  }
  PersonDetail Page() {
    auto got = personDetail(f_.ctx(), deps_, std::nullopt, kPerson);
    // On failure the test is marked failed but goes on with an empty PersonDetail rather than
    // reading an error.
    EXPECT_TRUE(got) << got.error().message();
    return got ? *got : PersonDetail{};
  }
  static std::vector<std::string> Titles(const std::vector<PersonTitle>& list) {
    std::vector<std::string> out;
    for (const auto& t : list) out.push_back(t.title);
    return out;
  }

  CatalogueFixture f_;
  BrowseDeps deps_;
  int64_t films_ = 0, more_ = 0, series_ = 0;
};

// Expected trace: Recent (2021-06-01), Year Only (only year 2020), Old (2019-03-02), then two
// films on 2018-01-01 ordered by title with "The Apple" before "Banana", which only holds if the
// leading "The" is skipped; the undated film comes last.
TEST_F(PeopleTest, FilmsGoNewestFirstByTheirDateKeysAndSameDaysByTitle) {
  Cast(Film(films_, 1, "Old", "2019-03-02"), 0, "A");
  Cast(Film(films_, 2, "Undated", std::nullopt), 0, "B");
  Cast(Film(films_, 3, "Recent", "2021-06-01"), 0, "C");
  Cast(Film(films_, 4, "Year Only", std::nullopt, 2020), 0, "D");
  Cast(Film(films_, 5, "Banana", "2018-01-01"), 0, "E");
  Cast(Film(films_, 6, "The Apple", "2018-01-01"), 0, "F");
  EXPECT_EQ(Titles(Page().movies),
            (std::vector<std::string>{"Recent", "Year Only", "Old", "The Apple", "Banana", "Undated"}));
}

// Both films share tmdb id 77, so one card remains, from films_ (the lower id). Its parts join
// with " / ": "Self", "Alice" and "Bob" remain, the empty part is dropped and " self " is dropped
// as a repeat of "Self" despite its case and spaces. The other copy's part does not appear.
TEST_F(PeopleTest, OneCardPerTitleFromTheLowestLibraryWithItsParts) {
  auto later = Film(more_, 77, "Twice", "2001-01-01");
  auto first = Film(films_, 77, "Twice", "2001-01-01");
  ASSERT_LT(films_, more_);
  Cast(later, 0, "Other copy");
  Cast(first, 0, "Self");
  Cast(first, 1, " self ");
  Cast(first, 2, "Alice");
  Cast(first, 3, "");
  Cast(first, 4, "Bob");

  auto show = f_.AddShow(series_, 500, "Talk Show").ID;
  auto season = f_.AddSeason(show, 1);
  auto file = f_.AddFile(series_, "/tv/talk.mkv").ID;
  // Linking the episode to a file is what puts the show on disk, so it gets a card.
  f_.LinkEpisode(f_.AddEpisode(season, 1).ID, file);
  CatalogueFixture::Must(f_.q().InsertShowCast(f_.ctx(), show, 0, kPerson, "Pat", "Host", std::nullopt));

  auto page = Page();
  ASSERT_EQ(page.movies.size(), 1u);
  EXPECT_EQ(page.movies[0].id, first);
  EXPECT_EQ(page.movies[0].libraryId, films_);
  EXPECT_EQ(page.movies[0].character, "Self / Alice / Bob");
  ASSERT_EQ(page.shows.size(), 1u);
  EXPECT_EQ(page.shows[0].kind, "show");
  EXPECT_EQ(page.shows[0].character, "Host");
  EXPECT_EQ(page.personId, kPerson);
  EXPECT_EQ(page.name, "Pat");
}

TEST_F(PeopleTest, TheNameAndPictureComeFromTheBestCredit) {
  struct Case {
    std::string name;
    std::optional<std::string> picture;
    std::optional<std::string> checked;
  };
  // The newest fetched credit has no picture; an older one has.
  Cast(Film(films_, 1, "One", "2001-01-01"), 0, "A", "Pat Old", "/old.jpg", "2024-01-01T00:00:00.000Z");
  Cast(Film(films_, 2, "Two", "2002-01-01"), 0, "B", "Pat New", std::nullopt, "2025-01-01T00:00:00.000Z");
  auto page = Page();
  EXPECT_EQ(page.name, "Pat Old");
  EXPECT_EQ(page.profilePath, "/old.jpg");

  // best starts default-constructed, and the loop keeps each row betterName prefers to it. Above,
  // a pictured older credit beat an unpictured newer one. Here the winner is the 2026 row with a
  // picture, which beats both the older pictured row and the unpictured row from the same time.
  castRow best;
  for (const auto& c : std::vector<Case>{{"First", std::nullopt, "2024-01-01"},
                                         {"Later", std::nullopt, "2025-01-01"},
                                         {"Same time", std::nullopt, "2025-01-01"},
                                         {"Pictured", "/p.jpg", "2020-01-01"},
                                         {"Later unpictured", std::nullopt, "2026-01-01"},
                                         {"Later pictured", "/q.jpg", "2026-01-01"}}) {
    castRow row{.titleID = 1, .name = c.name, .character = "", .profilePath = c.picture, .checkedAt = c.checked.value_or("")};
    if (betterName(row, best)) best = row;
  }
  EXPECT_EQ(best.name, "Later pictured");
}

TEST_F(PeopleTest, APersonWithoutATitleOnDiskIsNotFound) {
  Cast(Film(films_, 1, "Gone", "2001-01-01", std::nullopt, false), 0, "A");
  // kPerson has a credit, but only on a film whose file is missing. kPerson + 1 has no credits at
  // all. Both get the same 404 and detail.
  for (int64_t person : {kPerson, kPerson + 1}) {
    auto got = personDetail(f_.ctx(), deps_, std::nullopt, person);
    ASSERT_FALSE(got);
    const APIError* e = AsAPIError(got.error());
    ASSERT_NE(e, nullptr) << got.error().message();
    EXPECT_EQ(e->status, 404);
    EXPECT_EQ(e->detail, "no title in the library has this person");
  }
}

}  // namespace
}  // namespace pellucine::api
