/*
 * Tests of the list service over a test database, a manual clock, an event bus and a FakeSource
 * registered as the "tmdb" source. The fixture builds the service, and list() stores lists through
 * Create with a next fetch a minute in the past, so each new list is due at once. Tests then drive
 * Fetch, RunOnce, Run or Want and read the stored row back. The changed hook records list IDs
 * under a mutex because fetches run on the service's threads and on test threads.
 */
#include "lists/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "db/stored_time.h"
#include "db/testdb.h"
#include "lists/testing_env.h"
#include "lists/testing_source.h"

namespace pellucine::lists {
namespace {

using namespace std::chrono_literals;

using testing::FakeSource;
using testing::Gate;

// Wraps entries in a lists::Result with every other field left at its default, the shape a source
// answers with.
lists::Result Entries(std::vector<Entry> entries) {
  lists::Result r;
  r.Entries = std::move(entries);
  return r;
}

// Default entries, both as stored at creation and as the source's answer, so that a fetch
// returning them leaves the list unchanged.
const std::vector<Entry> kEntries = {
    {.Rank = 1, .MediaType = "movie", .TMDBID = 603, .Title = "The Matrix", .Year = 1999},
    {.Rank = 2, .MediaType = "tv", .TMDBID = 1399, .Title = "Show", .Year = 2011, .PosterPath = "/s.jpg"},
};

class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest() {
    make(false);
  }

  // Also called again with true, which replaces both svc and source. The hook runs on whichever
  // thread fetched, hence changed_mu.
  void make(bool disabled) {
    svc = New(Queries(t.db()), tmdb::New("key", "http://127.0.0.1:1"), nullptr, bus, core::Logger(), disabled,
              [this](const db::MediaList& l) {
                std::lock_guard lock(changed_mu);
                changed.push_back(l.ID);
              },
              &clock);
    source = std::make_shared<FakeSource>();
    source->answer = [](const core::Context&) { return Entries(kEntries); };
    // The key matches FakeSource::Kind.
    svc->sources["tmdb"] = source;
  }

  // NextFetchAt one minute before the clock makes the list due. WantedAt at the clock's time marks
  // it as recently looked at. A failed Create is reported and yields a default row with ID 0.
  db::MediaList list(std::string kind = "tmdb", std::vector<Entry> entries = kEntries, std::string params = "{}") {
    db::CreateMediaListParams p;
    p.Screen = "home";
    p.Name = "A list";
    p.SourceKind = kind;
    p.Params = std::move(params);
    p.MediaType = "all";
    p.EntryLimit = 50;
    p.NextFetchAt = db::FormatTime(clock.Now() - 1min);
    p.WantedAt = db::FormatTime(clock.Now());
    auto made = svc->Create(t.ctx(), entries, p);
    EXPECT_TRUE(made) << made.error().message();
    return made.value_or(db::MediaList{});
  }
  db::MediaList stored(int64_t id) { return t.q().GetMediaList(t.ctx(), id).value_or(db::MediaList{}); }
  std::vector<int64_t> changedLists() {
    std::lock_guard lock(changed_mu);
    return changed;
  }

  db::TestDB t;
  core::ManualClock clock;
  std::shared_ptr<events::Bus> bus = std::make_shared<events::Bus>();
  std::unique_ptr<Service> svc;
  std::shared_ptr<FakeSource> source;
  std::mutex changed_mu;
  std::vector<int64_t> changed;
};

// The first fetch blocks at the gate after the source counts itself active, so the second Fetch
// overlaps it and must be refused without touching FetchedAt. The list starts with no entries, so
// once the gate opens kEntries changes it and the hook fires exactly once.
TEST_F(ServiceTest, ASecondFetchWhileTheFirstRunsIsRefused) {
  auto l = list("tmdb", {});
  Gate gate;
  source->answer = [&](const core::Context& ctx) -> core::Result<lists::Result> {
    gate.Wait(ctx);
    return Entries(kEntries);
  };
  std::thread first([&] { EXPECT_TRUE(svc->Fetch(t.ctx(), l.ID)); });
  source->WaitForActive(1);
  EXPECT_TRUE(svc->Fetching(l.ID));
  auto second = svc->Fetch(t.ctx(), l.ID);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().Is(kErrListFetching));
  EXPECT_EQ(stored(l.ID).FetchedAt, l.FetchedAt);
  gate.Open();
  first.join();
  EXPECT_FALSE(svc->Fetching(l.ID));
  EXPECT_EQ(*svc->Entries(t.ctx(), l.ID), kEntries);
  EXPECT_EQ(changedLists(), std::vector<int64_t>{l.ID});
}

// The list is stored as failed twice with an error sentence. Fetching the same kEntries clears
// Error and Failures and sets FetchedAt to now and NextFetchAt 24h later, yet nothing is
// announced. Dropping the last entry then changes the list and fires the hook.
TEST_F(ServiceTest, UnchangedEntriesAreKeptAndAnnouncedToNobody) {
  auto l = list();
  ASSERT_TRUE(t.q().SetMediaListFailed(t.ctx(), "Earlier", db::FormatTime(clock.Now()), 2, std::nullopt, l.ID));
  clock.Advance(1h);
  auto got = svc->Fetch(t.ctx(), l.ID);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->FetchedAt, db::FormatTime(clock.Now()));
  EXPECT_EQ(got->NextFetchAt, db::FormatTime(clock.Now() + 24h));
  EXPECT_FALSE(got->Error);
  EXPECT_EQ(got->Failures, 0);
  EXPECT_TRUE(changedLists().empty());

  auto fewer = kEntries;
  fewer.pop_back();
  source->answer = [&](const core::Context&) { return Entries(fewer); };
  ASSERT_TRUE(svc->Fetch(t.ctx(), l.ID));
  EXPECT_EQ(*svc->Entries(t.ctx(), l.ID), fewer);
  EXPECT_EQ(changedLists(), std::vector<int64_t>{l.ID});
}

// Traced expectations: a not-found on the first failure waits 1h with its own sentence; a plain
// error after two failures waits 24h; an MDBList limit error carries its own 10h wait. Every case
// keeps the stored entries.
TEST_F(ServiceTest, FailuresKeepTheEntriesAndBackOff) {
  struct Case {
    const char* name;
    core::Error err;
    int failures;  // in a row before this one
    core::Duration wait;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"first", core::Error(tmdb::kErrTMDBNotFound), 0, 1h, "TMDB has no such list"},
      {"third", core::Error("boom"), 2, 24h, "Couldn't fetch the list; it is tried again later"},
      {"mdblist limit", core::Error::Typed(MDBListLimitError{10h}, std::string(kMDBListLimitText)), 0, 10h,
       "Couldn't fetch the list; it is tried again later"},
  };
  for (const auto& c : cases) {
    // A fresh list per case, so the failure count starts from c.failures alone.
    auto l = list();
    ASSERT_TRUE(
        t.q().SetMediaListFailed(t.ctx(), std::nullopt, std::nullopt, c.failures, l.NextFetchAt, l.ID));
    source->answer = [&](const core::Context&) -> core::Result<lists::Result> { return std::unexpected(c.err); };
    auto got = svc->Fetch(t.ctx(), l.ID);
    ASSERT_FALSE(got) << c.name;
    auto after = stored(l.ID);
    EXPECT_EQ(after.Failures, c.failures + 1) << c.name;
    EXPECT_EQ(after.NextFetchAt, db::FormatTime(clock.Now() + c.wait)) << c.name;
    EXPECT_EQ(after.ErrorAt, db::FormatTime(clock.Now())) << c.name;
    EXPECT_EQ(after.Error.value_or(""), c.sentence) << c.name;
    EXPECT_EQ(*svc->Entries(t.ctx(), l.ID), kEntries) << c.name;
  }
  EXPECT_TRUE(changedLists().empty());
}

// The source cancels the caller's own context and returns its error; a failure caused by the
// caller must leave Failures, Error and NextFetchAt as they were.
TEST_F(ServiceTest, AFetchCutShortByItsCallerRecordsNothing) {
  auto l = list();
  auto [ctx, cancel] = core::Context::WithCancel(t.ctx());
  source->answer = [&](const core::Context& c) -> core::Result<lists::Result> {
    cancel();
    return std::unexpected(*c.Err());
  };
  ASSERT_FALSE(svc->Fetch(ctx, l.ID));
  auto after = stored(l.ID);
  EXPECT_EQ(after.Failures, 0);
  EXPECT_FALSE(after.Error);
  EXPECT_EQ(after.NextFetchAt, l.NextFetchAt);
}

// A library list is refused before any source is called, yet seen still receives the stored row.
TEST_F(ServiceTest, LibraryListsAreNotFetched) {
  auto l = list("library", {}, R"({"libraryId":1})");
  db::MediaList seen;
  auto got = svc->Fetch(t.ctx(), l.ID, &seen);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(kErrLibraryListFetch));
  EXPECT_EQ(seen.ID, l.ID);
  EXPECT_EQ(source->calls, 0);
}

// With outside lists off, "tmdb" is neither ready nor collectable, but "import" stays ready. In
// one pass over two due lists only the import is refreshed, which moves its next fetch 90 days
// out, while the tmdb list's NextFetchAt and the source's call count stay unchanged.
TEST_F(ServiceTest, WithOutsideListsOffOnlyImportsRefresh) {
  make(true);
  auto [ready, reason] = svc->Ready("tmdb");
  EXPECT_FALSE(ready);
  EXPECT_EQ(reason, "Lists from outside services are turned off on this server");
  Request popular;
  popular.Params.Chart = "popular";
  popular.MediaType = "movie";
  auto collected = svc->Collect(t.ctx(), "tmdb", popular);
  ASSERT_FALSE(collected);
  EXPECT_TRUE(collected.error().Is(kErrListsDisabled));
  EXPECT_TRUE(svc->Ready("import").first);

  auto outside = list();
  // An imported title TMDB never found is kept as it is.
  auto imported = list("import", {{.Rank = 1, .MediaType = "movie", .Title = "Lost Film", .Year = 1950}},
                       R"({"format":"lines"})");
  auto n = svc->RunOnce(t.ctx());
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(stored(imported.ID).NextFetchAt, db::FormatTime(clock.Now() + 90 * 24h));
  EXPECT_EQ(stored(outside.ID).NextFetchAt, outside.NextFetchAt);
  EXPECT_EQ(source->calls, 0);
}

// Delay of 1000h keeps the loop's first pass from ever starting, and WaitForSleepers(1) makes sure
// Run is already asleep. Any fetch must therefore come from Want finding the list due. A second
// Want 30 minutes later leaves WantedAt alone; one after 61 minutes rewrites it.
TEST_F(ServiceTest, WantWritesOnceAnHourAndADueListWakesTheLoop) {
  svc->Delay = 1000h;
  auto l = list();
  auto [ctx, cancel] = core::Context::WithCancel(t.ctx());
  std::thread loop([&, c = ctx] { svc->Run(c); });
  clock.WaitForSleepers(1);

  ASSERT_TRUE(t.q().SetMediaListsWanted(t.ctx(), std::nullopt, {l.ID}));
  svc->Want(t.ctx(), {stored(l.ID)});
  const auto first = stored(l.ID).WantedAt;
  EXPECT_EQ(first, db::FormatTime(clock.Now()));
  // Due: the loop fetches at once, long before its first pass.
  {
    std::unique_lock lock(source->mu);
    source->cv.wait(lock, [&] { return source->calls == 1; });
  }
  clock.Advance(30min);
  svc->Want(t.ctx(), {stored(l.ID)});
  EXPECT_EQ(stored(l.ID).WantedAt, first);
  clock.Advance(31min);
  svc->Want(t.ctx(), {stored(l.ID)});
  EXPECT_EQ(stored(l.ID).WantedAt, db::FormatTime(clock.Now()));
  cancel();
  loop.join();
  EXPECT_EQ(source->calls, 1);  // the list was fresh after its fetch: no more waking
}

// With no service the generation is (0, false); while Run runs the flag is true, and after the
// loop ends it is false again. Four events are published and the generation is expected to reach
// 3.
TEST_F(ServiceTest, LibraryEventsRaiseTheGeneration) {
  EXPECT_EQ(LibraryGeneration(nullptr), (std::pair<uint64_t, bool>{0, false}));
  auto [ctx, cancel] = core::Context::WithCancel(t.ctx());
  std::thread loop([&, c = ctx] { svc->Run(c); });
  clock.WaitForSleepers(1);
  EXPECT_TRUE(svc->LibraryGeneration().second);
  bus->Publish("scan.started", nlohmann::json::object());
  bus->Publish("scan.finished", nlohmann::json::object());
  bus->Publish("match.finished", nlohmann::json::object());
  // A marker behind the others: once the generation counts it, all were read.
  bus->Publish("library.changed", nlohmann::json::object());
  // Delivery happens on another thread, so this polls once a millisecond for up to 5000 tries.
  for (int i = 0; i < 5000 && svc->LibraryGeneration().first < 3; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(svc->LibraryGeneration().first, 3u);
  cancel();
  loop.join();
  EXPECT_FALSE(svc->LibraryGeneration().second);
}

// Five due lists whose fetches block until their context ends. With Parallel at 3, three fetches
// start. Cancelling fails the pass, and the counts show the other two never started.
TEST_F(ServiceTest, ShuttingDownDuringAPassJoinsItsFetches) {
  for (int i = 0; i < 5; ++i) list();
  source->answer = [](const core::Context& ctx) -> core::Result<lists::Result> {
    ctx.Wait();
    return std::unexpected(*ctx.Err());
  };
  auto [ctx, cancel] = core::Context::WithCancel(t.ctx());
  // Starts as a success, so the EXPECT_FALSE below shows the pass itself stored its failure.
  core::Result<int> n = 0;
  std::thread pass([&, c = ctx] { n = svc->RunOnce(c); });
  source->WaitForActive(3);  // three at a time
  cancel();
  pass.join();
  EXPECT_FALSE(n);
  std::lock_guard lock(source->mu);
  EXPECT_EQ(source->calls, 3);
  EXPECT_EQ(source->active, 0);  // every started fetch ended before the pass returned
}

}  // namespace
}  // namespace pellucine::lists
