/*
 * Tests for the Home and library row builders, each run against a fresh catalogue fixture whose
 * clock is held at kNow. World builds libraries, shows, seasons, episodes, files and films row by
 * row, then calls recentlyAddedShows, recentlyAired, libraryRows, homeData and episodeHeroDetails
 * through one RowDeps. Cases cover how a show card describes what arrived together, how the aired
 * window widens, how matched and unmatched cards merge, which optional rows RowWants turns on, and
 * which title the hero picks. Encode and Keys check which JSON fields are written and in what
 * order.
 */
#include "api/rows.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "db/stored_time.h"
#include "db/testing_fixture.h"

namespace pellucine::api {
namespace {

using db::CatalogueFixture;
using namespace std::chrono_literals;

// Every "ago", date and window in these tests is measured from this instant, because World points
// RowDeps at a FakeClock set to it.
const core::TimePoint kNow = db::ParseTime("2026-03-15T12:00:00.000Z");

// The UTC date days before kNow.
std::string Date(int days_back) {
  // Flooring to days gives midnight UTC of kNow's own date. A negative days_back moves forward, so
  // Date(-3) is three days after it.
  const std::chrono::year_month_day d{std::chrono::floor<std::chrono::days>(kNow) - std::chrono::days(days_back)};
  // Zero-padded year-month-day, so cards' airDate strings can be compared for equality.
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

// Stored time text for the instant `ago` before kNow, as written to added_at and last_scanned_at.
std::string Added(std::chrono::hours ago) { return db::FormatTime(kNow - ago); }

// Runs the value through its Codec, so tests can see which optional or empty fields are left out
// of the JSON.
OJson Encode(const auto& v) {
  OJson j;
  Codec<std::remove_cvref_t<decltype(v)>>::Encode(j, v);
  return j;
}

// Keys come back in the order the object holds them, so an equality check tests both which fields
// are written and their order.
std::vector<std::string> Keys(const OJson& j) {
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  return keys;
}

// A catalogue at kNow, built row by row, and the row builders over it.
class World {
 public:
  // Members are built in declaration order: f, then clock, then deps. f therefore exists before
  // its db() is handed to deps. Setting Clock makes deps.Now() return kNow instead of the system
  // time.
  World() : deps(BrowseAreaQueries(f.db())) { deps.Clock = &clock; }

  db::MediaFile File(int64_t lib, std::chrono::hours ago, std::optional<int64_t> height = 1080,
                     std::string parsed = "{}") {
    // The running counter gives each file a distinct path.
    auto p = CatalogueFixture::FileParams(lib, "/m/" + std::to_string(++files_) + "/f.mkv");
    p.AddedAt = Added(ago);
    p.Height = height;
    p.Parsed = std::move(parsed);
    return f.AddFile(p);
  }

  struct Series {
    db::Library lib;
    db::Show show;
    std::map<int64_t, db::Season> seasons;
  };
  Series Show(const db::Library& lib, std::string title) {
    return Series{lib, f.AddShow(lib.ID, ++tmdb_, title), {}};
  }
  // The first call for a number creates the season and caches it. A positive `listed` then
  // overwrites episode_count, the per-season total that completeness is judged against.
  db::Season& Season(Series& s, int64_t number, int64_t listed = 0) {
    auto it = s.seasons.find(number);
    if (it == s.seasons.end()) it = s.seasons.emplace(number, f.AddSeason(s.show.ID, number)).first;
    // Calling this again with listed 0 leaves a count set earlier untouched.
    if (listed > 0) Exec("UPDATE seasons SET episode_count = ? WHERE id = ?", {listed, it->second.ID});
    return it->second;
  }
  // An episode with a matched file added `ago` before now (none: no file).
  struct Ep {
    db::Episode episode;
    db::MediaFile file;
  };
  Ep Episode(Series& s, int64_t season, int64_t number, std::optional<std::chrono::hours> ago,
             std::optional<std::string> air_date = std::nullopt, std::optional<int64_t> height = 1080) {
    // The episode is created, and its season too if needed, whether or not a file follows.
    Ep e{f.AddEpisode(Season(s, season), number, "Ep " + std::to_string(number), std::move(air_date)), {}};
    if (ago) {
      e.file = File(s.lib.ID, *ago, height);
      // Files are marked matched and linked, so they count as the episode's own files.
      f.SetMatchStatus(e.file.ID, "matched");
      f.LinkEpisode(e.episode.ID, e.file.ID);
    }
    return e;
  }
  // A matched film with its file.
  db::Movie Film(const db::Library& lib, std::string title, std::chrono::hours ago, int64_t year = 0,
                 int64_t runtime = 0, std::optional<int64_t> height = 1080, std::string release = "") {
    // A year, runtime or release of 0 or "" is stored as null, leaving that fact off the film's
    // cards and hero.
    auto movie = f.AddMovie(lib.ID, ++tmdb_, title, year > 0 ? std::optional<int64_t>(year) : std::nullopt);
    Exec("UPDATE movies SET runtime_min = ?, release_date = ? WHERE id = ?",
         {runtime > 0 ? std::optional<int64_t>(runtime) : std::nullopt,
          release.empty() ? std::nullopt : std::optional<std::string>(release), movie.ID});
    f.MatchMovie(File(lib.ID, ago, height).ID, movie.ID);
    return movie;
  }

  void Exec(const std::string& sql, db::Args args) {
    CatalogueFixture::Must(db::Exec(f.db(), f.ctx(), sql, args), "sql");
  }

  // Each call adds a new user, so two calls give two different people.
  RowViewer Person(std::string name = "ann") {
    auth::User u;
    u.ID = f.AddUser(name);
    u.Name = name;
    return u;
  }

  // Marks for nobody are loaded with no user id.
  std::optional<watchMarks> Marks(const RowViewer& v) {
    return CatalogueFixture::Must(
        loadWatchMarks(f.ctx(), deps.Queries, v ? std::optional<int64_t>(v->ID) : std::nullopt, kNow), "marks");
  }

  // Defaults to signed out with kFixedWants, the rows a screen without a layout shows.
  HomeData Home(const RowViewer& v = std::nullopt, RowWants wants = kFixedWants) {
    return CatalogueFixture::Must(homeData(f.ctx(), v, Marks(v), wants, deps), "home data");
  }

  CatalogueFixture f;
  core::FakeClock clock{kNow};
  RowDeps deps;

 private:
  // Counters behind the unique file paths and TMDB ids; ids start after 1000.
  int files_ = 0;
  int64_t tmdb_ = 1000;
};

// ---------------------------------------------------------------- row data

TEST(HomeDataShows, EachCardSaysWhatArrivedTogether) {
  // One episode to create: its season, its number and the hours since its file was added.
  struct Ep {
    int64_t season, number;
    std::optional<int> hours_ago;  // none: no file
  };
  struct Want {
    std::string subtitle;
    int64_t episodes;
    std::optional<int64_t> season;  // of `added`
    bool season_complete;
    bool new_show;
    bool names_episode;  // the card carries episodeId and seasonNumber
  };
  struct Case {
    std::string name;
    std::vector<Ep> eps;
    std::map<int64_t, int64_t> listed;  // what TMDB lists per season
    Want want;
  };
  // Season 1's files are 960 hours (40 days) old. Season 2's episode i arrives 1 + i % 3 hours
  // ago, so all of them fall within 24 hours of the newest, at 1h. With 8 listed and 8 arrived,
  // the card names the season as complete.
  std::vector<Ep> evening;  // season 1 long ago, all 8 of season 2 tonight
  for (int i = 1; i <= 12; ++i) evening.push_back({1, i, 40 * 24});
  for (int i = 1; i <= 8; ++i) evening.push_back({2, i, 1 + i % 3});
  // Only S03E04, at 1h, is within a day of the newest; the others are 199 hours older. The card
  // names that one episode.
  std::vector<Ep> one_new{{3, 1, 200}, {3, 2, 200}, {3, 3, 200}, {3, 4, 1}};
  // E02's file is 25 hours older than E01's, beyond kArrivedTogether's 24 hours, so only E01
  // counts as arrived. E03 to E10 have no files.
  std::vector<Ep> late{{1, 1, 1}, {1, 2, 26}};  // 25 hours before the newest
  for (int i = 3; i <= 10; ++i) late.push_back({1, i, std::nullopt});
  // All five files fall within five hours and match every listed count (3 and 2), so the card
  // reads as a new show, complete.
  std::vector<Ep> whole{{1, 1, 1}, {1, 2, 2}, {1, 3, 3}, {2, 1, 4}, {2, 2, 5}};
  // S01E04 (2h) and S02E01 (1h) arrived together, but across two seasons. The card only counts
  // episodes and names no season or single episode. S02E02 has no file and is not counted.
  std::vector<Ep> across{{1, 1, 300}, {1, 2, 300}, {1, 3, 300}, {1, 4, 2}, {2, 1, 1}, {2, 2, std::nullopt}};

  for (const auto& c : std::vector<Case>{
           {"a season in one evening", evening, {{1, 12}, {2, 8}}, {"Season 2", 8, 2, true, false, false}},
           {"one new episode", one_new, {{3, 10}}, {"S03E04", 1, 3, false, false, true}},
           {"25 hours before the newest", late, {{1, 10}}, {"S01E01", 1, 1, false, false, true}},
           {"a whole show in a day", whole, {{1, 3}, {2, 2}}, {"Complete series", 5, std::nullopt, false, true, false}},
           {"two seasons", across, {{1, 4}, {2, 2}}, {"2 episodes", 2, std::nullopt, false, false, false}},
       }) {
    SCOPED_TRACE(c.name);
    World w;
    auto lib = w.f.AddLibrary("tv", "Series", "/m");
    auto s = w.Show(lib, "Show");
    std::map<std::pair<int64_t, int64_t>, int64_t> ids;
    for (const auto& e : c.eps) {
      auto ago = e.hours_ago ? std::optional<std::chrono::hours>(std::chrono::hours(*e.hours_ago)) : std::nullopt;
      ids[{e.season, e.number}] = w.Episode(s, e.season, e.number, ago).episode.ID;
    }
    // Listed counts are set after the episodes so they overwrite whatever the seasons were created
    // with.
    for (auto [season, listed] : c.listed) w.Season(s, season, listed);

    // Signed out, so watch state cannot clear isNew.
    auto cards = recentlyAddedShows(w.f.ctx(), kRowLimit, std::nullopt, w.deps, lib);
    ASSERT_TRUE(cards) << cards.error().message();
    ASSERT_EQ(cards->size(), 1u);
    const auto& card = cards->front();
    EXPECT_EQ(card.subtitle, c.want.subtitle);
    ASSERT_TRUE(card.added);
    EXPECT_EQ(card.added->episodes, c.want.episodes);
    EXPECT_EQ(card.added->seasonNumber, c.want.season);
    EXPECT_EQ(card.added->seasonComplete, c.want.season_complete);
    EXPECT_EQ(card.added->newShow, c.want.new_show);
    if (c.want.names_episode) {
      const auto& newest = *std::min_element(c.eps.begin(), c.eps.end(), [](const Ep& a, const Ep& b) {
        return a.hours_ago.value_or(1 << 30) < b.hours_ago.value_or(1 << 30);
      });
      EXPECT_EQ(card.episodeId, (ids[{newest.season, newest.number}]));
      EXPECT_EQ(card.seasonNumber, newest.season);
    } else {
      EXPECT_EQ(card.episodeId, 0);
      EXPECT_FALSE(card.seasonNumber);
    }
    // Every case has a file added one hour ago, and the card's addedAt is its newest arrival.
    EXPECT_EQ(card.addedAt, kNow - std::chrono::hours(1));
    EXPECT_TRUE(card.isNew);  // nobody signed in has completed anything
  }
}

// A card stays new while any episode that arrived with the newest is incomplete. Completing only
// the newer one, E02, is not enough.
TEST(HomeDataShows, NewOnlyWhileAnArrivedEpisodeIsUnfinished) {
  World w;
  auto lib = w.f.AddLibrary("tv", "Series", "/m");
  auto s = w.Show(lib, "Show");
  auto e1 = w.Episode(s, 1, 1, 2h);
  auto e2 = w.Episode(s, 1, 2, 1h);
  auto ann = w.Person();
  auto is_new = [&] {
    auto cards = recentlyAddedShows(w.f.ctx(), kRowLimit, ann, w.deps, lib);
    EXPECT_TRUE(cards) << cards.error().message();
    return cards && cards->size() == 1 && cards->front().isNew;
  };
  EXPECT_TRUE(is_new());
  w.f.Watch(ann->ID, "episode", e2.episode.ID, true);
  EXPECT_TRUE(is_new());  // S01E01 is still unfinished
  w.f.Watch(ann->ID, "episode", e1.episode.ID, true);
  EXPECT_FALSE(is_new());
}

TEST(HomeDataAired, TheWindowWidensUntilTheRowIsFull) {
  struct Case {
    std::string name;
    // The aired window first tries 30 days. These episodes sit inside it; the ones starting at 40
    // days only fall inside the year window.
    int in_month;  // aired 1, 2, ... days ago
    int in_year;   // aired 40, 41, ... days ago
    int want_from_month;
  };
  for (const auto& c : std::vector<Case>{{"3 this month, 50 this year", 3, 50, 3},
                                         {"25 this month", 25, 50, 20},
                                         {"none this month", 0, 5, 0}}) {
    SCOPED_TRACE(c.name);
    World w;
    auto lib = w.f.AddLibrary("tv", "Series", "/m");
    auto s = w.Show(lib, "Show");
    int n = 0;
    for (int i = 0; i < c.in_month; ++i) w.Episode(s, 1, ++n, std::nullopt, Date(1 + i));
    for (int i = 0; i < c.in_year; ++i) w.Episode(s, 1, ++n, std::nullopt, Date(40 + i));
    // A future air date is never shown, whatever the window.
    w.Episode(s, 1, ++n, std::nullopt, Date(-3));   // not aired yet
    w.Episode(s, 1, ++n, std::nullopt, Date(800));  // years ago

    auto cards = recentlyAired(w.f.ctx(), kRowLimit, std::nullopt, w.deps, lib);
    ASSERT_TRUE(cards) << cards.error().message();
    // The +1 is the 800-day episode, reached only by the widest window.
    size_t want = std::min(c.in_month + c.in_year + 1, 20);
    ASSERT_EQ(cards->size(), want);
    for (size_t i = 0; i < want; ++i) {
      // Expected day for position i: month episodes first, newest first, then year episodes from
      // 40 days on, then the 800-day one.
      int days = static_cast<int>(i) < c.in_month ? 1 + static_cast<int>(i) : 40 + static_cast<int>(i) - c.in_month;
      if (static_cast<int>(i) >= c.in_month + c.in_year) days = 800;
      EXPECT_EQ((*cards)[i].airDate, Date(days)) << i;
    }
  }
}

TEST(HomeDataAired, AnEpisodeWithoutAFileHasNoFileFacts) {
  World w;
  auto lib = w.f.AddLibrary("tv", "Series", "/m");
  auto s = w.Show(lib, "Show");
  w.Episode(s, 1, 1, std::nullopt, Date(2));
  // Aired one day ago, newer than the bare episode, so it leads the row.
  auto with_file = w.Episode(s, 1, 2, 24h, Date(1));
  auto ann = w.Person();
  auto cards = recentlyAired(w.f.ctx(), kRowLimit, ann, w.deps, lib);
  ASSERT_TRUE(cards) << cards.error().message();
  ASSERT_EQ(cards->size(), 2u);
  const auto& had = (*cards)[0];
  EXPECT_TRUE(had.hasFile);
  EXPECT_EQ(had.fileId, with_file.file.ID);
  EXPECT_EQ(had.addedAt, kNow - 24h);
  EXPECT_TRUE(had.isNew);
  const auto& bare = (*cards)[1];
  EXPECT_FALSE(bare.hasFile);
  // An episode without a file is never marked new.
  EXPECT_FALSE(bare.isNew);
  auto j = Encode(bare);
  // A bare card writes no fileId or addedAt at all, rather than zero values.
  EXPECT_FALSE(j.contains("fileId")) << j.dump();
  EXPECT_FALSE(j.contains("addedAt")) << j.dump();

  // Marked completed, so the next read shows it watched and no longer new.
  w.f.Watch(ann->ID, "episode", with_file.episode.ID, true);
  cards = recentlyAired(w.f.ctx(), kRowLimit, ann, w.deps, lib);
  ASSERT_TRUE(cards);
  EXPECT_TRUE((*cards)[0].watched);
  EXPECT_FALSE((*cards)[0].isNew);
}

TEST(HomeDataLibrary, UnmatchedCardsJoinTheNewestAdded) {
  World w;
  auto lib = w.f.AddLibrary("movie", "Films", "/m");
  // Films added 10, 30, 50, 70 and 90 hours ago; unmatched clips 11, 18, 25 and so on, 7 hours
  // apart.
  for (int i = 0; i < 5; ++i) w.Film(lib, "Film " + std::to_string(i), std::chrono::hours(10 + 20 * i));
  for (int i = 0; i < 30; ++i) {
    auto f = w.File(lib.ID, std::chrono::hours(11 + 7 * i), 720,
                    R"({"kind":"movie","title":"Clip )" + std::to_string(i) + R"("})");
    // Unmatched files still make cards in the recently added row, merged by added time with the
    // films.
    w.f.SetMatchStatus(f.ID, "unmatched");
  }
  auto rows = libraryRows(w.f.ctx(), kRowLimit, std::nullopt, std::nullopt, kFixedWants, w.deps, lib);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->recentlyAdded.size(), 20u);
  // The cards were added 10 + 20i and 11 + 7i hours ago: the 20 smallest ages.
  std::vector<int> ages;
  for (int i = 0; i < 5; ++i) ages.push_back(10 + 20 * i);
  for (int i = 0; i < 30; ++i) ages.push_back(11 + 7 * i);
  std::sort(ages.begin(), ages.end());
  int movies = 0;
  for (size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(rows->recentlyAdded[i].addedAt, kNow - std::chrono::hours(ages[i])) << i;
    movies += rows->recentlyAdded[i].kind == "movie";
  }
  // The 20 smallest ages are the 5 films plus 15 clips, 11 through 109 hours. All five films make
  // the row.
  EXPECT_EQ(movies, 5);
  EXPECT_TRUE(rows->recentlyAired.empty());
}

TEST(HomeDataLibrary, RecentlyReleasedOnlyWhenWanted) {
  World w;
  auto lib = w.f.AddLibrary("movie", "Films", "/m");
  w.Film(lib, "Old", 1h, 1990, 0, 1080, "1990-01-01");
  w.Film(lib, "New", 5h, 2025, 0, 1080, "2025-06-01");
  w.Film(lib, "Undated", 2h);
  auto ann = w.Person();
  // Only recentlyReleased is asked for. The row goes by release date, so "New" (2025) leads
  // although "Old" was added later.
  auto rows = libraryRows(w.f.ctx(), kRowLimit, ann, w.Marks(ann), RowWants{.recentlyReleased = true}, w.deps, lib);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->recentlyReleased.size(), 2u);
  EXPECT_EQ(rows->recentlyReleased[0].title, "New");
  // "Undated" has no release date and stays out of this row.
  EXPECT_EQ(rows->recentlyReleased[1].title, "Old");
  rows = libraryRows(w.f.ctx(), kRowLimit, ann, w.Marks(ann), RowWants{}, w.deps, lib);
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->recentlyReleased.empty());
  // The recently added row is always gathered and still holds all three films, the undated one
  // too.
  EXPECT_EQ(rows->recentlyAdded.size(), 3u);
}

TEST(HomeDataHome, TwoTVLibrariesMergeNewestFirst) {
  World w;
  auto zed = w.f.AddLibrary("tv", "Zed Series", "/z");
  auto abc = w.f.AddLibrary("tv", "Abc Series", "/a");
  auto films = w.f.AddLibrary("movie", "Films", "/f");
  // Shows of both libraries, alternating in age; more than one row's worth.
  for (int i = 0; i < 15; ++i) {
    auto z = w.Show(zed, "Z" + std::to_string(i));
    // Z shows were added 100 + 2i hours ago and A shows 101 + 2i, so by newest arrival they
    // interleave as Z0, A0, Z1, A1.
    w.Episode(z, 1, 1, std::chrono::hours(100 + 2 * i), Date(10 + i));
    auto a = w.Show(abc, "A" + std::to_string(i));
    w.Episode(a, 1, 1, std::chrono::hours(101 + 2 * i), Date(10 + i));
  }
  w.Film(films, "Film", 3h, 2020, 0, 1080, "2020-02-02");
  w.Exec("UPDATE libraries SET last_scanned_at = ? WHERE id = ?", {Added(5h), zed.ID});
  w.Exec("UPDATE libraries SET last_scanned_at = ? WHERE id = ?", {Added(2h), films.ID});

  auto home = w.Home();
  // Abc Series is expected as the TV library even though Zed Series was created first.
  EXPECT_EQ(home.tvLibraryId, abc.ID);
  EXPECT_EQ(home.movieLibraryId, films.ID);
  // 30 shows across both libraries, merged and cut to one row of 20.
  ASSERT_EQ(home.recentlyAddedShows.size(), 20u);
  for (size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(home.recentlyAddedShows[i].title, (i % 2 ? "A" : "Z") + std::to_string(i / 2)) << i;
  }
  // Equal air dates keep library order: the first library by name first.
  ASSERT_EQ(home.recentlyAired.size(), 20u);
  EXPECT_EQ(home.recentlyAired[0].showTitle, "A0");
  EXPECT_EQ(home.recentlyAired[1].showTitle, "Z0");
  EXPECT_EQ(home.recentlyAddedMovies.size(), 1u);
  EXPECT_EQ(home.recentlyReleased.size(), 1u);
  EXPECT_EQ(home.totals.shows, 30);
  EXPECT_EQ(home.totals.episodes, 30);
  EXPECT_EQ(home.totals.movies, 1);
  EXPECT_EQ(home.totals.files, 31);
  // Totals cover every library: 31 files, with the total size expected to be 31 << 20.
  EXPECT_EQ(home.totals.totalSize, 31 << 20);
  // The newest last_scanned_at across the libraries wins: the films' 2h over Zed's 5h. Abc never
  // scanned.
  EXPECT_EQ(home.lastScannedAt, kNow - 2h);
  EXPECT_TRUE(home.continueWatching.empty());  // nobody signed in
}

TEST(HomeDataHome, NoLibrariesSendEmptyRowsAndZeroTotals) {
  World w;
  auto home = w.Home(w.Person());
  auto j = Encode(home);
  // With nothing in the catalogue the hero, lastScannedAt, both zero library ids and the arranged
  // rows are all omitted. The five lists are still written as empty arrays, and totals is written
  // with zeros.
  EXPECT_EQ(Keys(j), (std::vector<std::string>{"continueWatching", "recentlyAddedShows", "recentlyAired",
                                               "recentlyAddedMovies", "recentlyReleased", "totals"}));
  for (const char* list : {"continueWatching", "recentlyAddedShows", "recentlyAired", "recentlyAddedMovies",
                           "recentlyReleased"})
    EXPECT_EQ(j[list], OJson::array()) << list;
  EXPECT_EQ(j["totals"].dump(), R"({"movies":0,"shows":0,"episodes":0,"files":0,"totalSize":0})");
}

TEST(HomeDataHome, OnlyTheWantedRowsAreGathered) {
  World w;
  auto lib = w.f.AddLibrary("tv", "Series", "/m");
  auto films = w.f.AddLibrary("movie", "Films", "/f");
  auto s = w.Show(lib, "Show");
  auto e = w.Episode(s, 1, 1, 2h, Date(1));
  w.Film(films, "Film", 3h, 2020, 0, 1080, "2020-02-02");
  auto ann = w.Person();
  // Progress 5000, not completed, so the episode belongs in Continue watching.
  w.f.WatchAt(ann->ID, "episode", e.episode.ID, e.file.ID, 5000, false, Added(1h));

  auto all = w.Home(ann);
  EXPECT_EQ(all.continueWatching.size(), 1u);
  EXPECT_EQ(all.recentlyAired.size(), 1u);
  EXPECT_EQ(all.recentlyReleased.size(), 1u);
  // With every want off, the three optional rows come back empty. The recently added rows are
  // still gathered.
  auto none = w.Home(ann, RowWants{});
  EXPECT_TRUE(none.continueWatching.empty());
  EXPECT_TRUE(none.recentlyAired.empty());
  EXPECT_TRUE(none.recentlyReleased.empty());
  EXPECT_EQ(none.recentlyAddedShows.size(), 1u);
  EXPECT_EQ(none.recentlyAddedMovies.size(), 1u);
}

// ---------------------------------------------------------------- the hero

TEST(HomeHero, ChoosesTheTitleHomeLeadsWith) {
  struct Case {
    std::string name;
    // Builds the catalogue; gives the viewer.
    std::function<RowViewer(World&)> build;
    std::string kind, title, facts;
    std::string quality = "1080p";
  };
  std::vector<Case> cases = {
      {"a show the person watches beats a newer file",
       [](World& w) {
         auto lib = w.f.AddLibrary("tv", "Series", "/m");
         auto a = w.Show(lib, "Watched");
         // 400 hours is beyond kHeroDays (336 hours), and this episode has no air date, so it is
         // not a new episode. It only shows that ann watches this show.
         auto done = w.Episode(a, 1, 1, 400h);
         w.Episode(a, 1, 2, 24h, Date(2));
         auto b = w.Show(lib, "Other");
         // The other show's file is newer, at 1h, yet the show ann watches leads.
         w.Episode(b, 1, 1, 1h, Date(1));
         auto ann = w.Person();
         w.f.Watch(ann->ID, "episode", done.episode.ID, true);
         return ann;
       },
       "episode", "Ep 2", "S01E02 · Aired " + Date(2)},
      {"signed out, the latest added wins",
       [](World& w) {
         auto lib = w.f.AddLibrary("tv", "Series", "/m");
         auto a = w.Show(lib, "Watched");
         auto done = w.Episode(a, 1, 1, 400h);
         w.Episode(a, 1, 2, 24h, Date(2));
         auto b = w.Show(lib, "Other");
         // Signed out, nobody watches anything, so the latest added new episode wins. The
         // completed S01E01 belongs to someone else.
         w.Episode(b, 1, 7, 1h, Date(1));
         w.f.Watch(w.Person()->ID, "episode", done.episode.ID, true);
         return std::nullopt;
       },
       "episode", "Ep 7", "S01E07 · Aired " + Date(1)},
      {"S02E03 before a later-added S02E04",
       [](World& w) {
         auto lib = w.f.AddLibrary("tv", "Series", "/m");
         auto a = w.Show(lib, "Show");
         // Within one show the earlier episode leads, even though S02E04's file arrived later.
         w.Episode(a, 2, 3, 5h, Date(3));
         w.Episode(a, 2, 4, 1h, Date(2));
         return w.Person();
       },
       "episode", "Ep 3", "S02E03 · Aired " + Date(3)},
      {"S01E05 before a special",
       [](World& w) {
         auto lib = w.f.AddLibrary("tv", "Series", "/m");
         auto a = w.Show(lib, "Show");
         // Season 0 is specials, ordered after regular seasons, so S01E05 wins despite its older
         // file.
         w.Episode(a, 0, 1, 1h, Date(1));
         w.Episode(a, 1, 5, 2h, Date(2));
         return w.Person();
       },
       "episode", "Ep 5", "S01E05 · Aired " + Date(2)},
      {"every new episode started: the newest unwatched film",
       [](World& w) {
         auto lib = w.f.AddLibrary("tv", "Series", "/m");
         auto films = w.f.AddLibrary("movie", "Films", "/f");
         auto a = w.Show(lib, "Show");
         auto e = w.Episode(a, 1, 1, 1h, Date(1));
         w.Film(films, "Older", 48h, 2001, 90);
         w.Film(films, "Unwatched", 24h, 2019, 118, 1080);
         auto seen = w.Film(films, "Seen", 2h, 2020, 100);
         auto ann = w.Person();
         // The only new episode is started but not completed, so no unseen new episode is left and
         // the hero falls back to a film.
         w.f.WatchAt(ann->ID, "episode", e.episode.ID, e.file.ID, 1000, false, Added(1h));
         // "Seen" is newest but watched, so the newest unwatched film, "Unwatched", leads over
         // "Older".
         w.f.Watch(ann->ID, "movie", seen.ID, true);
         return ann;
       },
       "movie", "Unwatched", "2019 · 118 min · 1080p", "1080p"},
      {"every film watched: the newest matched one",
       [](World& w) {
         auto films = w.f.AddLibrary("movie", "Films", "/f");
         // No year, runtime or height, so the hero's facts and quality both stay empty.
         auto a = w.Film(films, "Newest", 2h, 0, 0, std::nullopt);
         auto b = w.Film(films, "Older", 20h, 2001);
         auto ann = w.Person();
         w.f.Watch(ann->ID, "movie", a.ID, true);
         w.f.Watch(ann->ID, "movie", b.ID, true);
         return ann;
       },
       "movie", "Newest", "", ""},
      {"unmatched cards never lead",
       [](World& w) {
         auto films = w.f.AddLibrary("movie", "Films", "/f");
         w.Film(films, "Matched", 20h, 2001);
         // This unmatched clip is the newest card, yet it is passed over for the matched film.
         w.f.SetMatchStatus(w.File(films.ID, 1h, 1080, R"({"kind":"movie","title":"Clip"})").ID, "unmatched");
         return std::nullopt;
       },
       "movie", "Matched", "2001 · 1080p", "1080p"},
      {"only shows: the card's subtitle",
       [](World& w) {
         auto lib = w.f.AddLibrary("tv", "Series", "/m");
         auto a = w.Show(lib, "Whole");
         // These files are older than kHeroDays and there are no films, so the hero falls back to
         // the show card and takes its subtitle as facts.
         w.Episode(a, 1, 1, 400h);
         w.Episode(a, 1, 2, 401h);
         return std::nullopt;
       },
       "show", "Whole", "Complete series", "1080p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    auto viewer = c.build(w);
    auto home = w.Home(viewer);
    ASSERT_TRUE(home.hero);
    const auto& h = *home.hero;
    EXPECT_EQ(h.kind, c.kind);
    EXPECT_EQ(h.title, c.title);
    EXPECT_EQ(h.facts, c.facts);
    EXPECT_EQ(h.quality, c.quality);
    if (c.kind == "episode") {
      // rfind from position 0 is a prefix test: the kicker starts with "New episode · ".
      EXPECT_EQ(h.kicker.rfind("New episode \u00b7 ", 0), 0u) << h.kicker;
      EXPECT_NE(h.fileId, 0);
      EXPECT_EQ(h.movieId, 0);
    } else {
      EXPECT_EQ(h.kicker, "Recently added");
      EXPECT_EQ(h.fileId, 0);
      EXPECT_EQ(h.episodeId, 0);
    }
  }
}

TEST(HomeHero, TwoFilesOfTheEpisodeGiveTheTallerOne) {
  World w;
  auto lib = w.f.AddLibrary("tv", "Series", "/m");
  auto a = w.Show(lib, "Show");
  w.Exec("UPDATE shows SET content_rating = 'TV-MA' WHERE id = ?", {a.show.ID});
  // The episode's first file is 720 lines tall and added 1h ago. A second, taller file added 2h
  // ago is linked below.
  auto e = w.Episode(a, 1, 1, 1h, Date(1), 720);
  auto tall = w.File(lib.ID, 2h, 2160);
  w.f.SetMatchStatus(tall.ID, "matched");
  w.f.LinkEpisode(e.episode.ID, tall.ID);
  w.Exec("UPDATE media_files SET hdr = 'HDR10' WHERE id = ?", {tall.ID});

  auto home = w.Home();
  ASSERT_TRUE(home.hero);
  // The taller file wins although it arrived earlier. Quality and HDR are read from it, and the
  // rating from the show.
  EXPECT_EQ(home.hero->fileId, tall.ID);
  EXPECT_EQ(home.hero->quality, "4K");
  EXPECT_TRUE(home.hero->hdr);
  EXPECT_EQ(home.hero->contentRating, "TV-MA");
  auto j = Encode(*home.hero);
  // Empty and zero fields are left out: backdropPath, posterPath, movieId and runtimeMin do not
  // appear.
  EXPECT_EQ(Keys(j), (std::vector<std::string>{"kind", "kicker", "title", "facts", "overview", "showId", "episodeId",
                                               "fileId", "seasonNumber", "contentRating", "quality", "hdr",
                                               "showTitle", "episodeNumber", "airDate"}));
}

TEST(HomeHero, AGoneRowLeavesItsDetailsEmptyWithoutALogLine) {
  World w;
  std::vector<std::string> lines;
  w.deps.Log = core::Logger(core::level::kDebug, core::Logger::Format::kText,
                            [&](std::string_view line) { lines.emplace_back(line); });
  HomeHero hero;
  hero.kind = "episode";
  // Neither the show nor the file exists. The lookups find nothing, the details stay empty, and
  // nothing is logged.
  hero.showId = 4242;
  hero.fileId = 4343;
  episodeHeroDetails(w.f.ctx(), hero, w.deps);
  EXPECT_EQ(hero.quality, "");
  EXPECT_EQ(hero.contentRating, "");
  EXPECT_FALSE(hero.hdr);
  EXPECT_TRUE(lines.empty());

  // A failing read is logged and still leaves the hero standing.
  auto [ended, cancel] = core::Context::WithCancel(w.f.ctx());
  cancel();
  episodeHeroDetails(ended, hero, w.deps);
  EXPECT_EQ(hero.quality, "");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("could not read the hero's show"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("show=4242"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("could not read the hero's file"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("file=4343"), std::string::npos) << lines[1];
}

// Libraries with no files give no hero, and the hero key is left out of the JSON.
TEST(HomeHero, AnEmptyLibraryHasNone) {
  World w;
  w.f.AddLibrary("tv", "Series", "/m");
  w.f.AddLibrary("movie", "Films", "/f");
  auto home = w.Home();
  EXPECT_FALSE(home.hero);
  EXPECT_FALSE(Encode(home).contains("hero"));
}

}  // namespace
}  // namespace pellucine::api
