/*
 * Stateless parsing helpers for list sources: media-type filters, the first non-blank text,
 * case-insensitive CSV header look-ups, strict decimal parsing and typed links reduced to host and
 * path.
 */
#include "lists/sources.h"

#include <charconv>
#include <limits>

#include <boost/url/parse.hpp>

#include "core/text.h"

namespace pellucine::lists {

keptTypes mediaTypes(std::string_view media_type) {
  if (media_type == "tv") return {.movie = false, .tv = true};
  if (media_type == "movie") return {.movie = true, .tv = false};
  return {};
}

std::string firstOf(std::initializer_list<std::string_view> texts) {
  for (auto t : texts) {
    auto trimmed = core::TrimSpace(t);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "";
}

std::string preferred(std::string_view media_type) { return media_type == "tv" ? "tv" : "movie"; }

int column(const std::vector<std::string>& fields, std::string_view name) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (core::EqualFoldASCII(core::TrimSpace(fields[i]), name)) return static_cast<int>(i);
  }
  return -1;
}

bool hasColumn(const std::vector<std::string>& fields, std::string_view name) { return column(fields, name) >= 0; }

// std::from_chars takes no leading '+', so it is stripped here, and "+-5" is refused explicitly.
// Every character must be consumed, so "5x" fails; a value out of int64_t range fails through ec.
std::optional<int64_t> wholeNumber(std::string_view s) {
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<typedLink> readLink(std::string_view text) {
  std::string link(text);
  // Without this, "example.com/x" would not parse with an authority and would give none.
  if (link.find("://") == std::string::npos) link = "https://" + link;
  auto u = boost::urls::parse_uri(link);
  if (!u || !u->has_authority()) return std::nullopt;
  typedLink out;
  out.host = core::AsciiLower(u->host());
  if (out.host.starts_with("www.")) out.host.erase(0, 4);
  out.path = std::string(u->path());
  return out;
}

std::string_view trimSlashes(std::string_view s) { return core::Trim(s, "/"); }

}  // namespace pellucine::lists
