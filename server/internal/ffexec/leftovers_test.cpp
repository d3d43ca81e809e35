/*
 * Tests start times, the writing and deleting of records by a Cmd given a Tracker, and which
 * records KillLeftovers acts on. The tests spawn real processes through Cmd and write record files
 * directly to imitate leftovers from an earlier run.
 */
#include "ffexec/leftovers.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "ffexec/cmd.h"
#include "support/temp_dir.h"

namespace pellucine::ffexec {
namespace {

using testsupport::TempDir;
namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
  std::ifstream f(p);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

TEST(LeftoversTest, StartTimeOfLiveAndFinishedProcesses) {
  auto self = StartTime(::getpid());
  ASSERT_TRUE(self) << self.error().message();
  // Counting from the dot, the string has seven characters: the dot and six digits.
  EXPECT_EQ(self->size() - self->find('.'), 7u) << *self;  // six digits of microseconds
  // A second call returns the same text, which is what record matching relies on.
  EXPECT_EQ(*StartTime(::getpid()), *self);
  int64_t secs = std::stoll(self->substr(0, self->find('.')));
  // The one-day window only checks that the seconds are an epoch time close to now.
  EXPECT_NEAR(static_cast<double>(secs), static_cast<double>(::time(nullptr)), 24 * 3600.0);

  Cmd done(core::Context(), "/bin/true", {});
  ASSERT_TRUE(done.Run());
  // Run has already waited for the process, so its /proc entry is gone.
  EXPECT_FALSE(StartTime(done.Pid()));
  EXPECT_EQ(PidFile("/data/processes", 4242), "/data/processes/4242.pid");
}

TEST(LeftoversTest, TrackWritesAndRemovesRecords) {
  TempDir dir;
  // The nested missing folders exercise MkdirAll's recursion.
  std::string folder = (dir / "a/b/processes").string();
  auto tracker = Tracker::Open(folder);
  ASSERT_TRUE(tracker) << tracker.error().message();
  EXPECT_TRUE(fs::is_directory(folder));
  {
    Cmd untracked(core::Context(), "/bin/true", {});
    ASSERT_TRUE(untracked.Start());
    // Without Tracking set, starting a process writes no record.
    EXPECT_TRUE(fs::is_empty(folder)) << "a run without a tracker leaves nothing";
    ASSERT_TRUE(untracked.Wait());
  }

  Cmd cmd(core::Context(), "sleep", {"30"});
  // Tracking holds a pointer, so the tracker must outlive the Cmd.
  cmd.Tracking = &*tracker;
  ASSERT_TRUE(cmd.Start());
  auto record = fs::path(PidFile(folder, cmd.Pid()));
  ASSERT_TRUE(fs::exists(record));
  EXPECT_EQ(ReadText(record), *StartTime(cmd.Pid()) + "\n");
  // The record is 0600 whatever the umask, because Started calls fchmod.
  EXPECT_EQ(fs::status(record).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  ::kill(cmd.Pid(), SIGKILL);
  // A process killed by a signal makes Wait fail, but Exited still deletes the record.
  EXPECT_FALSE(cmd.Wait());
  EXPECT_FALSE(fs::exists(record)) << "a failed run is forgotten too";

  dir.WriteFile("file", "x");
  // MkdirAll fails on "file/sub", finds "file" exists but is not a directory, and returns an
  // error.
  EXPECT_FALSE(Tracker::Open((dir / "file/sub").string()));
}

TEST(LeftoversTest, KillLeftoversKillsOnlyMatchingRecords) {
  TempDir dir;
  std::string folder = (dir / "processes").string();
  EXPECT_EQ(KillLeftovers(folder), 0) << "a missing folder";
  auto tracker = Tracker::Open(folder);
  ASSERT_TRUE(tracker);

  // A leftover whose record still matches, and a live process whose recorded
  // start time differs (its id was reused by someone else).
  Cmd leftover(core::Context(), "sleep", {"30"});
  Cmd stranger(core::Context(), "sleep", {"30"});
  // Both processes write real records on start; the lines below overwrite them.
  leftover.Tracking = stranger.Tracking = &*tracker;
  ASSERT_TRUE(leftover.Start());
  ASSERT_TRUE(stranger.Start());
  // Padding around the recorded time still matches.
  dir.WriteFile("processes/" + std::to_string(leftover.Pid()) + ".pid", "  " + *StartTime(leftover.Pid()) + " \n");
  // "1.000000" cannot be the start time of a process that is running now, so the stranger must
  // survive.
  dir.WriteFile("processes/" + std::to_string(stranger.Pid()) + ".pid", "1.000000\n");
  Cmd finished(core::Context(), "/bin/true", {});
  ASSERT_TRUE(finished.Run());
  // A finished pid makes StartTime fail, so nothing is killed, but the record is still deleted.
  dir.WriteFile("processes/" + std::to_string(finished.Pid()) + ".pid", "1.000000\n");
  // Each of these names is skipped: no digits, pid 1, the test's own pid, a trailing letter, an
  // empty number, or the wrong suffix. They hold the test's own start time, so only the name rules
  // keep them.
  const std::vector<std::string> untouched = {"x.pid", "1.pid", "notes.txt", std::to_string(::getpid()) + ".pid",
                                              "12a.pid", ".pid"};
  for (const auto& name : untouched) dir.WriteFile("processes/" + name, *StartTime(::getpid()));

  // Only the leftover's record matches a live process.
  EXPECT_EQ(KillLeftovers(folder), 1);

  auto st = leftover.Wait();
  ASSERT_FALSE(st);
  // The leftover's Wait shows that it died from SIGKILL.
  EXPECT_EQ(ExitStatusOf(st.error())->Signal, SIGKILL);
  EXPECT_EQ(::kill(stranger.Pid(), 0), 0) << "the stranger lives";
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  auto want = untouched;
  std::sort(want.begin(), want.end());
  // Exactly the three well-formed records are gone, and every untouched name remains.
  EXPECT_EQ(left, want);
  ::kill(stranger.Pid(), SIGKILL);
  (void)stranger.Wait();
}

}  // namespace
}  // namespace pellucine::ffexec
