// The one text form in which times are stored: UTC, millisecond precision,
// "2026-01-31T08:05:09.120Z". Text in this form sorts as the instants it names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace pellucine::db {

// The stored form of t; milliseconds are truncated, not rounded.
std::string FormatTime(core::TimePoint t);
// Reads RFC 3339 text (optional fraction, "Z" or a numeric offset). The empty
// text and text that does not parse give the zero time, never an error.
core::TimePoint ParseTime(std::string_view text);
// Absent text gives absent; otherwise ParseTime, and a zero result is absent.
std::optional<core::TimePoint> ParseTimePtr(const std::optional<std::string>& text);

}  // namespace pellucine::db
