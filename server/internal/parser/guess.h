// What a library-relative path says about a file, before any lookup, and the
// JSON text in which it is stored on the file's row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/error.h"

namespace pellucine::parser {

enum class Kind { kUnknown, kMovie, kEpisode };

// "movie", "episode" or "unknown".
std::string_view KindText(Kind kind);
// The kind a text names; anything else reads as unknown.
Kind KindFromText(std::string_view text);

struct Guess {
  parser::Kind Kind = parser::Kind::kUnknown;
  std::string Title;
  std::optional<int> Year;
  std::optional<int> Season;  // 0 means specials
  std::vector<int> Episodes;
  std::string EpisodeTitle;
  std::string AirDate;     // YYYY-MM-DD
  std::string AirDateAlt;  // the other reading of an ambiguous day/month date
  std::string FileTitle;
  std::optional<int> FileYear;
  int64_t TMDBID = 0;
  int64_t TVDBID = 0;
  std::string IMDBID;
  std::string Resolution;
  std::string Source;
  std::vector<std::string> Tags;

  bool operator==(const Guess&) const = default;

  // The stored text: one compact JSON object, keys in field order; kind and
  // title always, every other key only when set (an optional number that is
  // set is written even when 0). The same guess always gives the same bytes.
  std::string JSON() const;
  // Reads a stored text back; missing keys stay empty, unknown keys are
  // ignored. Fails on text that is no JSON object or on a mistyped member.
  static core::Result<Guess> FromJSON(std::string_view text);
};

// For embedding a guess in API documents with the stored member order.
void to_json(nlohmann::ordered_json& j, const Guess& g);
void from_json(const nlohmann::json& j, Guess& g);

}  // namespace pellucine::parser
