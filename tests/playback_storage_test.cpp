// Black-box tests of the playback engine's temporary storage check in
// `pellucine serve`.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::ServerProcess;
namespace fs = std::filesystem;

// More files than a measurement may walk: the check cannot measure, says so
// once with the cause, and does not repeat it four times a second.
TEST(PlaybackStorageServeTest, UnmeasurableStorageIsLoggedOnce) {
  pellucine::testsupport::TempDir dir;
  ServerProcess s((dir / "data").string(), FreePort());
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();

  // Made beside the sessions root and moved in whole.
  const fs::path transcode = dir / "data" / "transcode";
  const fs::path staging = transcode / "staging";
  fs::create_directories(staging);
  for (int i = 0; i < 100001; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%06d", i);
    int fd = ::open((staging / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  }
  EXPECT_EQ(s.output().find("cannot measure playback temporary storage"), std::string::npos) << s.output();
  fs::rename(staging, transcode / "pellucine-sessions" / "crowded");

  size_t at = s.WaitForLine({"cannot measure playback temporary storage", "playback cache scan file limit reached"});
  ASSERT_NE(at, std::string::npos) << s.output();
  size_t next = s.output().find('\n', at) + 1;
  // Three seconds make twelve checks.
  EXPECT_EQ(s.WaitForLine({"cannot measure playback temporary storage"}, next, 3s), std::string::npos)
      << s.output().substr(at);
  EXPECT_EQ(s.Stop(), 0) << s.output();
}

}  // namespace
