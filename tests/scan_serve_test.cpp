// Black-box test of library scanning in `pellucine serve`: the configured
// movies folder is seeded and scanned at start, and a clip copied in later is
// found through the folder watcher.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/media.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::ServerProcess;

TEST(ScanServe, ScansTheConfiguredFolderAndWatchesIt) {
  pellucine::testsupport::TempDir dir;
  const fs::path movies = dir / "movies";
  fs::create_directories(movies / "Heat (1995)");
  pellucine::testsupport::ClipOptions opts;
  opts.seconds = 0.4;
  const fs::path clip = pellucine::testsupport::MakeClip(dir.path(), "clip.mkv", opts);
  fs::copy_file(clip, movies / "Heat (1995)" / "Heat (1995).mkv");

  ServerProcess s((dir / "data").string(), FreePort(),
                  {"PELLUCINE_MOVIES_PATH=" + movies.string(), "PELLUCINE_SCAN_STABLE_FOR=1s"});
  size_t added = s.WaitForLine({"library added from config", "type=movie"});
  ASSERT_NE(added, std::string::npos) << s.output();
  size_t started = s.WaitForLine({"scan started", "files=1", "partial=false"}, added);
  ASSERT_NE(started, std::string::npos) << s.output();
  size_t finished = s.WaitForLine({"scan finished", "partial=false", "added=1", "failed=0"}, started);
  ASSERT_NE(finished, std::string::npos) << s.output();
  ASSERT_NE(s.WaitForLine({"watching library", "dirs=2"}), std::string::npos) << s.output();

  // A new clip copied in: the watcher asks for a partial scan of it.
  const auto copied_at = Clock::now();
  fs::create_directories(movies / "Alien (1979)");
  fs::copy_file(clip, movies / "Alien (1979)" / "Alien (1979).mkv");
  size_t found = s.WaitForLine({"scan finished", "partial=true", "added=1"}, finished, 20s);
  ASSERT_NE(found, std::string::npos) << s.output();
  EXPECT_LT(Clock::now() - copied_at, 10s);

  EXPECT_EQ(s.Stop(), 0) << s.output();
  EXPECT_EQ(s.output().find("did not stop in time"), std::string::npos) << s.output();
}

}  // namespace
