// Request-target and query-string decoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellucine::httpd {

struct Target {
  std::string path;       // decoded
  std::string raw_query;  // undecoded
};

// Splits an origin-form ("/a/b?x=1") or absolute-form target; nullopt when the
// path holds an invalid escape or does not begin with "/".
std::optional<Target> SplitTarget(std::string_view target);

// Decodes %XX escapes (and "+" as space when plus_space); nullopt on a bad escape.
std::optional<std::string> PercentDecode(std::string_view s, bool plus_space);
// Percent-encodes everything but unreserved characters.
std::string QueryEscape(std::string_view s);

// "a=1&b=x%20y" as decoded pairs in order; undecodable pairs are skipped.
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view raw);

}  // namespace pellucine::httpd
