// Event-mode sessions run by the real FFmpeg on generated clips, and by small
// fake ffmpeg scripts for the endings a real run rarely gives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "ffexec/cmd.h"
#include "growing/reader.h"
#include "playback/event_playlist.h"
#include "playback/manager.h"
#include "playback/shared_files.h"
#include "probe/probe.h"
#include "support/media.h"
#include "support/temp_dir.h"

namespace pellucine::playback {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts from defaultCaps and keeps only libx264 as an encoder, which is the encoder Job names for
// every transcode plan.
Capabilities Soft() {
  Capabilities c = defaultCaps();
  c.Encoders = {"libx264"};
  return c;
}

// Polls pred every 20 ms for at most limit.
template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit = 60s) {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (pred()) return true;
    std::this_thread::sleep_for(20ms);
  }
  // One last check after the deadline, so a condition that turned true during the final sleep
  // still counts as success.
  return pred();
}

// Clips shared by the tests: 3 minutes with a keyframe every 6 s, 20 s, and
// 100 s in MPEG-TS.
struct Clips {
  testsupport::TempDir dir;
  fs::path long_mp4, short_mp4, ts;
  // One options object is reused and only the length changes, so all three clips share the GOP and
  // the single audio track.
  Clips() {
    testsupport::ClipOptions o;
    o.seconds = 180;
    o.gop = 150;
    o.audio = {testsupport::AudioTrack{}};
    long_mp4 = testsupport::MakeClip(dir.path(), "long.mp4", o);
    o.seconds = 20;
    short_mp4 = testsupport::MakeClip(dir.path(), "short.mp4", o);
    o.seconds = 100;
    ts = testsupport::MakeClip(dir.path(), "rec.ts", o);
    // If ffprobe fails, keyframes stays empty, and the listFinder built from it then finds nothing
    // in either direction.
    auto k = probe::Prober().Keyframes(core::Context::Background(), long_mp4.string());
    if (k) keyframes = *k;
  }
  std::vector<int64_t> keyframes;
};

// The clip's keyframes, read once by ffprobe: the start plan under test
// should not depend on how fast ffprobe answers on a busy machine.
class listFinder final : public KeyframeFinder {
 public:
  explicit listFinder(std::vector<int64_t> us) : us_(std::move(us)) {}
  // A linear scan that returns the first entry at or after us, so it relies on the list being
  // ascending; with keyframes 0, 6 s, 12 s and us = 7 s it answers 12 s. The DTS gap is always 0.
  core::Result<Keyframe> AtOrAfter(const core::Context&, int64_t us) override {
    for (int64_t k : us_)
      if (k >= us) return Keyframe{k, 0};
    return core::Fail(kErrNoKeyframeNear);
  }
  core::Result<Keyframe> AtOrBefore(const core::Context&, int64_t us) override {
    // Keeps the last entry at or before us; for 7 s over 0, 6 s, 12 s that is 6 s.
    std::optional<int64_t> best;
    for (int64_t k : us_)
      if (k <= us) best = k;
    if (!best) return core::Fail(kErrNoKeyframeNear);
    return Keyframe{*best, 0};
  }

 private:
  std::vector<int64_t> us_;
};

// A function-local static, so the clips are generated once, on first use, and shared by every test
// in the process.
Clips& Media() {
  static Clips clips;
  return clips;
}

// A manager over a fresh transcode folder, its log kept for the test.
struct Rig {
  testsupport::TempDir dir;
  std::mutex logMu;
  std::vector<std::string> lines;
  std::unique_ptr<Manager> m;

  // limit goes straight to the Manager; the resource test passes 1 so that a single reservation
  // takes the only place.
  explicit Rig(std::string ffmpeg = "ffmpeg", int64_t limit = 8, const core::WaitClock* clock = nullptr,
               core::Duration keep_behind = 32s) {
    // Each log line is appended under logMu so that Logged can scan lines while the manager is
    // still writing.
    core::Logger log(core::level::kDebug, core::Logger::Format::kText, [this](std::string_view line) {
      std::lock_guard lock(logMu);
      lines.emplace_back(line);
    });
    m = std::make_unique<Manager>(std::move(ffmpeg), dir.path().string(), 60s, limit, log, nullptr,
                                  ManagerHooks{}, clock);
    // Only the keep-behind span is changed from the defaults; prune uses it to decide how far
    // behind the served mark segments may go.
    ResourceLimits limits = DefaultResourceLimits();
    limits.EventKeepBehind = keep_behind;
    m->SetResourceLimits(limits);
  }

  bool Logged(const std::string& text) {
    std::lock_guard lock(logMu);
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  // Counts entries under the manager root, and 0 when the root is gone; the failure test uses it
  // to check that session folders were cleaned up.
  size_t Folders() const {
    if (!fs::exists(m->root())) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(m->root()), fs::directory_iterator{}));
  }
};

// PlayID "play" and UserID 1 are the pair NoteViewer must match. Copy plans are remuxes with no
// encoder, transcodes use libx264, and audio stream 1 is always copied.
SessionPlan Job(const fs::path& path, bool copy, int64_t start_ms = 0) {
  SessionPlan s;
  s.FileID = 7;
  s.PlayID = "play";
  s.UserID = 1;
  s.Path = path.string();
  s.Mode = copy ? "remux" : "transcode";
  s.StartMs = start_ms;
  s.Video.codec = "h264";
  s.Video.copy = copy;
  if (!copy) s.Video.encoder = "libx264";
  s.Audio.index = 1;
  s.Audio.codec = "aac";
  s.Audio.copy = true;
  s.caps = std::make_shared<Capabilities>(Soft());
  // Only copy plans on the long clip get the fixed keyframe list; every other plan keeps whatever
  // finder SessionPlan holds by default.
  if (copy && path == Media().long_mp4) s.Keyframes = std::make_shared<listFinder>(Media().keyframes);
  return s;
}

// Null when the session's event member is not an eventState, which is why the tests assert on the
// result.
std::shared_ptr<eventState> Event(const std::shared_ptr<Session>& s) {
  return std::dynamic_pointer_cast<eventState>(s->event);
}

std::string Playlist(Session& s) {
  auto pl = s.EventPlaylist();
  // A failed read is recorded as a non-fatal failure and gives an empty string, so the find checks
  // that follow then fail too.
  EXPECT_TRUE(pl) << pl.error().message();
  return pl ? *pl : "";
}

std::string LastSegment(Session& s) {
  auto pl = s.ReadPlaylist();
  auto parsed = parseEventPlaylist(pl ? *pl : "");
  // Parses the playlist as it stands on disk; an unreadable or empty playlist yields "".
  return parsed.entries.empty() ? "" : parsed.entries.back().name;
}

// A pause between windows: nothing is running, the session is not finished, and some media is
// already prepared. This separates it from the state before the first run.
bool Paused(eventState& ev) { return !ev.running() && !ev.s.Finished() && ev.preparedMs.load() > 0; }

// ---------------------------------------------------------------- real runs

TEST(EventSessions, StartTagServedMarkAndContinuation) {
  struct Case {
    bool copy;
    int64_t startMs;   // where the session starts
    std::string tag0;  // the start tag as started
  };
  // Copy must start on a keyframe: the request is 70000 ms and keyframes fall every 6 s, so it
  // starts at 66000 and the start tag points 4.000 s in, back at the requested time. Transcode
  // starts exactly at 70000, so its offset is 0.
  for (const auto& c : {Case{true, 66000, "TIME-OFFSET=4.000"}, Case{false, 70000, "TIME-OFFSET=0.000"}}) {
    SCOPED_TRACE(c.copy ? "copy" : "transcode");
    Rig rig;
    auto started = rig.m->Start(core::Context::Background(), Job(Media().long_mp4, c.copy, 70000));
    ASSERT_TRUE(started) << started.error().message();
    auto s = *started;
    auto ev = Event(s);
    ASSERT_TRUE(ev);
    EXPECT_EQ(s->StartMs, c.startMs);
    EXPECT_NE(Playlist(*s).find("#EXT-X-START:" + c.tag0 + ",PRECISE=YES\n"), std::string::npos);

    // The first run prepares about one window and pauses.
    ASSERT_TRUE(Eventually([&] { return Paused(*ev); }));
    const int64_t first = ev->preparedMs.load();
    // About one window, with room for segment ends landing past it.
    EXPECT_GE(first, 31000);
    EXPECT_LE(first, 40000);

    // Deliveries raise the served mark; other names change nothing.
    s->EventSegmentRequested("init.mp4");
    s->EventSegmentRequested("seg99999.m4s");
    EXPECT_EQ(ev->servedMs.load(), 0);
    s->EventSegmentRequested("seg00000.m4s");
    EXPECT_GT(ev->servedMs.load(), 0);
    EXPECT_FALSE(ev->running());

    // Near the prepared end a continuation appends the next window.
    s->EventSegmentRequested(LastSegment(*s));
    EXPECT_EQ(ev->servedMs.load(), first);
    ASSERT_TRUE(Eventually([&] { return Paused(*ev) && ev->preparedMs.load() > first; }));
    EXPECT_GE(ev->preparedMs.load(), first + 31000);
    EXPECT_FALSE(s->Err());
    // Segments further behind than the keep-behind span go.
    s->EventSegmentRequested(LastSegment(*s));
    EXPECT_GT(ev->evictedMs.load(), 0);
    EXPECT_FALSE(fs::exists(fs::path(s->Dir) / "seg00000.m4s"));
    rig.m->Stop(s->ID);
  }
}

TEST(EventSessions, StartTagFollowsTheEvictedMark) {
  Rig rig;
  auto s = rig.m->Start(core::Context::Background(), Job(Media().long_mp4, true, 70000));
  ASSERT_TRUE(s) << s.error().message();
  auto ev = Event(*s);
  for (auto [evicted, tag] : std::vector<std::pair<int64_t, std::string>>{
           {0, "4.000"}, {1500, "2.500"}, {4000, "0.000"}, {5000, "0.000"}}) {
    ev->evictedMs.store(evicted);
    EXPECT_NE(Playlist(**s).find("#EXT-X-START:TIME-OFFSET=" + tag + ",PRECISE=YES\n"), std::string::npos)
        << evicted;
  }
}

TEST(EventSessions, FileShorterThanTheWindowFinishes) {
  for (bool copy : {true, false}) {
    Rig rig;
    auto s = rig.m->Start(core::Context::Background(), Job(Media().short_mp4, copy));
    ASSERT_TRUE(s) << s.error().message();
    // The 20 s clip fits in one window, so the first run itself must end the session.
    ASSERT_TRUE((*s)->done->WaitUntil(core::SystemWaitClock::Instance(), std::chrono::system_clock::now() + 60s));
    EXPECT_FALSE((*s)->Err());
    EXPECT_NE(Playlist(**s).find("#EXT-X-ENDLIST"), std::string::npos);
    EXPECT_FALSE(Event(*s)->running());
  }
}

TEST(EventSessions, PausedContinuationWaitsForResourcesAndRestoresThePlaylist) {
  Rig rig("ffmpeg", 1);
  auto started = rig.m->Start(core::Context::Background(), Job(Media().long_mp4, true));
  ASSERT_TRUE(started) << started.error().message();
  auto s = *started;
  auto ev = Event(s);
  ASSERT_TRUE(Eventually([&] { return Paused(*ev); }));
  const int64_t first = ev->preparedMs.load();
  const std::string last = LastSegment(*s);

  // Another claim takes the only place: the continuation waits.
  auto live = rig.m->ReserveLive(core::Context::Background());
  ASSERT_TRUE(live) << live.error().message();
  s->EventSegmentRequested(last);
  ASSERT_TRUE(Eventually([&] { return rig.Logged("event continuation waits for resources"); }));
  EXPECT_TRUE(Paused(*ev));
  EXPECT_EQ(ev->preparedMs.load(), first);

  // The playlist file went missing meanwhile: the cached copy comes back.
  fs::remove(fs::path(s->Dir) / "index.m3u8");
  (*live)();
  s->EventSegmentRequested(last);
  ASSERT_TRUE(Eventually([&] { return Paused(*ev) && ev->preparedMs.load() > first; }));
  auto pl = ReadShared((fs::path(s->Dir) / "index.m3u8").string());
  ASSERT_TRUE(pl);
  EXPECT_NE(pl->find(last), std::string::npos);
  EXPECT_FALSE(s->Err());
}

TEST(EventSessions, FollowsAGrowingRecording) {
  testsupport::TempDir tmp;
  const fs::path path = tmp.path() / "growing.ts";
  std::string all;
  {
    std::ifstream in(Media().ts, std::ios::binary);
    all.assign(std::istreambuf_iterator<char>(in), {});
  }
  // A quarter of the recording, cut to whole 188-byte MPEG-TS packets: a 1,000,000-byte file gives
  // 250000 / 188 = 1329 packets, which is 249852 bytes.
  const size_t head = all.size() / 4 / 188 * 188;
  {
    std::ofstream out(path, std::ios::binary);
    out.write(all.data(), static_cast<std::streamsize>(head));
  }
  std::stop_source complete;
  std::atomic<int> opens{0};
  SessionPlan job = Job(path, false);
  // With Path cleared, the session reads through the Growing callback. Each call counts an open
  // and starts a growing reader that ends when complete is stopped.
  job.Path.clear();
  job.Growing = [&](const core::Context& ctx, int64_t) -> core::Result<GrowingInput> {
    ++opens;
    auto stream = TRY(growing::Open(ctx, path.string(), 0, complete.get_token()));
    return GrowingInput{std::shared_ptr<core::Reader>(std::move(stream)), 0};
  };
  // The recorder goes on writing while the session plays.
  std::jthread recorder([&](std::stop_token st) {
    size_t at = head;
    while (at < all.size() && !st.stop_requested()) {
      std::this_thread::sleep_for(300ms);
      // A tenth of the file in whole packets every 300 ms, with the remainder as the last chunk.
      // The reader is told the recording is complete only after the last write.
      size_t n = std::min<size_t>(all.size() - at, all.size() / 10 / 188 * 188);
      std::ofstream out(path, std::ios::binary | std::ios::app);
      out.write(all.data() + at, static_cast<std::streamsize>(n));
      at += n;
    }
    complete.request_stop();
  });

  Rig rig;
  auto started = rig.m->Start(core::Context::Background(), job);
  ASSERT_TRUE(started) << started.error().message();
  auto s = *started;
  auto ev = Event(s);
  // The viewer keeps up with what is prepared until the recording ends.
  ASSERT_TRUE(Eventually(
      [&] {
        if (s->Finished()) return true;
        // The viewer asks for the last segment whenever a window has paused, driving each
        // continuation until the session finishes.
        if (Paused(*ev)) s->EventSegmentRequested(LastSegment(*s));
        return false;
      },
      120s));
  EXPECT_FALSE(s->Err()) << s->Err()->message();
  EXPECT_GE(ev->preparedMs.load(), 95000);
  // A 100 s recording needs several windows, and each one reopens the growing input.
  EXPECT_GE(opens.load(), 3);
  EXPECT_NE(Playlist(*s).find("#EXT-X-ENDLIST"), std::string::npos);
}

// ---------------------------------------------------------------- marks

TEST(EventSessions, PruneCutsBehindServedAndViewer) {
  struct Case {
    core::Duration keep;
    int64_t served;
    std::optional<int64_t> viewer;
    int64_t evicted;  // expected
  };
  // Entries end every 2 s from 2000 to 120000. With no viewer, the cut is the served mark minus
  // the keep span: 100000 - 32000 = 68000, which is the end of entry 33. A 0 s keep evicts
  // nothing.
  const std::vector<Case> cases = {
      {32s, 100000, 80000, 68000},
      {32s, 100000, 60000, 50000},
      {32s, 100000, std::nullopt, 68000},
      {0s, 100000, 10000000, 0},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    core::ManualClock clock;
    Session s(clock);
    s.Dir = dir.path().string();
    eventState ev(s, core::Logger());
    ev.keepBehind = c.keep;
    ev.servedMs.store(c.served);
    if (c.viewer) ev.noteViewer(*c.viewer);  // the session starts at 0
    std::vector<eventEntry> entries;
    for (int i = 0; i < 60; ++i) {
      entries.push_back({"seg" + std::to_string(10000 + i) + ".m4s", (i + 1) * 2000});
      // The file for entry 3 is never written, to show that prune tolerates a segment that is
      // already gone.
      if (i != 3) std::ofstream(dir.path() / entries.back().name) << "x";  // one already gone
    }
    ev.prune(entries);
    EXPECT_EQ(ev.evictedMs.load(), c.evicted) << c.served;
    for (const auto& e : entries) {
      if (e.name == entries[3].name) continue;
      // Files whose end is at or before the evicted mark are deleted, and every later file stays.
      EXPECT_EQ(fs::exists(dir.path() / e.name), e.endMs > c.evicted) << e.name;
    }
  }
}

// ---------------------------------------------------------------- fake ffmpeg

// An ffmpeg stand-in: body runs in the session folder.
std::string FakeFFmpeg(const fs::path& dir, const std::string& name, const std::string& body) {
  fs::path script = dir / name;
  // The script ignores its arguments and runs body in the session folder, the working directory
  // the manager gives it.
  std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(script, fs::perms(0755));
  return script.string();
}

std::string OneSegment(const std::string& seconds) {
  // Writes a playlist listing one segment of the given duration, plus an empty segment file.
  return "printf '#EXTM3U\\n#EXT-X-VERSION:7\\n#EXT-X-TARGETDURATION:31\\n#EXTINF:" + seconds +
         ",\\nseg00000.m4s\\n' > index.m3u8\n: > seg00000.m4s";
}

TEST(EventSessions, RunShorterThanTheWindowLessOneSecondIsFinal) {
  testsupport::TempDir tools;
  // The boundary case: a 31.000 s run counts as a full window and pauses, while 30.999 s, just
  // under it, ends the session with ENDLIST.
  for (auto [seconds, final] : std::vector<std::pair<std::string, bool>>{{"31.000", false}, {"30.999", true}}) {
    SCOPED_TRACE(seconds);
    Rig rig(FakeFFmpeg(tools.path(), "ff" + seconds, OneSegment(seconds)));
    auto s = rig.m->Start(core::Context::Background(), Job(Media().long_mp4, false));
    ASSERT_TRUE(s) << s.error().message();
    auto ev = Event(*s);
    // Waits until the first run has exited and the start has settled before checking whether the
    // session ended.
    ASSERT_TRUE(Eventually([&] { return !ev->running() && !(*s)->starting.load(); }));
    if (final) {
      ASSERT_TRUE(Eventually([&] { return (*s)->Finished(); }));
    }
    EXPECT_EQ((*s)->Finished(), final);
    EXPECT_FALSE((*s)->Err());
    EXPECT_EQ(Playlist(**s).find("#EXT-X-ENDLIST") != std::string::npos, final);
  }
}

TEST(EventSessions, NoteViewerRecordsOnTheSessionsOfThePlay) {
  testsupport::TempDir tools;
  Rig rig(FakeFFmpeg(tools.path(), "ff", OneSegment("31.000")));
  auto s = rig.m->Start(core::Context::Background(), Job(Media().long_mp4, false, 20000));
  ASSERT_TRUE(s) << s.error().message();
  auto ev = Event(*s);
  struct Case {
    std::string play;
    int64_t user;
    int64_t position;
    bool seen;
    int64_t viewer;
  };
  // The session starts at 20000. A mismatched play or user changes nothing. Position 50000 gives a
  // viewer mark of 30000, which is 50000 - 20000. A position of 5000, before the start, clamps to
  // 0.
  for (const auto& c : std::vector<Case>{{"", 1, 50000, false, 0},
                                         {"play", 2, 50000, false, 0},
                                         {"play", 1, 50000, true, 30000},
                                         {"play", 1, 5000, true, 0}}) {
    rig.m->NoteViewer(c.play, c.user, c.position);
    EXPECT_EQ(ev->viewerSeen.load(), c.seen) << c.play << c.user;
    EXPECT_EQ(ev->viewerMs.load(), c.viewer) << c.play << c.user;
  }
}

TEST(EventSessions, FailedFirstRunsStopTheSession) {
  testsupport::TempDir tools;
  struct Case {
    std::string body;
    std::string err;
    bool exit_error;
  };
  // Three ways a first run can fail: a non-zero exit, which surfaces as an ExitError; a clean exit
  // with no output; and a hang that hits the 30 s wait for segments.
  for (const auto& c : std::vector<Case>{{"echo broken >&2; exit 1", "exited: exit status 1", true},
                                         {"exit 0", "ffmpeg produced no event segments", false},
                                         {"exec sleep 600", "ffmpeg produced no segments within 30s", false}}) {
    SCOPED_TRACE(c.body);
    core::ManualClock clock;
    // The body length names each script, so every case gets its own file in the shared tools
    // folder.
    Rig rig(FakeFFmpeg(tools.path(), "ff" + std::to_string(c.body.size()), c.body), 8, &clock);
    std::atomic<bool> returned{false};
    core::Result<std::shared_ptr<Session>> got = core::Fail("not run");
    std::thread start([&] {
      got = rig.m->Start(core::Context::Background(), Job(Media().long_mp4, false));
      returned.store(true);
    });
    // The playlist wait runs on the manual clock.
    while (!returned.load()) {
      // Start blocks on the manual clock, so this thread jumps the clock to each deadline and the
      // 30 s wait passes at once. It sleeps briefly when no deadline is pending.
      if (!clock.AdvanceToNextDeadline()) std::this_thread::sleep_for(1ms);
    }
    start.join();
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().message().find(c.err), std::string::npos) << got.error().message();
    EXPECT_EQ(got.error().As<ffexec::ExitError>() != nullptr, c.exit_error);
    EXPECT_TRUE(rig.m->Sessions().empty());
    // Folder removal is only waited for, not assumed to have finished when Start returned.
    EXPECT_TRUE(Eventually([&] { return rig.Folders() == 0; }, 20s));
  }
}

}  // namespace
}  // namespace pellucine::playback
