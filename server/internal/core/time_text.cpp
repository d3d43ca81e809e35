/*
 * Converts between RFC 3339 text and TimePoint, and gives the date some months back. Parsing
 * checks fixed field positions, ranges and the offset by hand, then turns the civil date into days
 * since the epoch with a closed-form formula. Formatting goes through gmtime_r or localtime_r and
 * takes the offset from tm_gmtoff.
 */
#include "core/time_text.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace pellucine::core {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the previous year and the leap
  // day comes last. era is a 400-year cycle of 146097 days, floored for negative years. For
  // 1970-01-01 the sum is 719468, so the result is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

int DaysIn(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

}  // namespace

std::optional<TimePoint> ParseRFC3339(std::string_view s) {
  // The shortest accepted form, "YYYY-MM-DDTHH:MM:SSZ", has 20 bytes, so every fixed index read
  // below is in range.
  if (s.size() < 20) return std::nullopt;
  auto num = [&](size_t pos, size_t len, int& out) {
    out = 0;
    for (size_t i = pos; i < pos + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, se;
  if (!num(0, 4, y) || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d) ||
      (s[10] != 'T' && s[10] != 't') || !num(11, 2, h) || s[13] != ':' || !num(14, 2, mi) || s[16] != ':' ||
      !num(17, 2, se)) {
    return std::nullopt;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > DaysIn(y, mo) || h > 23 || mi > 59 || se > 60) return std::nullopt;
  size_t i = 19;
  int64_t frac = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    int digits = 0;
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits after the ninth are consumed but dropped, and shorter fractions are padded: ".5"
      // becomes 500000000 ns.
      if (digits < 9) {
        frac = frac * 10 + (s[i] - '0');
        ++digits;
      }
      ++i;
    }
    if (i == start) return std::nullopt;
    while (digits++ < 9) frac *= 10;
  }
  int64_t off = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i + 6 == s.size() && (s[i] == '+' || s[i] == '-') && s[i + 3] == ':') {
    int oh, om;
    if (!num(i + 1, 2, oh) || !num(i + 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
    // The offset is subtracted, so "10:00:00+02:00" gives 08:00:00 UTC. A numeric offset must end
    // the string exactly.
    off = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  const int64_t days = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  const int64_t secs = days * 86400 + h * 3600 + mi * 60 + se - off;
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(secs) +
                                                                   std::chrono::nanoseconds(frac)));
}

std::string FormatRFC3339(TimePoint t, bool utc, int fixed_digits) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ns / 1000000000);
  int64_t frac = ns % 1000000000;
  // Division truncates toward zero, so before the epoch the remainder is negative. Borrowing a
  // second keeps frac in range: -0.5 s becomes -1 s plus 500000000 ns.
  if (frac < 0) {
    frac += 1000000000;
    --secs;
  }
  std::tm tm{};
  if (utc) {
    gmtime_r(&secs, &tm);
  } else {
    localtime_r(&secs, &tm);
  }
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // Fixed digits truncate rather than round. Otherwise trailing zeros are trimmed, and a whole
  // second gets no fraction.
  if (fixed_digits >= 1 && fixed_digits <= 9) {
    out += "." + fmt::format("{:09d}", frac).substr(0, static_cast<size_t>(fixed_digits));
  } else if (frac != 0) {
    std::string f = fmt::format("{:09d}", frac);
    while (f.back() == '0') f.pop_back();
    out += "." + f;
  }
  const long off = utc ? 0 : tm.tm_gmtoff;
  if (off == 0) return out + "Z";
  return out + fmt::format("{}{:02d}:{:02d}", off < 0 ? '-' : '+', std::labs(off) / 3600, (std::labs(off) / 60) % 60);
}

std::string DateMonthsBefore(TimePoint t, int n) {
  using namespace std::chrono;
  year_month_day back = year_month_day{floor<days>(t)} - months(n);
  // Subtracting months can land on a day the month lacks. For example, March 31 minus one month is
  // February 31. Rebuilding from day 1 plus the extra days carries the overflow forward, to March
  // 3, or March 2 in a leap year.
  sys_days day = sys_days(back.year() / back.month() / 1) + (days(static_cast<unsigned>(back.day())) - days(1));
  year_month_day out{day};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(out.year()), static_cast<unsigned>(out.month()),
                     static_cast<unsigned>(out.day()));
}

}  // namespace pellucine::core
