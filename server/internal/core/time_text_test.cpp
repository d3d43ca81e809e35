/*
 * Checks the RFC 3339 reader against accepted and rejected forms, the writer's fraction rules and
 * its round trip through the reader, and month subtraction that runs past the end of a month.
 */
#include "core/time_text.h"

#include <gtest/gtest.h>

namespace pellucine::core {
namespace {

using namespace std::chrono;

TEST(RFC3339Test, ParseForms) {
  const TimePoint base = TimePoint(seconds(1797395953));  // 2026-12-16T04:39:13Z
  struct Case {
    std::string in;
    std::optional<TimePoint> want;
  } cases[] = {
      {"2026-12-16T04:39:13Z", base},
      {"2026-12-16t04:39:13z", base},
      {"2026-12-16T04:39:13.5Z", base + milliseconds(500)},
      {"2026-12-16T05:39:13+01:00", base},
      {"2026-12-16T00:09:13-04:30", base},
      {"2026-12-16T04:39:13.123456789123Z", base + nanoseconds(123456789)},
      {"1969-12-31T23:59:59Z", TimePoint(seconds(-1))},
      {"2026-13-16T04:39:13Z", std::nullopt},
      {"2026-02-29T04:39:13Z", std::nullopt},
      {"2024-02-29T00:00:00Z", TimePoint(seconds(1709164800))},
      {"2026-04-31T04:39:13Z", std::nullopt},
      {"2026-12-16T24:00:00Z", std::nullopt},
      {"2026-12-16T04:39:13", std::nullopt},
      {"2026-12-16T04:39:13.Z", std::nullopt},
      {"2026-12-16T04:39:13+0100", std::nullopt},
      {"2026-12-16 04:39:13Z", std::nullopt},
  };
  // A fraction longer than nine digits is cut to nanoseconds; 2026 has no 29 February while 2024
  // does; a missing zone, an empty fraction, an offset without its colon or a space in place of T
  // all give nullopt.
  for (const auto& c : cases) EXPECT_EQ(ParseRFC3339(c.in), c.want) << c.in;
}

TEST(RFC3339Test, FormatRoundTrips) {
  // 120 ms of fraction is written as .12 with zeros dropped, or as .120 with three fixed digits.
  const TimePoint t = TimePoint(seconds(1797395953) + nanoseconds(120000000));
  EXPECT_EQ(FormatRFC3339(t, true), "2026-12-16T04:39:13.12Z");
  // A whole second gets no fraction at all unless digits are fixed, in which case it gets .000.
  EXPECT_EQ(FormatRFC3339(TimePoint(seconds(-1)), true), "1969-12-31T23:59:59Z");
  EXPECT_EQ(FormatRFC3339(t, true, 3), "2026-12-16T04:39:13.120Z");
  EXPECT_EQ(FormatRFC3339(TimePoint(seconds(1797395953)), true, 3), "2026-12-16T04:39:13.000Z");
  // The local form must parse back to the same instant, so the offset it writes has to be the one
  // it applied.
  for (bool utc : {true, false}) EXPECT_EQ(ParseRFC3339(FormatRFC3339(t, utc)), t);
}

TEST(DateMonthsBeforeTest, RunsOnPastTheMonthsEnd) {
  struct Case {
    const char* t;
    int months;
    const char* want;
  } cases[] = {
      {"2025-06-01T12:00:00Z", 12, "2024-06-01"},
      {"2024-02-29T23:59:59Z", 12, "2023-03-01"},  // no 29 February a year back
      {"2025-08-31T00:00:00Z", 6, "2025-03-03"},   // nor a 31 February
      {"2025-01-15T00:00:00Z", 6, "2024-07-15"},
  };
  // 31 August less 6 months is 31 February 2025, three days past 28 February, hence 3 March; 29
  // February 2024 less 12 months is one day past 28 February 2023.
  for (const auto& c : cases) EXPECT_EQ(DateMonthsBefore(*ParseRFC3339(c.t), c.months), c.want) << c.t;
}

}  // namespace
}  // namespace pellucine::core
