/*
 * Tests the browse layer: turning catalogue rows into cards, overlaying one person's watch marks,
 * and sorting, filtering, counting and paging the library grid. The pure helpers run on hand-built
 * BrowseItem values against a fixed kNow. The BrowseDB fixture seeds a real catalogue through
 * CatalogueFixture and then calls unmatchedItems, loadWatchMarks and itemList against it. Those
 * calls check end to end what card building, marks, filters, sorting and totals give together.
 */
#include "api/browse.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/queries_media_lists.h"
#include "db/stored_time.h"
#include "db/testing_fixture.h"

namespace pellucine::api {
namespace {

using db::CatalogueFixture;
using namespace std::chrono_literals;

// A fixed instant keeps the isNew and monthStart results from depending on the clock; every row's
// AddedAt below is written relative to it.
const core::TimePoint kNow = db::ParseTime("2026-03-15T12:00:00.000Z");

// Builds a bare movie card. Year 0 acts as "no year" in the sort tests, where it lands after every
// real year when descending and before them when ascending.
BrowseItem Movie(std::string title, int64_t year = 0) {
  BrowseItem b;
  b.kind = "movie";
  b.title = std::move(title);
  b.year = year;
  return b;
}

// Reduces cards to their titles, so order checks compare plain strings.
std::vector<std::string> Titles(const std::vector<BrowseItem>& cards) {
  std::vector<std::string> out;
  for (const auto& c : cards) out.push_back(c.title);
  return out;
}

TEST(BrowseCards, QualityFollowsTheTallestFile) {
  struct Case {
    int64_t height;
    std::string want;
  };
  // Boundaries: 699 is SD and 700 is 720p, so 720p starts at exactly 700. Zero and negative
  // heights give no label at all.
  for (const auto& c : std::vector<Case>{{699, "SD"}, {700, "720p"}, {1000, "1080p"}, {2000, "4K"}, {0, ""}, {-1, ""}})
    EXPECT_EQ(qualityLabel(c.height), c.want) << c.height;

  db::ListMovieItemsRow row;
  row.Genres = "[]";
  // A default row has no MaxHeight, so the card gets the empty label rather than SD.
  auto card = movieItem(row, kNow);  // no height known
  EXPECT_EQ(card.quality, "");
  OJson j;
  Codec<BrowseItem>::Encode(j, card);
  // An empty quality is dropped from the JSON, not written as "".
  EXPECT_FALSE(j.contains("quality")) << j.dump();
}

TEST(BrowseCards, NewMeansLessThanSevenDaysBack) {
  struct Case {
    std::chrono::seconds ago;
    bool is_new;
  };
  // Exactly seven days back is not new, but one second less is, so the cut-off is strictly "less
  // than seven days".
  for (const auto& c : std::vector<Case>{{6 * 24h, true}, {7 * 24h, false}, {7 * 24h - 1s, true}, {30 * 24h, false}}) {
    db::ListMovieItemsRow row;
    row.Genres = "[]";
    row.AddedAt.v = db::FormatTime(kNow - c.ago);
    EXPECT_EQ(movieItem(row, kNow).isNew, c.is_new) << c.ago.count();
  }
  // An AddedAt that cannot be parsed raises no error: the card gets a zero TimePoint and is never
  // new.
  db::ListMovieItemsRow unreadable;
  unreadable.AddedAt.v = std::string("yesterday");
  EXPECT_FALSE(movieItem(unreadable, kNow).isNew);
  EXPECT_EQ(movieItem(unreadable, kNow).addedAt, core::TimePoint{});
}

TEST(BrowseCards, StoredListsThatAreNotJSONListsGiveEmptyLists) {
  // Each string here fails to be a JSON list of the right elements. "[1,2]" is a list but of
  // numbers, and it too yields nothing.
  for (std::string stored : {"null", "not json", "", "{\"a\":1}", "[1,2]", "\"Drama\""}) {
    EXPECT_TRUE(genres(stored).empty()) << stored;
    EXPECT_TRUE(credits(stored).empty()) << stored;
    db::ListShowItemsRow row;
    row.Genres = stored;
    OJson j;
    Codec<BrowseItem>::Encode(j, showItem(row, kNow));
    // Even when the stored value is unusable, genres encode as an empty array, so clients never
    // see null.
    EXPECT_EQ(j["genres"], OJson::array()) << stored;  // never null
  }
  EXPECT_EQ(genres(R"(["Drama","Comedy"])"), (std::vector<std::string>{"Drama", "Comedy"}));
  // Credits are parsed from objects carrying personId, name, character and profilePath.
  auto cast = credits(R"([{"personId":7,"name":"Ann","character":"Eve","profilePath":"/a.jpg"}])");
  ASSERT_EQ(cast.size(), 1u);
  EXPECT_EQ(cast[0].personId, 7);
  EXPECT_EQ(cast[0].character, "Eve");
}

// The expected key list shows encoding order, and which fields stay when empty (overview, watched,
// isNew) and which drop out when zero or empty (year, progress and others).
TEST(BrowseCards, KeysComeInOrderAndEmptyOnesAreLeftOut) {
  db::ListMovieItemsRow row;
  row.ID = 3;
  row.LibraryID = 1;
  row.TmdbID = 603;
  row.Title = "Film";
  row.Genres = R"(["Drama"])";
  row.FileCount = 1;
  row.MaxHeight.v = int64_t{1080};
  row.HasHdr.v = int64_t{1};
  row.TotalSize = 1234.9;
  auto card = movieItem(row, kNow);
  OJson j;
  Codec<BrowseItem>::Encode(j, card);
  std::vector<std::string> keys;
  // Iteration walks the JSON object in insertion order, which is what lets this compare key order.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "id", "tmdbId", "libraryId", "title", "overview", "genres",
                                            "quality", "hdr", "addedAt", "isNew", "totalSize", "watched",
                                            "fileCount"}));
  // A fractional size of 1234.9 is encoded as 1234, truncated rather than rounded.
  EXPECT_EQ(j["totalSize"], 1234);
  EXPECT_EQ(j["quality"], "1080p");
  EXPECT_EQ(j["hdr"], true);
}

TEST(BrowseMarks, ApplyWritesEachPersonsMarks) {
  BrowseItem part = Movie("Part");
  part.id = 1;
  part.tmdbId = 11;
  part.isNew = true;
  BrowseItem done = Movie("Done");
  done.id = 2;
  done.isNew = true;
  BrowseItem untouched = Movie("Untouched");
  untouched.id = 3;
  untouched.isNew = true;
  BrowseItem show;
  show.kind = "show";
  show.id = 4;
  show.tmdbId = 11;  // the same TMDB id as the movie, another media type
  show.episodeCount = 10;
  show.isNew = true;
  BrowseItem all_seen = show;
  all_seen.id = 5;
  BrowseItem clip;
  clip.kind = "unmatched";
  clip.id = 6;

  watchMarks m;
  // 30 of 120 minutes watched gives progress 30/120 = 0.25.
  m.movies[1] = db::WatchState{.PositionMs = 30 * 60000, .DurationMs = 120 * 60000};
  // Completed wins over position: the card is watched with progress 0, not 10/100.
  m.movies[2] = db::WatchState{.PositionMs = 10, .DurationMs = 100, .Completed = 1};
  // For a show, the map holds finished episodes: 10 episodes with 4 seen leaves unwatchedCount 6,
  // and newShows supplies newEpisodeCount 2.
  m.shows[4] = 4;
  m.newShows[4] = 2;
  // Finished equals episodeCount here, so the show reads as watched with unwatchedCount 0 and also
  // loses isNew.
  m.shows[5] = 10;  // every recent episode finished: no new-episode count
  // Watchlist entries are keyed by media type and TMDB id. The show sharing id 11 is not marked,
  // and the entry for id 0 never matches the clip's zero tmdbId.
  m.watchlist.add("movie", 11);
  m.watchlist.add("movie", 0);

  std::vector<BrowseItem> cards{part, done, untouched, show, all_seen, clip};
  const auto built = cards;
  // With no signed-in person, applyMarks leaves every card exactly as built, including isNew.
  applyMarks(std::nullopt, cards);  // nobody signed in: the cards as built
  for (size_t i = 0; i < cards.size(); ++i) {
    EXPECT_FALSE(cards[i].watched);
    EXPECT_EQ(cards[i].progress, 0);
    EXPECT_FALSE(cards[i].unwatchedCount.has_value());
    EXPECT_EQ(cards[i].isNew, built[i].isNew);
  }

  applyMarks(m, cards);
  EXPECT_DOUBLE_EQ(cards[0].progress, 0.25);
  EXPECT_FALSE(cards[0].watched);
  EXPECT_TRUE(cards[0].isNew);
  EXPECT_TRUE(cards[0].watchlisted);
  EXPECT_TRUE(cards[1].watched);
  EXPECT_EQ(cards[1].progress, 0);
  EXPECT_FALSE(cards[1].isNew);  // a watched film loses isNew
  EXPECT_FALSE(cards[2].watched);
  EXPECT_TRUE(cards[2].isNew);
  EXPECT_FALSE(cards[3].watched);
  EXPECT_EQ(cards[3].unwatchedCount, 6);
  EXPECT_TRUE(cards[3].isNew);
  EXPECT_EQ(cards[3].newEpisodeCount, 2);
  EXPECT_FALSE(cards[3].watchlisted);  // saved as a movie, not as a show
  EXPECT_TRUE(cards[4].watched);
  EXPECT_EQ(cards[4].unwatchedCount, 0);
  EXPECT_FALSE(cards[4].isNew);
  EXPECT_EQ(cards[4].newEpisodeCount, 0);
  EXPECT_FALSE(cards[5].watchlisted);  // no TMDB id is ever held
  EXPECT_FALSE(cards[5].unwatchedCount.has_value());
}

// titleKey lowercases and drops a leading "The", "An" or "A" only as a whole word, and keeps it
// when it is the whole title. The letter is the key's first character uppercased when it is an
// ASCII letter, and "#" otherwise.
TEST(BrowseGrid, TitleKeysAndLetters) {
  struct Case {
    std::string title, key, letter;
  };
  for (const auto& c : std::vector<Case>{
           {"The Abyss", "abyss", "A"},
           {"An Education", "education", "E"},
           {"A Beautiful Mind", "beautiful mind", "B"},
           {"THE thing", "thing", "T"},
           {"The", "the", "T"},
           {"Anaconda", "anaconda", "A"},
           {"\xC3\x89lan", "\xC3\xA9lan", "#"},  // É
           {"2001", "2001", "#"},
           {"", "", "#"},
           {"\xFF\xFE bad", "\xEF\xBF\xBD\xEF\xBF\xBD bad", "#"},  // invalid UTF-8 never throws
       }) {
    EXPECT_EQ(titleKey(c.title), c.key) << c.title;
    EXPECT_EQ(letterOf(c.title), c.letter) << c.title;
  }

  std::vector<BrowseItem> cards{Movie("Zulu"), Movie("The Abyss"), Movie("An Education"), Movie("\xC3\x89lan"),
                                Movie("Alien")};
  // An empty order sorts titles ascending by key, and the "#" title Élan ends up after Zulu.
  sortItemsOrder(cards, "title", "");
  EXPECT_EQ(Titles(cards), (std::vector<std::string>{"The Abyss", "Alien", "An Education", "Zulu", "\xC3\x89lan"}));
  // One entry per run of equal letters, giving where the run starts: A at 0 (Abyss, Alien), E at
  // 2, Z at 3, # at 4, so four entries.
  auto letters = letterOffsets(cards);
  ASSERT_EQ(letters.size(), 4u);
  EXPECT_EQ(letters[0].letter, "A");
  EXPECT_EQ(letters[1].letter, "E");
  EXPECT_EQ(letters[1].offset, 2);
  EXPECT_EQ(letters[3].letter, "#");
  // "desc" reverses the whole title order, putting the "#" group first.
  sortItemsOrder(cards, "title", "desc");
  EXPECT_EQ(Titles(cards), (std::vector<std::string>{"\xC3\x89lan", "Zulu", "An Education", "Alien", "The Abyss"}));
}

// Cards that tie keep the order they were gathered in for both directions; a descending sort does
// not flip them.
TEST(BrowseGrid, YearSortKeepsTiesInGatheredOrderBothWays) {
  std::vector<BrowseItem> gathered{Movie("a", 1999), Movie("b", 0), Movie("c", 2005), Movie("d", 1999),
                                   Movie("e", 0), Movie("f", 2005)};
  auto own = gathered;
  // With no order given, year sorts newest first, so the default matches "desc".
  sortItemsOrder(own, "year", "");
  EXPECT_EQ(Titles(own), (std::vector<std::string>{"c", "f", "a", "d", "b", "e"}));
  auto desc = gathered;
  sortItemsOrder(desc, "year", "desc");
  EXPECT_EQ(Titles(desc), Titles(own));
  auto asc = gathered;
  sortItemsOrder(asc, "year", "asc");
  EXPECT_EQ(Titles(asc), (std::vector<std::string>{"b", "e", "a", "d", "c", "f"}));
  // sortItems returns a sorted copy, using the same default order as sortItemsOrder with an empty
  // order.
  EXPECT_EQ(Titles(sortItems(gathered, "year")), Titles(own));

  std::vector<BrowseItem> runtimes{Movie("long"), Movie("short"), Movie("mid")};
  runtimes[0].runtimeMin = 180;
  runtimes[1].runtimeMin = 80;
  runtimes[2].runtimeMin = 120;
  // Runtime sorts numerically: 80, 120, 180.
  sortItemsOrder(runtimes, "runtime", "asc");
  EXPECT_EQ(Titles(runtimes), (std::vector<std::string>{"short", "mid", "long"}));
}

TEST(BrowseGrid, GenreAndRatingCountsFollowTheOtherFilter) {
  auto card = [](std::string title, std::vector<std::string> genres, std::string rating) {
    BrowseItem b = Movie(std::move(title));
    b.genres = std::move(genres);
    b.contentRating = std::move(rating);
    return b;
  };
  BrowseItem clip;
  clip.kind = "unmatched";
  clip.title = "clip.mkv";
  std::vector<BrowseItem> cards{card("a", {"Drama", "Drama", "Crime"}, "R"), card("b", {"Comedy"}, "PG"),
                                card("c", {"drama"}, ""), card("d", {"Western"}, "R"), clip};
  ItemsInput in;
  // The genre filter ignores case, so "DRAMA" keeps a ("Drama") and c ("drama"). The unmatched
  // clip has no genres and never passes.
  in.genre = "DRAMA";
  auto got = filterItemsWith(cards, in, nullptr, nullptr);
  EXPECT_EQ(Titles(got.items), (std::vector<std::string>{"a", "c"}));
  // Every genre is counted over what the other filters keep; a genre listed twice counts once.
  EXPECT_EQ(got.genreCounts, (std::map<std::string, int64_t>{
                                 {"Comedy", 1}, {"Crime", 1}, {"Drama", 1}, {"Western", 1}, {"drama", 1}}));
  // Rating counts apply the genre filter but not the rating filter: a (R) and c (empty rating,
  // counted as "unrated") pass, and PG stays listed with 0.
  EXPECT_EQ(got.contentRatingCounts, (std::map<std::string, int64_t>{{"PG", 0}, {"R", 1}, {"unrated", 1}}));

  ItemsInput rated;
  // Rating values are trimmed and empty entries ignored, so " unrated " matches c's empty rating.
  rated.contentRating = {" unrated ", ""};
  got = filterItemsWith(cards, rated, nullptr, nullptr);
  EXPECT_EQ(Titles(got.items), (std::vector<std::string>{"c"}));  // the unmatched clip never passes
  EXPECT_EQ(got.genreCounts, (std::map<std::string, int64_t>{
                                 {"Comedy", 0}, {"Crime", 0}, {"Drama", 0}, {"Western", 0}, {"drama", 1}}));
  // With no genre filter, every matched card is counted by rating. The clip's empty rating adds
  // nothing, so unrated is 1, not 2.
  EXPECT_EQ(got.contentRatingCounts, (std::map<std::string, int64_t>{{"PG", 1}, {"R", 2}, {"unrated", 1}}));

  // Facets list distinct values in byte order, so "Drama" and "drama" are separate and capitals
  // sort first. An empty rating appears as "unrated".
  auto facets = facetsOf(cards);
  EXPECT_EQ(facets.genres, (std::vector<std::string>{"Comedy", "Crime", "Drama", "Western", "drama"}));
  EXPECT_EQ(facets.contentRatings, (std::vector<std::string>{"PG", "R", "unrated"}));

  // The ratings it knows (G, PG-13, TV-MA) come first in their own order, then NR, then unknown
  // ones, with "unrated" last.
  std::vector<std::string> ratings{"unrated", "TV-MA", "XYZ", "NR", "G", "PG-13"};
  sortRatings(ratings);
  EXPECT_EQ(ratings, (std::vector<std::string>{"G", "PG-13", "TV-MA", "NR", "XYZ", "unrated"}));
}

TEST(BrowseGrid, FiltersOverMatchedAndUnmatchedCards) {
  BrowseItem uhd = Movie("uhd");
  uhd.quality = "4K";
  uhd.hdr = true;
  BrowseItem seen = uhd;
  seen.title = "seen";
  seen.watched = true;
  BrowseItem started = Movie("started");
  started.progress = 0.5;
  BrowseItem ended_show;
  ended_show.kind = "show";
  ended_show.title = "ended";
  ended_show.tmdbId = 5;
  ended_show.status = "Canceled";
  ended_show.episodeCount = 3;
  ended_show.unwatchedCount = 1;
  BrowseItem running = ended_show;
  running.title = "running";
  running.tmdbId = 6;
  running.status = "";
  running.unwatchedCount = 3;
  BrowseItem clip;
  clip.kind = "unmatched";
  clip.title = "clip";
  clip.quality = "4K";
  clip.hdr = true;
  // uhd and the clip share 4K+HDR, ended_show has 1 of 3 episodes unwatched, and running has all 3
  // unwatched, an empty status and TMDB id 6.
  const std::vector<BrowseItem> cards{uhd, seen, started, ended_show, running, clip};
  const IDSet followed{6};

  struct Case {
    std::vector<std::string> filters;
    const IDSet* followed;
    std::vector<std::string> want;
  };
  // Filters are ANDed and lowercase "4k" matches "4K". "ended" keeps only shows with a finished
  // status, while "continuing" keeps movies and unfinished shows. unwatched, inProgress, ended,
  // continuing and following never keep the unmatched clip. A show is in progress when some but
  // not all episodes are unwatched.
  for (const auto& c : std::vector<Case>{
           {{"4k"}, nullptr, {"uhd", "seen", "clip"}},
           {{"hdr"}, nullptr, {"uhd", "seen", "clip"}},
           {{"4k", "hdr", "unwatched"}, nullptr, {"uhd"}},
           {{"ended"}, nullptr, {"ended"}},
           {{"continuing"}, nullptr, {"uhd", "seen", "started", "running"}},
           {{"unwatched"}, nullptr, {"uhd", "started", "ended", "running"}},
           {{"inProgress"}, nullptr, {"started", "ended"}},
           {{"following"}, &followed, {"running"}},
           {{"following"}, nullptr, {}},  // a movie library has no followed set
           {{}, nullptr, {"uhd", "seen", "started", "ended", "running", "clip"}},
       }) {
    std::vector<std::string> got;
    for (const auto& card : cards) {
      if (passes(c.filters, c.followed, card)) got.push_back(card.title);
    }
    EXPECT_EQ(got, c.want) << (c.filters.empty() ? "" : c.filters.front());
  }

  // filter and filters together, and the other tests of the grid.
  ItemsInput in;
  // The single filter and the filters list combine, so "4k" plus hdr and unwatched leaves only
  // uhd.
  in.filter = "4k";
  in.filters = {"hdr", "unwatched"};
  EXPECT_EQ(Titles(filterItems(cards, in)), (std::vector<std::string>{"uhd"}));
  ItemsInput q;
  // The query is trimmed and matched as a case-insensitive substring, even inside a title with an
  // invalid byte.
  q.q = "  STAR ";
  std::vector<BrowseItem> stars{Movie("Lone Star"), Movie("Starman"), Movie("Moon"), Movie("\xFF" "star")};
  EXPECT_EQ(Titles(filterItems(stars, q)), (std::vector<std::string>{"Lone Star", "Starman", "\xFF" "star"}));
  ItemsInput decade;
  // Decade 1990 keeps the years 1990 to 1999 inclusive.
  decade.decade = 1990;
  std::vector<BrowseItem> years{Movie("a", 1989), Movie("b", 1990), Movie("c", 1999), Movie("d", 2000)};
  EXPECT_EQ(Titles(filterItems(years, decade)), (std::vector<std::string>{"b", "c"}));

  // Matched and unmatched cards go in separately. continuing counts only the running show, not the
  // movies the filter would keep, and episodes sums episodeCount as 3 + 3 = 6.
  auto totals = totalsOf({uhd, seen, started, ended_show, running}, {clip}, &followed, kNow);
  EXPECT_EQ(totals.items, 5);
  EXPECT_EQ(totals.unmatched, 1);
  EXPECT_EQ(totals.continuing, 1);
  EXPECT_EQ(totals.unwatched, 4);
  EXPECT_EQ(totals.inProgress, 2);
  EXPECT_EQ(totals.following, 1);
  EXPECT_EQ(totals.episodes, 6);
  // Without a followed set, following is always zero.
  EXPECT_EQ(totalsOf({uhd}, {}, nullptr, kNow).following, 0);
}

// Local midnight depends on the machine's time zone, so only zone-free properties are checked: at
// or before now, within 32 days, idempotent, and one second earlier falls in the month before.
TEST(BrowseGrid, MonthStartIsTheFirstLocalMidnight) {
  auto start = monthStart(kNow);
  EXPECT_LE(start, kNow);
  EXPECT_GT(start, kNow - 32 * 24h);
  EXPECT_EQ(monthStart(start), start);
  EXPECT_LT(monthStart(start - 1s), start);
}

// ---------------------------------------------------------------- over the database

class BrowseDB : public ::testing::Test {
 protected:
  // q_ reads f_'s database, so f_ must stay declared before q_ for it to be built first.
  BrowseDB() : q_(f_.db()) {}

  // Stores a file with a chosen add time, height and parsed-name JSON, and returns the stored row
  // for its ID.
  db::MediaFile File(int64_t lib, const std::string& path, std::string added, std::optional<int64_t> height,
                     std::string parsed = "{}") {
    auto p = CatalogueFixture::FileParams(lib, path);
    p.AddedAt = std::move(added);
    p.Height = height;
    p.Parsed = std::move(parsed);
    return f_.AddFile(p);
  }

  CatalogueFixture f_;
  BrowseAreaQueries q_;
};

TEST_F(BrowseDB, UnmatchedCardsCarryTheirGroupsReason) {
  auto lib = f_.AddLibrary("tv", "Series", "/tv");
  const std::string added = db::FormatTime(kNow - 24h);
  // A show folder whose files nobody matched, three of them.
  for (int i = 1; i <= 3; ++i) {
    // Three unmatched episode files whose parsed title is Foo become one grouped card.
    auto file = File(lib.ID, "/tv/Foo/Foo.S01E0" + std::to_string(i) + ".mkv", added, 720,
                     R"({"kind":"episode","title":"Foo","season":1,"episodes":[)" + std::to_string(i) + "]}");
    f_.SetMatchStatus(file.ID, "unmatched");
  }
  // A single file still waiting for its lookup (pending).
  File(lib.ID, "/tv/Loose.mkv", db::FormatTime(kNow - 30 * 24h), 2160, R"({"kind":"episode","title":"Loose"})");
  // Episodes of a show a folder already belongs to.
  auto show = f_.AddShow(lib.ID, 77, "Bar Show");
  auto s1 = f_.AddSeason(show.ID, 1);
  auto linked = File(lib.ID, "/tv/Bar/Bar.S01E01.mkv", added, 1080);
  f_.LinkEpisode(f_.AddEpisode(s1, 1).ID, linked.ID);
  // An unmatched file in a folder whose sibling is linked to Bar Show; the grid leaves it out and
  // the row view names it after that show.
  auto waiting = File(lib.ID, "/tv/Bar/Bar.S01E09.mkv", added, 1080,
                      R"({"kind":"episode","title":"Bar","season":1,"episodes":[9]})");
  f_.SetMatchStatus(waiting.ID, "unmatched");
  CatalogueFixture::Must(f_.q().SetMediaFileMatch(f_.ctx(), "matched", std::nullopt, std::nullopt, std::nullopt,
                                                  std::nullopt, 0, linked.ID));

  // Grid mode (false) groups files and skips episodes waiting on a known show, giving Foo and
  // Loose.
  auto grid = unmatchedItems(f_.ctx(), false, q_, lib, kNow);
  ASSERT_TRUE(grid) << grid.error().message();
  ASSERT_EQ(grid->size(), 2u);
  EXPECT_EQ((*grid)[0].title, "Foo");
  EXPECT_EQ((*grid)[0].subtitle, "Not matched \u00b7 3 files");
  EXPECT_EQ((*grid)[0].fileName, "Foo");
  EXPECT_EQ((*grid)[0].fileCount, 3);
  EXPECT_EQ((*grid)[0].quality, "720p");
  // totalSize sums the group's files; three fixture files come to 3 << 20 here.
  EXPECT_EQ((*grid)[0].totalSize, 3 << 20);
  // Foo was added a day before kNow and is new, while Loose, added 30 days back, is not.
  EXPECT_TRUE((*grid)[0].isNew);
  EXPECT_EQ((*grid)[0].libraryType, "tv");
  EXPECT_EQ((*grid)[1].title, "Loose.mkv");
  EXPECT_EQ((*grid)[1].fileName, "Loose.mkv");
  EXPECT_EQ((*grid)[1].subtitle, "Not looked up yet");
  EXPECT_EQ((*grid)[1].quality, "4K");
  EXPECT_FALSE((*grid)[1].isNew);

  // Row mode (true) adds the waiting Bar episode. Its id is the file's own ID, so it can be acted
  // on directly.
  auto rows = unmatchedItems(f_.ctx(), true, q_, lib, kNow);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[1].title, "Bar Show");
  EXPECT_EQ((*rows)[1].subtitle, "Episode to pick");
  EXPECT_EQ((*rows)[1].id, waiting.ID);
}

TEST_F(BrowseDB, TheGridOfAMovieLibrary) {
  auto lib = f_.AddLibrary("movie", "Films", "/films");
  auto ann = f_.AddUser("ann");
  struct Film {
    std::string title;
    int64_t year;
    std::string genres;
    std::optional<std::string> rating;
    int64_t height;
  };
  std::vector<int64_t> ids;
  int64_t tmdb = 100;
  // TMDB ids run 101, 102, 103 from the pre-increment. Amelie's genres are JSON null and it has no
  // rating, so it gets no genres and counts as unrated.
  for (const auto& film : std::vector<Film>{{"Heat", 1995, R"(["Crime","Drama"])", "R", 2160},
                                            {"The Abyss", 1989, R"(["Drama"])", "PG-13", 2160},
                                            {"Amelie", 2001, "null", std::nullopt, 1080}}) {
    db::UpsertMovieParams p;
    p.LibraryID = lib.ID;
    p.TmdbID = ++tmdb;
    p.Title = film.title;
    p.Year = film.year;
    p.Genres = film.genres;
    p.Credits = "[]";
    p.Trailers = "[]";
    p.ContentRating = film.rating;
    auto movie = CatalogueFixture::Must(f_.q().UpsertMovie(f_.ctx(), p));
    auto file = File(lib.ID, "/films/" + film.title + ".mkv", db::FormatTime(kNow - 2 * 24h), film.height);
    f_.MatchMovie(file.ID, movie.ID);
    ids.push_back(movie.ID);
  }
  // A matched-free file, so it shows up only among unmatched cards and in totals.unmatched.
  File(lib.ID, "/films/clip.mkv", db::FormatTime(kNow - 24h), 480);
  // Ann finished Heat and saved The Abyss to a watchlist.
  CatalogueFixture::Must(db::Exec(f_.db(), f_.ctx(),
                                  "INSERT INTO watch_state (user_id, item_type, item_id, position_ms, duration_ms, "
                                  "completed, updated_at) VALUES (?, 'movie', ?, 0, 0, 1, ?)",
                                  {ann, ids[0], db::FormatTime(kNow)}));
  auto list = CatalogueFixture::Must(db::One<int64_t>(
      f_.db(), f_.ctx(),
      "INSERT INTO media_lists (owner_id, created_by, screen, name, source_kind, media_type) "
      "VALUES (?1, ?1, 'home', 'Later', 'watchlist', 'all') RETURNING id",
      {ann}));
  // tmdb_id 102 is The Abyss, the second film inserted.
  CatalogueFixture::Must(db::Exec(f_.db(), f_.ctx(),
                                  "INSERT INTO media_list_entries (list_id, rank, media_type, tmdb_id, title, added_at) "
                                  "VALUES (?, 0, 'movie', 102, 'The Abyss', ?)",
                                  {list, db::FormatTime(kNow)}));

  // A person is given, so the optional marks hold a value.
  auto marks = loadWatchMarks(f_.ctx(), q_, ann, kNow);
  ASSERT_TRUE(marks) << marks.error().message();
  ASSERT_TRUE(marks->has_value());
  // 4K keeps Heat and The Abyss (Amelie is 1080p), drama keeps both, and ascending year puts 1989
  // before 1995.
  ItemsInput in;
  in.sort = "year";
  in.order = "asc";
  in.filters = {"4k"};
  in.genre = "drama";
  auto got = itemList(f_.ctx(), q_, lib, in, *marks, ann, kNow);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(Titles(got->items), (std::vector<std::string>{"The Abyss", "Heat"}));
  EXPECT_TRUE(got->items[0].watchlisted);
  EXPECT_TRUE(got->items[1].watched);
  EXPECT_FALSE(got->items[1].isNew);
  // The letter index comes back empty under a year sort.
  EXPECT_TRUE(got->letters.empty());
  EXPECT_EQ(got->total, 2);
  // total counts the filtered cards, while totals cover the whole library: 3 matched films and 1
  // unmatched clip. Two films are still unwatched after Ann finished Heat.
  EXPECT_EQ(got->totals.items, 3);
  EXPECT_EQ(got->totals.unmatched, 1);
  EXPECT_EQ(got->totals.unwatched, 2);
  EXPECT_EQ(got->totals.following, 0);
  EXPECT_EQ(got->totals.totalSize, 4 << 20);
  // Decades come newest first from the years 2001, 1995 and 1989.
  EXPECT_EQ(got->facets.decades, (std::vector<int64_t>{2000, 1990, 1980}));
  EXPECT_EQ(got->facets.contentRatings, (std::vector<std::string>{"PG-13", "R", "unrated"}));
  EXPECT_EQ(got->genreCounts, (std::map<std::string, int64_t>{{"Crime", 1}, {"Drama", 2}}));
  // Amelie is unrated but dropped by the 4K filter, so unrated is listed with 0.
  EXPECT_EQ(got->contentRatingCounts, (std::map<std::string, int64_t>{{"PG-13", 1}, {"R", 1}, {"unrated", 0}}));

  ItemsInput page;
  page.limit = 2;
  page.offset = 1;
  // Defaults sort by title key, mixing in the unmatched clip. Offset 1 with limit 2 skips abyss
  // and takes amelie and clip.mkv.
  got = itemList(f_.ctx(), q_, lib, page, std::nullopt, std::nullopt, kNow);
  ASSERT_TRUE(got) << got.error().message();
  // By title key: abyss, amelie, clip.mkv, heat.
  EXPECT_EQ(Titles(got->items), (std::vector<std::string>{"Amelie", "clip.mkv"}));
  EXPECT_EQ(got->total, 4);
  // Without marks nobody has watched anything, so every item counts as unwatched.
  EXPECT_EQ(got->totals.unwatched, got->totals.items);  // nobody signed in
  // An offset past the end gives an empty page, but total still reports all 4 cards.
  page.offset = 100;
  got = itemList(f_.ctx(), q_, lib, page, std::nullopt, std::nullopt, kNow);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(got->items.empty());
  EXPECT_EQ(got->total, 4);

  auto odd = lib;
  odd.Type = "music";
  // An unknown library type fails with an error naming the type, not an empty list.
  auto failed = itemList(f_.ctx(), q_, odd, in, std::nullopt, std::nullopt, kNow);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "unsupported library type \"music\"");
}

}  // namespace
}  // namespace pellucine::api
