// Go-compatible text helpers: %q quoting and duration texts ("1m30s").
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace pellucine::core {

// Double-quoted with Go's escapes: \" \\ \n \t ..., \xNN for invalid UTF-8 and
// control bytes, \uNNNN for non-printing code points.
std::string Quote(std::string_view s);

using Duration = std::chrono::nanoseconds;

// "1h2m3.5s", "1.5s", "250ms", "0s", "-2m0s".
std::string FormatDuration(Duration d);
// Accepts what FormatDuration writes and Go's other forms: "90s", "1.5h", "-1m",
// units ns, us, µs, ms, s, m, h. Errors read `time: invalid duration "x"`.
Result<Duration> ParseDuration(std::string_view s);

// ASCII case mapping and comparison, for protocol words, codec names and
// file extensions (never for titles, which need Unicode rules).
std::string AsciiLower(std::string_view s);
bool EqualFoldASCII(std::string_view a, std::string_view b);

// White space. ASCII: space, \t, \n, \v, \f, \r. Unicode: the code points
// with the White_Space property (the ASCII ones, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
inline constexpr std::string_view kASCIISpace = " \t\n\v\f\r";
constexpr bool IsASCIISpace(char c) { return kASCIISpace.find(c) != std::string_view::npos; }
bool IsSpace(char32_t r);

// s without the leading and trailing bytes found in cutset (ASCII white space
// by default).
std::string_view Trim(std::string_view s, std::string_view cutset = kASCIISpace);
std::string_view TrimLeft(std::string_view s, std::string_view cutset = kASCIISpace);
// s without leading and trailing Unicode white space, read as UTF-8; bytes
// that are not valid UTF-8 are never space.
std::string_view TrimSpace(std::string_view s);
// The runs of s between Unicode white space (read as UTF-8), in order; none
// when s holds only white space.
std::vector<std::string_view> Fields(std::string_view s);

// The parts with sep between them.
std::string Join(const std::vector<std::string>& parts, std::string_view sep);

// Every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~) as %XX.
std::string PercentEncode(std::string_view s);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string ValidUTF8(std::string_view s);

// True when s is not valid UTF-8 or holds a control character (C0, DEL, C1)
// or a format character (Unicode category Cf: soft hyphen, zero-width
// characters, bidi embeddings, overrides and isolates, the byte order mark,
// tags ...): what a name shown in a list must never hold.
bool HasControlOrFormat(std::string_view s);

}  // namespace pellucine::core
