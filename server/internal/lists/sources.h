// Small helpers the list sources share: media-type rules, whole numbers and
// links as people type them, and CSV column look-ups.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellucine::lists {

// The media types a list keeps: "tv" keeps tv, "movie" keeps movie, anything
// else ("all") keeps both.
struct keptTypes {
  bool movie = true;
  bool tv = true;
  bool keeps(std::string_view t) const { return (t == "movie" && movie) || (t == "tv" && tv); }
};
keptTypes mediaTypes(std::string_view media_type);

// The first text that is not blank, trimmed; empty when none.
std::string firstOf(std::initializer_list<std::string_view> texts);
// "tv" for "tv", "movie" for anything else.
std::string preferred(std::string_view media_type);
// The position of the first field equal to name (case and surrounding blanks
// aside), or -1.
int column(const std::vector<std::string>& fields, std::string_view name);
bool hasColumn(const std::vector<std::string>& fields, std::string_view name);

// A whole decimal number with an optional sign; none for anything else.
std::optional<int64_t> wholeNumber(std::string_view s);

// The host of a link as people type it: "https://" is assumed when the text
// names no scheme; the host is lower-cased, its port cut and one leading
// "www." removed. path is the link's decoded path. None when the text does
// not read as a link.
struct typedLink {
  std::string host;
  std::string path;
};
std::optional<typedLink> readLink(std::string_view text);

// s without leading and trailing "/".
std::string_view trimSlashes(std::string_view s);

}  // namespace pellucine::lists
