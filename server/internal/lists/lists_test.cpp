/*
 * Tests the shared list helpers against tables of cases: finish's limit, media-type and repeat
 * rules, the refresh interval and back-off of each kind, the JSON form of Params both ways, the
 * sentence Describe picks from an error chain, the conversion of stored rows, and the change
 * event's payload and audience. Small builders make entries with only type, id and title set. Keys
 * turns a result into "type/id#rank" strings so that a whole ordering is checked in one assertion.
 * Each table test loops over its cases and tags every failure with the case's name.
 */
#include "lists/lists.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "db/stored_time.h"
#include "lists/service.h"
#include "tmdb/client.h"

namespace pellucine::lists {
namespace {

using std::chrono::hours;

// Rank stays 0 and every other field stays empty, so a test sees only the fields it sets; finish
// assigns the ranks.
Entry Of(std::string media_type, int64_t id, std::string title = "") {
  Entry e;
  e.MediaType = std::move(media_type);
  e.TMDBID = id;
  e.Title = std::move(title);
  return e;
}
Entry Movie(int64_t id, std::string title = "") { return Of("movie", id, std::move(title)); }
Entry Show(int64_t id) { return Of("tv", id); }

// "movie/603#1" for each entry: type, id and rank.
std::vector<std::string> Keys(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(fmt::format("{}/{}#{}", e.MediaType, e.TMDBID, e.Rank));
  return out;
}

TEST(Finish, LimitsMediaTypesAndRepeats) {
  std::vector<Entry> many;
  // Three hundred distinct movies, more than the cap of 250, so each limit case shows where the
  // cut falls.
  for (int i = 1; i <= 300; ++i) many.push_back(Movie(i));
  struct Case {
    const char* name;
    std::vector<Entry> in;
    std::string media_type;
    int limit;
    std::vector<std::string> want;  // empty: checked by size below
    // Checked for every case, including those that also list their keys.
    size_t want_size;
  };
  // Repeats are judged by media type and id together, and only for found titles: Movie(603) twice
  // gives one entry while Show(603) beside it stays, and two id-0 entries both stay.
  const std::vector<Case> cases = {
      {"limit 0 means 250", many, "movie", 0, {}, 250},
      {"limit 300 is cut to 250", many, "all", 300, {}, 250},
      {"negative limit means 250", many, "all", -4, {}, 250},
      {"first three distinct of five",
       {Movie(603), Movie(603), Movie(604), Movie(605), Movie(604)},
       "movie",
       3,
       {"movie/603#1", "movie/604#2", "movie/605#3"},
       3},
      {"a movie list drops shows",
       {Show(1399), Movie(603), Show(1400), Movie(604)},
       "movie",
       50,
       {"movie/603#1", "movie/604#2"},
       2},
      {"a tv list drops films", {Movie(603), Show(1399)}, "tv", 50, {"tv/1399#1"}, 1},
      {"an all list keeps both, the same id under two types too",
       {Movie(603), Show(603), Movie(603)},
       "all",
       50,
       {"movie/603#1", "tv/603#2"},
       2},
      {"unfound titles are never repeats",
       {Movie(0, "Lost"), Movie(0, "Lost"), Movie(7)},
       "movie",
       50,
       {"movie/0#1", "movie/0#2", "movie/7#3"},
       3},
      {"unknown media types are dropped", {Of("music", 3), Movie(4)}, "all", 50,
       {"movie/4#1"}, 1},
  };
  for (const auto& c : cases) {
    auto got = finish(c.in, c.media_type, c.limit);
    EXPECT_EQ(got.size(), c.want_size) << c.name;
    if (!c.want.empty()) {
      EXPECT_EQ(Keys(got), c.want) << c.name;
    }
    // Ranks follow the output position, so after repeats and other types are dropped the numbering
    // still runs 1, 2, 3 with no gaps.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].Rank, static_cast<int>(i) + 1) << c.name;
  }
  // The two unfound titles keep their own names.
  auto lost = finish({Movie(0, "Lost"), Movie(0, "Lost")}, "all", 5);
  ASSERT_EQ(lost.size(), 2u);
  EXPECT_EQ(lost[1].Title, "Lost");
  EXPECT_FALSE(lost[0].Found());
  EXPECT_TRUE(Movie(1).Found());
}

TEST(Timing, BackoffEveryAndNextFetch) {
  // The wait grows from 1 hour to 6 and then 24, and stays at 24 from the third failure on.
  EXPECT_EQ(Backoff(1), hours(1));
  EXPECT_EQ(Backoff(2), hours(6));
  EXPECT_EQ(Backoff(3), hours(24));
  EXPECT_EQ(Backoff(4), hours(24));

  struct Case {
    std::string kind;
    std::string chart;
    core::Duration want;
    bool outside, fetched;
  };
  // A tmdb list's interval depends on its chart: discover and collection weekly, trending and list
  // daily. Library and watchlist get zero and are neither outside nor fetched.
  const std::vector<Case> cases = {
      {"tmdb", "discover", hours(7 * 24), true, true},  {"tmdb", "collection", hours(7 * 24), true, true},
      {"tmdb", "trending", hours(24), true, true},      {"tmdb", "list", hours(24), true, true},
      {"mdblist", "", hours(24), true, true},           {"import", "", hours(90 * 24), false, true},
      {"library", "", core::Duration::zero(), false, false},
      {"watchlist", "", core::Duration::zero(), false, false},
  };
  // A fixed instant, so each expected next time is an exact offset from it.
  const auto now = db::ParseTime("2026-03-01T10:00:00.000Z");
  for (const auto& c : cases) {
    Params p;
    p.Chart = c.chart;
    EXPECT_EQ(Every(c.kind, p), c.want) << c.kind << " " << c.chart;
    EXPECT_EQ(Outside(c.kind), c.outside) << c.kind;
    EXPECT_EQ(Fetched(c.kind), c.fetched) << c.kind;
    auto next = NextFetch(c.kind, now, p);
    // A zero interval must give no stored time at all.
    if (c.want == core::Duration::zero()) {
      EXPECT_FALSE(next) << c.kind;
    } else {
      ASSERT_TRUE(next) << c.kind;
      // For fetched kinds the stored text, parsed back, lies exactly one interval after now.
      EXPECT_EQ(db::ParseTime(*next) - now, c.want) << c.kind;
    }
  }
  // Empty parameters on a tmdb list fall in the daily group; the stored form is UTC text with
  // milliseconds, one day later.
  EXPECT_EQ(NextFetch("tmdb", now, {}), "2026-03-02T10:00:00.000Z");
}

TEST(Params, EncodeInKeyOrderAndRoundTrip) {
  // Every field is zero or empty, so every key is left out.
  EXPECT_EQ(Params{}.Encode(), "{}");
  Params p;
  p.Chart = "discover";
  p.Ref = "8136";
  p.Genres = {28, 12};
  p.YearFrom = 1990;
  p.YearTo = 1999;
  p.MinRating = 7.5;
  p.MinVotes = 200;
  p.Language = "fr";
  p.SortBy = "popularity.desc";
  p.LibraryID = 4;
  p.Sort = "added";
  p.Filter = "unwatched";
  p.Genre = "Drama";
  p.Decade = 1980;
  p.Format = "imdb";
  p.Text = "tt0133093\ntt0234215";
  EXPECT_EQ(p.Encode(),
            R"({"chart":"discover","ref":"8136","genres":[28,12],"yearFrom":1990,"yearTo":1999,"minRating":7.5,)"
            R"("minVotes":200,"language":"fr","sortBy":"popularity.desc","libraryId":4,"sort":"added",)"
            R"("filter":"unwatched","genre":"Drama","decade":1980,"format":"imdb"})");
  // Text is never encoded, so the round trip loses it; clearing it on the original lets the other
  // fields compare equal.
  auto back = DecodeParams(p.Encode());
  EXPECT_TRUE(back.Text.empty());
  p.Text.clear();
  EXPECT_EQ(back, p);

  Params whole;
  // A whole-number rating encodes as 7, not 7.0, and still decodes to the same double.
  whole.MinRating = 7;
  whole.LibraryID = 12;
  EXPECT_EQ(whole.Encode(), R"({"minRating":7,"libraryId":12})");
  EXPECT_EQ(DecodeParams(whole.Encode()), whole);
}

TEST(Params, DecodeNeverFails) {
  // Empty text, broken JSON and valid JSON that is not an object all give default parameters.
  for (const char* broken : {"", "{", "not json", "[1,2]", "null", "42", R"({"chart": "x",})"}) {
    EXPECT_EQ(DecodeParams(broken), Params{}) << broken;
  }
  // A value of the wrong type empties only its own field.
  auto p = DecodeParams(
      R"({"chart":"discover","yearFrom":"1990","yearTo":1999.5,"genres":[28,"x"],"minRating":8,)"
      R"("minVotes":null,"libraryId":4,"decade":99999999999999999999,"sort":7,"text":"kept out"})");
  Params want;
  want.Chart = "discover";
  want.MinRating = 8;
  want.LibraryID = 4;
  EXPECT_EQ(p, want);
}

TEST(Describe, SentencesInOrderThroughWrapping) {
  // Two layers of wrapping show that the lookups search the whole chain, not just the outermost
  // error.
  auto wrap = [](core::Error e) { return core::Error::Wrap("refresh list 3", core::Error::Wrap("fetch", e)); };
  struct Case {
    const char* name;
    core::Error err;
    std::string want;
  };
  // The Join cases fix the order of precedence: a shown reason first, then lists disabled, then
  // the TMDB sentinels, then the deadline, and a generic retry sentence for anything else.
  const std::vector<Case> cases = {
      {"invalid", wrap(invalid("Pick a genre between {} and {}", 1, 9)), "Pick a genre between 1 and 9"},
      {"refused", wrap(MakeRefused("MDBList refused the key")), "MDBList refused the key"},
      // A reason wins over the sentinels further down the chain.
      {"reason before sentinel",
       core::Error::Join({core::Error(tmdb::kErrTMDBNotFound), wrap(MakeRefused("Private list"))}),
       "Private list"},
      {"lists disabled", wrap(core::Error(kErrListsDisabled)),
       "lists from outside services are turned off on this server (lists.enabled)"},
      {"no key", wrap(core::Error(tmdb::kErrTMDBNoKey)), "This server has no TMDB key"},
      {"invalid key", wrap(core::Error(tmdb::kErrTMDBInvalidKey)), "TMDB refused the server's key"},
      {"not found", wrap(core::Error(tmdb::kErrTMDBNotFound)), "TMDB has no such list"},
      {"disabled before TMDB",
       core::Error::Join({core::Error(tmdb::kErrTMDBNoKey), core::Error(kErrListsDisabled)}),
       "lists from outside services are turned off on this server (lists.enabled)"},
      {"TMDB before deadline",
       core::Error::Join({core::Error(core::kDeadlineExceeded), core::Error(tmdb::kErrTMDBInvalidKey)}),
       "TMDB refused the server's key"},
      {"deadline", wrap(core::Error(core::kDeadlineExceeded)), "The service took too long to answer"},
      {"anything else", wrap(core::Error("tmdb: status 500")), "Couldn't fetch the list; it is tried again later"},
  };
  for (const auto& c : cases) EXPECT_EQ(Describe(c.err), c.want) << c.name;
  // Success gives an empty sentence, for a Status and for a Result alike.
  EXPECT_EQ(Describe(core::Status{}), "");
  EXPECT_EQ(Describe(core::Result<int>(3)), "");
  // A list already being fetched has no sentence of its own and falls to the generic one.
  EXPECT_EQ(Describe(core::Status(core::Fail(kErrListFetching))), "Couldn't fetch the list; it is tried again later");

  // Both kinds are found anywhere in a wrapped chain.
  auto err = wrap(invalid("Bad {}", "year"));
  // As gives a pointer to the record found in the chain, or null when that kind is absent.
  ASSERT_NE(err.As<InvalidError>(), nullptr);
  EXPECT_EQ(err.As<InvalidError>()->Reason, "Bad year");
  EXPECT_EQ(err.As<RefusedError>(), nullptr);
  EXPECT_EQ(core::Error(kErrLibraryListFetch).message(), "lists: library lists are read from the library, not fetched");
  EXPECT_EQ(core::Error(kErrListFetching).message(), "lists: this list is being fetched");
}

TEST(FromRows, NullColumnsBecomeZeroValues) {
  // The second row leaves ids, year, poster and added time unset (NULL columns), which must come
  // back as zero values.
  std::vector<db::MediaListEntry> rows(2);
  rows[0].ListID = 3;
  rows[0].Rank = 1;
  rows[0].MediaType = "movie";
  rows[0].TmdbID = 603;
  rows[0].ImdbID = "tt0133093";
  rows[0].Title = "The Matrix";
  rows[0].Year = 1999;
  rows[0].PosterPath = "/m.jpg";
  rows[0].AddedAt = "2026-01-01T00:00:00.000Z";
  rows[1].ListID = 3;
  rows[1].Rank = 2;
  rows[1].MediaType = "tv";
  rows[1].Title = "Unknown";
  auto got = FromRows(rows);
  ASSERT_EQ(got.size(), 2u);
  Entry full = Movie(603, "The Matrix");
  full.Rank = 1;
  full.IMDbID = "tt0133093";
  full.Year = 1999;
  full.PosterPath = "/m.jpg";
  full.AddedAt = "2026-01-01T00:00:00.000Z";
  EXPECT_EQ(got[0], full);
  Entry bare = Of("tv", 0, "Unknown");
  bare.Rank = 2;
  EXPECT_EQ(got[1], bare);
}

TEST(ListsChanged, PayloadAndAudience) {
  // The event's JSON carries only the list's id, under "listId".
  EXPECT_EQ(nlohmann::json(ListsChanged{.ListID = 9}).dump(), R"({"listId":9})");
  // A list with an owner is announced privately to that user alone; without an owner there is no
  // audience.
  auto owned = ChangedAudience(7);
  ASSERT_TRUE(owned);
  EXPECT_EQ(owned->UserID, 7);
  EXPECT_TRUE(owned->Private);
  EXPECT_FALSE(owned->Anywhere);
  EXPECT_FALSE(ChangedAudience(std::nullopt));
}

}  // namespace
}  // namespace pellucine::lists
