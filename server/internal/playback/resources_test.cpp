/*
 * Drives a Fixture manager's storage checks against real folders filled by Fill, with free space
 * from stub functions and time from the fixture's clock. Each test sets limits, then calls
 * Resources, LastResources, CheckStorage or checkResources. It judges the outcome through each
 * session's ResourceError, its presence in the manager, the live stop's calls and the logged
 * lines.
 */
#include "playback/resources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "playback/manager.h"
#include "playback/manager_fixture_test.h"

namespace pellucine::playback {
namespace {

using namespace std::chrono_literals;
using testing::FakeState;
using testing::Fixture;
namespace fs = std::filesystem;

void Fill(const fs::path& dir, int64_t bytes, const std::string& name = "seg00000.m4s") {
  fs::create_directories(dir);
  // Writes one file of exactly the given size, so a folder measures as the sum of its Fill calls.
  std::ofstream(dir / name, std::ios::binary) << std::string(static_cast<size_t>(bytes), 'x');
}

// A free-space function that gives a fixed answer and counts its calls.
struct FreeStub {
  // The counters sit behind shared pointers, so a function copied into the limits still reports to
  // this stub.
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::string> asked = std::make_shared<std::string>();
  std::function<core::Result<uint64_t>(const std::string&)> Func(core::Result<uint64_t> answer) {
    return [calls = calls, asked = asked, answer](const std::string& path) {
      ++*calls;
      *asked = path;
      return answer;
    };
  }
};

// free defaults to 1 TiB, so the reserve is met unless a case lowers it.
ResourceLimits Limits(int64_t cache, int64_t session, int64_t min_free, uint64_t free = uint64_t{1} << 40) {
  ResourceLimits l = DefaultResourceLimits();
  l.MaxCacheBytes = cache;
  l.MaxSessionBytes = session;
  l.MinFreeBytes = min_free;
  l.Free = [free](const std::string&) -> core::Result<uint64_t> { return free; };
  return l;
}

// The live stop of the tests: records its calls and holds each until released.
struct LiveStub {
  std::mutex mu;
  std::vector<std::string> calls;
  std::shared_ptr<DoneSignal> release = std::make_shared<DoneSignal>();
  std::function<void(const std::string&)> Func() {
    // Captures this, so the stub must outlive every call the manager makes through the function.
    return [this](const std::string& id) {
      {
        std::lock_guard lock(mu);
        calls.push_back(id);
      }
      release->Wait();
    };
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mu);
    return calls;
  }
};

std::string Stopped(const std::shared_ptr<Session>& s) {
  auto err = s->ResourceError();
  // Empty for a session that was never stopped for storage.
  return err ? err->message() : "";
}

TEST(ResourcesTest, DefaultsAndEventWindows) {
  Fixture f;
  ResourceLimits d = f.m->resourceLimits();
  EXPECT_EQ(d.MaxCacheBytes, 4294967296);
  EXPECT_EQ(d.MaxSessionBytes, 536870912);
  EXPECT_EQ(d.MinFreeBytes, 1073741824);
  EXPECT_EQ(d.EventAhead, 32s);
  EXPECT_EQ(d.EventKeepBehind, 32s);
  EXPECT_FALSE(d.Free);
  struct Case {
    core::Duration ahead, resume;
  };
  // Resume is a quarter of ahead, capped at 12 s: 32 s gives 8 s, 8 s gives 2 s, 40 s gives 10 s,
  // and both 48 s and 4 min hit the cap.
  for (auto c : {Case{32s, 8s}, Case{8s, 2s}, Case{4min, 12s}, Case{48s, 12s}, Case{40s, 10s}}) {
    ResourceLimits l = d;
    l.EventAhead = c.ahead;
    f.m->SetResourceLimits(l);
    EXPECT_EQ(f.m->eventAhead, c.ahead);
    EXPECT_EQ(f.m->eventResume, c.resume) << c.ahead.count();
  }
}

// The shared limits at and just above the cap, and the free-space reserve:
// admission refuses at the limit, the checker stops only above it, largest
// first, and only as many as needed.
TEST(ResourcesTest, SharedLimitsAdmissionAndStops) {
  struct Case {
    const char* name;
    int64_t a, b;  // bytes of two event sessions
    int64_t cache, min_free;
    uint64_t free;
    std::string refusal;  // "" admits
    bool stop_a, stop_b;
  };
  const std::string p = "playback temporary storage unavailable: ";
  // At the cap, 600+400=1000 is refused by admission (>=) yet nothing stops (needs >). At 1001, a
  // (601) stops and leaves 400. At 1700 against a cap of 500, both stop. With a reserve of 2000
  // and 1500 free, stopping a releases 600, which reaches 2100. With a reserve of 3000, even
  // 1500+600+400=2500 is short, so both stop.
  std::vector<Case> cases = {
      {"at the cap", 600, 400, 1000, 0, 0, p + "cache byte limit", false, false},
      {"one byte above", 601, 400, 1000, 0, 0, p + "cache byte limit", true, false},
      {"far above", 900, 800, 500, 0, 0, p + "cache byte limit", true, true},
      {"under the cap", 300, 400, 1000, 0, 0, "", false, false},
      {"free reserve short", 600, 400, 0, 2000, 1500, p + "free-space reserve", true, false},
      {"free reserve met", 600, 400, 0, 1500, 1500, "", false, false},
      {"free reserve needs both", 600, 400, 0, 3000, 1500, p + "free-space reserve", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto a = f.StartLive(Fixture::Play("a", 1, 1, false));
    auto b = f.StartLive(Fixture::Play("b", 2, 1, false));
    ASSERT_TRUE(a && b);
    Fill(a->Dir, c.a);
    Fill(b->Dir, c.b);
    // A session cap of 0 turns that check off, so only the shared limits act here.
    f.m->SetResourceLimits(Limits(c.cache, 0, c.min_free, c.free));
    auto admitted = f.m->CheckStorage();
    if (c.refusal.empty()) {
      EXPECT_TRUE(admitted) << admitted.error().message();
    } else {
      ASSERT_FALSE(admitted);
      EXPECT_EQ(admitted.error().message(), c.refusal);
      EXPECT_TRUE(admitted.error().Is(kErrStorageUnavailable));
    }
    f.m->checkResources();
    const std::string why = p + "cache byte limit or free-space reserve";
    EXPECT_EQ(Stopped(a), c.stop_a ? why : "");
    EXPECT_EQ(Stopped(b), c.stop_b ? why : "");
    EXPECT_EQ(f.m->Get(a->ID) == nullptr, c.stop_a);
    EXPECT_EQ(f.m->Get(b->ID) == nullptr, c.stop_b);
  }
}

// Equal sizes go in the snapshot's order: "file" before "live", then by name.
TEST(ResourcesTest, EqualSizesStopInSnapshotOrder) {
  Fixture f;
  LiveStub live;
  // Closed up front, so every live stop returns at once.
  live.release->Close();
  f.m->SetLiveCache((f.Root() / "live").string(), live.Func());
  auto a = f.StartLive(Fixture::Play("a", 1, 1, false));
  auto b = f.StartLive(Fixture::Play("b", 2, 1, false));
  ASSERT_TRUE(a && b);
  Fill(a->Dir, 500);
  Fill(b->Dir, 500);
  // ch1 is filled before ch0 to show that the order comes from the sort, not from creation.
  Fill(f.Root() / "live" / "ch1", 500);
  Fill(f.Root() / "live" / "ch0", 500);

  auto [snap, err] = f.m->Resources();
  ASSERT_FALSE(err);
  ASSERT_EQ(snap.Sessions.size(), 4u);
  auto first = a->ID < b->ID ? a : b;
  auto second = first == a ? b : a;
  EXPECT_EQ(snap.Sessions[0].ID, first->ID);
  EXPECT_EQ(snap.Sessions[1].ID, second->ID);
  EXPECT_EQ(snap.Sessions[2].Kind, "live");
  EXPECT_EQ(snap.Sessions[2].ID, "ch0");
  EXPECT_EQ(snap.Sessions[3].ID, "ch1");
  EXPECT_EQ(snap.TemporaryBytes, 2000);

  // Each stop counts as released in later checks. At 1999 the first file goes (1500 left). At 1499
  // the second goes (1000). At 999 ch0 goes (500). At 499 ch1 goes too.
  struct Step {
    int64_t cache;
    std::vector<std::string> live_calls;
    bool first_stopped, second_stopped;
  };
  // Each step lowers the cap by one session's worth.
  for (auto step : {Step{1999, {}, true, false}, Step{1499, {}, true, true}, Step{999, {"ch0"}, true, true},
                    Step{499, {"ch0", "ch1"}, true, true}}) {
    f.m->SetResourceLimits(Limits(step.cache, 0, 0));
    f.m->checkResources();
    EXPECT_EQ(live.Calls(), step.live_calls) << step.cache;
    EXPECT_EQ(!Stopped(first).empty(), step.first_stopped) << step.cache;
    EXPECT_EQ(!Stopped(second).empty(), step.second_stopped) << step.cache;
  }
  EXPECT_TRUE(f.Logged({"live TV session stopped for temporary storage", "session=ch1", "bytes=500",
                        "reason=\"cache byte limit or free-space reserve\""}));
}

// A VOD session over its cap is caught up first; when that brings it under,
// it stays and the smaller total counts for the shared cap.
TEST(ResourcesTest, VODCatchUpKeepsASessionAndLowersTheTotal) {
  Fixture f;
  std::atomic<int> catch_ups{0};
  fs::path vod_dir;
  // The VOD session's catch-up deletes its 800-byte segment, so a remeasure sees 700.
  f.setup = [&](FakeState& st, const SessionPlan& job) {
    if (!job.VOD) return;
    st.onCatchUp = [&] {
      ++catch_ups;
      fs::remove(vod_dir / "r1-00001.m4s");
    };
  };
  auto vod = f.StartLive(Fixture::Play("v", 1));
  auto event = f.StartLive(Fixture::Play("e", 2, 1, false));
  auto big_event = f.StartLive(Fixture::Play("g", 3, 1, false));
  ASSERT_TRUE(vod && event && big_event);
  vod_dir = vod->Dir;
  Fill(vod->Dir, 700, "r1-00000.m4s");
  Fill(vod->Dir, 800, "r1-00001.m4s");
  Fill(event->Dir, 600);
  Fill(big_event->Dir, 1001);  // event mode gets no catch-up
  // 3101 in all; after the catch-up and the stop for the session cap,
  // 700 + 600 is under the shared cap of 1400.
  f.m->SetResourceLimits(Limits(1400, 1000, 0));
  // VOD is caught up from 1500 to 700 and kept, and big_event stops at 1001. The total becomes
  // 2301 with 1001 released, and 1300 fits under 1400, so event stays.
  f.m->checkResources();
  EXPECT_EQ(catch_ups.load(), 1);
  EXPECT_EQ(Stopped(vod), "");
  EXPECT_EQ(Stopped(event), "");
  EXPECT_EQ(Stopped(big_event), "playback temporary storage unavailable: session byte limit");
  EXPECT_NE(f.m->Get(vod->ID), nullptr);

  // A catch-up that frees nothing does not save the session.
  Fill(vod->Dir, 1200, "r1-00002.m4s");
  // 700+1200=1900. The catch-up's remove finds nothing left to delete, so the remeasure still
  // exceeds 1000 and the session stops.
  f.m->checkResources();
  EXPECT_EQ(catch_ups.load(), 2);
  EXPECT_EQ(Stopped(vod), "playback temporary storage unavailable: session byte limit");
}

// Folders on their way out count as released and are never stopped again;
// folders of no session count in the total and are never stopped.
TEST(ResourcesTest, ReleasedAndOrphanFolders) {
  Fixture f;
  auto hold = std::make_shared<DoneSignal>();
  f.setup = [&](FakeState& st, const SessionPlan&) { st.hold = hold; };
  auto leased = f.StartLive(Fixture::Play("l", 1, 1, false));
  auto removing = f.StartLive(Fixture::Play("r", 2, 1, false));
  auto fresh = f.StartLive(Fixture::Play("f", 3, 1, false));
  ASSERT_TRUE(leased && removing && fresh);
  Fill(leased->Dir, 800);
  Fill(removing->Dir, 800);
  Fill(fresh->Dir, 300);
  {
    std::lock_guard lock(f.m->mu);
    // The lease keeps the stopped session among the retiring ones, so its folder stays with
    // resourceFailure set.
    f.m->leaseLocked(*leased);
  }
  f.m->stopForStorage(leased, "session byte limit");
  EXPECT_TRUE(f.m->retiringHas(leased->ID));
  f.m->Stop(removing->ID);
  EXPECT_EQ(f.m->removingCount(fs::path(removing->Dir).filename().string()), 1);

  // 1900 stored, 1600 of it released: nothing more goes.
  f.m->SetResourceLimits(Limits(1000, 0, 0));
  // Two checks: the second shows that a released session is neither stopped nor logged again.
  f.m->checkResources();
  f.m->checkResources();
  EXPECT_EQ(Stopped(fresh), "");
  EXPECT_EQ(Stopped(leased), "playback temporary storage unavailable: session byte limit");
  EXPECT_EQ(Stopped(removing), "");
  {
    std::lock_guard lock(f.logMu);
    EXPECT_EQ(std::count_if(f.lines.begin(), f.lines.end(),
                            [](const std::string& l) {
                              return l.find("playback session stopped for temporary storage") != std::string::npos;
                            }),
              1);
  }

  // An orphan folder alone above the cap: every candidate goes, the orphan
  // stays and admission keeps refusing.
  Fill(f.Root() / "orphan", 2000);
  // 3900 stored and 1600 released leaves 2300. Stopping fresh frees 300 and leaves 2000, still
  // over, but no candidates remain, so the orphan stays.
  f.m->checkResources();
  EXPECT_EQ(Stopped(fresh), "playback temporary storage unavailable: cache byte limit or free-space reserve");
  EXPECT_TRUE(fs::exists(f.Root() / "orphan" / "seg00000.m4s"));
  auto admitted = f.m->CheckStorage();
  ASSERT_FALSE(admitted);
  EXPECT_EQ(admitted.error().message(), "playback temporary storage unavailable: cache byte limit");
  f.m->checkResources();
  EXPECT_TRUE(fs::exists(f.Root() / "orphan" / "seg00000.m4s"));
  // Ends the lease and lets the held fakes finish before the fixture is torn down.
  f.m->endLease(leased);
  hold->Close();
}

// A live folder is stopped once while it exists, its bytes then count as
// released, and it is forgotten once live TV has removed it. The check waits
// for the live stop to return.
TEST(ResourcesTest, LiveFolderStoppedOnceAndForgotten) {
  Fixture f;
  LiveStub live;
  const fs::path live_root = f.Root() / "live";
  f.m->SetLiveCache(live_root.string(), live.Func());
  auto play = f.StartLive(Fixture::Play("a", 1, 1, false));
  ASSERT_TRUE(play);
  Fill(play->Dir, 400);
  Fill(live_root / "chan", 900);
  f.m->SetResourceLimits(Limits(1000, 0, 0));

  std::atomic<bool> checked{false};
  // Runs on its own thread because the check blocks inside the live stop until release is closed.
  std::thread check([&] {
    f.m->checkResources();
    checked.store(true);
  });
  while (live.Calls().empty()) std::this_thread::yield();
  // A short wait showing that the check has not returned while the stop is held.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(checked.load());  // still waiting for the live session to end
  live.release->Close();
  check.join();
  EXPECT_EQ(live.Calls(), std::vector<std::string>{"chan"});
  EXPECT_EQ(Stopped(play), "");

  // 400+900=1300 is over 1000, but chan counts as released, which leaves 400.
  f.m->checkResources();  // still there: released, not stopped again
  EXPECT_EQ(live.Calls().size(), 1u);
  EXPECT_EQ(Stopped(play), "");

  fs::remove_all(live_root / "chan");
  f.m->checkResources();  // gone: forgotten
  // After the folder was forgotten, a new chan folder is a fresh candidate and is stopped again.
  Fill(live_root / "chan", 900);
  f.m->checkResources();
  EXPECT_EQ(live.Calls(), (std::vector<std::string>{"chan", "chan"}));
  EXPECT_EQ(Stopped(play), "");
}

// With both shared limits off only the session cap stops, and admission
// refuses nothing.
TEST(ResourcesTest, OnlyTheSessionCapWhenSharedLimitsAreOff) {
  Fixture f;
  auto big = f.StartLive(Fixture::Play("a", 1, 1, false));
  auto small = f.StartLive(Fixture::Play("b", 2, 1, false));
  ASSERT_TRUE(big && small);
  Fill(big->Dir, 1500);
  Fill(small->Dir, 1000);
  // A reserve of 0 turns the free-space check off, so the 0 free bytes do not matter.
  f.m->SetResourceLimits(Limits(0, 1000, 0, 0));
  EXPECT_TRUE(f.m->CheckStorage());
  f.m->checkResources();
  EXPECT_EQ(Stopped(big), "playback temporary storage unavailable: session byte limit");
  EXPECT_EQ(Stopped(small), "");
  EXPECT_TRUE(f.Logged({"playback session stopped for temporary storage", "session=" + big->ID,
                        "reason=\"session byte limit\""}));
  EXPECT_TRUE(f.m->CheckStorage());
}

TEST(ResourcesTest, SnapshotJSONAndFailedFreeSpace) {
  Fixture f;
  FreeStub free;
  ResourceLimits l = Limits(1000, 0, 0);
  // Free fails after the walks succeed, so the totals are counted but FreeBytes and ScanComplete
  // are not set.
  l.Free = free.Func(core::Fail("statfs: input/output error"));
  f.m->SetResourceLimits(l);
  Fill(f.Root() / "x", 10);
  auto [snap, err] = f.m->Resources();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "statfs: input/output error");
  EXPECT_FALSE(snap.FreeBytes);
  EXPECT_FALSE(snap.ScanComplete);
  EXPECT_EQ(snap.TemporaryBytes, 10);  // counted before the failure
  nlohmann::ordered_json j = snap;
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"at", "temporaryBytes", "temporaryFiles", "freeBytes", "scanComplete",
                                            "maxCacheBytes", "maxSessionBytes", "minFreeBytes", "eventAheadMs",
                                            "eventKeepBehindMs", "sessions"}));
  EXPECT_TRUE(j["freeBytes"].is_null());
  EXPECT_EQ(j["scanComplete"], false);
  EXPECT_EQ(j["eventAheadMs"], 32000);
  EXPECT_EQ(j["sessions"].dump(), R"([{"kind":"file","id":"x","bytes":10,"files":1}])");

  auto admitted = f.m->CheckStorage();
  ASSERT_FALSE(admitted);
  EXPECT_EQ(admitted.error().message(),
            "playback temporary storage unavailable: measure temporary volume: statfs: input/output error");
  EXPECT_TRUE(admitted.error().Is(kErrStorageUnavailable));

  // A root that does not exist measures as empty, on its nearest parent.
  fs::remove_all(f.Root());
  l.Free = free.Func(uint64_t{12345});
  f.m->SetResourceLimits(l);
  auto [empty, none] = f.m->Resources();
  ASSERT_FALSE(none) << none->message();
  EXPECT_TRUE(empty.ScanComplete);
  EXPECT_EQ(*empty.FreeBytes, 12345u);
  // With the root removed, the climb asks Free about its parent, the fixture's temporary folder.
  EXPECT_EQ(*free.asked, f.dir.path().string());
  nlohmann::ordered_json e = empty;
  EXPECT_EQ(e["sessions"].dump(), "[]");
  EXPECT_EQ(e["freeBytes"], 12345);
  EXPECT_EQ(e["temporaryFiles"], 0);
}

// Links are never followed and count for nothing; subfolders count.
TEST(ResourcesTest, WalksCountRegularFilesOnly) {
  Fixture f;
  f.m->SetResourceLimits(Limits(0, 0, 0));
  Fill(f.dir / "outside", 5000, "big");
  Fill(f.Root() / "a", 10);
  Fill(f.Root() / "a" / "sub" / "deeper", 7, "r1.m3u8");
  // A file link and a folder link inside a session, plus a session folder that is itself a link to
  // 5000 bytes.
  fs::create_symlink(f.dir / "outside" / "big", f.Root() / "a" / "link");
  fs::create_directory_symlink(f.dir / "outside", f.Root() / "a" / "dirlink");
  fs::create_directory_symlink(f.dir / "outside", f.Root() / "linked-session");
  auto [snap, err] = f.m->Resources();
  ASSERT_FALSE(err) << err->message();
  ASSERT_EQ(snap.Sessions.size(), 1u);
  EXPECT_EQ(snap.Sessions[0].ID, "a");
  // 10+7 from the two regular files. Neither link adds anything, and the linked session folder is
  // not listed.
  EXPECT_EQ(snap.Sessions[0].Bytes, 17);
  EXPECT_EQ(snap.Sessions[0].Files, 2);
  EXPECT_EQ(snap.TemporaryFiles, 2);
}

TEST(ResourcesTest, LastResourcesReusesForFiveSeconds) {
  Fixture f;
  FreeStub free;
  ResourceLimits l = Limits(0, 0, 0);
  l.Free = free.Func(uint64_t{1});
  f.m->SetResourceLimits(l);
  f.m->LastResources();  // none yet: measures
  EXPECT_EQ(free.calls->load(), 1);
  struct Step {
    core::Duration advance;
    int calls;
  };
  // Reuse lasts while age < 5 s. At 4.9 s the reading is reused. At 5.0 s it is measured anew
  // (call 2), which resets the age. At 0 and 4.999 s it is reused. At 5.0 s it is measured again.
  for (auto step : {Step{4900ms, 1}, Step{100ms, 2}, Step{0ms, 2}, Step{4999ms, 2}, Step{1ms, 3}}) {
    f.clock.Advance(step.advance);
    auto [snap, err] = f.m->LastResources();
    EXPECT_FALSE(err);
    EXPECT_EQ(free.calls->load(), step.calls) << step.advance.count();
  }
}

TEST(ResourcesTest, StopForStorageOnceKeepsTheFirstReason) {
  Fixture f;
  auto s = f.StartLive(Fixture::Play("a", 1, 1, false));
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->ResourceError());
  f.m->stopForStorage(s, "session byte limit");
  // The second call finds the failure already set, so its reason is dropped.
  f.m->stopForStorage(s, "cache byte limit or free-space reserve");
  auto err = s->ResourceError();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "playback temporary storage unavailable: session byte limit");
  EXPECT_TRUE(err->Is(kErrStorageUnavailable));
  EXPECT_EQ(f.m->Get(s->ID), nullptr);
  std::lock_guard lock(f.logMu);
  EXPECT_EQ(std::count_if(f.lines.begin(), f.lines.end(),
                          [](const std::string& l) {
                            return l.find("playback session stopped for temporary storage") != std::string::npos;
                          }),
            1);
}

// A lasting measurement failure is logged when it begins, when its text
// changes and then once a minute; a success ends it.
TEST(ResourcesTest, LastingFailureIsLoggedOnceAMinute) {
  Fixture f;
  auto text = std::make_shared<std::string>("statfs: input/output error");
  ResourceLimits l = Limits(0, 0, 0);
  l.Free = [text](const std::string&) -> core::Result<uint64_t> {
    if (text->empty()) return uint64_t{1} << 40;
    return core::Fail(*text);
  };
  f.m->SetResourceLimits(l);
  auto count = [&] {
    std::lock_guard lock(f.logMu);
    return std::count_if(f.lines.begin(), f.lines.end(), [](const std::string& line) {
      return line.find("cannot measure playback temporary storage") != std::string::npos;
    });
  };
  struct Step {
    core::Duration advance;
    std::string text;
    long logged;
  };
  // The first failure logs. Nothing is logged at 0.25 s or 59.25 s. At 60 s it logs again. A new
  // text logs at once, and the same text does not. A success clears the failure, so its return
  // logs at once.
  for (auto step : {Step{0s, "statfs: input/output error", 1}, Step{250ms, "statfs: input/output error", 1},
                    Step{59s, "statfs: input/output error", 1}, Step{750ms, "statfs: input/output error", 2},
                    Step{250ms, "statfs: no such device", 3}, Step{250ms, "statfs: no such device", 3},
                    Step{250ms, "", 3}, Step{250ms, "statfs: no such device", 4}}) {
    f.clock.Advance(step.advance);
    *text = step.text;
    f.m->checkResources();
    EXPECT_EQ(count(), step.logged) << step.text;
  }
  EXPECT_TRUE(f.Logged({"cannot measure playback temporary storage", "err=\"statfs: no such device\""}));
}

}  // namespace
}  // namespace pellucine::playback
