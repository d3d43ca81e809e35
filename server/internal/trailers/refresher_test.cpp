/*
 * Tests the trailer refresher against a catalogue database fixture and the fake TMDB, with a
 * manual clock. Single passes are run directly through RunOnce and checked through the stored
 * columns, the fake's request log and the captured log lines. Loop timing is checked by running
 * Run on a RunningLoop and stepping through its sleeps by count, reading each next wait from the
 * clock.
 */
#include "trailers/refresher.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/testing_loop.h"
#include "db/testing_fixture.h"
#include "support/fake_tmdb.h"

namespace pellucine::trailers {
namespace {

using namespace std::chrono_literals;

// A database of films with files, the fake TMDB, a manual clock and the log.
struct Env {
  db::CatalogueFixture f;
  testsupport::FakeTMDB fake;
  core::ManualClock clock;
  std::mutex mu;
  std::vector<std::string> lines;
  int64_t library = f.AddLibrary("movie", "M", "/m").ID;
  std::shared_ptr<tmdb::Client> client =
      tmdb::NewWith("key", fake.BaseURL(), std::make_shared<tmdb::Limiter>(1e6, 1000), 1ms, nullptr);

  std::unique_ptr<Refresher> New(bool on = true) {
    // Run logs from its own thread, so captured lines are guarded by mu.
    core::Logger log(core::level::kInfo, core::Logger::Format::kText, [this](std::string_view l) {
      std::lock_guard lock(mu);
      lines.emplace_back(l);
    });
    return trailers::New(Queries(f.db()), client, log, on, &clock);
  }

  // A film of TMDB id tmdb_id with one file, present or not.
  int64_t AddFilm(int64_t tmdb_id, bool present = true) {
    auto m = f.AddMovie(library, tmdb_id, "Film " + std::to_string(tmdb_id));
    auto file = f.AddFile(library, "/m/" + std::to_string(tmdb_id) + ".mkv");
    f.MatchMovie(file.ID, m.ID);
    // A film whose only file is missing is never due, as PassStoresChoicesAndLogs checks.
    if (!present)
      db::CatalogueFixture::Must(
          db::Exec(f.db(), f.ctx(), "UPDATE media_files SET status = 'missing' WHERE id = ?", {file.ID}));
    return m.ID;
  }
  // Films with ids TMDB does not know (each answers 404).
  void AddFilms(int n) {
    for (int i = 0; i < n; ++i) AddFilm(800000 + i);
  }

  struct Stored {
    std::string trailers;
    std::optional<std::string> checked;
  };
  Stored Read(int64_t id) {
    // checked stays empty while the film has never been asked.
    return db::CatalogueFixture::Must(db::One<Stored>(
        f.db(), f.ctx(), "SELECT trailers, trailers_checked_at FROM movies WHERE id = ?", {id},
        [](db::Row& r, Stored& out) { return r.Scan(out.trailers, out.checked); }));
  }
  int64_t Checked() {
    return db::CatalogueFixture::Must(
        db::One<int64_t>(f.db(), f.ctx(), "SELECT COUNT(*) FROM movies WHERE trailers_checked_at IS NOT NULL"));
  }
  int Asked() {
    int n = 0;
    for (const auto& r : fake.Requests())
      if (r.path.ends_with("/videos")) ++n;
    return n;
  }
  std::vector<std::string> Log() {
    std::lock_guard lock(mu);
    return lines;
  }
};

using Loop = core::RunningLoop;
using core::NextWait;

// Three films are set up: 1001 yields one trailer, 800001 gets a 404 and is stored as "[]" with a
// check time, and the missing film is never asked. Two films is fewer than Batch, so the pass is
// not full.
TEST(Refresher, PassStoresChoicesAndLogs) {
  Env e;
  int64_t with = e.AddFilm(1001);       // one qualifying YouTube trailer
  int64_t unknown = e.AddFilm(800001);  // TMDB answers 404
  int64_t missing = e.AddFilm(800002, false);
  auto r = e.New();
  auto full = r->RunOnce(e.f.ctx());
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_FALSE(*full);
  EXPECT_EQ(e.Read(with).trailers, R"([{"key":"lantern0001","name":"Official Trailer","type":"Trailer"}])");
  EXPECT_EQ(e.Read(unknown).trailers, "[]");
  EXPECT_EQ(e.Read(unknown).checked, db::FormatTime(e.clock.Now()));
  EXPECT_EQ(e.Read(missing).checked, std::nullopt);  // never asked
  EXPECT_EQ(e.fake.Count("/movie/800002/videos"), 0);
  auto log = e.Log();
  ASSERT_EQ(log.size(), 1u);
  // The 404 film counts toward movies but not with_trailers, giving movies=2 with_trailers=1.
  EXPECT_NE(log[0].find(R"(msg="movie trailers refreshed" movies=2 with_trailers=1)"), std::string::npos) << log[0];

  // Nothing due: no request and no log line.
  ASSERT_TRUE(r->RunOnce(e.f.ctx()));
  EXPECT_EQ(e.Asked(), 2);
  EXPECT_EQ(e.Log().size(), 1u);
}

// A 401 on the second film stops the pass. The first film stays stored, the second and third stay
// unchecked, and the partial count is logged before the error returns.
TEST(Refresher, TMDBFailureEndsThePassAfterLogging) {
  Env e;
  int64_t first = e.AddFilm(1001);
  int64_t second = e.AddFilm(800001);
  e.AddFilm(800002);
  e.fake.Script("/movie/800001/videos", {{.status = 401}});
  auto r = e.New();
  auto full = r->RunOnce(e.f.ctx());
  ASSERT_FALSE(full);
  EXPECT_TRUE(full.error().Is(tmdb::kErrTMDBInvalidKey)) << full.error().message();
  EXPECT_NE(e.Read(first).checked, std::nullopt);
  EXPECT_EQ(e.Read(second).checked, std::nullopt);
  EXPECT_EQ(e.Checked(), 1);
  auto log = e.Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("movies=1 with_trailers=1"), std::string::npos) << log[0];
}

// Off, keyless and null-client refreshers each return false without any request. YouTube(nullptr)
// is false, yet a refresher with no client still reports its switch as on.
TEST(Refresher, OffOrWithoutKeyAPassDoesNothing) {
  Env e;
  e.AddFilm(1001);
  auto off = e.New(false);
  EXPECT_FALSE(off->YouTube());
  EXPECT_EQ(off->RunOnce(e.f.ctx()).value(), false);
  auto keyless = trailers::New(Queries(e.f.db()), tmdb::New("", e.fake.BaseURL()), core::Logger(), true, &e.clock);
  EXPECT_EQ(keyless->RunOnce(e.f.ctx()).value(), false);
  auto no_client = trailers::New(Queries(e.f.db()), nullptr, core::Logger(), true, &e.clock);
  EXPECT_EQ(no_client->RunOnce(e.f.ctx()).value(), false);
  EXPECT_EQ(e.Asked(), 0);
  EXPECT_FALSE(YouTube(nullptr));
  EXPECT_TRUE(YouTube(no_client.get()));
}

// With 250 films a full batch brings the next pass after 5 min, while 249 waits 6 h. The third
// wait is 6 h either way, because the second pass found nothing due.
TEST(Refresher, FullBatchesFollowAfterDelayAndLessWaitsEvery) {
  for (int films : {250, 249}) {
    SCOPED_TRACE(films);
    Env e;
    e.AddFilms(films);
    auto r = e.New();
    ASSERT_EQ(r->Batch, 250);
    Loop loop(*r);
    e.clock.WaitForSleepCalls(1);
    EXPECT_EQ(NextWait(e.clock), 5min);  // the first pass
    e.clock.WaitForSleepCalls(2);         // the pass is over
    EXPECT_EQ(e.Asked(), films);
    EXPECT_EQ(e.Checked(), films);
    EXPECT_EQ(NextWait(e.clock), films == 250 ? core::Duration(5min) : core::Duration(6h));
    e.clock.WaitForSleepCalls(3);
    EXPECT_EQ(NextWait(e.clock), 6h);  // nothing was due
  }
}

// Four of the first five minutes pass before the switch is turned on. Calling SetYouTube(false)
// while already off does not wake the loop; turning it on does, and the wake sets a fresh 5 min
// wait rather than the 1 min left.
TEST(Refresher, TurningOnWakesTheLoopWhichRunsDelayLater) {
  Env e;
  e.AddFilm(1001);
  auto r = e.New(false);
  Loop loop(*r);
  e.clock.WaitForSleepCalls(1);
  e.clock.Advance(4min);
  r->SetYouTube(false);  // already off: no wake
  r->SetYouTube(true);
  e.clock.WaitForSleepCalls(2);
  EXPECT_EQ(NextWait(e.clock), 5min);  // from the wake, not the first minute left
  e.clock.WaitForSleepCalls(3);
  EXPECT_EQ(e.Asked(), 1);

  // Turning off stops the next pass at once.
  r->SetYouTube(false);
  e.AddFilm(800001);
  EXPECT_EQ(NextWait(e.clock), 6h);
  e.clock.WaitForSleepCalls(4);
  EXPECT_EQ(e.Asked(), 1);
}

// The fake holds the first film's request for 30 s. Leaving the scope must cancel the pass well
// within that real time and leave every film unchecked, with no warning logged, because the error
// comes after ctx has ended.
TEST(Refresher, ShutDownEndsAPassUnderWay) {
  Env e;
  e.AddFilms(3);
  e.fake.SetDelay("/movie/800000/videos", 30s);
  auto r = e.New();
  auto start = std::chrono::steady_clock::now();
  {
    Loop loop(*r);
    e.clock.WaitForSleepCalls(1);
    // Jumps over the initial 5 min wait so that the pass starts.
    e.clock.AdvanceToNextDeadline();
    while (e.fake.Count("/movie/800000/videos") == 0) std::this_thread::sleep_for(5ms);
  }  // cancelled and joined here
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_EQ(e.Checked(), 0);
  for (const auto& l : e.Log()) EXPECT_EQ(l.find("could not refresh"), std::string::npos) << l;
}

TEST(Refresher, SixMonthsBefore) {
  struct Case {
    const char* now;
    const char* want;
  } cases[] = {
      {"2025-06-30T12:00:00.000Z", "2024-12-30"},
      {"2025-01-15T00:00:00.000Z", "2024-07-15"},
      {"2025-08-31T23:59:59.000Z", "2025-03-03"},  // 31 February runs on
  };
  for (const auto& c : cases) EXPECT_EQ(SixMonthsBefore(db::ParseTime(c.now)), c.want) << c.now;
}

}  // namespace
}  // namespace pellucine::trailers
