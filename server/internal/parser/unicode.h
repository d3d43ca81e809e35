// Text helpers of the name parser: UTF-8 repair, normalisation and the
// Unicode classes the rules need. ICU stays inside unicode.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace pellucine::parser::text {

// True when s is well-formed UTF-8.
bool IsValidUTF8(std::string_view s);
// Every byte that is not part of a well-formed sequence becomes U+FFFD, one
// replacement per byte, so that what the rules see has the same shape as the
// name on disk.
std::string RepairUTF8(std::string_view s);
// Unicode normalisation form C of valid UTF-8.
std::string NFC(std::string_view s);

// Per-code-point simple case mappings (ASCII fast path).
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);
// Equality under simple case folding.
bool EqualFold(std::string_view a, std::string_view b);

// Unicode white space trimmed from both ends.
using core::TrimSpace;
// Runs of Unicode white space collapsed to single spaces, ends trimmed.
std::string CollapseSpace(std::string_view s);
// Only letters and decimal digits, lower-cased.
std::string Squash(std::string_view s);

// Characters of cutset (ASCII) trimmed from both ends / the left end.
using core::Trim;
using core::TrimLeft;

std::string ReplaceAll(std::string_view s, char from, std::string_view to);
std::vector<std::string_view> Split(std::string_view s, char sep);
std::string Join(const std::vector<std::string_view>& parts, size_t count, std::string_view sep);

}  // namespace pellucine::parser::text
