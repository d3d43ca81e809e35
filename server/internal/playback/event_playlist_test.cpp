/*
 * Exercises the playlist text work and the engine's rewrites of index.m3u8: parsing with and
 * without a base, golden rewrites for the player, compaction, publishing a leftover temporary
 * playlist, ending the playlist and restoring it before a continuation. The file-level tests use
 * EventFixture, which points a Session with a manual clock at a fresh temporary folder and hangs
 * an IdleEvent state on it. That state's logger stores each line, so tests can check what a
 * failure logged. Playlist files are read through ReadShared, and the session's cached copy is
 * read under playlistMu.
 */
#include "playback/event_playlist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "core/os_error.h"
#include "core/wait_clock.h"
#include "playback/shared_files.h"
#include "playback/event_state_test.h"
#include "support/temp_dir.h"

namespace pellucine::playback {
namespace {

namespace fs = std::filesystem;

// Traced with base 1000: 3.9996 s is 3999.6 ms, which rounds to 4000 and ends at 5000. 4.0004 s
// rounds to 4000 and ends at 9000, with the name trimmed of spaces and the trailing CR. 2.5 s ends
// at 11500. A segment with no EXTINF, or with an unreadable one, adds nothing. init.mp4 is not
// listed. The last line has no newline and still counts, ending at 12500.
TEST(EventPlaylist, ParseRoundsHalfUp) {
  const std::string text =
      "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:4\n"
      "#EXTINF:3.9996,\nseg00000.m4s\n"
      "#EXTINF:4.0004,\n  seg00001.m4s  \r\n"
      "#EXTINF:2.5,\nseg00002.m4s\n"
      "seg00003.m4s\n"
      "#EXTINF:bad,\nseg00004.m4s\n"
      "init.mp4\n"
      "#EXTINF:1.000,\nseg00005.m4s";
  auto p = parseEventPlaylistAt(text, 1000);
  std::vector<eventEntry> want = {{"seg00000.m4s", 5000}, {"seg00001.m4s", 9000}, {"seg00002.m4s", 11500},
                                  {"seg00003.m4s", 11500}, {"seg00004.m4s", 11500}, {"seg00005.m4s", 12500}};
  EXPECT_EQ(p.entries, want);
  EXPECT_EQ(p.endMs, 12500);
  EXPECT_EQ(p.ends.at("seg00002.m4s"), 11500);
  EXPECT_EQ(p.ends.size(), 6u);

  // The same text without a base ends exactly 1000 ms earlier, and a playlist with no segments
  // ends at 0.
  auto zero = parseEventPlaylist(text);
  EXPECT_EQ(zero.endMs, 11500);
  EXPECT_EQ(parseEventPlaylist("#EXTM3U\n").endMs, 0);
}

// Segment ends are 4000, 8000, 12000 and 14500 ms. The discontinuity tags sit before seg00001 and
// seg00002.
const std::string kFFmpegPlaylist =
    "#EXTM3U\n"
    "#EXT-X-VERSION:7\n"
    "#EXT-X-TARGETDURATION:4\n"
    "#EXT-X-MEDIA-SEQUENCE:0\n"
    "#EXT-X-PLAYLIST-TYPE:EVENT\n"
    "#EXT-X-INDEPENDENT-SEGMENTS\n"
    "#EXT-X-MAP:URI=\"init.mp4\"\n"
    "#EXTINF:4.000000,\n"
    "seg00000.m4s\n"
    "#EXT-X-DISCONTINUITY\n"
    "#EXTINF:4.000000,\n"
    "seg00001.m4s\n"
    "#EXT-X-DISCONTINUITY\n"
    "#EXTINF:4.000000,\n"
    "seg00002.m4s\n"
    "#EXTINF:2.500000,\n"
    "seg00003.m4s\n";

// Each case checks three rules. Only segments ending at or before the mark are dropped. The media
// sequence grows by the number of segments dropped. The discontinuity sequence grows by the number
// of dropped segments that carried a tag and is written only when it is non-zero. The start tag,
// when given, goes right after the version line.
TEST(EventPlaylist, RewriteGoldens) {
  struct {
    std::string name;
    std::string in;
    int64_t evicted, base;
    std::string tag, want;
  } cases[] = {
      {"nothing evicted, with a start tag", kFFmpegPlaylist, 0, 0, "#EXT-X-START:TIME-OFFSET=2.000,PRECISE=YES",
       "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-START:TIME-OFFSET=2.000,PRECISE=YES\n#EXT-X-TARGETDURATION:4\n"
       "#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-MAP:URI=\"init.mp4\"\n"
       "#EXTINF:4.000000,\nseg00000.m4s\n#EXT-X-DISCONTINUITY\n#EXTINF:4.000000,\nseg00001.m4s\n"
       "#EXT-X-DISCONTINUITY\n#EXTINF:4.000000,\nseg00002.m4s\n#EXTINF:2.500000,\nseg00003.m4s\n"},
      {"two evicted, one of them a discontinuity", kFFmpegPlaylist, 8000, 0, "",
       "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:2\n"
       "#EXT-X-DISCONTINUITY-SEQUENCE:1\n#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-MAP:URI=\"init.mp4\"\n"
       "#EXT-X-DISCONTINUITY\n#EXTINF:4.000000,\nseg00002.m4s\n#EXTINF:2.500000,\nseg00003.m4s\n"},
      {"a mark inside a segment keeps it", kFFmpegPlaylist, 7999, 0, "",
       "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:1\n"
       "#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-MAP:URI=\"init.mp4\"\n"
       "#EXT-X-DISCONTINUITY\n#EXTINF:4.000000,\nseg00001.m4s\n#EXT-X-DISCONTINUITY\n#EXTINF:4.000000,\n"
       "seg00002.m4s\n#EXTINF:2.500000,\nseg00003.m4s\n"},
      {"a compacted file counts from its base and keeps its sequences",
       "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:2\n"
       "#EXT-X-DISCONTINUITY-SEQUENCE:1\n#EXTINF:4.000,\nseg00002.m4s\n#EXTINF:2.5,\nseg00003.m4s\n#EXT-X-ENDLIST\n",
       12000, 8000, "",
       "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:3\n"
       "#EXT-X-DISCONTINUITY-SEQUENCE:1\n#EXTINF:2.5,\nseg00003.m4s\n#EXT-X-ENDLIST\n"},
      {"everything evicted", kFFmpegPlaylist, 100000, 0, "",
       "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:4\n"
       "#EXT-X-DISCONTINUITY-SEQUENCE:2\n#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-MAP:URI=\"init.mp4\"\n"},
  };
  // Every rewrite also drops the playlist type line, checked below for each case.
  for (const auto& c : cases) {
    std::string got = filterEventPlaylist(c.in, c.evicted, c.base, c.tag);
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(got.find("PLAYLIST-TYPE"), std::string::npos) << c.name;
  }
}

using testing::IdleEvent;

// The session ID is fixed so that the log test can look for it in a line. The logger appends each
// line under logMu.
struct EventFixture {
  testsupport::TempDir dir;
  core::ManualClock clock;
  std::mutex logMu;
  std::vector<std::string> lines;
  Session s{clock};
  std::shared_ptr<IdleEvent> event;

  EventFixture() {
    s.ID = "0123456789abcdef";
    s.Dir = dir.path().string();
    core::Logger log(core::level::kDebug, core::Logger::Format::kText, [this](std::string_view line) {
      std::lock_guard lock(logMu);
      lines.emplace_back(line);
    });
    event = std::make_shared<IdleEvent>(s, log);
    s.event = event;
  }
  fs::path Index() const { return dir / "index.m3u8"; }
  // A read failure comes back as the error text in angle brackets, so a missing file shows up in
  // the mismatch message instead of stopping the test.
  std::string Read(const fs::path& p) {
    auto r = ReadShared(p.string());
    return r ? *r : "<" + r.error().message() + ">";
  }
  std::string Cached() {
    std::lock_guard lock(s.playlistMu);
    return s.playlist;
  }
  // Returns the permission bits, or 0 when stat fails, so a missing file never matches 0600.
  static unsigned Mode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
};

// Compaction rewrites the file, the cache, baseMs and baseBreaks together from the evicted mark.
TEST(EventPlaylist, CompactDropsEvictedSegments) {
  EventFixture f;
  f.dir.WriteFile("index.m3u8", kFFmpegPlaylist);
  // Loads the session's cached copy, which compaction replaces along with the file.
  ASSERT_TRUE(f.s.ReadPlaylist());
  // Nothing evicted beyond the base: nothing happens.
  f.event->compactPlaylist();
  EXPECT_EQ(f.Read(f.Index()), kFFmpegPlaylist);

  // A mark of 8000 drops seg00000 and seg00001, and seg00001 carried a discontinuity.
  f.event->evictedMs.store(8000);
  f.event->compactPlaylist();
  // The file carries no discontinuity sequence (FFmpeg would read the tag as
  // a discontinuity); the state keeps it.
  std::string want = filterEventPlaylist(kFFmpegPlaylist, 8000, 0, "");
  const std::string tag = "#EXT-X-DISCONTINUITY-SEQUENCE:1\n";
  ASSERT_NE(want.find(tag), std::string::npos);
  want.erase(want.find(tag), tag.size());
  EXPECT_EQ(f.Read(f.Index()), want);
  EXPECT_EQ(f.Cached(), want);
  EXPECT_EQ(f.event->baseBreaks.load(), 1);
  EXPECT_EQ(f.event->baseMs.load(), 8000);
  // The rewritten file is owner-only, and the ".resume" temporary it goes through is gone
  // afterwards.
  EXPECT_EQ(EventFixture::Mode(f.Index()), 0600u);
  EXPECT_FALSE(fs::exists(f.dir / "index.m3u8.resume"));
  // Parsed from the new base, the shorter file ends where the old one did.
  EXPECT_EQ(parseEventPlaylistAt(f.Read(f.Index()), f.event->baseMs.load()).endMs, 14500);
}

// FFmpeg's appending run rewrites the compacted file and writes no
// discontinuity sequence; the player's count must not fall back.
TEST(EventPlaylist, DiscontinuitySequenceSurvivesAnAppendingRun) {
  EventFixture f;
  f.dir.WriteFile("index.m3u8", kFFmpegPlaylist);
  ASSERT_TRUE(f.s.ReadPlaylist());
  f.event->evictedMs.store(8000);
  f.event->compactPlaylist();
  EXPECT_EQ(f.event->baseBreaks.load(), 1);
  EXPECT_EQ(f.Read(f.Index()).find("DISCONTINUITY-SEQUENCE"), std::string::npos);
  // Stands in for what FFmpeg writes when it appends to the compacted file: no discontinuity
  // sequence, the kept seg00002 with its tag, and a new seg00004 after another tag.
  const std::string appended =
      "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:2\n#EXT-X-MAP:URI=\"init.mp4\"\n"
      "#EXT-X-DISCONTINUITY\n#EXTINF:4.000000,\nseg00002.m4s\n#EXTINF:2.500000,\nseg00003.m4s\n"
      "#EXT-X-DISCONTINUITY\n#EXTINF:4.000000,\nseg00004.m4s\n";
  // Traced from baseBreaks 1: at 8000 nothing past the base is dropped, so the sequence stays 1.
  // At 12000, seg00002 and its tag go, giving 2. At 14500, untagged seg00003 goes and it stays 2.
  // At 18500, tagged seg00004 goes, giving 3.
  for (auto [evicted, sequence] : std::vector<std::pair<int64_t, int>>{{8000, 1}, {12000, 2}, {14500, 2}, {18500, 3}}) {
    std::string out = filterEventPlaylist(appended, evicted, 8000, "", f.event->baseBreaks.load());
    EXPECT_NE(out.find("#EXT-X-DISCONTINUITY-SEQUENCE:" + std::to_string(sequence) + "\n"), std::string::npos)
        << evicted << "\n" << out;
  }
}

TEST(EventPlaylist, CompactFailureChangesNothing) {
  EventFixture f;
  f.dir.WriteFile("index.m3u8", kFFmpegPlaylist);
  ASSERT_TRUE(f.s.ReadPlaylist());
  // A folder in the way of the rename.
  fs::remove(f.Index());
  fs::create_directories(f.Index() / "x");
  f.event->evictedMs.store(8000);
  f.event->compactPlaylist();
  // After the failure, baseMs, the cache and the folder are as before, and exactly one log line
  // names both the failure and the session.
  EXPECT_EQ(f.event->baseMs.load(), 0);
  EXPECT_EQ(f.Cached(), kFFmpegPlaylist);
  EXPECT_FALSE(fs::exists(f.dir / "index.m3u8.resume"));
  std::lock_guard lock(f.logMu);
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_NE(f.lines[0].find("could not publish compacted event playlist"), std::string::npos) << f.lines[0];
  EXPECT_NE(f.lines[0].find("session=0123456789abcdef"), std::string::npos) << f.lines[0];
}

// index.m3u8 starts as "old" in every case, so any failure must leave it readable as "old".
TEST(EventPlaylist, PublishLeftOverTemporaryPlaylist) {
  const std::string two = "#EXTM3U\n#EXTINF:4.0,\nseg00000.m4s\n#EXTINF:4.0,\nseg00001.m4s\n";
  struct {
    std::string name;
    std::optional<std::string> tmp;
    std::vector<std::string> segments;
    std::string error;  // empty: published or nothing to do
  } cases[] = {
      {"complete", two, {"seg00000.m4s", "seg00001.m4s"}, ""},
      {"no temporary playlist", std::nullopt, {}, ""},
      {"no segment listed", "#EXTM3U\n#EXT-X-TARGETDURATION:4\n", {}, "unfinished event playlist"},
      {"last segment missing", two, {"seg00000.m4s"}, "seg00001.m4s"},
  };
  // Each case gets its own fixture, so the segment files of one case never satisfy another.
  for (const auto& c : cases) {
    EventFixture f;
    f.dir.WriteFile("index.m3u8", "old");
    if (c.tmp) f.dir.WriteFile("index.m3u8.tmp", *c.tmp);
    for (const auto& seg : c.segments) f.dir.WriteFile(seg, "x");
    auto st = publishEventPlaylist(f.Index().string());
    if (c.error.empty()) {
      EXPECT_TRUE(st) << c.name << ": " << st.error().message();
      EXPECT_EQ(f.Read(f.Index()), c.tmp.value_or("old")) << c.name;
    } else {
      ASSERT_FALSE(st) << c.name;
      EXPECT_NE(st.error().message().find(c.error), std::string::npos) << c.name << ": " << st.error().message();
      EXPECT_EQ(f.Read(f.Index()), "old") << c.name;
    }
  }
  // With no index.m3u8 and the last listed segment missing, the error still carries ENOENT, so
  // callers can test it with HasErrno.
  EventFixture f;
  f.dir.WriteFile("index.m3u8.tmp", two);
  f.dir.WriteFile("seg00000.m4s", "x");
  auto missing = publishEventPlaylist(f.Index().string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(core::HasErrno(missing.error(), ENOENT));
}

// Any end tag line counts as ended, even one that is not last. Trailing blank lines, CR included,
// are dropped before the tag is added. A missing file is rebuilt from the cache. An empty file, or
// no file and no cache, is an error.
TEST(EventPlaylist, FinishAddsTheEndTagOnce) {
  struct {
    std::string name;
    std::optional<std::string> file;
    std::string cached;
    std::string want;  // the playlist afterwards, or the error
    bool fails = false;
  } cases[] = {
      {"open playlist", "#EXTM3U\n#EXTINF:4.0,\nseg00000.m4s\n\r\n", "",
       "#EXTM3U\n#EXTINF:4.0,\nseg00000.m4s\n#EXT-X-ENDLIST\n"},
      {"already ended", "#EXTM3U\n#EXT-X-ENDLIST\nseg00000.m4s", "", "#EXTM3U\n#EXT-X-ENDLIST\nseg00000.m4s"},
      {"file gone, cached copy", std::nullopt, "#EXTM3U\n#EXTINF:4.0,\nseg00000.m4s",
       "#EXTM3U\n#EXTINF:4.0,\nseg00000.m4s\n#EXT-X-ENDLIST\n"},
      {"nothing at all", std::nullopt, "", "missing final event playlist", true},
      {"empty file", "", "", "missing final event playlist", true},
  };
  for (const auto& c : cases) {
    EventFixture f;
    if (c.file) f.dir.WriteFile("index.m3u8", *c.file);
    f.s.playlist = c.cached;
    auto st = f.event->finishPlaylist();
    if (c.fails) {
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error().message(), c.want) << c.name;
      continue;
    }
    ASSERT_TRUE(st) << c.name << ": " << st.error().message();
    EXPECT_EQ(f.Read(f.Index()), c.want) << c.name;
    // The ".final" temporary the rewrite goes through must not be left behind.
    EXPECT_FALSE(fs::exists(f.dir / "index.m3u8.final")) << c.name;
    // Only a rewritten playlist must update the cache and be owner-only. When the file is absent,
    // the optional compares unequal, so the check runs.
    if (c.want != c.file) {
      EXPECT_EQ(f.Cached(), c.want) << c.name;
      EXPECT_EQ(EventFixture::Mode(f.Index()), 0600u) << c.name;
    }
  }
}

// With no file and an empty cache there is nothing to restore, so a continuation cannot append.
TEST(EventPlaylist, EnsureAppendSourceRestoresTheCache) {
  EventFixture f;
  auto none = f.event->ensureAppendSource();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "missing event playlist for continuation");

  const std::string cached = "#EXTM3U\n#EXTINF:4.0,\nseg00000.m4s\n";
  f.dir.WriteFile("index.m3u8", cached);
  ASSERT_TRUE(f.s.ReadPlaylist());
  f.dir.WriteFile("index.m3u8", "newer");
  // A file that exists is left as it is, even when it differs from the cache.
  ASSERT_TRUE(f.event->ensureAppendSource());
  EXPECT_EQ(f.Read(f.Index()), "newer");

  // With the file gone, the cached copy is written back owner-only through a ".resume" temporary
  // that does not remain.
  fs::remove(f.Index());
  ASSERT_TRUE(f.event->ensureAppendSource());
  EXPECT_EQ(f.Read(f.Index()), cached);
  EXPECT_EQ(EventFixture::Mode(f.Index()), 0600u);
  EXPECT_FALSE(fs::exists(f.dir / "index.m3u8.resume"));
}

}  // namespace
}  // namespace pellucine::playback
