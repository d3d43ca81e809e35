// Up to three online trailers per movie, chosen from TMDB's video list and
// stored as JSON on the movie.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tmdb/records.h"

namespace pellucine::trailers {

// One trailer, stored as {"key","name","type"}.
struct Trailer {
  std::string Key;   // the YouTube video id; always matches the key pattern
  std::string Name;  // trimmed; the type when blank
  std::string Type;  // "Trailer" or "Teaser"
  bool operator==(const Trailer&) const = default;
};

// The most trailers a movie keeps.
inline constexpr size_t kMaxTrailers = 3;

// Whether key is 1 to 64 letters, digits, "_" or "-".
bool ValidKey(std::string_view key);

// The YouTube trailers and teasers in English or no language, best first
// (official, trailer before teaser, English before none, larger, newer),
// with distinct keys, at most three.
std::vector<Trailer> Choose(const std::vector<tmdb::Video>& videos);
// "[]" for none, else the compact JSON list.
std::string Encode(const std::vector<Trailer>& trailers);
// The stored trailers read back, without entries whose key is not valid;
// none when the text is not a JSON list of trailers.
std::vector<Trailer> Decode(std::string_view stored);

}  // namespace pellucine::trailers
