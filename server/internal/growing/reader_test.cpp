/*
 * Tests the growing reader with a ManualClock, so the test counts and advances the sleeps instead
 * of waiting in real time. A table checks SeekOffset.
 */
#include "growing/reader.h"

#include <fstream>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace pellucine::growing {
namespace {

using core::Context;

void Append(const std::filesystem::path& p, const std::string& data) {
  std::ofstream(p, std::ios::binary | std::ios::app) << data;
}

std::string ReadSome(Stream& s) {
  char buf[64];
  auto n = s.Read(buf);
  EXPECT_TRUE(n) << n.error().message();
  return n ? std::string(buf, *n) : std::string();
}

TEST(GrowingTest, CompleteFileEndsWithoutWaiting) {
  testsupport::TempDir dir;
  auto path = dir.WriteFile("rec.ts", "0123456789");
  std::stop_source done;
  // done is requested before opening, so reaching the end is final and needs no sleep.
  done.request_stop();
  core::ManualClock clock;
  auto s = Open(Context::Background(), path, 4, done.get_token(), &clock);
  ASSERT_TRUE(s);
  auto all = core::ReadAll(**s);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, "456789");
  // A file that is already complete ends without a single poll.
  EXPECT_EQ(clock.SleepCalls(), 0);
  char empty[1];
  // An empty buffer returns 0 at once, before any read.
  EXPECT_EQ((*s)->Read(std::span<char>(empty, 0)).value(), 0u);
}

TEST(GrowingTest, NegativeOffsetStartsAtTheBeginning) {
  testsupport::TempDir dir;
  auto path = dir.WriteFile("rec.ts", "abc");
  std::stop_source done;
  done.request_stop();
  auto s = Open(Context::Background(), path, -5, done.get_token());
  ASSERT_TRUE(s);
  EXPECT_EQ(core::ReadAll(**s).value(), "abc");
}

TEST(GrowingTest, WaitsForAppendedBytesThenEndsAtDone) {
  testsupport::TempDir dir;
  auto path = dir.WriteFile("rec.ts", "first");
  std::stop_source done;
  core::ManualClock clock;
  auto s = Open(Context::Background(), path, 0, done.get_token(), &clock);
  ASSERT_TRUE(s);
  EXPECT_EQ(ReadSome(**s), "first");
  std::jthread writer([&] {
    // Waiting for a sleep call ensures each append happens while the reader is parked at the end.
    clock.WaitForSleepCalls(1);  // the reader is waiting at the end
    Append(path, "second");
    // Advancing by kPoll ends the first sleep, so the reader reads again and finds "second".
    clock.Advance(kPoll);
    clock.WaitForSleepCalls(2);
    Append(path, "last");
    done.request_stop();  // wakes the reader without the clock moving
  });
  EXPECT_EQ(ReadSome(**s), "second");
  EXPECT_EQ(ReadSome(**s), "last");
  // The extra read after done returns 0, and that is the end.
  EXPECT_EQ(ReadSome(**s), "");  // the end
}

TEST(GrowingTest, CancelOrCloseEndsAWaitingRead) {
  testsupport::TempDir dir;
  auto path = dir.WriteFile("rec.ts", "");
  std::stop_source done;
  // done is never requested here, so each Read parks at the end of the empty file until it is
  // stopped.
  for (bool use_close : {false, true}) {
    core::ManualClock clock;
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    auto s = Open(ctx, path, 0, done.get_token(), &clock);
    ASSERT_TRUE(s);
    // cancel is captured by copy for the thread.
    std::jthread stopper([&, cancel = cancel] {
      clock.WaitForSleepCalls(1);
      if (use_close) {
        EXPECT_TRUE((*s)->Close());
      } else {
        cancel();
      }
    });
    char buf[8];
    auto n = (*s)->Read(buf);
    ASSERT_FALSE(n);
    // Both paths give kCanceled, because Close cancels the reader's own child context.
    EXPECT_TRUE(n.error().Is(core::kCanceled)) << n.error().message();
  }
}

TEST(GrowingTest, OpenFailure) {
  testsupport::TempDir dir;
  auto s = Open(Context::Background(), (dir.path() / "missing.ts").string(), 0, {});
  ASSERT_FALSE(s);
  // The message carries strerror's text for the missing file.
  EXPECT_NE(s.error().message().find("No such file"), std::string::npos);
}

TEST(SeekOffsetTest, Table) {
  struct Case {
    int64_t size, duration, want, offset, pos;
  } cases[] = {
      {60000000, 60000, 30000, 29999912, 30000},
      {60000000, 60000, 59000, 51999860, 52000},
      {60000000, 5000, 3000, 0, 0},
      {60000000, 60000, -10, 0, 0},
      {0, 60000, 30000, 0, 30000},
      {60000000, 0, 30000, 0, 0},
  };
  // In the first row 30000 of 60000 ms gives 30000000 bytes, which rounds down to 29999912 since
  // 30000000 % 188 = 88. A duration under 8 s caps the position at 0. A size of 0 keeps pos 30000
  // but starts at byte 0. A duration of 0 gives 0 for both values.
  for (const auto& c : cases) {
    auto [offset, pos] = SeekOffset(c.size, c.duration, c.want);
    EXPECT_EQ(offset, c.offset) << c.size << "/" << c.duration << "/" << c.want;
    EXPECT_EQ(pos, c.pos) << c.size << "/" << c.duration << "/" << c.want;
  }
}

}  // namespace
}  // namespace pellucine::growing
