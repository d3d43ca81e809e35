/*
 * Tests the session manager through the Fixture, whose manual clock moves only when a test
 * advances it. The tests cover defaults and ids, JSON and listing, admission at the limit,
 * replacement of a play, downloads giving way, reaping, leases, stops, the Run loop, failed
 * starts, the software retry, folder removal retries and Clean. Sessions run FakeState mode
 * states, so a test decides whether each run counts as live simply by setting its live flag.
 */
#include "playback/manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/time_text.h"
#include "ffexec/cmd.h"
#include "playback/manager_fixture_test.h"

namespace pellucine::playback {
namespace {

using namespace std::chrono_literals;
using testing::FakeState;
using testing::Fixture;
namespace fs = std::filesystem;

TEST(ManagerTest, DefaultsAndIds) {
  // A limit of 0 and an idle of 0s fall back to 8 and 60 s. The sessions root is
  // pellucine-sessions inside the transcode folder, and the download limit starts at 1.
  Fixture f(0, 0s);
  EXPECT_EQ(f.m->Limit(), 8);
  EXPECT_EQ(f.m->idle(), 60s);
  EXPECT_EQ(f.Root(), f.dir.path() / "pellucine-sessions");
  EXPECT_EQ(f.m->DownloadLimit(), 1);
  auto a = newID();
  auto b = NewPlayID();
  ASSERT_TRUE(a && b);
  // Both kinds of id are expected to be 16 lowercase hex characters, and two fresh ids must
  // differ.
  for (const auto& id : {*a, *b}) {
    EXPECT_EQ(id.size(), 16u) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  }
  EXPECT_NE(*a, *b);
}

TEST(ManagerTest, SessionJSONAndListing) {
  Fixture f;
  EXPECT_TRUE(f.m->Sessions().empty());
  // Advancing 1.5 s before the first start gives its Started time a half second, which the check
  // of the started text looks for as ".5".
  f.clock.Advance(1500ms);
  auto first = f.StartLive(Fixture::Play("p1", 1));
  f.clock.Advance(1s);
  auto second = f.StartLive(Fixture::Play("p2", 2));
  f.clock.Advance(1s);
  // A download keeps the id given in its plan, here "o-ABCDEFGHIJKLMNOP", as its session ID.
  auto third = f.Download("o-ABCDEFGHIJKLMNOP");
  ASSERT_TRUE(first && second && third);

  // The one-second advances give the three sessions distinct start times, so the oldest-first
  // order is start order.
  auto list = f.m->Sessions();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], first);
  EXPECT_EQ(list[1], second);
  EXPECT_EQ(list[2], third);
  EXPECT_EQ(f.m->Get(second->ID), second);
  // An id that no session has gives null rather than an error.
  EXPECT_EQ(f.m->Get("0000000000000000"), nullptr);

  // ordered_json keeps insertion order, so the key list checks the exact field order of a play's
  // JSON. The encoder reads "copy" because Play copies both video and audio.
  nlohmann::ordered_json j = *first;
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "fileId", "mode", "startMs", "encoder", "started"}));
  EXPECT_EQ(j["id"], first->ID);
  EXPECT_EQ(j["fileId"], 1);
  EXPECT_EQ(j["encoder"], "copy");
  EXPECT_EQ(j["started"], core::FormatRFC3339(first->Started, false));
  EXPECT_NE(j["started"].get<std::string>().find(".5"), std::string::npos) << j.dump();
  // A download's JSON additionally carries download: true and the id it was opened with.
  nlohmann::ordered_json d = *third;
  EXPECT_EQ(d["download"], true);
  EXPECT_EQ(d["id"], "o-ABCDEFGHIJKLMNOP");
}

// Admission at the limit of 2: what already holds the slots decides whether a
// new play starts.
TEST(ManagerTest, AdmissionAtTheLimit) {
  // Each case builds a fresh manager with a limit of 2, fills it through setup, then starts play
  // "new" on file 9. admitted says whether that start may succeed.
  struct Case {
    const char* name;
    std::function<void(Fixture&)> setup;
    bool admitted;
  };
  std::vector<Case> cases = {
      {"two running plays", [](Fixture& f) {
         f.StartLive(Fixture::Play("a", 1));
         f.StartLive(Fixture::Play("b", 2));
       }, false},
      {"one running, one idle", [](Fixture& f) {
         f.StartLive(Fixture::Play("a", 1));
         f.StartLive(Fixture::Play("b", 2), false);
       }, true},
      {"one running, one reserved while paused", [](Fixture& f) {
         f.StartLive(Fixture::Play("a", 1));
         auto job = Fixture::Play("b", 2);
         job.ReserveSlot = true;
         f.StartLive(job, false);
       }, false},
      {"one running, one reserved and released", [](Fixture& f) {
         f.StartLive(Fixture::Play("a", 1));
         auto job = Fixture::Play("b", 2, 5);
         job.ReserveSlot = true;
         f.StartLive(job, false);
         f.m->ReleasePlay("b", 5);
       }, true},
      {"one running, one retiring", [](Fixture& f) {
         f.StartLive(Fixture::Play("a", 1));
         auto leased = f.StartLive(Fixture::Play("b", 2));
         {
           std::lock_guard lock(f.m->mu);
           f.m->leaseLocked(*leased);
         }
         f.m->Stop(leased->ID);
         EXPECT_TRUE(f.m->retiringHas(leased->ID));
       }, false},
      {"one running, one live reservation", [](Fixture& f) {
         f.StartLive(Fixture::Play("a", 1));
         auto r = f.m->ReserveLive(core::Context::Background());
         ASSERT_TRUE(r);
       }, false},
      {"one running, one yielding download", [](Fixture& f) {
         f.StartLive(Fixture::Play("a", 1));
         f.Download("d1")->yielding.store(true);
       }, true},
      {"one running play, one running download", [](Fixture& f) {
         f.StartLive(Fixture::Play("a", 1));
         f.Download("d1");
       }, true},  // the download gives way
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(2);
    c.setup(f);
    auto s = f.m->Start(core::Context::Background(), Fixture::Play("new", 9));
    EXPECT_EQ(s.has_value(), c.admitted) << (s ? "" : s.error().message());
    // A refusal is kErrTooManySessions, and its message names the limit.
    if (!s) {
      EXPECT_TRUE(s.error().Is(kErrTooManySessions));
      EXPECT_EQ(s.error().message(), "too many playback sessions (2)");
    }
  }
}

TEST(ManagerTest, RefusalCarriesTheDefaultLimit) {
  Fixture f;
  // Eight plays with distinct play ids and files fill the default limit of 8 exactly.
  for (int i = 0; i < 8; ++i) f.StartLive(Fixture::Play("p" + std::to_string(i), i));
  EXPECT_EQ(f.m->Running(), 8);
  auto s = f.m->Start(core::Context::Background(), Fixture::Play("more", 99));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "too many playback sessions (8)");
}

// A new start of the same play replaces the earlier session, which is stopped
// before the limit is counted.
TEST(ManagerTest, ReplacementByPlay) {
  struct Case {
    const char* name;
    std::function<void(SessionPlan&)> second;
    bool replaces;
  };
  std::vector<Case> cases = {
      {"same play, user and file", [](SessionPlan&) {}, true},
      {"preserve previous", [](SessionPlan& s) { s.PreservePrevious = true; }, false},
      {"empty play id", [](SessionPlan& s) { s.PlayID.clear(); }, false},
      {"other user", [](SessionPlan& s) { s.UserID = 2; }, false},
      {"other file", [](SessionPlan& s) { s.FileID = 2; }, false},
  };
  // Each case first fills the limit of 2, then starts job. Only a start matching the first
  // session's play id, user and file, without PreservePrevious, stops the first session and so
  // finds a free slot. Every other case is refused by the limit.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(2);
    auto first_spec = Fixture::Play("p", 1, 1);
    // The first session also gets an empty play id here, showing that two empty ids never count as
    // the same play.
    if (std::string(c.name) == "empty play id") first_spec.PlayID.clear();
    auto first = f.StartLive(first_spec);
    f.StartLive(Fixture::Play("other", 5, 1));  // the limit of 2 is reached
    SessionPlan job = Fixture::Play("p", 1, 1);
    c.second(job);
    auto second = f.m->Start(core::Context::Background(), job);
    EXPECT_EQ(second.has_value(), c.replaces) << (second ? "" : second.error().message());
    EXPECT_EQ(f.m->Get(first->ID) == nullptr, c.replaces);
  }
}

// With a limit of 3, play a and the two running downloads fill every slot. The paused download
// holds none, which DownloadsRunning of 2 confirms.
TEST(ManagerTest, NewestRunningDownloadGivesWay) {
  Fixture f(3);
  f.StartLive(Fixture::Play("a", 1));
  auto older = f.Download("older");
  f.clock.Advance(1s);
  auto newer = f.Download("newer");
  f.clock.Advance(1s);
  auto paused = f.Download("paused", false);  // newest, but not running
  EXPECT_EQ(f.m->DownloadsRunning(), 2);

  // Play b is admitted because the newest running download, "newer", yields. "older" keeps
  // running, and "paused", though newest, is not running and is passed over.
  auto s = f.m->Start(core::Context::Background(), Fixture::Play("b", 2));
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_TRUE(newer->yielding.load());
  EXPECT_FALSE(older->yielding.load());
  EXPECT_FALSE(paused->yielding.load());
  // The yielding download's state is suspended exactly once, a log line names its session and file
  // 7, and running downloads drop to 1.
  auto st = std::dynamic_pointer_cast<FakeState>(newer->vod);
  EXPECT_TRUE(st->suspended.Wait());
  EXPECT_EQ(st->suspends.load(), 1);
  EXPECT_TRUE(f.Logged({"download session gives way to a play", "session=newer", "file=7"}));
  EXPECT_EQ(f.m->DownloadsRunning(), 1);
}

TEST(ManagerTest, Reaping) {
  struct Case {
    const char* name;
    bool vod;
    core::Duration idle;
    bool listed;
    bool suspended;
    const char* log;
  };
  // With an idle limit of 60 s, an event session is stopped only once it has been idle for more
  // than 60 s. A VOD session past its idle limit stays listed but has its run suspended through
  // suspendIdle. Past 6 h it is removed outright, without that call.
  std::vector<Case> cases = {
      {"event idle 61 s", false, 61s, false, false, "playback session idle; stopping"},
      {"event idle 60 s", false, 60s, true, false, nullptr},
      {"VOD idle 61 s", true, 61s, true, true, "playback session idle; stopping ffmpeg and deleting its pieces"},
      {"VOD idle 6 h", true, 6h, true, true, nullptr},
      {"VOD idle 6 h 1 s", true, 6h + 1s, false, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(8, 60s);
    auto s = f.StartLive(Fixture::Play("p", 1, 1, c.vod));
    ASSERT_TRUE(s);
    // The folder name is taken before the stop, since pending removals are counted by folder name.
    const std::string name = fs::path(s->Dir).filename().string();
    f.clock.Advance(c.idle);
    f.m->reapOnce(f.clock.Now());
    EXPECT_EQ(f.m->Get(s->ID) != nullptr, c.listed);
    EXPECT_EQ(f.state(0)->idleCalls.load() > 0, c.suspended);
    if (c.log) {
      EXPECT_TRUE(f.Logged({c.log, "session=" + s->ID, "file=1"}));
    }
    // For an unlisted session, its done signal closes, the folder removal finishes, the folder is
    // gone and the session is Finished.
    if (!c.listed) {
      EXPECT_TRUE(s->done->Wait());
      f.WaitRemoved(name);
      EXPECT_FALSE(fs::exists(s->Dir));
      EXPECT_TRUE(s->Finished());
    } else {
      EXPECT_TRUE(fs::exists(s->Dir));
    }
  }
}

// The Touch at 50 s resets the idle time, so at 100 s the session has been idle for only 50 s,
// under the 60 s limit.
TEST(ManagerTest, TouchKeepsASessionFromBeingReaped) {
  Fixture f(8, 60s);
  auto s = f.StartLive(Fixture::Play("p", 1, 1, false));
  f.clock.Advance(50s);
  s->Touch();
  f.clock.Advance(50s);
  f.m->reapOnce(f.clock.Now());
  EXPECT_NE(f.m->Get(s->ID), nullptr);
}

// A leased producer that is stopped leaves the listing but stays in retiring. It still counts in
// Running, is not Finished, and its folder removal is pending while the folder itself stays.
TEST(ManagerTest, RetiringSessionCountsAndKeepsItsFolderUntilTheLeaseEnds) {
  Fixture f(2);
  auto producer = f.StartLive(Fixture::Play("a", 1));
  {
    std::lock_guard lock(f.m->mu);
    f.m->leaseLocked(*producer);
  }
  f.m->Stop(producer->ID);
  EXPECT_EQ(f.m->Get(producer->ID), nullptr);
  EXPECT_TRUE(f.m->retiringHas(producer->ID));
  EXPECT_EQ(f.m->Running(), 1);
  EXPECT_FALSE(producer->Finished());
  const std::string name = fs::path(producer->Dir).filename().string();
  EXPECT_EQ(f.m->removingCount(name), 1);
  EXPECT_TRUE(fs::exists(producer->Dir));

  // Ending the last lease cancels the retiring session. Only then does its folder go and Running
  // fall to 0.
  f.m->endLease(producer);
  EXPECT_FALSE(f.m->retiringHas(producer->ID));
  EXPECT_TRUE(producer->done->Wait());
  f.WaitRemoved(name);
  EXPECT_FALSE(fs::exists(producer->Dir));
  EXPECT_EQ(f.m->Running(), 0);
}

// StopPlay needs both the play id and the user to match: b shares the play but has user 2, and c
// shares the user but plays "q".
TEST(ManagerTest, StopPlayStopsOnlyThatPlayAndUser) {
  Fixture f;
  auto a = f.StartLive(Fixture::Play("p", 1, 1));
  auto b = f.StartLive(Fixture::Play("p", 2, 2));
  auto c = f.StartLive(Fixture::Play("q", 3, 1));
  f.m->StopPlay("p", 1);
  EXPECT_EQ(f.m->Get(a->ID), nullptr);
  EXPECT_NE(f.m->Get(b->ID), nullptr);
  EXPECT_NE(f.m->Get(c->ID), nullptr);
  EXPECT_TRUE(a->done->Wait());
}

// hold keeps waitStopped blocked, so StopAll has to wait on the clock. WaitForSleepers(1) makes
// sure that wait has begun before time is advanced. At 9 s nothing is logged; at 10 s StopAll logs
// with after=10s and returns, leaving the session unfinished until hold closes.
TEST(ManagerTest, StopAllGivesUpAfterTenSeconds) {
  Fixture f;
  auto hold = std::make_shared<DoneSignal>();
  f.setup = [hold](FakeState& st, const SessionPlan&) { st.hold = hold; };
  auto s = f.m->Start(core::Context::Background(), Fixture::Play("p"));
  ASSERT_TRUE(s);
  std::thread stopper([&] { f.m->StopAll(); });
  f.clock.WaitForSleepers(1);
  f.clock.Advance(9s);
  EXPECT_FALSE(f.Logged({"playback sessions still stopping"}));
  f.clock.Advance(1s);
  stopper.join();
  EXPECT_TRUE(f.Logged({"playback sessions still stopping", "after=10s"}));
  EXPECT_FALSE((*s)->Finished());
  hold->Close();
  EXPECT_TRUE((*s)->done->Wait());
}

TEST(ManagerTest, RunTicksThenStopsEverySessionAndRefusesNewOnes) {
  std::atomic<int> checks{0};
  std::atomic<int> sweeps{0};
  std::atomic<bool> closed{false};
  ManagerHooks hooks;
  // The hooks count the storage checks and sweeps and record closeRenditions. The session is an
  // event session.
  hooks.checkResources = [&] { ++checks; };
  hooks.sweep = [&](core::TimePoint) { ++sweeps; };
  hooks.closeRenditions = [&] { closed.store(true); };
  Fixture f(8, 60s, hooks);
  auto s = f.StartLive(Fixture::Play("p", 1, 1, false));
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  std::thread loop([&, ctx = ctx] { f.m->Run(ctx); });
  // Forty 250 ms ticks make ten seconds: one reaping and sweep.
  for (int i = 0; i < 40; ++i) {
    f.clock.WaitForSleepers(1);
    f.clock.AdvanceToNextDeadline();
    f.clock.WaitForSleepCalls(i + 2);
  }
  // Forty ticks make 10 s, which gives forty storage checks and exactly one sweep. The session,
  // idle for only 10 s, is not reaped.
  EXPECT_EQ(checks.load(), 40);
  EXPECT_EQ(sweeps.load(), 1);
  EXPECT_NE(f.m->Get(s->ID), nullptr);  // idle for 10 s only
  // Ending the context makes Run call closeRenditions and stop the session. Afterwards, starts
  // fail with kErrSessionStopped and ReserveLive fails too.
  cancel();
  loop.join();
  EXPECT_TRUE(closed.load());
  EXPECT_TRUE(s->Finished());
  EXPECT_EQ(f.m->Get(s->ID), nullptr);
  auto late = f.m->Start(core::Context::Background(), Fixture::Play("late"));
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().Is(kErrSessionStopped));
  EXPECT_FALSE(f.m->ReserveLive(core::Context::Background()).has_value());
}

TEST(ManagerTest, FailedStartsLeaveNothingBehind) {
  Fixture f;
  f.setup = [](FakeState& st, const SessionPlan&) {
    st.onStartup = [](const core::Context&, int64_t) -> core::Status { return core::Fail("no first segment"); };
  };
  // A startup error comes back unchanged, and no session is left listed.
  auto s = f.m->Start(core::Context::Background(), Fixture::Play("p"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "no first segment");
  EXPECT_TRUE(f.m->Sessions().empty());

  ManagerHooks refuse;
  // A storage refusal stops the start before the sessions root is even created.
  refuse.admitStorage = [] { return core::Status(core::Fail(kErrStorageUnavailable)); };
  Fixture g(8, 60s, refuse);
  auto r = g.m->Start(core::Context::Background(), Fixture::Play("p"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kErrStorageUnavailable));
  EXPECT_FALSE(fs::exists(g.Root()));
}

// The software retry: a fake state runs a fake ffmpeg that fails for the
// hardware encoder.
TEST(ManagerTest, HardwareFailureRetriesInSoftware) {
  testsupport::TempDir tools;
  // The script exits 1, writing "<arg> broke" to stderr, when any argument is h264_vaapi or equals
  // FAIL_ALSO. Otherwise it exits 0.
  auto script = tools.WriteFile("ffmpeg",
                                "#!/bin/sh\n"
                                "for a in \"$@\"; do\n"
                                "  if [ \"$a\" = h264_vaapi ] || [ \"$a\" = \"$FAIL_ALSO\" ]; then echo \"$a broke\" >&2; exit 1; fi\n"
                                "done\n"
                                "exit 0\n");
  ::chmod(script.c_str(), 0755);

  struct Case {
    const char* name;
    std::vector<std::string> encoders;
    bool cancel;           // the caller leaves while the start fails
    bool plain_error;      // the failure is no FFmpeg exit
    bool software_fails;
    bool retried;
  };
  std::vector<Case> cases = {
      {"hardware exits 1", {"libx264", "h264_vaapi"}, false, false, false, true},
      {"request cancelled", {"libx264", "h264_vaapi"}, true, false, false, false},
      {"not an ffmpeg exit", {"libx264", "h264_vaapi"}, false, true, false, false},
      {"no libx264", {"h264_vaapi"}, false, false, false, false},
      {"software fails too", {"libx264", "h264_vaapi"}, false, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
    // Startup runs the script with the plan's video encoder, so the hardware run fails and the
    // libx264 run succeeds unless FAIL_ALSO names libx264. The cancel case ends the caller's
    // context after the failure, and plain_error fails without running anything.
    f.setup = [&, cancel = cancel](FakeState& st, const SessionPlan& job) {
      st.onStartup = [&, cancel, job](const core::Context&, int64_t) -> core::Status {
        if (c.plain_error) return core::Fail("input unreadable");
        auto cmd = ffexec::Command(core::Context::Background(), script.string(), {"-c:v", job.Video.encoder});
        auto st = cmd->Run();
        if (!st && c.cancel) cancel();
        return st;
      };
    };
    ::setenv("FAIL_ALSO", c.software_fails ? "libx264" : "none", 1);
    SessionPlan job = Fixture::Play("p");
    job.Video.copy = false;
    job.Audio.copy = false;
    job.Video.codec = "hevc";
    job.Video.encoder = "h264_vaapi";
    job.Video.width = 3840;
    job.Video.height = 2160;
    auto caps = std::make_shared<Capabilities>();
    caps->Encoders = c.encoders;
    job.caps = caps;
    auto s = f.m->Start(ctx, job);
    // made counts the states built, so 2 means a second, software, state was made for the retry.
    ASSERT_EQ(f.made(), c.retried ? 2u : 1u);
    if (c.retried) {
      // The retry plan switches hevc on h264_vaapi to h264 on libx264 and scales 3840x2160 down to
      // 1920x1080.
      const SessionPlan& sw = f.specs[1];
      EXPECT_EQ(sw.Video.encoder, "libx264");
      EXPECT_EQ(sw.Video.codec, "h264");
      EXPECT_EQ(sw.Video.width, 1920);
      EXPECT_EQ(sw.Video.height, 1080);
      EXPECT_TRUE(f.Logged({"hardware transcode failed; starting again in software", "encoder=h264_vaapi"}));
    }
    if (c.retried && !c.software_fails) {
      ASSERT_TRUE(s) << s.error().message();
      EXPECT_EQ((*s)->Fallback, "h264_vaapi failed, so the transcode runs in software");
      EXPECT_EQ((*s)->Encoder, "libx264");
      EXPECT_EQ(f.m->Sessions().size(), 1u);
      continue;
    }
    // If the software run also fails, the error joins both stderr texts. A plain error comes back
    // unchanged. Otherwise the hardware ExitError comes back alone, with no software part.
    ASSERT_FALSE(s);
    if (c.software_fails) {
      EXPECT_NE(s.error().message().find("h264_vaapi broke; in software: "), std::string::npos)
          << s.error().message();
      EXPECT_NE(s.error().message().find("libx264 broke"), std::string::npos) << s.error().message();
    } else if (c.plain_error) {
      EXPECT_EQ(s.error().message(), "input unreadable");
    } else {
      EXPECT_NE(s.error().As<ffexec::ExitError>(), nullptr);
      EXPECT_NE(s.error().message().find("h264_vaapi broke"), std::string::npos) << s.error().message();
      EXPECT_EQ(s.error().message().find("in software"), std::string::npos);
    }
  }
  ::unsetenv("FAIL_ALSO");
}

TEST(ManagerTest, SoftwareSpecKeepsAtMost1080Lines) {
  Fixture f;
  struct Case {
    int w, h;
    std::string hdr;
    int want_w, want_h;
    bool tone;
  };
  // Height is capped at 1080 lines and width is scaled in proportion. hdr10 input turns on tone
  // mapping, and a width of 0 stays 0.
  std::vector<Case> cases = {
      {3840, 2160, "", 1920, 1080, false},
      {1920, 1080, "hdr10", 1920, 1080, true},
      {0, 1440, "", 0, 1080, false},
      {1998, 1440, "", 1498, 1080, false},  // 1498.5 rounded down to even
  };
  for (const auto& c : cases) {
    SessionPlan job;
    job.Video.width = c.w;
    job.Video.height = c.h;
    job.Video.hdr = c.hdr;
    auto caps = std::make_shared<Capabilities>();
    caps->Encoders = {"libx264"};
    job.caps = caps;
    auto sw = f.m->softwareSpec(job);
    ASSERT_TRUE(sw);
    EXPECT_EQ(sw->Video.width, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(sw->Video.height, c.want_h);
    EXPECT_EQ(sw->Video.toneMap, c.tone);
  }
}


TEST(ManagerTest, RemoveDirTriesFiveTimesTwoSecondsApart) {
  std::atomic<int> tries{0};
  ManagerHooks hooks;
  // The removal hook fails every time, so removeDir uses up all five tries.
  hooks.removeOutputDir = [&](const std::string&) -> core::Status {
    ++tries;
    return core::Fail("busy");
  };
  Fixture f(8, 60s, hooks);
  auto began = f.clock.Now();
  std::thread remover([&] { f.m->removeDir("/nowhere"); });
  // For tries 1 to 4, this waits for the i-th sleep call, checks the count of tries and advances 2
  // s. No sleep follows the fifth failure, so the total is four gaps of 2 s, or 8 s.
  for (int i = 1; i < 5; ++i) {
    f.clock.WaitForSleepCalls(i);
    f.clock.WaitForSleepers(1);
    EXPECT_EQ(tries.load(), i);
    f.clock.Advance(2s);
  }
  remover.join();
  EXPECT_EQ(tries.load(), 5);
  EXPECT_EQ(f.clock.Now() - began, 8s);

  // A stop ends the retries.
  tries = 0;
  std::stop_source stop;
  std::thread stopped([&] { f.m->removeDir("/nowhere", stop.get_token()); });
  // Sleep calls add up over the clock's life: four from the first run plus this one make five. A
  // stop requested during that sleep ends the retries after a single try.
  f.clock.WaitForSleepCalls(5);
  f.clock.WaitForSleepers(1);
  stop.request_stop();
  stopped.join();
  EXPECT_EQ(tries.load(), 1);
}

// Links are never taken for session files or followed into other folders.
TEST(ManagerTest, CleanKeepsLinksAndWhatTheyPointAt) {
  Fixture f;
  // aaaa holds a file beside a linked playlist and is left whole. bbbb is a link to another folder
  // and stays a link, with its target kept. cccc holds only a .tmp segment and a playlist and is
  // removed, as is the empty dddd. The root exists afterwards.
  auto target = f.dir.WriteFile("elsewhere/index.m3u8", "#EXTM3U\n");
  f.dir.WriteFile("aaaaaaaaaaaaaaaa/init.mp4", "x");
  fs::create_symlink(target, f.dir / "aaaaaaaaaaaaaaaa" / "index.m3u8");
  fs::create_directory_symlink(f.dir / "elsewhere", f.dir / "bbbbbbbbbbbbbbbb");
  f.dir.WriteFile("cccccccccccccccc/r12-00003.m4s.tmp", "x");
  f.dir.WriteFile("cccccccccccccccc/r12.m3u8", "x");
  fs::create_directory(f.dir / "dddddddddddddddd");
  ASSERT_TRUE(f.m->Clean());
  EXPECT_TRUE(fs::exists(f.dir / "aaaaaaaaaaaaaaaa" / "init.mp4"));
  EXPECT_TRUE(fs::is_symlink(f.dir / "bbbbbbbbbbbbbbbb"));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_FALSE(fs::exists(f.dir / "cccccccccccccccc"));
  EXPECT_FALSE(fs::exists(f.dir / "dddddddddddddddd"));  // an empty folder qualifies
  EXPECT_TRUE(fs::is_directory(f.Root()));
}

}  // namespace
}  // namespace pellucine::playback
