/*
 * Converts between time points and the stored text form. FormatTime floors the time to
 * milliseconds and prints its UTC fields. ParseTime hands the text to the RFC 3339 parser and
 * turns any failure into the zero time, and ParseTimePtr further turns that zero into absent.
 */
#include "db/stored_time.h"

#include <chrono>
#include <cstdio>

#include "core/time_text.h"

namespace pellucine::db {

namespace chr = std::chrono;

std::string FormatTime(core::TimePoint t) {
  // floor, not truncation toward zero, so .9996 s becomes .999 and instants before the epoch still
  // fall in the right day.
  auto ms = chr::floor<chr::milliseconds>(t);
  auto day = chr::floor<chr::days>(ms);
  chr::year_month_day ymd{day};
  // hh_mm_ss splits the time since midnight into hours, minutes, seconds and milliseconds.
  chr::hh_mm_ss<chr::milliseconds> hms{ms - day};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()), static_cast<int>(hms.subseconds().count()));
  return buf;
}

core::TimePoint ParseTime(std::string_view text) {
  return core::ParseRFC3339(text).value_or(core::TimePoint{});
}

std::optional<core::TimePoint> ParseTimePtr(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = ParseTime(*text);
  // Text that parses to exactly the zero time is also reported as absent.
  if (t == core::TimePoint{}) return std::nullopt;
  return t;
}

}  // namespace pellucine::db
