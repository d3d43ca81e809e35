/*
 * Exercises the keyframe index end to end: the cache key, checkKeyframes, the Cues path for
 * Matroska files, the JSON cache files, the memory limit, and background scans run with the real
 * ffprobe or with a scripted one whose runs can be held and counted. When a test passes using a
 * path to a missing ffprobe, that proves no ffprobe ran. Log lines are the signal that a
 * background scan has finished. The shared clips have a keyframe every two seconds, so every
 * successful read of them yields kClipKeyframes.
 */
#include "playback/keyframes.h"

#include <signal.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "playback/matroska_test_bytes.h"
#include "playback/test_ffprobe.h"
#include "support/media.h"
#include "support/temp_dir.h"

namespace pellucine::playback {
namespace {

using namespace std::chrono_literals;

// Only its text goes into the key; nothing here parses it.
const std::string kMtime = "2024-05-06T07:08:09.123Z";
// Any ffprobe run through this path fails, so a test that still gets a list shows the answer came
// from a cache file, or from Cues with the start time given.
const std::string kNoFFprobe = "/nonexistent/ffprobe";

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

int64_t SizeOf(const std::filesystem::path& p) { return static_cast<int64_t>(std::filesystem::file_size(p)); }

// Log lines kept for the test, with a wait for a line to appear.
struct Log {
  std::mutex mu;
  std::condition_variable cv;
  std::string text;
  core::Logger logger{core::level::kDebug, core::Logger::Format::kText, [this](std::string_view line) {
                        std::lock_guard lock(mu);
                        text.append(line).push_back('\n');
                        cv.notify_all();
                      }};

  // Waits until the log holds message at least n times.
  bool WaitFor(const std::string& message, int n = 1, std::chrono::seconds limit = 60s) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, [&] { return Count(message) >= n; });
  }
  // Callers must hold mu; the search resumes one character after each hit, so overlapping matches
  // count too.
  int Count(const std::string& message) const {
    int n = 0;
    for (size_t p = text.find(message); p != std::string::npos; p = text.find(message, p + 1)) ++n;
    return n;
  }
  std::string Text() {
    std::lock_guard lock(mu);
    return text;
  }
};

// Eight seconds of video with a keyframe every two seconds.
struct Clips {
  testsupport::TempDir dir;
  std::filesystem::path mkv, mp4;
  Clips() {
    testsupport::ClipOptions o;
    o.seconds = 8;
    o.gop = 50;
    mkv = testsupport::MakeClip(dir.path(), "clip.mkv", o);
    mp4 = testsupport::MakeClip(dir.path(), "clip.mp4", o);
  }
};

// Built once per test run and shared, so the clips are encoded only for the first test that needs
// them.
Clips& SharedClips() {
  static Clips clips;
  return clips;
}

const std::vector<int64_t> kClipKeyframes = {0, 2'000'000, 4'000'000, 6'000'000};
const std::string kClipCache = "[0,2000000,4000000,6000000]";

// Processes of a process group that are still running (zombies waiting for
// their parent's reaping do not count).
int LiveProcessesInGroup(pid_t group) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::ifstream f(e.path() / "stat");
    std::string stat;
    // Entries without a readable stat line, including processes that exit while the loop runs, are
    // skipped.
    if (!std::getline(f, stat)) continue;
    // pid (comm) state ppid pgrp ...; comm may hold blanks and parentheses.
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    // Zombie and dead states are excluded because an exited but unreaped process still appears in
    // /proc.
    if (pgrp == group && state != 'Z' && state != 'X') ++n;
  }
  return n;
}

// The cache file of one version of a file.
std::filesystem::path CacheFileOf(const std::filesystem::path& dir, const std::filesystem::path& file,
                                  const std::string& mtime) {
  // Uses the file's real size, matching what the tests pass to Get.
  return dir / (keyframesKey(file.string(), SizeOf(file), mtime) + ".json");
}

bool IsScan(const core::Result<std::vector<int64_t>>& r) { return !r && r.error().Is(kErrKeyframeScan); }

TEST(Keyframes, KeyIsTheHeadOfTheDigestOfPathSizeAndTime) {
  // sha256("/media/Movies/A (2020)/a.mkv\x00" "1234567\x00" "2024-05-06T07:08:09.123Z")[:12], in hex.
  EXPECT_EQ(keyframesKey("/media/Movies/A (2020)/a.mkv", 1234567, "2024-05-06T07:08:09.123Z"),
            "603aab56de033e5224412a5f");
  EXPECT_NE(keyframesKey("/a.mkv", 1, kMtime), keyframesKey("/a.mkv", 2, kMtime));
  EXPECT_NE(keyframesKey("/a.mkv", 1, kMtime), keyframesKey("/a.mkv", 1, "2024-05-06T07:08:10.123Z"));
}

TEST(Keyframes, CheckSortsDropsRepeatsAndRefusesGaps) {
  struct Case {
    std::vector<int64_t> in;
    std::vector<int64_t> want;
    std::string err;
  } cases[] = {
      {{}, {}, "fewer than two keyframes listed"},
      {{5}, {}, "fewer than two keyframes listed"},
      {{5, 5, 5}, {}, "fewer than two keyframes listed"},
      {{4, 0, 2, 2}, {0, 2, 4}, ""},
      {{0, 20'000'000}, {0, 20'000'000}, ""},
      {{0, 20'000'001}, {}, "no keyframe listed between 0.0s and 20.0s"},
      {{0, 2'000'000, 32'500'000}, {}, "no keyframe listed between 2.0s and 32.5s"},
      {{INT64_MIN, INT64_MAX}, {}, "no keyframe listed between -9223372036854.8s and 9223372036854.8s"},
  };
  for (const auto& c : cases) {
    // With a 20 s limit, exactly 20 s passes and one microsecond more fails; {5, 5, 5} collapses
    // to one keyframe; the INT64 extremes exercise the unsigned difference and the one-decimal
    // message.
    auto got = checkKeyframes(c.in, 20s);
    if (c.err.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), c.err);
    }
  }
}

TEST(Keyframes, MatroskaAnswersAtOnceFromItsCuesAndIsCached) {
  auto& clips = SharedClips();
  testsupport::TempDir data;
  const auto dir = data / "keyframes";
  Log log;
  {
    // This index reads the Cues and runs ffprobe only for the start time, so no scan message may
    // appear; store creates the cache directory with mode 0755.
    Keyframes index("ffprobe", dir.string(), log.logger);
    auto got = index.Get(core::Context(), clips.mkv.string(), SizeOf(clips.mkv), kMtime);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, kClipKeyframes);
  }
  EXPECT_EQ(log.Text().find("scan"), std::string::npos) << log.Text();
  EXPECT_EQ(Slurp(CacheFileOf(dir, clips.mkv, kMtime)), kClipCache);
  EXPECT_EQ(std::filesystem::status(dir).permissions() & std::filesystem::perms::all, std::filesystem::perms(0755));

  // A new index, with no ffprobe to run, answers from the cache file.
  Keyframes again(kNoFFprobe, dir.string(), log.logger);
  auto cached = again.Get(core::Context(), clips.mkv.string(), SizeOf(clips.mkv), kMtime);
  ASSERT_TRUE(cached.has_value()) << cached.error().message();
  EXPECT_EQ(*cached, kClipKeyframes);

  // A new modification time is a new key and a new file.
  const std::string later = "2024-05-07T00:00:00.000Z";
  // Given a start time, the Cues path needs no ffprobe even for a new key; the directory ends with
  // two .json files and no temp file left over.
  auto fresh = again.GetFrom(core::Context(), clips.mkv.string(), SizeOf(clips.mkv), later, 0);
  ASSERT_TRUE(fresh.has_value()) << fresh.error().message();
  EXPECT_EQ(Slurp(CacheFileOf(dir, clips.mkv, later)), kClipCache);
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    EXPECT_EQ(e.path().extension(), ".json") << e.path();
    ++files;
  }
  EXPECT_EQ(files, 2);
}

TEST(Keyframes, ExtensionsTakeTheCuesPathInAnyCase) {
  auto& clips = SharedClips();
  testsupport::TempDir data;
  Log log;
  // The empty dir turns cache files off, so every name is read from its own Cues.
  Keyframes index(kNoFFprobe, "", log.logger);
  for (std::string name : {"a.MKV", "b.Mkv", "c.webm", "d.WEBM"}) {
    std::filesystem::copy_file(clips.mkv, data / name);
    auto got = index.GetFrom(core::Context(), (data / name).string(), SizeOf(clips.mkv), kMtime, 0);
    ASSERT_TRUE(got.has_value()) << name << ": " << got.error().message();
    EXPECT_EQ(*got, kClipKeyframes) << name;
  }
  // The same bytes under another extension go to the scan.
  std::filesystem::copy_file(clips.mkv, data / "e.mka");
  // The scan queued here cannot run ffprobe; only the immediate answer is checked.
  EXPECT_TRUE(IsScan(index.GetFrom(core::Context(), (data / "e.mka").string(), SizeOf(clips.mkv), kMtime, 0)));
}

TEST(Keyframes, Mp4IsScannedInTheBackground) {
  auto& clips = SharedClips();
  testsupport::TempDir data;
  const auto dir = data / "keyframes";
  Log log;
  Keyframes index("ffprobe", dir.string(), log.logger);
  // The first get only queues the scan; keyframes=4 in the finished line and the later answer both
  // come from the worker.
  auto first = index.Get(core::Context(), clips.mp4.string(), SizeOf(clips.mp4), kMtime);
  ASSERT_TRUE(IsScan(first));
  EXPECT_EQ(first.error().message(), "keyframe scan in progress");
  ASSERT_TRUE(log.WaitFor("keyframe scan finished")) << log.Text();
  EXPECT_NE(log.Text().find("keyframes=4"), std::string::npos) << log.Text();
  auto later = index.Get(core::Context(), clips.mp4.string(), SizeOf(clips.mp4), kMtime);
  ASSERT_TRUE(later.has_value()) << later.error().message();
  EXPECT_EQ(*later, kClipKeyframes);
  EXPECT_EQ(Slurp(CacheFileOf(dir, clips.mp4, kMtime)), kClipCache);
}

TEST(Keyframes, BadCacheFilesCountAsMissing) {
  auto& clips = SharedClips();
  testsupport::TempDir data;
  const auto dir = data / "keyframes";
  std::filesystem::create_directories(dir);
  const auto file = CacheFileOf(dir, clips.mkv, kMtime);
  // A fresh index per case keeps memory empty, so each load really reads the bad file; each
  // content fails a different check, and the Cues answer then overwrites the file. The last one
  // exceeds INT64_MAX.
  for (std::string bad : {"[]", "", "not json", "null", "{\"a\":1}", "[1,\"x\"]", "[1.5,2]", "[0,18446744073709551615]"}) {
    std::ofstream(file, std::ios::trunc) << bad;
    Log log;
    Keyframes index(kNoFFprobe, dir.string(), log.logger);
    auto got = index.GetFrom(core::Context(), clips.mkv.string(), SizeOf(clips.mkv), kMtime, 0);
    ASSERT_TRUE(got.has_value()) << bad << ": " << got.error().message();
    EXPECT_EQ(*got, kClipKeyframes) << bad;
    EXPECT_EQ(Slurp(file), kClipCache) << bad;  // replaced
  }
}

TEST(Keyframes, CueChecksDecideBetweenTheListAndTheScan) {
  using namespace mkvtest;
  struct Case {
    std::string name;
    std::vector<CuePoint> cues;
    std::vector<int64_t> want;  // empty: the file goes to the scan
    std::string reason;
  } cases[] = {
      {"20 s apart", {{0, {2}}, {20'000'000, {2}}}, {0, 20'000'000}, ""},
      {"20.000001 s apart", {{0, {2}}, {20'000'001, {2}}}, {}, "no keyframe listed between 0.0s and 20.0s"},
      {"one keyframe", {{1'000'000, {2}}}, {}, "fewer than two keyframes listed"},
      {"repeats collapse", {{1'000'000, {2}}, {1'000'000, {2}}}, {}, "fewer than two keyframes listed"},
      {"unsorted", {{3'000'000, {2}}, {1'000'000, {2}}, {2'000'000, {2}}}, {1'000'000, 2'000'000, 3'000'000}, ""},
  };
  testsupport::TempDir data;
  for (const auto& c : cases) {
    Options o;
    // With one-microsecond ticks, each cue time below is also its keyframe time in microseconds.
    o.scale = 1000;  // microsecond ticks
    o.cues = c.cues;
    auto path = data.WriteFile(c.name + ".mkv", File(o));
    Log log;
    Keyframes index(kNoFFprobe, "", log.logger);
    // A start of 0 skips ffprobe; a failing case's queued scan then fails in the background
    // without affecting the check.
    auto got = index.GetFrom(core::Context(), path.string(), SizeOf(path), kMtime, 0);
    if (!c.want.empty()) {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_TRUE(got.error().Is(kErrKeyframeScan)) << c.name;
      EXPECT_NE(log.Text().find("no usable keyframe index; scanning the file"), std::string::npos) << log.Text();
      EXPECT_NE(log.Text().find(c.reason), std::string::npos) << log.Text();
    }
  }
}

TEST(Keyframes, StartTimeIsSubtracted) {
  using namespace mkvtest;
  testsupport::TempDir data;
  Options o;
  o.cues = {{1000, {2}}, {3000, {2}}};
  auto path = data.WriteFile("s.mkv", File(o));
  Keyframes index(kNoFFprobe, "", core::Logger());
  // The result {0, 2'000'000} shows the cues land at 1 s and 3 s before the 1'000'000 µs start is
  // taken off.
  auto got = index.GetFrom(core::Context(), path.string(), SizeOf(path), kMtime, 1'000'000);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(*got, (std::vector<int64_t>{0, 2'000'000}));
}

TEST(Keyframes, The65thListEvictsOneThatIsThenReadFromItsCacheFile) {
  testsupport::TempDir data;
  const auto dir = data / "keyframes";
  std::filesystem::create_directories(dir);
  // The paths do not exist, which does not matter because every answer comes from a cache file
  // keyed by name, size and time.
  auto name = [](int i) { return "/nowhere/f" + std::to_string(i) + ".mp4"; };
  auto file = [&](int i) { return dir / (keyframesKey(name(i), 100, kMtime) + ".json"); };
  for (int i = 0; i < 65; ++i) std::ofstream(file(i)) << "[0," << (i + 1) << "]";
  Keyframes index(kNoFFprobe, dir.string(), core::Logger());
  // 65 distinct lists exceed the 64 held in memory; name(0), read first and never again, is the
  // one evicted.
  for (int i = 0; i < 65; ++i) {
    auto got = index.Get(core::Context(), name(i), 100, kMtime);
    ASSERT_TRUE(got.has_value()) << i;
    EXPECT_EQ(*got, (std::vector<int64_t>{0, i + 1}));
  }
  // Every cache file now says something else: only a list that memory
  // dropped is read again.
  for (int i = 0; i < 65; ++i) std::ofstream(file(i), std::ios::trunc) << "[7,8]";
  // [7,8] passes load, which checks no gaps; reading it back also evicts name(1), but name(64)
  // stays.
  auto dropped = index.Get(core::Context(), name(0), 100, kMtime);
  ASSERT_TRUE(dropped.has_value());
  EXPECT_EQ(*dropped, (std::vector<int64_t>{7, 8}));
  auto held = index.Get(core::Context(), name(64), 100, kMtime);
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(*held, (std::vector<int64_t>{0, 65}));
}

TEST(Keyframes, ASecondGetWhileQueuedQueuesNothing) {
  auto& clips = SharedClips();
  testsupport::TempDir data;
  // The scripted ffprobe is gated here: its run waits until the test creates the go file, so the
  // test can look at the queue while the first scan runs.
  const auto ffprobe = ScriptedFFprobe(data.path(), true);
  std::vector<std::filesystem::path> files;
  for (std::string n : {"a.mp4", "b.mp4", "c.mp4"}) {
    files.push_back(data / n);
    std::filesystem::copy_file(clips.mp4, files.back());
  }
  Log log;
  Keyframes index(ffprobe, (data / "keyframes").string(), log.logger);
  auto get = [&](int i) { return index.Get(core::Context(), files[i].string(), SizeOf(files[i]), kMtime); };
  EXPECT_TRUE(IsScan(get(0)));  // runs, held at the gate
  ASSERT_TRUE(WaitCalls(data.path(), 1));
  EXPECT_TRUE(IsScan(get(1)));  // queued behind it
  EXPECT_TRUE(IsScan(get(1)));  // still queued: nothing more
  EXPECT_TRUE(IsScan(get(0)));  // still running: nothing more
  // Opening the gate lets a's scan finish and then b's.
  std::ofstream(data / "go") << "";
  ASSERT_TRUE(log.WaitFor("keyframe scan finished", 2)) << log.Text();
  // b's list is now answered from memory.
  EXPECT_EQ(get(1).value_or(std::vector<int64_t>{}), kClipKeyframes);
  // A later file's scan runs after anything still queued.
  EXPECT_TRUE(IsScan(get(2)));
  ASSERT_TRUE(log.WaitFor("keyframe scan finished", 3)) << log.Text();
  // Three runs in all show that the repeated gets queued nothing extra.
  EXPECT_EQ(Calls(data.path()).size(), 3u);
}

TEST(Keyframes, CloseEndsQueuedAndRunningScans) {
  auto& clips = SharedClips();
  testsupport::TempDir data;
  const auto ffprobe = ScriptedFFprobe(data.path(), true);
  std::filesystem::copy_file(clips.mp4, data / "a.mp4");
  std::filesystem::copy_file(clips.mp4, data / "b.mp4");
  Log log;
  Keyframes index(ffprobe, (data / "keyframes").string(), log.logger);
  // a starts running and b is queued behind it.
  for (std::string n : {"a.mp4", "b.mp4"}) {
    auto got = index.Get(core::Context(), (data / n).string(), SizeOf(clips.mp4), kMtime);
    EXPECT_TRUE(IsScan(got));
  }
  ASSERT_TRUE(WaitCalls(data.path(), 1));
  const pid_t pid = std::stoi(Calls(data.path())[0]);
  // Close cancels ctx_, which ends the running scan's context and its ffprobe, and the worker
  // drops b from the queue before it exits.
  index.Close();
  // kill with signal 0 only checks that the process exists; ESRCH means it is gone and reaped.
  EXPECT_EQ(::kill(pid, 0), -1);  // the running scan's process is gone
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(LiveProcessesInGroup(pid), 0);  // and nothing it started lives on
  EXPECT_EQ(Calls(data.path()).size(), 1u);  // the queued scan never ran
  // scan skips the failure log once ctx_ is done.
  EXPECT_EQ(log.Text().find("keyframe scan failed"), std::string::npos) << log.Text();
  // store never ran, so the cache directory was never created.
  EXPECT_FALSE(std::filesystem::exists(data / "keyframes"));
  // call_once makes this call return at once, and the destructor's call does the same.
  index.Close();  // again: nothing left to do
}

}  // namespace
}  // namespace pellucine::playback
