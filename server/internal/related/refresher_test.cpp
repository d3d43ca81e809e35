/*
 * Exercises the related-data refresher against a catalogue fixture, a fake TMDB server and a
 * manual clock, all built by Env. Env also supplies a logger whose lines are kept under a mutex,
 * so a test can read them while a loop thread is still writing. Some tests call RunOnce directly
 * and then check database rows, the fake's request counts and the log lines. Others start a
 * RunningLoop and step the manual clock, reading each sleep's length with NextWait after
 * WaitForSleepCalls. Want fills the queue and take drains it.
 */
#include "related/refresher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/testing_loop.h"
#include "db/testing_fixture.h"
#include "support/fake_tmdb.h"
#include "tmdb/limiter.h"

namespace pellucine::related {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// A catalogue, the fake TMDB, a manual clock and the log lines.
struct Env {
  db::CatalogueFixture f;
  testsupport::FakeTMDB fake;
  // A fixed start, so a stored time can be compared with the text of FormatTime(clock.Now()).
  core::ManualClock clock{db::ParseTime("2025-06-01T12:00:00.000Z")};
  // Guards lines: the logger callback may run on a loop's thread while the test reads through
  // Lines.
  std::mutex mu;
  std::vector<std::string> lines;
  int64_t films = f.AddLibrary("movie", "Films", "/films").ID;
  int64_t series = f.AddLibrary("tv", "Series", "/series").ID;
  // Requests go to the fake's base URL, where Requests and Count see each one the refresher made.
  std::shared_ptr<tmdb::Client> client =
      tmdb::NewWith("key", fake.BaseURL(), std::make_shared<tmdb::Limiter>(1e6, 1000), 1ms, nullptr);

  core::Logger Log() {
    // Each formatted line is appended under mu; info level keeps the summary lines the tests match
    // on.
    return core::Logger(core::level::kInfo, core::Logger::Format::kText, [this](std::string_view l) {
      std::lock_guard lock(mu);
      lines.emplace_back(l);
    });
  }
  // Only the TMDB client can be swapped, as for a keyless client; the catalogue, logger and clock
  // stay shared with the test.
  std::unique_ptr<Refresher> New(std::shared_ptr<tmdb::Client> with = nullptr) {
    return related::New(RefresherQueries(f.db()), with ? with : client, Log(), &clock);
  }

  // A film whose related data and cast were never fetched.
  int64_t Film(int64_t tmdb_id) { return f.AddMovie(films, tmdb_id, "Film " + std::to_string(tmdb_id)).ID; }
  // Films TMDB does not know (each answers 404).
  std::vector<int64_t> Films(int n) {
    std::vector<int64_t> out;
    // Consecutive TMDB ids from 800000, so one of them can be scripted or delayed by its path, as
    // /movie/800002 and /movie/800000 below.
    for (int i = 0; i < n; ++i) out.push_back(Film(800000 + i));
    return out;
  }
  // Both checked times get the same value, so the film is due for neither related data nor cast
  // until that time ages.
  void Checked(int64_t movie_id, core::TimePoint at) {
    db::CatalogueFixture::Must(db::Exec(f.db(), f.ctx(),
                                        "UPDATE movies SET related_checked_at = ?1, cast_checked_at = ?1 WHERE id = ?2",
                                        {db::FormatTime(at), movie_id}));
  }
  int64_t Count(std::string_view sql) { return db::CatalogueFixture::Must(db::One<int64_t>(f.db(), f.ctx(), sql)); }
  // Counts by path prefix; the default counts film requests only, leaving shows and collections
  // out.
  int Asked(std::string_view prefix = "/movie/") {
    int n = 0;
    for (const auto& r : fake.Requests())
      if (r.path.starts_with(prefix)) ++n;
    return n;
  }
  // Returns a copy, so callers iterate without holding mu.
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu);
    return lines;
  }
};

using Loop = core::RunningLoop;
using core::NextWait;

// A client with an empty key and a null client both make a pass report no further work, with no
// request sent and nothing marked checked.
TEST(RelatedRefresher, WithoutKeyAPassDoesNothingAndTheLoopWaitsAnHour) {
  Env e;
  e.Film(1001);
  auto keyless = e.New(tmdb::New("", e.fake.BaseURL()));
  keyless->Want("movie", 1);
  EXPECT_EQ(keyless->RunOnce(e.f.ctx()).value(), false);
  // A null client is accepted; its pass returns false rather than an error.
  auto absent = related::New(RefresherQueries(e.f.db()), nullptr, e.Log(), &e.clock);
  EXPECT_EQ(absent->RunOnce(e.f.ctx()).value(), false);

  Loop loop(*keyless);
  e.clock.WaitForSleepCalls(1);
  // The first sleep is cut to the queued title's 10 s wake; later sleeps fall back to the hour.
  EXPECT_EQ(NextWait(e.clock), 10s);  // the queued title's wake
  e.clock.WaitForSleepCalls(2);
  EXPECT_EQ(NextWait(e.clock), 1h);
  e.clock.WaitForSleepCalls(3);
  EXPECT_EQ(e.fake.Requests().size(), 0u);
  EXPECT_EQ(e.Count("SELECT COUNT(*) FROM movies WHERE related_checked_at IS NOT NULL"), 0);
  // The free Want with a null refresher must simply return.
  Want(nullptr, "movie", 1);  // an absent refresher takes nothing
}

// Queued titles are unique by kind and id and keep insertion order.
TEST(RelatedRefresher, QueueHoldsEachTitleOnceAndAtMost256) {
  Env e;
  auto r = e.New();
  r->Want("movie", 1);
  r->Want("show", 1);   // another kind: another title
  r->Want("movie", 1);  // already queued
  // Movie 1 and show 1 take two places and the duplicate takes none, so ids 2 to 255 fill the
  // other 254 places and ids 256 to 300 are dropped.
  for (int64_t id = 2; id <= 300; ++id) r->Want("movie", id);
  // Asking for more than is held returns just the 256.
  auto taken = r->take(1000);
  ASSERT_EQ(taken.size(), 256u);
  EXPECT_EQ(taken[0], (want{"movie", 1}));
  EXPECT_EQ(taken[1], (want{"show", 1}));
  EXPECT_EQ(taken[255], (want{"movie", 255}));  // the 257th title was dropped
  EXPECT_TRUE(r->take(10).empty());
  // A taken title no longer counts as queued, so Want accepts it again; take hands back at most n,
  // in queue order.
  r->Want("movie", 1);  // taken titles may be queued again
  r->Want("movie", 2);
  EXPECT_EQ(r->take(1), (std::vector<want>{{"movie", 1}}));
  EXPECT_EQ(r->take(5), (std::vector<want>{{"movie", 2}}));
}

// A keyless client makes every pass idle, so only the wake moves the loop's sleeps.
TEST(RelatedRefresher, AWakeBringsAFarPassNear) {
  Env e;
  auto r = e.New(tmdb::New("", e.fake.BaseURL()));  // passes do nothing: an hour between them
  Loop loop(*r);
  e.clock.WaitForSleepCalls(1);
  // With an empty queue the first pass is two minutes away.
  EXPECT_EQ(NextWait(e.clock), 2min);
  e.clock.WaitForSleepCalls(2);
  e.clock.Advance(10min);  // the next pass is 50 minutes away
  r->Want("movie", 1);
  e.clock.WaitForSleepCalls(3);
  // The remaining 50 minutes are cut to the 10 s wake.
  EXPECT_EQ(NextWait(e.clock), 10s);
  e.clock.WaitForSleepCalls(4);
  e.clock.Advance(1h - 3s);  // 3 s away
  r->Want("movie", 2);
  e.clock.WaitForSleepCalls(5);
  // A wake never pushes a pass later: with 3 s left, the sleep stays 3 s rather than becoming 10
  // s.
  EXPECT_EQ(NextWait(e.clock), 3s);
}

// 250 queued films against a batch of 200: the first pass takes 200 and, having filled its batch,
// returns after two minutes for the other 50. That short batch leads to the hourly wait.
TEST(RelatedRefresher, AFullBatchRunsAgainAfterTwoMinutes) {
  Env e;
  auto r = e.New();
  // The counts below follow from this size.
  ASSERT_EQ(r->Batch, 200);
  for (int64_t id : e.Films(250)) r->Want("movie", id);
  Loop loop(*r);
  e.clock.WaitForSleepCalls(1);
  EXPECT_EQ(NextWait(e.clock), 10s);  // woken by the queue
  e.clock.WaitForSleepCalls(2);
  // One request per film; the 404 films are still marked checked, so 200 rows are stamped.
  EXPECT_EQ(e.Asked(), 200);
  EXPECT_EQ(e.Count("SELECT COUNT(*) FROM movies WHERE related_checked_at IS NOT NULL"), 200);
  EXPECT_EQ(NextWait(e.clock), 2min);
  e.clock.WaitForSleepCalls(3);
  EXPECT_EQ(e.Asked(), 250);
  EXPECT_EQ(NextWait(e.clock), 1h);
}

// RunOnce fetches a queued title only when its row exists and Due holds. The film checked a day
// ago is within both the 30- and 90-day ages, while the one checked 400 days ago is past both.
TEST(RelatedRefresher, WantedTitlesOnlyWhenStillDue) {
  Env e;
  int64_t fresh = e.Film(1001);
  e.Checked(fresh, e.clock.Now() - 24h);
  int64_t stale = e.Film(1002);
  e.Checked(stale, e.clock.Now() - 400 * 24h);
  auto r = e.New();
  r->Want("movie", fresh);
  r->Want("movie", stale);
  // A missing row and an unknown kind are skipped without failing the pass.
  r->Want("movie", 9999);  // gone
  r->Want("episode", 1);   // no such kind
  auto more = r->RunOnce(e.f.ctx());
  ASSERT_TRUE(more) << more.error().message();
  // False means nothing is left for an immediate further pass.
  EXPECT_FALSE(*more);
  EXPECT_EQ(e.fake.Count("/movie/1001"), 0);
  EXPECT_EQ(e.fake.Count("/movie/1002"), 1);
  // The stale film's checked time becomes the clock's now.
  EXPECT_EQ(e.Count("SELECT COUNT(*) FROM movies WHERE related_checked_at = '" + db::FormatTime(e.clock.Now()) +
                    "' AND id = " + std::to_string(stale)),
            1);
}

// A pass with an empty queue still picks up due titles across the catalogue: a film never fetched,
// a film with only its cast due, a show, and the collection of a film TMDB no longer knows.
TEST(RelatedRefresher, PassFillsInTitlesCastAndCollections) {
  Env e;
  int64_t never = e.Film(1001);  // in collection 3001
  int64_t cast_only = e.Film(1004);
  // Related data is set while the cast time stays null, so only the cast is due, and it still
  // costs one /movie/1004 request.
  db::CatalogueFixture::Must(db::Exec(e.f.db(), e.f.ctx(), "UPDATE movies SET related_checked_at = ? WHERE id = ?",
                                      {"2025-05-01T00:00:00.000Z", cast_only}));
  int64_t gone = e.Film(800001);  // TMDB answers 404
  // Both times are a month old, but the film's collection 4040 has no stored collection row, and
  // the pass fetches it.
  db::CatalogueFixture::Must(db::Exec(e.f.db(), e.f.ctx(),
                                      "UPDATE movies SET collection_id = 4040, collection_name = 'Stored name', "
                                      "related_checked_at = ?1, cast_checked_at = ?1 WHERE id = ?2",
                                      {"2025-05-01T00:00:00.000Z", gone}));
  int64_t show = e.f.AddShow(e.series, 2001, "Show").ID;
  auto r = e.New();
  auto more = r->RunOnce(e.f.ctx());
  ASSERT_TRUE(more) << more.error().message();
  EXPECT_FALSE(*more);

  const std::string now = db::FormatTime(e.clock.Now());
  EXPECT_GT(e.Count("SELECT COUNT(*) FROM movie_tags WHERE movie_id = " + std::to_string(never)), 0);
  // Every film ends with both checked times set.
  EXPECT_EQ(e.Count("SELECT COUNT(*) FROM movies WHERE cast_checked_at IS NULL OR related_checked_at IS NULL"), 0);
  EXPECT_EQ(e.Count("SELECT COUNT(*) FROM shows WHERE related_checked_at = '" + now + "'"), 1);
  // Film 1001's two cast rows come from the fake's credits.
  EXPECT_EQ(e.Count("SELECT COUNT(*) FROM movie_cast WHERE movie_id = " + std::to_string(never)), 2);
  EXPECT_EQ(e.fake.Count("/movie/" + std::to_string(1004)), 1);
  EXPECT_EQ(e.fake.Count("/tv/2001"), 1);
  (void)show;

  struct Coll {
    int64_t id;
    std::string name;
    std::optional<std::string> poster, backdrop;
    std::string parts, fetched;
  };
  auto colls = db::CatalogueFixture::Must(db::Many<Coll>(
      e.f.db(), e.f.ctx(), "SELECT id, name, poster_path, backdrop_path, parts, fetched_at FROM tmdb_collections ORDER BY id",
      {}, [](db::Row& row, Coll& c) { return row.Scan(c.id, c.name, c.poster, c.backdrop, c.parts, c.fetched); }));
  // Collection 3001 comes from film 1001's data; 4040 is built from the gone film's stored
  // columns.
  ASSERT_EQ(colls.size(), 2u);
  EXPECT_EQ(colls[0].id, 3001);
  EXPECT_EQ(colls[0].name, "The Lantern Keeper Collection");
  EXPECT_EQ(colls[0].poster, "/lantern-coll.jpg");
  EXPECT_EQ(colls[0].backdrop, "/lantern-coll-wide.jpg");
  EXPECT_EQ(colls[0].parts,
            R"([{"id":1001,"overview":"A lighthouse keeper finds letters that were never sent.",)"
            R"("poster_path":"/lantern-keeper.jpg","release_date":"2019-05-03","title":"The Lantern Keeper"},)"
            R"({"id":1002,"overview":"The letters lead inland.","poster_path":"/lantern-returns.jpg",)"
            R"("release_date":"2022-11-18","title":"The Lantern Keeper Returns"}])");
  EXPECT_EQ(colls[0].fetched, now);
  // The collection TMDB does not know: the stored name, no images, no parts.
  EXPECT_EQ(colls[1].id, 4040);
  EXPECT_EQ(colls[1].name, "Stored name");
  EXPECT_EQ(colls[1].poster, std::nullopt);
  // When TMDB does not know the collection, parts are stored as an empty JSON array.
  EXPECT_EQ(colls[1].parts, "[]");
  EXPECT_EQ(colls[1].fetched, now);

  auto lines = e.Lines();
  ASSERT_EQ(lines.size(), 2u);
  // One summary line covers the film and the show together; the cast line is separate.
  EXPECT_THAT(lines[0], HasSubstr(R"(msg="related titles' data filled in" titles=2)"));  // the film and the show
  EXPECT_THAT(lines[1], HasSubstr(R"(msg="cast person IDs filled in" titles=1)"));

  // Nothing is due now; a month later the collections are.
  e.fake.Reset();
  // Straight after, nothing is due, so no request is made.
  ASSERT_TRUE(r->RunOnce(e.f.ctx()));
  EXPECT_EQ(e.fake.Requests().size(), 0u);
  // Thirty days and a millisecond later, both collections are fetched again, including the one
  // that answered 404.
  e.clock.Advance(24h * 30 + 1ms);
  ASSERT_TRUE(r->RunOnce(e.f.ctx()));
  EXPECT_EQ(e.fake.Count("/collection/3001"), 1);
  EXPECT_EQ(e.fake.Count("/collection/4040"), 1);
}

// A 401 on the third film stops the pass with the invalid-key error. The two films already stored
// stay stored, the third and fourth stay unchecked, and the summary line is still written.
TEST(RelatedRefresher, AFailureStillLogsWhatThePassDid) {
  Env e;
  e.Films(2);
  int64_t third = e.Film(800002);
  e.Film(800003);
  e.fake.Script("/movie/800002", {{.status = 401}});
  auto r = e.New();
  auto more = r->RunOnce(e.f.ctx());
  ASSERT_FALSE(more);
  EXPECT_TRUE(more.error().Is(tmdb::kErrTMDBInvalidKey)) << more.error().message();
  EXPECT_EQ(e.Count("SELECT COUNT(*) FROM movies WHERE related_checked_at IS NOT NULL"), 2);
  EXPECT_EQ(e.Count("SELECT COUNT(*) FROM movies WHERE related_checked_at IS NULL AND id = " + std::to_string(third)),
            1);
  auto lines = e.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr(R"(msg="related titles' data filled in" titles=2)"));
}

// Shutting the loop down while a request hangs for 30 s must return well before that delay ends.
// No row may be marked checked, and the cancellation must not be logged as a fetch failure.
TEST(RelatedRefresher, ShutDownEndsAPassUnderWay) {
  Env e;
  e.Films(3);
  e.fake.SetDelay("/movie/800000", 30s);
  auto r = e.New();
  auto start = std::chrono::steady_clock::now();
  {
    Loop loop(*r);
    e.clock.WaitForSleepCalls(1);
    // Moves the manual clock to the loop's sleep deadline, so the first pass starts.
    e.clock.AdvanceToNextDeadline();
    while (e.fake.Count("/movie/800000") == 0) std::this_thread::sleep_for(5ms);
  }  // cancelled and joined here
  // Measured on the real clock: the end of scope must cancel the hanging request rather than wait
  // it out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_EQ(e.Count("SELECT COUNT(*) FROM movies WHERE related_checked_at IS NOT NULL"), 0);
  for (const auto& l : e.Lines()) EXPECT_THAT(l, ::testing::Not(HasSubstr("could not fetch")));
}

}  // namespace
}  // namespace pellucine::related
