/*
 * Tests of the list rows over a real catalogue: the fixture builds three libraries, two people,
 * lists and watchlists row by row, and runs the list rows through a recording connection so each
 * test can see which queries a screen ran. Cache tests start the lists service's refresh loop on a
 * thread and move its library generation by publishing "library.changed"; with the loop stopped
 * every screen reads again. The other tests cover counts and subtitles, which library's copy
 * becomes the card, media-type screens, the Continue watching trim, saved order, request states,
 * viewer marks and genCache's start-over rules.
 */
#include "api/media_list_rows.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>
#include <tuple>

#include <nlohmann/json.hpp>

#include "api/integrations.h"
#include "api/testing_integrations.h"
#include "core/wait_clock.h"
#include "db/stmt.h"
#include "db/stored_time.h"
#include "db/testing_fixture.h"
#include "db/testing_recorder.h"
#include "events/bus.h"
#include "httpd/server.h"
#include "lists/service.h"
#include "netguard/guard.h"

namespace pellucine::api {
namespace {

using db::CatalogueFixture;
using namespace std::chrono_literals;

template <class T>
T Must(core::Result<T> r) {
  // Unwraps a Result, failing the test under the label "step" when it holds an error.
  return CatalogueFixture::Must(std::move(r), "step");
}

// Radarr alone, or Sonarr too, with the server's own open requests.
class FakeIntegrations final : public QuietIntegrations {
 public:
  // Which kinds the server may request; RequestTargets answers with it.
  RequestTargets targets;
  // Returned as the server's open requests, in this order.
  std::vector<db::ListOpenRequestsRow> open;
  RequestTargets Requests() const override { return targets; }
  core::Result<std::vector<db::ListOpenRequestsRow>> ListOpenRequests(const core::Context&) override { return open; }
};

// Three libraries, two people, lists written row by row, and the list rows
// read through a connection that remembers every statement it ran.
class ListRows : public ::testing::Test {
 protected:
  ListRows() {
    // The recorder opens its own connection on the fixture's database file, so only reads made
    // through Deps() are recorded.
    rec_ = Must(db::testing::Recorder::Open(f.path()));
    films = f.AddLibrary("movie", "Films", "/films");
    films4k = f.AddLibrary("movie", "Films 4K", "/films4k");
    series = f.AddLibrary("tv", "Series", "/series");
    ann = f.AddUser("ann");
    bob = f.AddUser("bob");
    svc = lists::New(lists::Queries(f.db()), nullptr, nullptr, bus, core::Logger(), false, nullptr, &clock);
    // A long delay so that, once started, the loop parks on the manual clock instead of refreshing
    // again during a test.
    svc->Delay = 1000h;
  }
  ~ListRows() override {
    // Destroying a joinable std::thread terminates the program, so a started loop is cancelled and
    // joined first.
    if (loop_.joinable()) {
      stop_();
      loop_.join();
    }
  }

  // A film with a present file that arrived then.
  db::Movie Film(const db::Library& lib, int64_t tmdb, std::string_view arrived = "2024-01-02T00:00:00.000Z") {
    auto m = f.AddMovie(lib.ID, tmdb, fmt::format("Film {}", tmdb));
    // files_ makes each file path unique; AddedAt is the arrival time that savedOrArrived compares
    // with a save time.
    auto p = CatalogueFixture::FileParams(lib.ID, fmt::format("/m/{}.mkv", ++files_));
    p.AddedAt = std::string(arrived);
    f.MatchMovie(f.AddFile(p).ID, m.ID);
    return m;
  }
  db::Show Series(int64_t tmdb) {
    // One season with one episode linked to a matched file, so the show has something present.
    auto s = f.AddShow(series.ID, tmdb, fmt::format("Series {}", tmdb));
    auto e = f.AddEpisode(f.AddSeason(s.ID, 1), 1, "Pilot");
    auto file = f.AddFile(series.ID, fmt::format("/m/{}.mkv", ++files_));
    f.SetMatchStatus(file.ID, "matched");
    f.LinkEpisode(e.ID, file.ID);
    return s;
  }
  using Entries = std::vector<std::pair<std::string, int64_t>>;  // media type, TMDB id (0: not found)
  db::MediaList List(std::string kind, const Entries& entries, std::string params = "{}") {
    db::CreateMediaListParams p;
    p.OwnerID = ann;
    p.CreatedBy = ann;
    p.Screen = "home";
    p.Name = kind + " list";
    p.SourceKind = kind;
    p.Params = std::move(params);
    p.MediaType = "all";
    p.EntryLimit = 50;
    // A fixed fetched_at keeps listVersion stable until a test changes it.
    p.FetchedAt = "2024-01-05T00:00:00.000Z";
    auto l = Must(f.q().CreateMediaList(f.ctx(), p));
    // Entries get ranks 1, 2, 3 in the given order; a TMDB id of 0 is stored as null and counts as
    // not found.
    int64_t rank = 0;
    for (const auto& [type, tmdb] : entries) {
      CatalogueFixture::Must(f.q().InsertMediaListEntry(
          f.ctx(), {l.ID, ++rank, type, tmdb > 0 ? std::optional<int64_t>(tmdb) : std::nullopt, std::nullopt,
                    "Title", std::nullopt, std::nullopt}));
    }
    return l;
  }
  using Saved = std::vector<std::tuple<std::string, int64_t, std::string>>;  // type, TMDB id, saved at
  db::MediaList Watchlist(int64_t owner, const Saved& saved) {
    auto l = Must(f.q().CreateWatchlist(f.ctx(), owner, "Watchlist", 500, 1, "2024-01-01T00:00:00.000Z"));
    int64_t rank = 0;
    for (const auto& [type, tmdb, at] : saved) {
      // Ranks go -1, -2, ..., so each later save gets a lower rank and sorts ahead of the earlier
      // ones when save times tie.
      CatalogueFixture::Must(f.q().InsertWatchlistEntry(
          f.ctx(), {l.ID, --rank, type, tmdb, std::nullopt, "Title", std::nullopt, std::nullopt, at}));
    }
    return l;
  }
  db::MediaList Stored(int64_t id) { return Must(f.q().GetMediaList(f.ctx(), id)); }

  listRowDeps Deps() {
    // Queries go through the recorder so Reads() sees them; Integrations is null until a test
    // assigns integrations.
    return listRowDeps{.Queries = BrowseAreaQueries(*rec_),
                       .State = state,
                       .Lists = svc.get(),
                       .Integrations = integrations.get(),
                       .Log = core::Logger(),
                       .Clock = &clock};
  }
  std::map<int64_t, ScreenRow> Screen(const std::vector<db::MediaList>& ls,
                                      std::vector<std::string> types = {"movie", "tv"}, int64_t library = 0,
                                      std::optional<watchMarks> marks = std::nullopt) {
    // Library 0 stands for Home, where the first copy of a title is picked rather than one
    // library's.
    auto d = Deps();
    auto data = Must(loadListData(f.ctx(), d, std::move(marks), ls, types, library));
    return Must(listScreenRows(f.ctx(), d, ls, data));
  }
  std::optional<watchMarks> Marks(int64_t user) {
    // Reads through the fixture's own connection, so loading marks adds nothing to Reads().
    BrowseAreaQueries q(f.db());
    return Must(loadWatchMarks(f.ctx(), q, user, clock.Now()));
  }
  // Statements run since the last call, by query name.
  std::vector<std::string> Reads() {
    std::vector<std::string> out;
    for (size_t i = seen_; i < rec_->sent().size(); ++i) {
      const auto& sql = rec_->sent()[i];
      // Each recorded statement is taken to carry its query name from offset 9 up to the next
      // space.
      auto name_end = sql.find(' ', 9);
      out.push_back(sql.substr(9, name_end - 9));
    }
    // Advancing seen_ makes each call return only statements run since the previous call.
    seen_ = rec_->sent().size();
    return out;
  }
  static bool Ran(const std::vector<std::string>& reads, std::string_view name) {
    return std::find(reads.begin(), reads.end(), name) != reads.end();
  }

  void StartLoop() {
    auto [ctx, cancel] = core::Context::WithCancel(f.ctx());
    stop_ = cancel;
    loop_ = std::thread([this, c = ctx] { svc->Run(c); });
    // Waits until the loop sleeps on the manual clock, then checks the service reports its loop as
    // running, which the caches need before they serve.
    clock.WaitForSleepers(1);
    ASSERT_TRUE(svc->LibraryGeneration().second);
  }
  void NextGeneration() {
    const auto before = svc->LibraryGeneration().first;
    bus->Publish("library.changed", nlohmann::json::object());
    // Polls for up to about five seconds (5000 steps of 1 ms) until the loop has taken the event
    // and moved the generation.
    for (int i = 0; i < 5000 && svc->LibraryGeneration().first == before; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_GT(svc->LibraryGeneration().first, before);
  }

  // Declared first so state and svc can be handed its address; tests move time with Advance.
  core::ManualClock clock{db::ParseTime("2026-03-15T12:00:00.000Z")};
  CatalogueFixture f;
  listsState state{&clock};
  std::shared_ptr<events::Bus> bus = std::make_shared<events::Bus>();
  std::unique_ptr<lists::Service> svc;
  std::shared_ptr<FakeIntegrations> integrations;
  db::Library films, films4k, series;
  int64_t ann = 0, bob = 0;

 private:
  std::unique_ptr<db::testing::Recorder> rec_;
  size_t seen_ = 0;
  int files_ = 0;
  std::thread loop_;
  core::CancelFunc stop_;
};

TEST_F(ListRows, CachesServeOnlyWhileTheRefreshLoopRuns) {
  Film(films, 11);
  Film(films, 12);
  auto l = List("tmdb", {{"movie", 11}, {"movie", 12}, {"movie", 99}});
  // 99 has no film, so 2 of the 3 entries are in the library and the row has 2 cards.
  auto shown = [&] {
    auto rows = Screen({Stored(l.ID)});
    EXPECT_EQ(rows.at(l.ID).subtitle, "2 of 3 \u00b7 From TMDB");
    EXPECT_EQ(rows.at(l.ID).items.size(), 2u);
  };
  Reads();
  // Without the loop nothing is cached, so both passes read the cards again.
  for (int i = 0; i < 2; ++i) {
    shown();
    EXPECT_TRUE(Ran(Reads(), "ListMovieCardsByIDs")) << "the loop is stopped: nothing is cached";
  }

  StartLoop();
  // The first pass with the loop running fills the caches; the second one runs no statement at
  // all.
  shown();
  EXPECT_FALSE(Reads().empty());
  shown();
  EXPECT_TRUE(Reads().empty());

  NextGeneration();
  // A new generation makes every cached value miss, so the cards are read once more.
  shown();
  EXPECT_TRUE(Ran(Reads(), "ListMovieCardsByIDs"));
  shown();
  EXPECT_TRUE(Reads().empty());

  // A change of the list reloads its matches; the cards stay cached.
  for (const char* column : {"updated_at", "fetched_at"}) {
    // Each column gets a different value, and either one changes listVersion, so the cached
    // matches go stale while the cards, keyed only by generation, stay.
    CatalogueFixture::Must(db::Exec(f.db(), f.ctx(), fmt::format("UPDATE media_lists SET {} = ? WHERE id = ?", column),
                                    {std::string("2025-01-01T00:00:00.000Z") + column, l.ID}));
    shown();
    auto reads = Reads();
    EXPECT_TRUE(Ran(reads, "CountMediaListEntries")) << column;
    EXPECT_FALSE(Ran(reads, "ListMovieCardsByIDs")) << column;
  }

  // Entries live kListCacheFor, and an entry exactly ten minutes old already counts as expired.
  clock.Advance(10min);
  shown();
  EXPECT_TRUE(Ran(Reads(), "ListMovieCardsByIDs")) << "ten minutes old";
}

TEST_F(ListRows, VersionsAndSavedTimes) {
  auto l = Stored(List("import", {}).ID);
  // With fetched_at null the version is just "|" and updated_at.
  l.FetchedAt.reset();
  EXPECT_EQ(listVersion(l), "|" + l.UpdatedAt);
  l.FetchedAt = "2024-01-05T00:00:00.000Z";
  EXPECT_EQ(listVersion(l), "2024-01-05T00:00:00.000Z|" + l.UpdatedAt);
  EXPECT_EQ(savedOrArrived(std::nullopt, "2024-01-01"), "2024-01-01");
  EXPECT_EQ(savedOrArrived("2024-02-01", "2024-01-01"), "2024-02-01");
  EXPECT_EQ(savedOrArrived("2024-01-01", "2024-02-01"), "2024-02-01");
}

// savedPlaces keeps rank -3's first time, 2026-03-01, though a later ref has 2026-03-09; an
// unknown rank gets the fallback.
TEST(SavedOrder, NewestPlaceFirstThenLowerRank) {
  // A title saved long ago that reached a library today sits by today; one
  // not in any library falls back to its own save time.
  const auto places = savedPlaces({{.rank = -1, .at = "2026-01-02"}, {.rank = -3, .at = "2026-03-01"},
                                   {.rank = -3, .at = "2026-03-09"}});
  EXPECT_EQ(places.of(-3, "x"), "2026-03-01");
  EXPECT_EQ(places.of(-9, "fallback"), "fallback");

  struct entry {
    int64_t rank;
    std::string added;
  };
  std::vector<entry> es{{-1, "2025-01-01"}, {-2, "2026-02-01"}, {-3, "2025-06-01"}, {-4, "2026-02-01"}};
  // Places: -1 is 2026-01-02, -3 is 2026-03-01, -2 and -4 fall back to 2026-02-01; newest first
  // gives -3, then the tie -4 before -2 by lower rank, then -1.
  sortSaved(es, [&](const entry& e) { return std::pair{places.of(e.rank, e.added), e.rank}; });
  std::vector<int64_t> ranks;
  for (const auto& e : es) ranks.push_back(e.rank);
  EXPECT_EQ(ranks, (std::vector<int64_t>{-3, -4, -2, -1}));
}

TEST_F(ListRows, ATitleInTwoLibrariesGivesOneCardFromTheRightLibrary) {
  Film(films, 11);
  Film(films4k, 11);
  auto l = List("tmdb", {{"movie", 11}});
  // Both copies match one entry but yield one card and one counted title; Home takes the copy in
  // the lower library.
  auto home = Screen({l});
  ASSERT_EQ(home.at(l.ID).items.size(), 1u);
  EXPECT_EQ(home.at(l.ID).items[0].libraryId, films.ID) << "Home: the lower library";
  EXPECT_EQ(home.at(l.ID).subtitle, "1 of 1 \u00b7 From TMDB");
  // On films4k's own screen the copy in that library wins instead.
  auto own = Screen({l}, {"movie"}, films4k.ID);
  ASSERT_EQ(own.at(l.ID).items.size(), 1u);
  EXPECT_EQ(own.at(l.ID).items[0].libraryId, films4k.ID) << "the screen's own library";
}

TEST_F(ListRows, AMovieScreenNeitherCountsNorShowsShows) {
  Film(films, 11);
  Series(21);
  auto l = List("tmdb", {{"tv", 21}, {"movie", 11}, {"tv", 22}});
  // Home counts all three entries and finds two (tv 21 and movie 11); a movie screen counts only
  // the movie entry.
  auto home = Screen({l});
  EXPECT_EQ(home.at(l.ID).subtitle, "2 of 3 \u00b7 From TMDB");
  EXPECT_EQ(home.at(l.ID).items.size(), 2u);
  auto movies = Screen({l}, {"movie"}, films.ID);
  EXPECT_EQ(movies.at(l.ID).subtitle, "1 of 1 \u00b7 From TMDB");
  ASSERT_EQ(movies.at(l.ID).items.size(), 1u);
  EXPECT_EQ(movies.at(l.ID).items[0].kind, "movie");
}

TEST_F(ListRows, RowLinesAndRowsLeftOut) {
  Film(films, 11);
  Film(films, 12);
  Film(films, 13);
  auto partly = Watchlist(ann, {{"movie", 11, "2024-01-01"}, {"movie", 12, "2024-01-01"}, {"movie", 13, "2024-01-01"},
                                {"movie", 98, "2024-01-01"}, {"movie", 99, "2024-01-01"}});
  auto whole = Watchlist(ann, {{"movie", 11, "2024-01-01"}});
  auto none = List("tmdb", {{"movie", 98}});
  // A library list filtered to HDR; no film here is HDR, so it yields no row.
  auto mine = List("library", {}, fmt::format(R"({{"libraryId":{},"filter":"hdr"}})", films.ID));
  auto one = List("library", {}, fmt::format(R"({{"libraryId":{}}})", films4k.ID));
  // Added after the library list was made, yet counted, since library lists read the library as it
  // is now.
  Film(films4k, 14);
  auto rows = Screen({partly, whole, none, mine, one});
  // A watchlist's line says "in your library" and it carries no source; a watchlist wholly in the
  // library gets an empty line.
  EXPECT_EQ(rows.at(partly.ID).subtitle, "3 of 5 in your library");
  EXPECT_FALSE(rows.at(partly.ID).source);
  EXPECT_EQ(rows.at(whole.ID).subtitle, "");
  EXPECT_FALSE(rows.contains(none.ID)) << "nothing of it in the library";
  EXPECT_FALSE(rows.contains(mine.ID)) << "no HDR film";
  EXPECT_EQ(rows.at(one.ID).subtitle, "1 title \u00b7 From your library");
  ASSERT_TRUE(rows.at(one.ID).source);
  EXPECT_EQ(rows.at(one.ID).source->kind, "library");
  EXPECT_EQ(rows.at(one.ID).seeAll->kind, "list");
  EXPECT_EQ(rows.at(one.ID).id, "list:" + std::to_string(one.ID));

  // Once its library is gone, a library list loads without error with no entries and no row.
  CatalogueFixture::Must(f.q().DeleteLibrary(f.ctx(), films4k.ID));
  auto d = Deps();
  auto data = loadListData(f.ctx(), d, std::nullopt, {one}, {"movie", "tv"}, 0);
  ASSERT_TRUE(data) << data.error().message();
  EXPECT_EQ(data->counts.at(one.ID).entries, 0);
  EXPECT_FALSE(Screen({one}).contains(one.ID));
}

TEST_F(ListRows, ALibraryListCountsAllItsTitlesButShowsTwenty) {
  // All 25 films are counted in the line while the row stops at 20 cards.
  for (int i = 0; i < 25; ++i) Film(films, 100 + i);
  auto l = List("library", {}, fmt::format(R"({{"libraryId":{}}})", films.ID));
  auto rows = Screen({l});
  EXPECT_EQ(rows.at(l.ID).subtitle, "25 titles \u00b7 From your library");
  EXPECT_EQ(rows.at(l.ID).items.size(), 20u);
}

TEST_F(ListRows, ContinueWatchingLeavesWatchlistRowsButNotTheirCounts) {
  auto first = Film(films, 11);
  Film(films, 12);
  auto wl = Watchlist(ann, {{"movie", 11, "2024-01-01"}, {"movie", 12, "2024-01-01"}});
  auto other = List("tmdb", {{"movie", 11}, {"movie", 12}});
  auto d = Deps();
  auto data = Must(loadListData(f.ctx(), d, std::nullopt, {wl, other}, {"movie", "tv"}, 0));
  // With nothing in Continue watching, without() leaves the picks as they were.
  EXPECT_EQ(data.without({&wl, &other}, {}).picks, data.picks) << "nothing in Continue watching";
  ContinueItem cont;
  cont.movieId = first.ID;
  // Movie 11 being continued drops it from the watchlist's picks only; the other list keeps both,
  // and the watchlist still counts 2 in the library.
  auto trimmed = data.without({&wl, &other}, {cont});
  EXPECT_EQ(trimmed.picks.at(wl.ID).size(), 1u);
  EXPECT_EQ(trimmed.picks.at(other.ID).size(), 2u) << "only watchlists";
  EXPECT_EQ(trimmed.counts.at(wl.ID).inLibrary, 2);
  auto rows = Must(listScreenRows(f.ctx(), d, {wl, other}, trimmed));
  ASSERT_EQ(rows.at(wl.ID).items.size(), 1u);
  EXPECT_EQ(rows.at(wl.ID).items[0].tmdbId, 12);
}

TEST_F(ListRows, ATitleThatArrivedAfterItWasSavedLeadsItsWatchlist) {
  Film(films, 11, "2024-01-02T00:00:00.000Z");
  Film(films, 12, "2024-06-01T00:00:00.000Z");
  // 11 saved last (so ranked first), but 12 arrived after both were saved.
  auto wl = Watchlist(ann, {{"movie", 12, "2024-04-01T00:00:00.000Z"}, {"movie", 11, "2024-05-01T00:00:00.000Z"}});
  auto rows = Screen({wl});
  ASSERT_EQ(rows.at(wl.ID).items.size(), 2u);
  EXPECT_EQ(rows.at(wl.ID).items[0].tmdbId, 12);
  EXPECT_EQ(rows.at(wl.ID).items[1].tmdbId, 11);
}

TEST_F(ListRows, RequestStates) {
  auto entries = [] {
    std::vector<MediaListEntry> out;
    for (const auto& [type, tmdb] : std::vector<std::pair<std::string, int64_t>>{
             {"movie", 11}, {"movie", 12}, {"movie", 13}, {"movie", 14}, {"tv", 21}, {"movie", 0}}) {
      out.push_back(apiEntry(lists::Entry{.Rank = 1, .MediaType = type, .TMDBID = tmdb, .Title = "T"}));
    }
    // Only the first entry has a library card; the test expects it to read "available".
    out[0].item = BrowseItem{};
    return out;
  };
  httpd::Request r;
  auth::User user;
  user.ID = ann;
  auto d = Deps();
  auto none = entries();
  // d was built while integrations was still null, so every entry keeps an empty state.
  requestStates(f.ctx(), d, r, user, none);
  for (const auto& e : none) EXPECT_EQ(e.requestState, "") << "no integrations";

  integrations = std::make_shared<FakeIntegrations>();
  integrations->targets = {.Movies = true, .Shows = false};
  auto request = [](int64_t tmdb, std::string status) {
    db::ListOpenRequestsRow row;
    row.MediaType = "movie";
    row.TmdbID = tmdb;
    row.Status = std::move(status);
    return row;
  };
  // The expected states: 12 with pending and approved requests reads "downloading", 13 with failed
  // and pending reads "requested", 14 without one reads "requestable", the show (shows not
  // requestable) and the entry without a TMDB id stay empty.
  integrations->open = {request(12, "pending"), request(12, "approved"), request(13, "failed"), request(13, "pending")};
  auto with = Deps();
  auto got = entries();
  requestStates(f.ctx(), with, r, user, got);
  std::vector<std::string> states;
  for (const auto& e : got) states.push_back(e.requestState);
  EXPECT_EQ(states, (std::vector<std::string>{"available", "downloading", "requested", "requestable", "", ""}));
}

TEST_F(ListRows, CachedCardsNeverCarryAnotherViewersMarks) {
  auto film = Film(films, 11);
  f.Watch(ann, "movie", film.ID, true);
  auto l = List("tmdb", {{"movie", 11}});
  auto lib = List("library", {}, fmt::format(R"({{"libraryId":{}}})", films.ID));
  StartLoop();
  // Ann has watched the film, so both her cards, the matched one and the library list's, are
  // marked.
  auto anns = Screen({l, lib}, {"movie", "tv"}, 0, Marks(ann));
  EXPECT_TRUE(anns.at(l.ID).items[0].watched);
  EXPECT_TRUE(anns.at(lib.ID).items[0].watched);
  Reads();
  // Bob's screen is served from the caches filled for Ann, yet his copies carry no mark, and
  // neither do those of a screen without marks.
  auto bobs = Screen({l, lib}, {"movie", "tv"}, 0, Marks(bob));
  EXPECT_FALSE(Ran(Reads(), "ListMovieCardsByIDs")) << "served from the caches";
  EXPECT_FALSE(bobs.at(l.ID).items[0].watched);
  EXPECT_FALSE(bobs.at(lib.ID).items[0].watched);
  auto nobody = Screen({l, lib});
  EXPECT_FALSE(nobody.at(l.ID).items[0].watched);
  EXPECT_FALSE(nobody.at(lib.ID).items[0].watched);
}

TEST(GenCache, StartsOverOnANewGenerationOrWhenFull) {
  core::FakeClock clock(db::ParseTime("2026-03-15T12:00:00.000Z"));
  genCache<int> c(&clock);
  c.put(1, 7, 70);
  EXPECT_EQ(c.get(1, 7), 70);
  // A read under another generation misses without dropping anything; the put under generation 2
  // then drops generation 1's entries.
  EXPECT_FALSE(c.get(2, 7));
  c.put(2, 8, 80);
  EXPECT_FALSE(c.get(2, 7)) << "the new generation dropped the old entries";
  // Fills the map until entry 8 disappears, which happens at the put that finds kListCacheMax
  // entries already stored and starts an empty map.
  for (int64_t id = 0; c.get(2, 8) && id < static_cast<int64_t>(kListCacheMax); ++id) c.put(2, 1000 + id, 1);
  c.put(2, 5, 50);
  EXPECT_FALSE(c.get(2, 8)) << "a full cache starts an empty map";
  EXPECT_EQ(c.get(2, 5), 50);
  // Ten minutes after its put, entry 5 has expired.
  clock.Advance(10min);
  EXPECT_FALSE(c.get(2, 5));
}

}  // namespace
}  // namespace pellucine::api
