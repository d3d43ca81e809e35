/*
 * Pins the logger's output with golden lines in both formats, using a fake clock and a writer that
 * collects lines, and checks level parsing, NewLogger's fallbacks and where Clip cuts.
 */
#include "core/log.h"
#include "core/log_output.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pellucine::core {
namespace {

using namespace std::chrono_literals;

class LogTest : public ::testing::Test {
 protected:
  // Sets the process time zone to UTC so that rendered times don't depend on the host's setting.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // 2026-12-16T04:39:13.123Z
  FakeClock clock_{TimePoint(std::chrono::milliseconds(1797395953123LL))};
};

// The Debug record is below the info minimum and writes nothing. Texts with a space, and the empty
// string, are quoted. Attributes from With come before the call's own.
TEST_F(LogTest, TextGoldenLines) {
  std::string out;
  Logger log(level::kInfo, Logger::Format::kText, [&](std::string_view l) { out += l; }, &clock_);
  log.Info("server listening", {{"addr", "0.0.0.0:27587"}, {"version", "v2.5.1"}});
  log.Warn("scan failed", {{"err", Error("open /media/My Films: permission denied")}, {"dur", 1500ms}, {"count", 3}});
  log.Debug("dropped");
  log.With({{"req_id", "abc"}}).Error("x", {{"empty", ""}, {"ok", true}, {"ratio", 0.5}});
  EXPECT_EQ(out,
            "time=2026-12-16T04:39:13.123Z level=INFO msg=\"server listening\" addr=0.0.0.0:27587 version=v2.5.1\n"
            "time=2026-12-16T04:39:13.123Z level=WARN msg=\"scan failed\" err=\"open /media/My Films: permission "
            "denied\" dur=1.5s count=3\n"
            "time=2026-12-16T04:39:13.123Z level=ERROR msg=x req_id=abc empty=\"\" ok=true ratio=0.5\n");
}

// The byte that isn't valid UTF-8 is replaced rather than failing the dump. A duration is written
// as its raw count: 2s becomes 2000000000.
TEST_F(LogTest, JSONGoldenLineSurvivesInvalidUTF8) {
  std::string out;
  Logger log(level::kDebug, Logger::Format::kJSON, [&](std::string_view l) { out += l; }, &clock_);
  log.Debug("probe", {{"path", "/m/bad\xff.mkv"}, {"dur", 2s}, {"n", -1}});
  EXPECT_EQ(out,
            "{\"time\":\"2026-12-16T04:39:13.123Z\",\"level\":\"DEBUG\",\"msg\":\"probe\","
            "\"path\":\"/m/bad\xEF\xBF\xBD.mkv\",\"dur\":2000000000,\"n\":-1}\n");
}

TEST(LevelTest, ParseAndText) {
  EXPECT_EQ(ParseLevel("warn"), level::kWarn);
  EXPECT_EQ(ParseLevel("WARN"), level::kWarn);
  EXPECT_EQ(ParseLevel("INFO+2"), 2);
  // Only a '+' is skipped before the offset is parsed, so '-1' keeps its sign: -4 + -1 = -5.
  EXPECT_EQ(ParseLevel("debug-1"), -5);
  EXPECT_EQ(ParseLevel("verbose"), std::nullopt);
  EXPECT_EQ(ParseLevel(""), std::nullopt);
  EXPECT_EQ(LevelText(2), "INFO+2");
  EXPECT_EQ(LevelText(level::kError + 1), "ERROR+1");
}

TEST(LevelTest, NewLoggerLevels) {
  std::string out;
  auto sink = [&](std::string_view l) { out += l; };
  NewLogger("WARN", "text", sink).Info("hidden");
  EXPECT_EQ(out, "");
  // An unreadable level falls back to info, so this record is written.
  NewLogger("verbose", "text", sink).Info("shown");
  EXPECT_NE(out.find("msg=shown"), std::string::npos);
  out.clear();
  NewLogger("info", "json", sink).Info("j");
  EXPECT_EQ(out.front(), '{');
}

TEST(ClipTest, KeepsWholeCharacters) {
  struct Case {
    std::string in;
    size_t max;
    std::string want;
  } cases[] = {
      {"short", 10, "short"},
      {"abcdef", 3, "abc..."},
      {"ab\xC3\xA9", 3, "ab..."},  // never half of "é"
      {std::string(5000, 'x'), kLoggedTextLimit, std::string(kLoggedTextLimit, 'x') + "..."},
  };
  // In the third case byte 3 is a continuation byte, so Clip backs off to 2 and keeps 'ab'.
  for (const auto& c : cases) EXPECT_EQ(Clip(c.in, c.max), c.want) << c.in.substr(0, 20);
}

}  // namespace
}  // namespace pellucine::core
