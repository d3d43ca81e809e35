/*
 * Tests the process slots on a manual clock and the Manager's admission rules through the Fixture
 * helper. The slot tests run the blocking acquire on a second thread and step the clock to check
 * each way the wait can end. The admission tests build sessions with the Fixture, then check the
 * counters the Manager reports (DownloadsRunning, Running, processes.held) and the starting and
 * yielding flags on the sessions. The last two tests cover OpenDownload: a repeated ID finds the
 * same session, and bad IDs are refused before any folder is made.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "playback/manager.h"
#include "playback/manager_fixture_test.h"

namespace pellucine::playback {
namespace {

using namespace std::chrono_literals;
using testing::Fixture;
namespace fs = std::filesystem;

// With a limit of 2, two acquires fill every slot, and a second call of the same release changes
// nothing.
TEST(ProcessSlotsTest, AReleaseCalledTwiceFreesOneSlot) {
  core::ManualClock clock;
  processSlots slots(2, clock);
  auto a = slots.acquire(core::Context::Background());
  auto b = slots.acquire(core::Context::Background());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(slots.held(), 2);
  (*a)();
  (*a)();
  EXPECT_EQ(slots.held(), 1);
  (*b)();
  EXPECT_EQ(slots.held(), 0);
}

// With a limit of 2 and two processes running, a third waits up to 10 s on
// the clock: it fails then, or starts when a slot frees first, or ends with
// its context.
TEST(ProcessSlotsTest, AThirdRunWaitsTenSeconds) {
  // Each case builds a fresh clock and set of slots, and SCOPED_TRACE tags any failure with the
  // case's number.
  enum class Then { kTimeout, kRelease, kCancel };
  for (Then then : {Then::kTimeout, Then::kRelease, Then::kCancel}) {
    SCOPED_TRACE(static_cast<int>(then));
    core::ManualClock clock;
    processSlots slots(2, clock);
    auto a = slots.acquire(core::Context::Background());
    auto b = slots.acquire(core::Context::Background());
    ASSERT_TRUE(a && b);
    auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
    // The third acquire blocks, so it runs on its own thread and its result is read through the
    // future.
    auto third = std::async(std::launch::async, [&slots, ctx = ctx] { return slots.acquire(ctx); });
    // Advancing only after the third run sleeps makes the 9 s count toward its deadline, which was
    // fixed when it started waiting.
    clock.WaitForSleepers(1);
    clock.Advance(9s);
    EXPECT_EQ(third.wait_for(0s), std::future_status::timeout);
    switch (then) {
      case Then::kTimeout: {
        // The extra second brings the wait to the full 10 s, so the run fails and still-held slots
        // stay at 2.
        clock.Advance(1s);
        auto r = third.get();
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().Is(kErrTooManySessions));
        EXPECT_EQ(r.error().message(), "too many playback sessions");
        EXPECT_EQ(slots.held(), 2);
        break;
      }
      case Then::kRelease: {
        (*a)();
        auto r = third.get();
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(slots.held(), 2);
        break;
      }
      case Then::kCancel: {
        // Cancelling the context stops the waiter's sleep through OnDone, and it fails with
        // kCanceled.
        cancel();
        auto r = third.get();
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().Is(core::kCanceled));
        EXPECT_EQ(slots.held(), 2);
        break;
      }
    }
  }
}

TEST(AdmissionTest, DownloadLimitStaysWithinOneAndTheSessionLimit) {
  Fixture f;
  // Values below 1 clamp to 1, and 20 clamps to 8, the session limit of the default Fixture.
  for (auto [n, want] : std::vector<std::pair<int64_t, int>>{{0, 1}, {-3, 1}, {3, 3}, {8, 8}, {20, 8}}) {
    f.m->SetDownloadLimit(n);
    EXPECT_EQ(f.m->DownloadLimit(), want) << n;
  }
}

TEST(AdmissionTest, RunsOfDownloadsKeepToTheDownloadLimit) {
  // With a session limit of 3 and one download running, the second download is still refused by
  // the download limit.
  Fixture f(3);
  auto first = f.Download("first");
  auto second = f.Download("second", false);
  EXPECT_EQ(f.m->DownloadsRunning(), 1);
  EXPECT_FALSE(f.m->reserveRun(*second));
  EXPECT_FALSE(second->starting.load());
  f.m->SetDownloadLimit(2);
  // yielding is set by hand so the test can see reserveRun clear it once the raised limit admits
  // the run.
  second->yielding.store(true);
  EXPECT_TRUE(f.m->reserveRun(*second));
  EXPECT_TRUE(second->starting.load());
  EXPECT_FALSE(second->yielding.load());  // a download that gave way resumes here
  EXPECT_EQ(f.m->DownloadsRunning(), 2);
}

TEST(AdmissionTest, RunsOfPlaysMakeADownloadGiveWay) {
  // With a limit of 2, play c and download d take both places; plays a and b are made without
  // starting a run.
  Fixture f(2);
  auto play = f.StartLive(Fixture::Play("a", 1), false);
  auto paused = f.StartLive(Fixture::Play("b", 2), false);
  f.StartLive(Fixture::Play("c", 3));
  auto download = f.Download("d");
  // The play's next run: the limit is reached by the other play and the download.
  EXPECT_TRUE(f.m->reserveRun(*play));
  EXPECT_TRUE(download->yielding.load());
  EXPECT_TRUE(play->starting.load());
  // Nothing left to give way.
  EXPECT_FALSE(f.m->reserveRun(*paused));
  EXPECT_FALSE(paused->starting.load());
}

TEST(AdmissionTest, LiveReservations) {
  // One play and one download fill the limit of 2, so the live reservation makes the download
  // yield; only the reservation holds a process slot here.
  Fixture f(2);
  f.StartLive(Fixture::Play("a", 1));
  auto download = f.Download("d");
  auto live = f.m->ReserveLive(core::Context::Background());
  ASSERT_TRUE(live) << live.error().message();
  EXPECT_TRUE(download->yielding.load());
  EXPECT_EQ(f.m->Running(), 2);
  EXPECT_EQ(f.m->processes.held(), 1);

  auto refused = f.m->ReserveLive(core::Context::Background());
  ASSERT_FALSE(refused);
  // The refusal's message carries the session limit.
  EXPECT_EQ(refused.error().message(), "too many playback sessions (2)");
  EXPECT_EQ(f.m->Running(), 2);

  (*live)();
  (*live)();
  // The live release wrapped in Once takes back the reservation and its slot only once, though it
  // is called twice.
  EXPECT_EQ(f.m->Running(), 1);
  EXPECT_EQ(f.m->processes.held(), 0);

  // A reservation whose slot wait fails is taken back.
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  // The context ends before ReserveLive is called, so the slot wait fails at once and the counted
  // reservation is removed again.
  cancel();
  auto cancelled = f.m->ReserveLive(ctx);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().Is(core::kCanceled));
  EXPECT_EQ(f.m->Running(), 1);
}

TEST(AdmissionTest, OpenDownloadFindsItsSessionAgain) {
  Fixture f;
  auto a = f.Download("o-ABCDEFGHIJKLMNOP", false);
  auto b = f.Download("o-ABCDEFGHIJKLMNOP", false);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a, b);
  // made() stays 1: the second OpenDownload returns the open session instead of making another.
  EXPECT_EQ(f.made(), 1u);
  const std::string folder = fs::path(a->Dir).filename().string();
  // The folder is the session ID, a hyphen and a 16-character suffix, directly under the Fixture's
  // root.
  ASSERT_EQ(folder.size(), std::string("o-ABCDEFGHIJKLMNOP-").size() + 16);
  EXPECT_TRUE(folder.starts_with("o-ABCDEFGHIJKLMNOP-")) << folder;
  EXPECT_EQ(fs::path(a->Dir).parent_path(), f.Root());
  EXPECT_TRUE(a->Download);
  EXPECT_TRUE(a->PlayID.empty());
  // reserved is false because OpenDownload sets ReserveSlot to false.
  EXPECT_FALSE(a->reserved);
  EXPECT_TRUE(f.Logged({"download session made", "session=o-ABCDEFGHIJKLMNOP", "segments=100"}));
}

TEST(AdmissionTest, OpenDownloadRefusesUnsafeOrMissingIds) {
  Fixture f;
  struct Case {
    std::string id;
    bool vod;
    std::string error;
  };
  const std::string unsafe = "a download session ID may hold only 1 to 64 letters, digits, hyphens and underscores";
  // An empty ID or a missing VOD gives the first message, as that check comes before the character
  // check; path-like, spaced and 65-character IDs give the unsafe message.
  std::vector<Case> cases = {
      {"", true, "a download session needs its ID and a VOD playlist"},
      {"o-ABC", false, "a download session needs its ID and a VOD playlist"},
      {"../escape", true, unsafe},
      {"..", true, unsafe},
      {"a/b", true, unsafe},
      {"/tmp/x", true, unsafe},
      {"o ABC", true, unsafe},
      {std::string(65, 'a'), true, unsafe},
  };
  for (const auto& c : cases) {
    SessionPlan job = Fixture::Play("play", 3);
    job.SessionID = c.id;
    if (!c.vod) job.VOD.reset();
    auto s = f.m->OpenDownload(job);
    ASSERT_FALSE(s) << c.id;
    EXPECT_EQ(s.error().message(), c.error) << c.id;
  }
  // Refused IDs make no session and create neither the root folder nor a folder outside it.
  EXPECT_EQ(f.made(), 0u);
  EXPECT_FALSE(fs::exists(f.Root()));
  EXPECT_FALSE(fs::exists(f.dir / "escape"));
  // The longest allowed id is accepted.
  EXPECT_NE(f.Download(std::string(64, 'a'), false), nullptr);
}

}  // namespace
}  // namespace pellucine::playback
