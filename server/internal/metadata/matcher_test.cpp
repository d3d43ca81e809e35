/*
 * Tests how the Matcher schedules match runs per library, what progress and events it reports, how
 * it reacts to "scan.finished", its start timer and daily ticker, and its shutdown, plus the
 * per-show lock table and the folder and root helpers. FakeRun is installed as the run function
 * through SetRun, so each test can count, hold, fail or release runs. The Scheduling fixture
 * builds an Env with a TMDB key and subscribes to its bus before any test step, so every published
 * event can be drained afterwards. Tests that exercise timers run Matcher::Run on their own thread
 * and drive the Env's clock by hand.
 */
#include <condition_variable>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "metadata/matcher.h"
#include "metadata/test_env.h"
#include "scanner/records.h"

namespace pellucine::metadata {
namespace {

using namespace std::chrono_literals;
using testing::Env;

// A match run that records its calls and, while blocking, waits to be released.
struct FakeRun {
  // One recorded invocation: the library it ran for and the two flags the Matcher passed.
  struct Call {
    int64_t library = 0;
    bool rematch = false;
    bool announce = false;
  };
  // mu guards every field below; cv wakes both the run waiting to be released and the test helpers
  // waiting on calls or finished.
  std::mutex mu;
  std::condition_variable_any cv;
  std::vector<Call> calls;
  // While true, the n-th call (counted from 1) waits until Release has been called at least n
  // times; for example, the second call needs two releases.
  bool block = false;
  int released = 0;
  // Counts calls that have returned, including canceled and failed ones.
  int finished = 0;
  // When set, a run that was not canceled returns an error instead of a MatchFinished.
  bool fail = false;

  Matcher::RunFunc Func() {
    return [this](const core::Context& ctx, bool rematch, bool announce,
                  const db::Library& lib) -> core::Result<MatchFinished> {
      std::unique_lock lock(mu);
      calls.push_back({lib.ID, rematch, announce});
      // The call's 1-based position, compared with released so that each Release lets exactly one
      // more call through.
      const int mine = static_cast<int>(calls.size());
      cv.notify_all();
      // The wait also ends when the run's context is stopped, so a blocked run never outlives a
      // canceled context.
      cv.wait(lock, ctx.StopToken(), [&] { return !block || released >= mine; });
      ++finished;
      cv.notify_all();
      // Cancellation is checked before fail, so a stopped run always reports kCanceled.
      if (ctx.Done()) return core::Fail(core::kCanceled);
      if (fail) return core::Fail("the run broke");
      return MatchFinished{lib.ID};
    };
  }
  // Waits up to 10s for at least n calls to have started.
  void WaitCalls(size_t n) {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return calls.size() >= n; })) << calls.size() << " calls";
  }
  // Waits up to 10s for at least n calls to have returned.
  void WaitFinished(int n) {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return finished >= n; }));
  }
  void Release() {
    std::lock_guard lock(mu);
    ++released;
    cv.notify_all();
  }
  // Returns a copy taken under the lock, so the test can read it while runs are still going.
  std::vector<Call> Calls() {
    std::lock_guard lock(mu);
    return calls;
  }
};

struct Scheduling : ::testing::Test {
  // The key is passed to Env; NoKey passes an empty one to get an unconfigured Matcher.
  explicit Scheduling(std::string key = "test-key") : env(key) {
    env.m->SetRun(run.Func());
    // Subscribing here, before any request or scan, means Events sees everything published during
    // the test.
    sub = env.bus.Subscribe();
  }
  // Creates a movie library rooted at /media/<name> and returns its id.
  int64_t Library(std::string name) {
    auto lib = env.t.q().CreateLibrary(env.ctx(), "movie", name, "/media/" + name);
    EXPECT_TRUE(lib);
    return lib->ID;
  }
  // Polls Progress(lib).second every 1ms, for about 5s at most, until the library has no run, then
  // asserts that it is idle.
  void WaitIdle(int64_t lib) {
    for (int i = 0; i < 5000 && env.m->Progress(lib).second; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(env.m->Progress(lib).second);
  }
  // Drains the subscription without blocking; an event with no data reads as JSON null.
  std::vector<std::pair<std::string, nlohmann::json>> Events() {
    std::vector<std::pair<std::string, nlohmann::json>> out;
    while (auto e = sub.queue->TryReceive()) out.emplace_back(e->Type, e->Data ? *e->Data : nlohmann::json());
    return out;
  }
  // Publishes the scan result both as JSON and as the record itself, the way the scanner reports a
  // finished scan.
  void ScanFinished(scanner::ScanFinished fin) {
    env.bus.PublishRecord("scan.finished", nlohmann::json(fin), fin);
  }

  Env env;
  FakeRun run;
  events::Subscription sub;
};

// The first request starts a run at once; the three requests made while it is blocked fold into a
// single second run whose rematch wish is true because one of them asked for it, and whose
// announce flag is false.
TEST_F(Scheduling, RequestsDuringARunFoldIntoOneMore) {
  int64_t lib = Library("films");
  run.block = true;
  env.m->Request(lib, false);
  run.WaitCalls(1);
  EXPECT_TRUE(env.m->Progress(lib).second);
  env.m->Request(lib, false);
  env.m->Request(lib, true);
  env.m->Request(lib, false);
  run.Release();
  run.WaitCalls(2);
  run.Release();
  run.WaitFinished(2);
  WaitIdle(lib);
  auto calls = run.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[0].rematch);
  EXPECT_TRUE(calls[1].rematch);
  EXPECT_FALSE(calls[1].announce);
  // Idle again: a new request starts a new run at once, without the old wishes.
  run.block = false;
  env.m->Request(lib, false);
  run.WaitFinished(3);
  WaitIdle(lib);
  EXPECT_FALSE(run.Calls().at(2).rematch);
}

// Progress set during a run is returned together with running=true and is reset to an empty
// MatchProgress once the run ends; setProgress publishes exactly one "match.progress" event.
TEST_F(Scheduling, ProgressIsReportedWhileRunningOnly) {
  int64_t lib = Library("films");
  run.block = true;
  env.m->Request(lib, false);
  run.WaitCalls(1);
  env.m->setProgress(lib, 2, 5, "/media/films/a.mkv");
  auto [p, running] = env.m->Progress(lib);
  EXPECT_TRUE(running);
  EXPECT_EQ(p, (MatchProgress{lib, 2, 5, "/media/films/a.mkv"}));
  run.Release();
  WaitIdle(lib);
  EXPECT_EQ(env.m->Progress(lib).first, MatchProgress{});
  auto ev = Events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].first, "match.progress");
  // nlohmann::json sorts object keys, hence the alphabetical order in the dump.
  EXPECT_EQ(ev[0].second.dump(), R"({"current":"/media/films/a.mkv","done":2,"libraryId":)" + std::to_string(lib) +
                                     R"(,"total":5})");
  // An empty current path is left out of the JSON.
  EXPECT_EQ(nlohmann::json(MatchProgress{1, 0, 3, ""}), (nlohmann::json{{"libraryId", 1}, {"done", 0}, {"total", 3}}));
  EXPECT_EQ(nlohmann::json(MatchStarted{1, 3}), (nlohmann::json{{"libraryId", 1}, {"total", 3}}));
  EXPECT_EQ(nlohmann::json(MatchFinished{1, 2, 3, 4, 5}),
            (nlohmann::json{{"libraryId", 1}, {"matched", 2}, {"unmatched", 3}, {"failed", 4}, {"durationMs", 5}}));
}

// Needs two clock sleepers (the start timer and the daily ticker) before publishing scans, so the
// loop is subscribed by then.
TEST_F(Scheduling, ScanFinishedStartsARunOnlyForChanges) {
  int64_t quiet = Library("quiet"), changed = Library("changed"), said = Library("said");
  auto [ctx, cancel] = core::Context::WithCancel(env.ctx());
  std::thread loop([&, ctx = ctx] { env.m->Run(ctx); });
  env.clock.WaitForSleepers(2);

  // Unchanged, missing and restored files alone start no run.
  ScanFinished({.LibraryID = quiet, .Unchanged = 3, .Missing = 1, .Restored = 2});
  // A scan that already announced its changes gets a run with announce=false; an unannounced one
  // gets announce=true.
  ScanFinished({.LibraryID = said, .Added = 1, .Announced = true});
  run.WaitFinished(1);
  WaitIdle(said);
  ScanFinished({.LibraryID = changed, .Reparsed = 1, .Announced = false});
  run.WaitFinished(2);
  WaitIdle(changed);
  auto calls = run.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].library, said);
  EXPECT_FALSE(calls[0].announce);
  EXPECT_EQ(calls[1].library, changed);
  EXPECT_TRUE(calls[1].announce);
  EXPECT_FALSE(calls[1].rematch);

  // A run that fails ends with "library.changed" when its scan left that to it.
  run.fail = true;
  // A scan with no Announced field leaves the announcement to the run; because the run fails, the
  // Matcher must still publish "library.changed" and log the failure once.
  ScanFinished({.LibraryID = changed, .Added = 2});
  run.WaitFinished(3);
  WaitIdle(changed);
  bool announced = false;
  for (const auto& [type, data] : Events())
    if (type == "library.changed" && data == nlohmann::json{{"libraryId", changed}}) announced = true;
  EXPECT_TRUE(announced);
  EXPECT_EQ(env.Logged("match failed"), 1);

  cancel();
  loop.join();
}

struct NoKey : Scheduling {
  NoKey() : Scheduling("") {}
};

// Without a key, Request starts nothing and the start timer queues nothing, yet an unannounced
// scan still gets its "library.changed" event; no "match." event is ever published, and the
// disabled state is logged once.
TEST_F(NoKey, RequestReturnsAtOnceButAScanStillAnnounces) {
  int64_t lib = Library("films");
  EXPECT_FALSE(env.m->Configured());
  env.m->Request(lib, true);
  EXPECT_FALSE(env.m->Progress(lib).second);
  auto [ctx, cancel] = core::Context::WithCancel(env.ctx());
  std::thread loop([&, ctx = ctx] { env.m->Run(ctx); });
  env.clock.WaitForSleepers(2);
  ScanFinished({.LibraryID = lib, .Added = 1, .Announced = false});
  // The start timer asks for every library: nothing is queued without a key.
  env.clock.Advance(2s);
  std::optional<events::Event> changed;
  for (int i = 0; i < 5000 && !changed; ++i) {
    auto e = sub.queue->TryReceive();
    if (e && e->Type == "library.changed") changed = e;
    if (!e) std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed->Data, (nlohmann::json{{"libraryId", lib}}));
  cancel();
  loop.join();
  EXPECT_TRUE(run.Calls().empty());
  for (const auto& [type, data] : Events()) EXPECT_FALSE(type.starts_with("match.")) << type;
  EXPECT_EQ(env.Logged("TMDB API key not configured; metadata matching is disabled"), 1);
}

// The start timer fires once at 2s and runs each library without rematch; the daily ticker then
// runs each library with rematch every 24h, giving 2 + 2 + 2 = 6 calls over two days.
TEST_F(Scheduling, StartTimerOnceAndTheDailyTickerRematches) {
  int64_t a = Library("a"), b = Library("b");
  auto [ctx, cancel] = core::Context::WithCancel(env.ctx());
  std::thread loop([&, ctx = ctx] { env.m->Run(ctx); });
  env.clock.WaitForSleepers(2);
  env.clock.Advance(1s);
  EXPECT_TRUE(run.Calls().empty());
  env.clock.Advance(1s);
  run.WaitFinished(2);
  WaitIdle(a);
  WaitIdle(b);
  for (int day = 1; day <= 2; ++day) {
    env.clock.WaitForSleepers(1);
    // The first day's advance is 24h - 2s because the clock already moved 2s, so the tick lands
    // 24h after the loop started.
    env.clock.Advance(24h - (day == 1 ? 2s : 0s));
    run.WaitFinished(2 + 2 * day);
    WaitIdle(a);
    WaitIdle(b);
  }
  auto calls = run.Calls();
  ASSERT_EQ(calls.size(), 6u);
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].rematch, i >= 2) << i;
  cancel();
  loop.join();
}

// Canceling the loop's context ends the blocked run through its stop token and drops the pending
// request; Run joins that run before returning, logs no failure for it and gives up its bus
// subscription.
TEST_F(Scheduling, ShuttingDownJoinsEveryTask) {
  int64_t lib = Library("films");
  run.block = true;
  auto [ctx, cancel] = core::Context::WithCancel(env.ctx());
  std::thread loop([&, ctx = ctx] { env.m->Run(ctx); });
  env.clock.WaitForSleepers(2);
  env.m->Request(lib, false);
  run.WaitCalls(1);
  env.m->Request(lib, true);  // pending: dropped when the context ends
  cancel();
  loop.join();
  // Run returned only after the blocked run had ended.
  EXPECT_EQ(run.finished, 1);
  EXPECT_EQ(run.Calls().size(), 1u);
  EXPECT_EQ(env.Logged("match failed"), 0);
  EXPECT_EQ(env.bus.SubscriberCount(), 1u);  // the test's own
}

// Locks are keyed by library and show: a second lock on (1, 10) waits until the first is released,
// (2, 10) is separate, and an entry is removed once its last holder unlocks, leaving size 0.
TEST(ShowLocks, AnEntryGoesWithItsLastUser) {
  Matcher::ShowLocks locks;
  auto unlock = locks.lock(1, 10);
  std::atomic<bool> second{false};
  std::thread t([&] {
    auto u = locks.lock(1, 10);
    second = true;
    u();
  });
  auto other = locks.lock(2, 10);  // another library: its own lock
  EXPECT_EQ(locks.size(), 2u);
  // Gives the thread time to reach lock and block on it.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(second);
  unlock();
  t.join();
  EXPECT_TRUE(second);
  other();
  EXPECT_EQ(locks.size(), 0u);
}

TEST(Folders, PathsAndRanges) {
  db::Library lib;
  lib.Path = "/tv";
  // The range is half-open and ends with '0', the ASCII character after '/', so every path under
  // "/tv/Show/" sorts inside it; trailing slashes on either side give the same range.
  EXPECT_EQ(FolderRange("Show", lib), (std::pair<std::string, std::string>{"/tv/Show/", "/tv/Show0"}));
  lib.Path = "/tv/";
  EXPECT_EQ(FolderRange("Show/", lib), (std::pair<std::string, std::string>{"/tv/Show/", "/tv/Show0"}));
  struct Case {
    std::string root, path, want;
  } cases[] = {
      {"/tv", "/tv/Show/S01/e1.mkv", "Show/S01/e1.mkv"},
      {"/tv/", "/tv", "."},
      {"/tv", "/films/x.mkv", "../films/x.mkv"},
      {"/tv", "relative/x.mkv", "relative/x.mkv"},
  };
  for (const auto& c : cases) EXPECT_EQ(RelPath(c.root, c.path), c.want) << c.path;

  lib.Type = "tv";
  lib.Path = "/tv";
  auto file = [](std::string path) {
    db::MediaFile f;
    f.Path = std::move(path);
    return f;
  };
  // A TV file's folder is the first path component under the library root.
  EXPECT_EQ(Folder(lib, file("/tv/Copper Lane/Season 1/Copper Lane S01E01.mkv")), "Copper Lane");
  std::vector<std::string> roots{"/tv", "/more/tv"};
  // The same folder name under two different roots counts as shared; differing folders or no files
  // give "".
  EXPECT_EQ(sharedFolder(roots, {file("/tv/Copper Lane/S01E01.mkv"), file("/more/tv/Copper Lane/S02E01.mkv")}, lib),
            "Copper Lane");
  EXPECT_EQ(sharedFolder(roots, {file("/tv/Copper Lane/S01E01.mkv"), file("/tv/Other/S01E01.mkv")}, lib), "");
  EXPECT_EQ(sharedFolder(roots, {}, lib), "");
}

// Builds a TV library with a second root, a show with TMDB id 2101 linked to a file under that
// root, and an override of the folder "Copper Lane" to 2103, then checks the folder look-ups a
// sibling file would get.
TEST(Folders, ShowAndOverrideOfAFolder) {
  Env env;
  auto q = env.t.q();
  auto ctx = env.ctx();
  auto lib = q.CreateLibrary(ctx, "tv", "Shows", "/tv");
  ASSERT_TRUE(lib);
  ASSERT_TRUE(q.CreateLibraryFolder(ctx, lib->ID, "/more/tv"));
  db::UpsertShowParams show_params{};
  show_params.LibraryID = lib->ID;
  show_params.TmdbID = 2101;
  show_params.Title = "Copper Lane";
  show_params.Genres = "[]";
  show_params.Credits = "[]";
  auto show = q.UpsertShow(ctx, show_params);
  ASSERT_TRUE(show) << show.error().message();
  auto season = q.UpsertSeason(ctx, show->ID, 1, "Season 1", "", std::nullopt, std::nullopt, 3);
  ASSERT_TRUE(season) << season.error().message();
  db::UpsertEpisodeParams episode_params{};
  episode_params.SeasonID = season->ID;
  episode_params.ShowID = show->ID;
  episode_params.Number = 1;
  episode_params.Title = "One";
  auto episode = q.UpsertEpisode(ctx, episode_params);
  ASSERT_TRUE(episode) << episode.error().message();
  db::UpsertMediaFileParams file_params{};
  file_params.LibraryID = lib->ID;
  file_params.Path = "/more/tv/Copper Lane/S01E01.mkv";
  file_params.Mtime = "t";
  file_params.Parsed = "{}";
  file_params.LastSeenAt = "t";
  file_params.AddedAt = "t";
  auto row = q.UpsertMediaFile(ctx, file_params);
  ASSERT_TRUE(row) << row.error().message();
  ASSERT_TRUE(q.InsertEpisodeFile(ctx, episode->ID, row->ID));
  ASSERT_TRUE(q.UpsertMatchOverride(ctx, lib->ID, "Copper Lane", 2103));

  // rooted returns every root of the library and the one that holds the given files.
  auto [roots, at] = env.m->rooted(ctx, {*row}, *lib);
  EXPECT_EQ(roots, (std::vector<std::string>{"/tv", "/more/tv"}));
  EXPECT_EQ(at.Path, "/more/tv");
  db::MediaFile mate;
  mate.Path = "/more/tv/Copper Lane/S01E02.mkv";
  EXPECT_EQ(env.m->folderShow(ctx, at, mate), 2101);
  EXPECT_EQ(env.m->folderOverride(ctx, at, mate), 2103);
  db::MediaFile elsewhere;
  elsewhere.Path = "/more/tv/Other/S01E02.mkv";
  // A file in another folder, or one lying directly in the root, finds neither a show nor an
  // override.
  EXPECT_EQ(env.m->folderShow(ctx, at, elsewhere), std::nullopt);
  EXPECT_EQ(env.m->folderOverride(ctx, at, elsewhere), std::nullopt);
  db::MediaFile loose;
  loose.Path = "/more/tv/loose.mkv";
  EXPECT_EQ(env.m->folderShow(ctx, at, loose), std::nullopt);
  // None of the successful look-ups above logged a read error.
  EXPECT_EQ(env.Logged("read "), 0);

  // A database error reads as nothing, and is logged.
  auto [ended, cancel] = core::Context::WithCancel(ctx);
  cancel();
  EXPECT_EQ(env.m->folderShow(ended, at, mate), std::nullopt);
  EXPECT_EQ(env.m->folderOverride(ended, at, mate), std::nullopt);
  EXPECT_EQ(env.Logged("read show for folder"), 1);
  EXPECT_EQ(env.Logged("read match override"), 1);

  // Without folder rows the library path is the one root.
  db::Library bare = *lib;
  bare.ID = 999;
  bare.Path = "/x/tv/";
  // The trailing slash of the library path is trimmed.
  EXPECT_EQ(env.m->roots(ctx, bare), (std::vector<std::string>{"/x/tv"}));
}

}  // namespace
}  // namespace pellucine::metadata
