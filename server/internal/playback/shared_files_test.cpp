/*
 * Tests the shared-file helpers: a missing file keeps ENOENT in its error; finishPlaylist
 * publishes a temporary playlist only when it ends with the end tag; and Session::ReadPlaylist
 * serves its cached copy once the file is gone. Each finishPlaylist case runs in a fresh temporary
 * folder with an "old" published playlist.
 */
#include "playback/shared_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/os_error.h"
#include "core/wait_clock.h"
#include "playback/event_playlist.h"
#include "playback/event_state_test.h"
#include "support/temp_dir.h"

namespace pellucine::playback {
namespace {

namespace fs = std::filesystem;

// A failed read is recorded as a non-fatal failure and gives an empty string, so the test goes on
// to its other checks.
std::string Slurp(const fs::path& p) {
  auto r = ReadShared(p.string());
  EXPECT_TRUE(r) << r.error().message();
  return r ? *r : "";
}

TEST(SharedPlaylist, OpenSharedReportsMissingFiles) {
  testsupport::TempDir dir;
  auto missing = OpenShared((dir / "nope").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(core::HasErrno(missing.error(), ENOENT));
  dir.WriteFile("a.txt", "bytes");
  EXPECT_EQ(Slurp(dir / "a.txt"), "bytes");
}

TEST(SharedPlaylist, FinishPlaylist) {
  const std::string ended = "#EXTM3U\n#EXTINF:6.0,\nr3-00000.m4s\n#EXT-X-ENDLIST\n";
  struct {
    std::string name;
    std::optional<std::string> tmp;  // none: no temporary file
    std::string error;               // empty: published (or nothing to do)
  } cases[] = {
      {"complete", ended, ""},
      {"no final newline", ended.substr(0, ended.size() - 1), "unfinished HLS playlist r3.m3u8.tmp"},
      {"ten bytes", "#EXTM3U\n#E", "unfinished HLS playlist r3.m3u8.tmp"},
      {"exactly the tail", "\n#EXT-X-ENDLIST\n", ""},
      {"no temporary file", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    dir.WriteFile("r3.m3u8", "old");
    if (c.tmp) dir.WriteFile("r3.m3u8.tmp", *c.tmp);
    auto st = finishPlaylist((dir / "r3.m3u8").string());
    if (c.error.empty()) {
      EXPECT_TRUE(st) << c.name << ": " << st.error().message();
      // On success the published file holds the temporary content, or still "old" when there was
      // no temporary file to move.
      EXPECT_EQ(Slurp(dir / "r3.m3u8"), c.tmp.value_or("old")) << c.name;
      EXPECT_FALSE(fs::exists(dir / "r3.m3u8.tmp")) << c.name;
    } else {
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error().message(), c.error) << c.name;
      // On failure both files stay as they were: the old playlist is untouched and the temporary
      // file remains.
      EXPECT_EQ(Slurp(dir / "r3.m3u8"), "old") << c.name;
      EXPECT_TRUE(fs::exists(dir / "r3.m3u8.tmp")) << c.name;
    }
  }
}

using testing::IdleEvent;

TEST(SharedPlaylist, ReadPlaylistFallsBackToTheCachedCopy) {
  testsupport::TempDir dir;
  core::ManualClock clock;
  Session s(clock);
  s.Dir = dir.path().string();
  auto event = std::make_shared<IdleEvent>(s, core::Logger());
  s.event = event;

  // With no file and an empty cache the ENOENT error comes through instead of a fallback.
  auto none = s.ReadPlaylist();
  ASSERT_FALSE(none);
  EXPECT_TRUE(core::HasErrno(none.error(), ENOENT));

  const std::string longer = "#EXTM3U\n#EXTINF:4.000,\nseg00000.m4s\n#EXTINF:4.000,\nseg00001.m4s\n";
  dir.WriteFile("index.m3u8", longer);
  auto first = s.ReadPlaylist();
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, longer);
  // The two 4.000-second entries add up to the 8000 ms the event records as prepared.
  EXPECT_EQ(event->preparedMs.load(), 8000);

  // A shorter file (compacted, for example) never moves the mark back.
  const std::string shorter = "#EXTM3U\n#EXTINF:4.000,\nseg00001.m4s\n";
  dir.WriteFile("index.m3u8", shorter);
  ASSERT_TRUE(s.ReadPlaylist());
  EXPECT_EQ(event->preparedMs.load(), 8000);

  fs::remove(dir / "index.m3u8");
  // With the file removed, the last bytes read (the shorter playlist) come back from the cache.
  auto cached = s.ReadPlaylist();
  ASSERT_TRUE(cached) << cached.error().message();
  EXPECT_EQ(*cached, shorter);
  EXPECT_EQ(event->preparedMs.load(), 8000);

  // The mark follows the cached copy forward when the base moves.
  event->baseMs.store(8000);
  ASSERT_TRUE(s.ReadPlaylist());
  // With the base at 8000 ms, the cached copy's single 4-second entry gives 12000.
  EXPECT_EQ(event->preparedMs.load(), 12000);
}

}  // namespace
}  // namespace pellucine::playback
