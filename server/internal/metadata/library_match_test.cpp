/*
 * Tests for a library's match run and for how a file's outcome is stored, run against a
 * testing::Env that supplies the matcher, a catalogue database, a fake TMDB, an event bus, a log
 * and a clock. The LibraryMatch fixture subscribes to the bus before each test, adds libraries and
 * files whose parsed guess is stored as JSON, and reads rows back with one-value SQL helpers.
 * Events drains the subscription, so each call sees only what was published since the previous
 * drain, and Seen counts one event type from such a drain.
 */
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/stmt.h"
#include "db/stored_time.h"
#include "metadata/matcher.h"
#include "metadata/test_env.h"

namespace pellucine::metadata {
namespace {

using namespace std::chrono_literals;
using db::CatalogueFixture;
using testing::Env;

struct LibraryMatch : ::testing::Test {
  // Subscribed in the constructor, before any run, so the first event of a run is captured.
  LibraryMatch() { sub = env.bus.Subscribe(); }

  db::Library Films() { return env.t.AddLibrary("movie", "Films", "/m"); }
  db::MediaFile File(const db::Library& lib, const std::string& path, const std::string& title,
                     std::optional<int> year = std::nullopt, int64_t tmdb_id = 0) {
    parser::Guess g;
    g.Kind = parser::Kind::kMovie;
    g.Title = title;
    g.Year = year;
    g.TMDBID = tmdb_id;
    auto p = CatalogueFixture::FileParams(lib.ID, path);
    // The matcher reads the guess from this stored parsed JSON, not from the path.
    p.Parsed = g.JSON();
    return env.t.AddFile(p);
  }
  db::MediaFile Get(int64_t file_id) { return CatalogueFixture::Must(env.t.q().GetMediaFile(env.ctx(), file_id)); }
  // Must fails the test on a query error, so these helpers return plain values.
  int64_t Count(const std::string& sql, db::Args args = {}) {
    return CatalogueFixture::Must(db::One<int64_t>(env.t.db(), env.ctx(), sql, args));
  }
  std::string Text(const std::string& sql, db::Args args = {}) {
    return CatalogueFixture::Must(db::One<std::string>(env.t.db(), env.ctx(), sql, args));
  }
  std::vector<std::pair<std::string, nlohmann::json>> Events() {
    std::vector<std::pair<std::string, nlohmann::json>> out;
    while (auto e = sub.queue->TryReceive()) out.emplace_back(e->Type, e->Data ? *e->Data : nlohmann::json());
    return out;
  }
  // Drains the queue like Events, so a later Events call will not see the events counted here.
  int Seen(const std::string& type) {
    int n = 0;
    for (const auto& [t, data] : Events()) n += t == type ? 1 : 0;
    return n;
  }

  Env env;
  events::Subscription sub;
};

TEST_F(LibraryMatch, NoPendingFileFinishesWithZerosAndNoStart) {
  auto lib = Films();
  auto r = env.m->matchLibrary(env.ctx(), false, false, lib);
  ASSERT_TRUE(r) << r.error().message();
  auto ev = Events();
  // Nothing pending yields the single match.finished event: no start, no progress and no
  // library.changed.
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].first, "match.finished");
  EXPECT_EQ(ev[0].second, (nlohmann::json{{"libraryId", lib.ID},
                                          {"matched", 0},
                                          {"unmatched", 0},
                                          {"failed", 0},
                                          {"durationMs", 0}}));
  EXPECT_EQ(env.Logged("matching started"), 0);
}

TEST_F(LibraryMatch, TwoFilesOfOneFilmStoreOneRowWithItsPeopleTagsRatingAndTrailers) {
  auto lib = Films();
  // Two files with the same title and year end as one movie row with TMDB id 1001.
  auto a = File(lib, "/m/The Lantern Keeper (2019)/a.mkv", "The Lantern Keeper", 2019);
  auto b = File(lib, "/m/The Lantern Keeper (2019)/b.mkv", "The Lantern Keeper", 2019);
  // A title with no search results ends unmatched with the not-found message, not failed.
  auto unknown = File(lib, "/m/Quiet Unknown Reel (2001)/c.mkv", "Quiet Unknown Reel", 2001);
  auto r = env.m->matchLibrary(env.ctx(), false, false, lib);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->Matched, 2);
  EXPECT_EQ(r->Unmatched, 1);
  EXPECT_EQ(r->Failed, 0);

  EXPECT_EQ(Count("SELECT COUNT(*) FROM movies WHERE tmdb_id = 1001"), 1);
  auto fa = Get(a.ID), fb = Get(b.ID), fu = Get(unknown.ID);
  EXPECT_EQ(fa.MatchStatus, "matched");
  ASSERT_TRUE(fa.MovieID && fb.MovieID);
  EXPECT_EQ(*fa.MovieID, *fb.MovieID);
  EXPECT_TRUE(fa.MatchedAt);
  EXPECT_FALSE(fa.MatchError);
  const int64_t movie = *fa.MovieID;
  EXPECT_EQ(Text("SELECT content_rating FROM movies WHERE id = ?", {movie}), "PG-13");
  EXPECT_EQ(Text("SELECT genres FROM movies WHERE id = ?", {movie}), R"(["Drama","Mystery"])");
  EXPECT_NE(Text("SELECT credits FROM movies WHERE id = ?", {movie}).find("Mira Castellane"), std::string::npos);
  EXPECT_NE(Text("SELECT trailers FROM movies WHERE id = ?", {movie}).find("lantern0001"), std::string::npos);
  EXPECT_GT(Count("SELECT COUNT(*) FROM movie_cast WHERE movie_id = ?", {movie}), 0);
  EXPECT_GT(Count("SELECT COUNT(*) FROM movie_tags WHERE movie_id = ?", {movie}), 0);

  EXPECT_EQ(fu.MatchStatus, "unmatched");
  EXPECT_EQ(fu.MatchError, R"(no results on TMDB for "Quiet Unknown Reel")");
  EXPECT_FALSE(fu.MovieID);

  // Started once with the total; the last progress is the whole run.
  auto ev = Events();
  ASSERT_FALSE(ev.empty());
  // setProgress runs before match.started is published, so a progress event comes first.
  EXPECT_EQ(ev.front().first, "match.progress");
  nlohmann::json last_progress, finished;
  int started = 0;
  for (const auto& [type, data] : ev) {
    if (type == "match.started") {
      ++started;
      EXPECT_EQ(data["total"], 3);
    }
    if (type == "match.progress") last_progress = data;
    if (type == "match.finished") finished = data;
  }
  EXPECT_EQ(started, 1);
  // The last file always sends progress despite the 200 ms limit, so the final update reports all
  // three done.
  EXPECT_EQ(last_progress["done"], 3);
  EXPECT_EQ(finished["matched"], 2);
  EXPECT_EQ(finished["unmatched"], 1);
  // The run ends with an announce because files were matched.
  EXPECT_EQ(ev.back().first, "library.changed");
  EXPECT_EQ(env.Logged("matching started"), 1);
  EXPECT_EQ(env.Logged("matching finished"), 1);
  // The key never reaches a log line.
  EXPECT_EQ(env.Logged("test-key"), 0);
}

TEST_F(LibraryMatch, StoredFilmLeavesEmptyValuesOutAndKeepsAnEmptyRating) {
  auto lib = Films();
  // Stores TMDB id 1099 directly, without a run; the checks expect NULL runtime, rating and year,
  // genres as an empty JSON array, and the content rating as an empty string rather than NULL.
  auto id = env.m->storeMovie(env.ctx(), 1099, lib);
  ASSERT_TRUE(id) << id.error().message();
  auto row = CatalogueFixture::Must(db::One<std::tuple<std::optional<int64_t>, std::optional<double>, std::string,
                                                       std::optional<std::string>, std::optional<int64_t>>>(
      env.t.db(), env.ctx(), "SELECT runtime_min, rating, genres, content_rating, year FROM movies WHERE id = ?",
      {*id}, [](db::Row& r, auto& out) {
        return r.Scan(std::get<0>(out), std::get<1>(out), std::get<2>(out), std::get<3>(out), std::get<4>(out));
      }));
  EXPECT_FALSE(std::get<0>(row));
  EXPECT_FALSE(std::get<1>(row));
  EXPECT_EQ(std::get<2>(row), "[]");
  EXPECT_EQ(std::get<3>(row), std::optional<std::string>(""));
  EXPECT_FALSE(std::get<4>(row));
}

TEST(YearPtr, ReadsTheLeadingYear) {
  struct Case {
    std::string date;
    std::optional<int64_t> want;
  };
  for (const auto& c : std::vector<Case>{{"2023", 2023}, {"2023-05-01", 2023}, {"", std::nullopt},
                                         {"May 2023", std::nullopt}, {"0000-01-01", std::nullopt}}) {
    EXPECT_EQ(yearPtr(c.date), c.want) << c.date;
  }
}

TEST_F(LibraryMatch, ASearchWithAYearThatFindsNothingIsRepeatedWithoutIt) {
  // Year 1950 finds nothing for this title, so searchOne searches again without the year: two
  // requests to /search/movie.
  auto found = env.m->searchOne(env.ctx(), "movie", "Harbor of Glass", 1950, "");
  ASSERT_TRUE(found) << found.error().message();
  ASSERT_FALSE(found->empty());
  EXPECT_EQ(env.fake.Count("/search/movie"), 2);
  // A blank title is a no-match error with its own message.
  auto empty = env.m->searchMovies(env.ctx(), "  ", std::nullopt);
  ASSERT_FALSE(empty);
  EXPECT_TRUE(IsNoMatch(empty.error()));
  EXPECT_EQ(empty.error().message(), "no title could be read from the file name");
}

TEST_F(LibraryMatch, CandidatesAreKeptToFiveAndNoneForAnOutsideID) {
  auto lib = Films();
  // The tmdbid in the guess names the film, so it is matched to 1004 and no candidate list is
  // stored.
  auto named = File(lib, "/m/Harbor of Glass [tmdbid-1004]/h.mkv", "Harbor of Glass", std::nullopt, 1004);
  auto other = File(lib, "/m/x.mkv", "x");
  auto r = env.m->matchLibrary(env.ctx(), false, false, lib);
  ASSERT_TRUE(r) << r.error().message();
  auto f = Get(named.ID);
  EXPECT_EQ(f.MatchStatus, "matched");
  EXPECT_FALSE(f.MatchCandidates);
  EXPECT_EQ(Count("SELECT tmdb_id FROM movies WHERE id = ?", {f.MovieID.value_or(0)}), 1004);

  std::vector<Candidate> seven;
  for (int i = 1; i <= 7; ++i) {
    Candidate c;
    c.TMDBID = i;
    c.Title = "T" + std::to_string(i);
    seven.push_back(c);
  }
  // Recording seven candidates keeps the first five in order, so the last one stored has tmdbId 5.
  ASSERT_TRUE(env.m->record(env.ctx(), other.ID, "unmatched", std::nullopt, std::string("no"), false, {}, seven));
  auto stored = nlohmann::json::parse(Get(other.ID).MatchCandidates.value_or("null"));
  ASSERT_TRUE(stored.is_array());
  ASSERT_EQ(stored.size(), 5u);
  EXPECT_EQ(stored[4]["tmdbId"], 5);
}

TEST_F(LibraryMatch, UnsupportedTypeFailsAndATVNameWithoutNumbersIsUnmatched) {
  struct Case {
    std::string type;
    std::string status;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{{"music", "failed", R"(unsupported library type "music")"},
                                         {"tv", "unmatched", "could not read a season and episode number from the file name"}}) {
    // The database knows two types only: a third stands for a type this build does not match.
    auto lib = env.t.AddLibrary(c.type == "tv" ? "tv" : "movie", "L " + c.type, "/l/" + c.type);
    auto file = File(lib, "/l/" + c.type + "/Saltmarsh Detectives/a.mkv", "Saltmarsh Detectives");
    lib.Type = c.type;
    auto r = env.m->matchLibrary(env.ctx(), false, false, lib);
    ASSERT_TRUE(r) << r.error().message();
    // An unsupported type fails the file; a TV name without season and episode numbers leaves it
    // unmatched.
    EXPECT_EQ(r->Failed, c.status == "failed" ? 1 : 0) << c.type;
    EXPECT_EQ(r->Unmatched, c.status == "unmatched" ? 1 : 0) << c.type;
    auto f = Get(file.ID);
    EXPECT_EQ(f.MatchStatus, c.status);
    EXPECT_EQ(f.MatchError, c.message);
    EXPECT_FALSE(f.MovieID);
  }
  // Only the failed music file is logged as a match error; the unmatched TV file is not.
  EXPECT_EQ(env.Logged("match error"), 1);
}

TEST_F(LibraryMatch, RecordKeepsFileNamedLinksOnlyWhileUnmatched) {
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  auto show = env.t.AddShow(lib.ID, 2001, "Saltmarsh Detectives");
  auto season = env.t.AddSeason(show.ID, 1);
  auto tmdb_episode = env.t.AddEpisode(season, 1);
  auto q = env.t.q();
  // A season and episode made from a file name, linked to both files below.
  ASSERT_TRUE(q.InsertFileNamedSeason(env.ctx(), show.ID, 7, "Season 7"));
  auto named_season = CatalogueFixture::Must(q.GetSeasonByNumber(env.ctx(), show.ID, 7));
  ASSERT_TRUE(q.InsertFileNamedEpisode(env.ctx(), named_season.ID, show.ID, 3, "x"));
  auto named = CatalogueFixture::Must(q.GetEpisodeByNumber(env.ctx(), named_season.ID, 3));
  auto stays = env.t.AddFile(lib.ID, "/tv/S/a.mkv");
  auto moves = env.t.AddFile(lib.ID, "/tv/S/b.mkv");
  env.t.LinkEpisode(named.ID, stays.ID);
  env.t.LinkEpisode(named.ID, moves.ID);

  // Unmatched with no episodes: the file keeps its file-named episode link.
  ASSERT_TRUE(env.m->record(env.ctx(), stays.ID, "unmatched", std::nullopt, std::string("still unknown"), false, {}, {}));
  // Matched with a TMDB episode: the file-named link is replaced by that episode.
  ASSERT_TRUE(env.m->record(env.ctx(), moves.ID, "matched", std::nullopt, std::nullopt, false, {tmdb_episode.ID}, {}));
  EXPECT_EQ(CatalogueFixture::Must(q.ListEpisodeIDsForFile(env.ctx(), stays.ID)), std::vector<int64_t>{named.ID});
  EXPECT_EQ(CatalogueFixture::Must(q.ListEpisodeIDsForFile(env.ctx(), moves.ID)),
            std::vector<int64_t>{tmdb_episode.ID});
  EXPECT_EQ(Get(stays.ID).MatchError, "still unknown");
  EXPECT_FALSE(Get(moves.ID).MatchError);
}

TEST_F(LibraryMatch, AMatchLockedByHandClearsTheIgnoredMark) {
  auto lib = Films();
  auto m = env.t.AddMovie(lib.ID, 1001, "The Lantern Keeper");
  auto file = env.t.AddFile(lib.ID, "/m/a.mkv");
  ASSERT_TRUE(env.t.q().SetMediaFileIgnored(env.ctx(), 1, file.ID));
  // locked=true sets the lock flag and clears the ignored mark in the same write.
  ASSERT_TRUE(env.m->record(env.ctx(), file.ID, "matched", m.ID, std::nullopt, true, {}, {}));
  auto f = Get(file.ID);
  EXPECT_EQ(f.MatchIgnored, 0);
  EXPECT_EQ(f.MatchLocked, 1);
  EXPECT_EQ(f.MovieID, m.ID);
}

TEST(ChainHints, FirstAnswerWinsAndNoneGivesZeros) {
  db::Library lib;
  auto none = [](const db::Library&, const std::string&) { return std::pair<int64_t, int64_t>{0, 0}; };
  auto tvdb = [](const db::Library&, const std::string&) { return std::pair<int64_t, int64_t>{0, 77}; };
  auto tmdb = [](const db::Library&, const std::string&) { return std::pair<int64_t, int64_t>{5, 0}; };
  // Each non-null hint is asked in order and the first answer that is not all zeros is returned;
  // an empty chain, or one of nulls and zeros, gives {0, 0}. Here tvdb answers before tmdb, so {0,
  // 77} is returned.
  EXPECT_EQ(Matcher::ChainHints({})(lib, "/a"), (std::pair<int64_t, int64_t>{0, 0}));
  EXPECT_EQ(Matcher::ChainHints({nullptr, none})(lib, "/a"), (std::pair<int64_t, int64_t>{0, 0}));
  EXPECT_EQ(Matcher::ChainHints({none, nullptr, tvdb, tmdb})(lib, "/a"), (std::pair<int64_t, int64_t>{0, 77}));
}

TEST_F(LibraryMatch, ArrivalsAreQuietForOldFilesAndMadeOncePerTMDBEpisode) {
  const core::TimePoint now = env.clock.Now();
  struct Case {
    std::string name;
    core::Duration age;
    int64_t quiet;
  };
  int n = 0;
  // A file one day old makes an arrival that is not quiet; exactly seven days or more make it
  // quiet, which checks the >= in recordArrivals.
  for (const auto& c : std::vector<Case>{{"new", 24h, 0}, {"exactly a week", 24h * 7, 1}, {"old", 24h * 30, 1}}) {
    ++n;
    auto lib = env.t.AddLibrary("tv", "Series " + c.name, "/tv" + std::to_string(n));
    auto show = env.t.AddShow(lib.ID, 9000 + n, "Show");
    auto ep = env.t.AddEpisode(env.t.AddSeason(show.ID, 1), 1);
    auto p = CatalogueFixture::FileParams(lib.ID, "/tv" + std::to_string(n) + "/a.mkv");
    // The added time is the test clock's now less the case's age.
    p.AddedAt = db::FormatTime(now - std::chrono::duration_cast<core::TimePoint::duration>(c.age));
    auto file = env.t.AddFile(p);
    ASSERT_TRUE(env.m->record(env.ctx(), file.ID, "matched", std::nullopt, std::nullopt, false, {ep.ID}, {}));
    // Arrivals are looked up by the show's TMDB id given to AddShow.
    EXPECT_EQ(Count("SELECT quiet FROM episode_arrivals WHERE tmdb_id = ?", {int64_t{9000 + n}}), c.quiet) << c.name;

    // The same TMDB episode in another library, and the same file again: no second arrival.
    auto other = env.t.AddLibrary("tv", "Copy " + c.name, "/copy" + std::to_string(n));
    auto copy_ep = env.t.AddEpisode(env.t.AddSeason(env.t.AddShow(other.ID, 9000 + n, "Show").ID, 1), 1);
    auto copy = env.t.AddFile(other.ID, "/copy" + std::to_string(n) + "/a.mkv");
    ASSERT_TRUE(env.m->record(env.ctx(), copy.ID, "matched", std::nullopt, std::nullopt, false, {copy_ep.ID}, {}));
    ASSERT_TRUE(env.m->record(env.ctx(), file.ID, "matched", std::nullopt, std::nullopt, false, {ep.ID}, {}));
    // One arrival per TMDB episode: the copy in another library and the second record of the same
    // file add none.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM episode_arrivals WHERE tmdb_id = ?", {int64_t{9000 + n}}), 1) << c.name;
  }
}

TEST_F(LibraryMatch, CancellingTheRunPublishesNoFinish) {
  auto lib = Films();
  // Twelve files with each search slowed to 300 ms keep the run busy when it is cancelled.
  for (int i = 0; i < 12; ++i) File(lib, "/m/f" + std::to_string(i) + ".mkv", "Harbor of Glass", 2021);
  env.fake.SetDelay("/search/movie", 300ms);
  auto [ctx, cancel] = core::Context::WithCancel(env.ctx());
  auto run = std::async(std::launch::async, [&, ctx = ctx] { return env.m->matchLibrary(ctx, false, false, lib); });
  // Cancel once the run has started.
  for (int i = 0; i < 1000 && env.Logged("matching started") == 0; ++i) std::this_thread::sleep_for(5ms);
  cancel();
  ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
  auto r = run.get();
  // A cancelled run returns an error instead of counts.
  EXPECT_FALSE(r);
  EXPECT_EQ(Seen("match.finished"), 0);
  EXPECT_EQ(env.Logged("matching finished"), 0);
  // Files not handed out stay pending.
  EXPECT_GT(Count("SELECT COUNT(*) FROM media_files WHERE match_status = 'pending'"), 0);
}

TEST_F(LibraryMatch, ABusyDatabaseLeavesTheMessageOnPendingFilesOnly) {
  auto lib = Films();
  auto pending = File(lib, "/m/The Lantern Keeper (2019)/a.mkv", "The Lantern Keeper", 2019);
  auto earlier = File(lib, "/m/The Lantern Keeper (2019)/b.mkv", "The Lantern Keeper", 2019);
  ASSERT_TRUE(env.m->record(env.ctx(), earlier.ID, "unmatched", std::nullopt, std::string("earlier message"), false,
                            {}, {}));
  // The matcher on its own connection pool, waiting 1 s per statement for the lock.
  auto busy_db = CatalogueFixture::Must(db::OpenBusy(env.t.db().path(), 1s));
  Options opts;
  // A BusyWait of 200 ms, which the logged message below repeats.
  opts.BusyWait = 200ms;
  opts.Clock = &env.clock;
  auto m = New(Queries(db::AllQueries(*busy_db)), env.client, env.bus, env.log, opts);

  // Another writer holds the database through both of the matcher's attempts
  // (about 2 s), and lets go while the note on the pending file still waits.
  auto blocker = CatalogueFixture::Must(db::Open(env.t.db().path()));
  // An open transaction on another connection keeps the database locked until the release thread
  // rolls it back after 2.6 s.
  auto tx = CatalogueFixture::Must(blocker->Begin(env.ctx()));
  std::jthread release([&tx] {
    std::this_thread::sleep_for(2600ms);
    (void)tx->Rollback();
  });
  // rematch=true lists both the pending file and the earlier unmatched one, so both are tried and
  // both end as busy failures.
  auto r = m->matchLibrary(env.ctx(), true, false, lib);
  release.join();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->Failed, 2);
  auto p = Get(pending.ID), e = Get(earlier.ID);
  // The pending file stays pending with the busy note as its error.
  EXPECT_EQ(p.MatchStatus, "pending");
  EXPECT_EQ(p.MatchError,
            "The database was busy when this was matched, so the match was not saved. It is tried again within a day.");
  EXPECT_EQ(e.MatchStatus, "unmatched");
  // The earlier file keeps its status and message, so the note reaches only pending files.
  EXPECT_EQ(e.MatchError, "earlier message");
  // One log per failed file, carrying the formatted wait and the wrapped busy cause.
  EXPECT_GE(env.Logged("the database stayed locked for 200ms, the match is left for the next run: "), 2);
  // The matcher is released before the connections it uses are closed.
  m.reset();
  busy_db->Close();
  blocker->Close();
}

TEST_F(LibraryMatch, ATMDBFailureFailsTheFileAndLogsNoKey) {
  auto lib = Films();
  auto file = File(lib, "/m/The Lantern Keeper (2019)/a.mkv", "The Lantern Keeper", 2019);
  // A scripted 401 is neither not-found nor no-match, so the file fails and the failure is logged.
  env.fake.Script("/search/movie", {{.status = 401, .message = "Invalid API key"}});
  auto r = env.m->matchLibrary(env.ctx(), false, false, lib);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->Failed, 1);
  auto f = Get(file.ID);
  EXPECT_EQ(f.MatchStatus, "failed");
  EXPECT_TRUE(f.MatchError && !f.MatchError->empty());
  EXPECT_EQ(env.Logged("match error"), 1);
  // The key stays out of every log line, even when TMDB rejects it.
  EXPECT_EQ(env.Logged("test-key"), 0);
}

TEST(LeftBusy, PrintsTheWaitWithUnits) {
  Env env("test-key", Options{.BusyWait = 60s});
  auto lib = env.t.AddLibrary("movie", "F", "/m");
  auto file = env.t.AddFile(lib.ID, "/m/a.mkv");
  auto [status, err] = env.m->leftBusy(env.ctx(), core::Error("database is locked"), file);
  EXPECT_EQ(status, "failed");
  // Sixty seconds are printed as 1m0s, followed by the busy cause.
  EXPECT_EQ(err.message(), "the database stayed locked for 1m0s, the match is left for the next run: database is locked");
}

}  // namespace
}  // namespace pellucine::metadata
