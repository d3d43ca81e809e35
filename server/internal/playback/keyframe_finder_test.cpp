/*
 * Checks probeFinder against real clips whose keyframes sit at chosen seconds, and checks
 * eventStartPlan against both those finders and a fake that answers from a table. The clip cases
 * fix the reach of each direction: a keyframe exactly 12 s before or 20 s after still counts, and
 * one 13 s back does not. The plan cases show the request converted from milliseconds, the
 * look-ahead measured from the request, and how a failed look-up shapes the plan. The counting
 * case reads a scripted ffprobe's call log to show that one start-time look-up serves concurrent
 * and later calls.
 */
#include "playback/keyframe_finder.h"

#include <condition_variable>

#include <gtest/gtest.h>

#include "playback/test_ffprobe.h"
#include "support/media.h"
#include "support/temp_dir.h"

namespace pellucine::playback {
namespace {

using namespace std::chrono_literals;

// 70 s of video at 5 frames a second whose only keyframes are the ones forced.
std::filesystem::path ForcedClip(const std::filesystem::path& dir, const std::string& name, const std::string& times) {
  // -g 1000 is longer than the clip's 350 frames (70 s at 5 a second), so the keyframe interval
  // itself places none after the first frame; times is a comma list of seconds.
  auto out = dir / name;
  testsupport::RunFFmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=5:duration=70", "-c:v", "libx264", "-preset",
                          "ultrafast", "-g", "1000", "-force_key_frames", times, out.string()});
  return out;
}

// Members are built in declaration order, so dir exists before either clip is written into it;
// at49's keyframe at 66 s lies 17 s after 49 s, inside the 20 s forward reach.
struct Clips {
  testsupport::TempDir dir;
  std::filesystem::path at47 = ForcedClip(dir.path(), "at47.mp4", "0,47");
  std::filesystem::path at49 = ForcedClip(dir.path(), "at49.mp4", "0,49,66");
};

// Built on first use and shared by every test here, so ffmpeg makes each clip once per test run.
Clips& SharedClips() {
  static Clips clips;
  return clips;
}

probe::Prober Plain() { return probe::Prober(); }

// at47 is given no start time, so its finder must look the start up; at49 is told 0 and can skip
// that step.
TEST(KeyframeFinder, LooksBackTwelveAndAheadTwentySeconds) {
  auto& clips = SharedClips();
  auto at47 = NewKeyframeFinder(Plain(), clips.at47.string(), std::nullopt);
  auto at49 = NewKeyframeFinder(Plain(), clips.at49.string(), 0);
  core::Context ctx;
  struct Case {
    std::string name;
    KeyframeFinder& finder;
    bool before;
    int64_t at_us;
    int64_t want_us;  // -1: no keyframe near
  } cases[] = {
      {"before, on the keyframe", *at49, true, 49'000'000, 49'000'000},
      {"before, just after it", *at49, true, 49'100'000, 49'000'000},
      {"before, 11 s later", *at49, true, 60'000'000, 49'000'000},
      {"before, 13 s later", *at47, true, 60'000'000, -1},
      {"before, 12 s later", *at47, true, 59'000'000, 47'000'000},
      {"after, on the keyframe", *at49, false, 49'000'000, 49'000'000},
      {"after, 16 s ahead", *at49, false, 50'000'000, 66'000'000},
      {"after, none ahead", *at47, false, 47'200'000, -1},
      {"after, from the start", *at47, false, 0, 0},
  };
  // Traces: for "before, 13 s later", 60 − 47 = 13 s is past the 12 s reach, so it fails, while 59
  // − 47 = 12 s is still inside it; for "after, none ahead", at47 has no keyframe after 47 s.
  for (const auto& c : cases) {
    auto got = c.before ? c.finder.AtOrBefore(ctx, c.at_us) : c.finder.AtOrAfter(ctx, c.at_us);
    if (c.want_us < 0) {
      // got->Us is streamed only when the assertion fails, which is when a value did come back.
      ASSERT_FALSE(got.has_value()) << c.name << ": " << got->Us;
      EXPECT_TRUE(got.error().Is(kErrNoKeyframeNear)) << c.name << ": " << got.error().message();
      EXPECT_EQ(got.error().message(), "no keyframe near that time");
    } else {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message();
      EXPECT_EQ(got->Us, c.want_us) << c.name;
      EXPECT_EQ(got->LeadUs, 0) << c.name;  // no B-frames
    }
  }
}

// Each block builds a fresh finder, so no start time carries over between plans; 60'000 is in
// milliseconds, while StartUs is in microseconds.
TEST(KeyframeFinder, EventStartPlans) {
  auto& clips = SharedClips();
  core::Context ctx;
  // A generous wait: the machine running the tests may be slow.
  {
    auto f = NewKeyframeFinder(Plain(), clips.at47.string(), std::nullopt);
    // The look-back from 60 s finds nothing within 12 s, so the plan falls back to the request
    // itself.
    auto plan = eventStartPlan(ctx, *f, 60'000, 4s, 30s);
    EXPECT_FALSE(plan.Ok);  // the keyframe before lies 13 s back
    EXPECT_EQ(plan.StartUs, 60'000'000);
    EXPECT_FALSE(plan.End.has_value());
  }
  {
    auto f = NewKeyframeFinder(Plain(), clips.at49.string(), std::nullopt);
    // The look-ahead starts at 60 + 4 = 64 s and finds the keyframe at 66 s.
    auto plan = eventStartPlan(ctx, *f, 60'000, 4s, 30s);
    EXPECT_TRUE(plan.Ok);
    EXPECT_EQ(plan.StartUs, 49'000'000);
    ASSERT_TRUE(plan.End.has_value());
    EXPECT_EQ(plan.End->Us, 66'000'000);  // a look-ahead after the request, not after the keyframe
  }
  {
    auto f = NewKeyframeFinder(Plain(), clips.at49.string(), std::nullopt);
    // 60 + 10 = 70 s is the clip's end, so nothing lies ahead of the look-ahead point.
    auto plan = eventStartPlan(ctx, *f, 60'000, 10s, 30s);
    EXPECT_TRUE(plan.Ok);  // a failed look-ahead leaves the run open-ended
    EXPECT_EQ(plan.StartUs, 49'000'000);
    EXPECT_FALSE(plan.End.has_value());
  }
}

// One scripted ffprobe directory collects the calls of both finders, so the counts below add up
// across them.
TEST(KeyframeFinder, OneStartTimeLookupServesConcurrentCalls) {
  auto& clips = SharedClips();
  testsupport::TempDir dir;
  probe::Prober counted;
  counted.Path = ScriptedFFprobe(dir.path(), false);
  auto start_lookups = [&] {
    int n = 0;
    // Counts the recorded calls that name format=start_time, the start-time query.
    for (const auto& c : Calls(dir.path())) n += c.find("format=start_time") != std::string::npos;
    return n;
  };
  auto f = NewKeyframeFinder(counted, clips.at49.string(), std::nullopt);
  auto plan = eventStartPlan(core::Context(), *f, 60'000, 4s, 30s);
  EXPECT_TRUE(plan.Ok);
  EXPECT_EQ(start_lookups(), 1);
  // The two look-ups ran at once, yet they share the single start-time call.
  EXPECT_EQ(Calls(dir.path()).size(), 3u);  // the start time and two packet reads
  ASSERT_TRUE(f->AtOrAfter(core::Context(), 0).has_value());
  EXPECT_EQ(start_lookups(), 1);

  // A finder given a start of 0 never makes the query, so the count stays at the earlier 1.
  auto given = NewKeyframeFinder(counted, clips.at49.string(), 0);
  ASSERT_TRUE(given->AtOrBefore(core::Context(), 50'000'000).has_value());
  EXPECT_EQ(start_lookups(), 1);
}

// A finder that answers from a table and notes what it was asked.
struct FakeFinder : KeyframeFinder {
  std::mutex mu;
  std::condition_variable_any cv;
  std::vector<std::string> asked;
  bool meet = false;       // each look-up waits until the other one has begun
  bool block = false;      // look-ups wait for their context to end
  std::optional<Keyframe> before, after;

  // Records the question and wakes any waiter before deciding; with meet set, the second look-up's
  // arrival releases the first, and with block set, the answer is the context's error once the
  // plan's wait runs out.
  core::Result<Keyframe> Answer(const core::Context& ctx, std::string what, std::optional<Keyframe> k) {
    std::unique_lock lock(mu);
    asked.push_back(std::move(what));
    cv.notify_all();
    // wait_for returns false when 10 s pass, or the stop token fires, before two questions have
    // arrived.
    if (meet && !cv.wait_for(lock, ctx.StopToken(), 10s, [&] { return asked.size() >= 2; })) {
      return core::Fail("the other look-up never began");
    }
    if (block) {
      cv.wait(lock, ctx.StopToken(), [] { return false; });
      return core::Fail(ctx.Err().value_or(core::Error("not ended")));
    }
    if (!k) return core::Fail(kErrNoKeyframeNear);
    return *k;
  }
  core::Result<Keyframe> AtOrAfter(const core::Context& ctx, int64_t us) override {
    return Answer(ctx, "after " + std::to_string(us), after);
  }
  core::Result<Keyframe> AtOrBefore(const core::Context& ctx, int64_t us) override {
    return Answer(ctx, "before " + std::to_string(us), before);
  }
};

TEST(KeyframeFinder, StartPlanAsksOnlyAheadFromTheBeginning) {
  FakeFinder f;
  f.before = Keyframe{1, 0};
  f.after = Keyframe{4'100'000, 40'000};
  // With a request at 0 ms the plan starts at 0 without asking backward, even though before is {1,
  // 0}; it only asks ahead at 0 + 4 s = 4'000'000 µs.
  auto plan = eventStartPlan(core::Context(), f, 0, 4s, keyframeLookupWait);
  EXPECT_TRUE(plan.Ok);
  EXPECT_EQ(plan.StartUs, 0);
  ASSERT_TRUE(plan.End.has_value());
  EXPECT_EQ(plan.End->Us, 4'100'000);
  EXPECT_EQ(plan.End->LeadUs, 40'000);
  EXPECT_EQ(f.asked, (std::vector<std::string>{"after 4000000"}));
}

TEST(KeyframeFinder, StartPlanLooksBothWaysAtOnce) {
  FakeFinder f;
  f.meet = true;
  f.before = Keyframe{58'000'000, 0};
  f.after = std::nullopt;
  auto plan = eventStartPlan(core::Context(), f, 60'000, 4s, 20s);
  EXPECT_TRUE(plan.Ok);
  EXPECT_EQ(plan.StartUs, 58'000'000);
  EXPECT_FALSE(plan.End.has_value());
  // The two concurrent questions can arrive in either order, so the list is sorted before
  // comparing; 60'000 ms gives "before 60000000" and 60 s + 4 s gives "after 64000000".
  std::sort(f.asked.begin(), f.asked.end());
  EXPECT_EQ(f.asked, (std::vector<std::string>{"after 64000000", "before 60000000"}));
}

TEST(KeyframeFinder, StartPlanWaitsNoLongerThanItsLimit) {
  FakeFinder f;
  f.block = true;
  const auto began = std::chrono::steady_clock::now();
  // With block set, neither look-up returns by itself; the plan must give up after 300 ms, well
  // inside the 5 s bound, and fall back to the request.
  auto plan = eventStartPlan(core::Context(), f, 60'000, 4s, keyframeLookupWait);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  EXPECT_FALSE(plan.Ok);
  EXPECT_EQ(plan.StartUs, 60'000'000);
  EXPECT_EQ(keyframeLookupWait, 300ms);
}

}  // namespace
}  // namespace pellucine::playback
