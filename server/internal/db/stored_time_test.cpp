/*
 * Checks the stored time text: conversion to UTC with truncated milliseconds, text order matching
 * instant order, RFC 3339 parsing with fractions and offsets, the zero time for unreadable text,
 * and the absent cases of ParseTimePtr.
 */
#include "db/stored_time.h"

#include <gtest/gtest.h>

#include <chrono>

namespace pellucine::db {
namespace {

using namespace std::chrono;

TEST(StoredTime, FormatIsUTCWithTruncatedMilliseconds) {
  // 00:30:00.9996 on 2 May 2026 in a zone two hours east of UTC.
  auto local = sys_days{2026y / May / 2} + 30min + 999600us;
  // Subtracting the 2 h offset gives UTC and crosses back into the previous day. 999600 µs then
  // truncates to .999.
  core::TimePoint t = time_point_cast<core::TimePoint::duration>(local - 2h);
  EXPECT_EQ(FormatTime(t), "2026-05-01T22:30:00.999Z");
  EXPECT_EQ(FormatTime(sys_days{2026y / January / 31} + 8h + 5min + 9s + 120ms), "2026-01-31T08:05:09.120Z");
}

TEST(StoredTime, FormatSortsAsInstants) {
  auto a = sys_days{2024y / December / 31} + 23h + 59min + 59s + 999ms;
  auto b = a + 1ms;
  // a and b straddle a year boundary, yet plain string comparison still orders them as the
  // instants.
  EXPECT_LT(FormatTime(a), FormatTime(b));
}

TEST(StoredTime, ParseAcceptsRFC3339) {
  auto z = ParseTime("2024-05-01T12:00:00Z");
  // 14:00:00.5+02:00 is 12:00:00.5 UTC, so it lies 500 ms after z.
  auto off = ParseTime("2024-05-01T14:00:00.5+02:00");
  EXPECT_EQ(z, sys_days{2024y / May / 1} + 12h);
  EXPECT_EQ(off - z, 500ms);
  EXPECT_EQ(ParseTime(FormatTime(off)), off);
  // A −01:30 offset adds 1 h 30 min to reach UTC. ParseTime keeps all nine fraction digits, though
  // FormatTime would drop those below a millisecond.
  EXPECT_EQ(ParseTime("2024-05-01T12:00:00.123456789-01:30"),
            sys_days{2024y / May / 1} + 13h + 30min + 123456789ns);
}

TEST(StoredTime, ParseGivesZeroForUnreadableText) {
  // Each text fails differently: date only, month 13, 30 February, hour 24, no zone, an empty
  // fraction, trailing text, and an offset without its colon.
  for (const char* text : {"", "yesterday", "2024-05-01", "2024-13-01T00:00:00Z", "2024-02-30T00:00:00Z",
                           "2024-05-01T24:00:00Z", "2024-05-01T12:00:00", "2024-05-01T12:00:00.Z",
                           "2024-05-01T12:00:00Zjunk", "2024-05-01T12:00:00+0200"}) {
    EXPECT_EQ(ParseTime(text), core::TimePoint{}) << text;
  }
}

TEST(StoredTime, ParseTimePtr) {
  EXPECT_FALSE(ParseTimePtr(std::nullopt));
  // Empty text and unreadable text both parse to the zero time, which ParseTimePtr reports as
  // absent.
  EXPECT_FALSE(ParseTimePtr(std::string()));
  EXPECT_FALSE(ParseTimePtr(std::string("never")));
  auto t = ParseTimePtr(std::string("2024-05-01T12:00:00.000Z"));
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, sys_days{2024y / May / 1} + 12h);
}

}  // namespace
}  // namespace pellucine::db
