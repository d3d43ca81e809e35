// Black-box tests of the playback sessions' start and end in `pellucine serve`.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::ServerProcess;
namespace fs = std::filesystem;

// Start-up clears the sessions root and the session folders an earlier run
// left beside it, but only folders that hold nothing but session files.
TEST(PlaybackServeTest, ClearsOldSessionFoldersAndStopsInTime) {
  // Each folder written below tests one case of the start-up sweep, and the assertions after
  // start-up say which ones must go.
  pellucine::testsupport::TempDir dir;
  const fs::path transcode = dir / "data" / "transcode";
  // A lower-case hex folder holding only a playlist and a partial segment counts as an old
  // session, so it is expected to be removed.
  dir.WriteFile("data/transcode/0123456789abcdef/index.m3u8", "#EXTM3U\n");
  dir.WriteFile("data/transcode/0123456789abcdef/seg00000.m4s.tmp", "x");
  dir.WriteFile("data/transcode/fedcba9876543210/index.m3u8", "#EXTM3U\n");
  // The notes file is not a session file, so this folder must survive even though its playlist
  // looks like one.
  dir.WriteFile("data/transcode/fedcba9876543210/notes.txt", "mine");
  dir.WriteFile("data/transcode/00112233445566ff/seg00001.m4s", "x");
  // A nested folder keeps this one too, even with a segment beside it.
  dir.WriteFile("data/transcode/00112233445566ff/inner/keep", "x");
  // Upper-case hex is not taken for a session name, so this folder stays.
  dir.WriteFile("data/transcode/0123456789ABCDEF/index.m3u8", "not lower-case hex");
  // Inside the sessions root, session folders and stray files are both expected to be gone,
  // leaving the root empty but present.
  dir.WriteFile("data/transcode/pellucine-sessions/aaaaaaaaaaaaaaaa/r1.m3u8", "#EXTM3U\n");
  dir.WriteFile("data/transcode/pellucine-sessions/stray", "x");

  ServerProcess s((dir / "data").string(), FreePort());
  // The checks run right after "server listening", so the sweep must finish before the server
  // starts listening.
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  EXPECT_FALSE(fs::exists(transcode / "0123456789abcdef"));
  EXPECT_TRUE(fs::exists(transcode / "fedcba9876543210" / "notes.txt"));
  EXPECT_TRUE(fs::exists(transcode / "00112233445566ff" / "inner" / "keep"));
  EXPECT_TRUE(fs::exists(transcode / "0123456789ABCDEF" / "index.m3u8"));
  ASSERT_TRUE(fs::is_directory(transcode / "pellucine-sessions"));
  EXPECT_TRUE(fs::is_empty(transcode / "pellucine-sessions"));

  // After SIGTERM the server must exit 0 within 15 s, and neither shutdown warning may appear in
  // its output.
  auto began = std::chrono::steady_clock::now();
  s.Signal(SIGTERM);
  EXPECT_EQ(s.Wait(), 0) << s.output();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 15s);
  EXPECT_EQ(s.output().find("did not stop in time"), std::string::npos) << s.output();
  EXPECT_EQ(s.output().find("playback sessions still stopping"), std::string::npos) << s.output();
}

// Creating the sessions root must fail here, so the server should exit with status 1 and never log
// that it is listening.
TEST(PlaybackServeTest, DoesNotStartWhenTheSessionsRootCannotBeMade) {
  pellucine::testsupport::TempDir dir;
  // No folder can be made in /proc, not even by root.
  ServerProcess s((dir / "data").string(), FreePort(), {"PELLUCINE_TRANSCODE_DIR=/proc"});
  // No WaitFor is used because the process is expected to end on its own.
  EXPECT_EQ(s.Wait(), 1) << s.output();
  // Only the message's prefix is matched, because the system's error text that follows may differ.
  EXPECT_NE(s.output().find("error: clear old transcode sessions: mkdir /proc/pellucine-sessions: "), std::string::npos)
      << s.output();
  EXPECT_EQ(s.output().find("server listening"), std::string::npos) << s.output();
}

}  // namespace
