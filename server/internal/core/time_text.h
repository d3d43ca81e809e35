// RFC 3339 time texts as JSON documents carry them ("2026-12-16T04:42:33.5Z").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace pellucine::core {

// YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM), "T" and "Z" in either
// case, the day checked against its month, a leap second (:60) read as the
// next second; nullopt for anything else. The one reader of these texts, for
// JSON documents and stored times alike.
std::optional<TimePoint> ParseRFC3339(std::string_view s);

// In UTC with "Z", or in the local zone with its offset ("Z" when the offset
// is zero). The fraction has nanosecond precision with trailing zeros
// dropped, or exactly fixed_digits digits (truncated) when that is 1 to 9.
std::string FormatRFC3339(TimePoint t, bool utc, int fixed_digits = 0);

// The date n months before t in UTC, as YYYY-MM-DD; a day past the end of
// the month it lands in runs on into the next, as calendar arithmetic
// usually does (29 February a year back is 1 March).
std::string DateMonthsBefore(TimePoint t, int n);

}  // namespace pellucine::core
