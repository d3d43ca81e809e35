// Scoring of TMDB candidates against the readings of a file's name: title
// normalisation, title and year similarity, ranking and the acceptance rule.
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace pellucine::metadata {

// A TMDB title offered for a file.
struct Candidate {
  int64_t TMDBID = 0;
  std::string Title;
  int64_t Year = 0;  // 0 when TMDB gives no date
  std::string Overview{};
  std::string PosterPath{};
  double Score = 0;     // 0 to 1, three decimals; 1 for a title found by reference
  std::string Country{};  // a show's first origin country

  // Kept for accept only; never written.
  double titleSim = 0;
  double yearSim = 0;
  bool yearKnown = false;
};

// Keys in field order; year, overview, posterPath and country left out when empty.
void to_json(nlohmann::ordered_json& j, const Candidate& c);

// One search hit prepared for scoring.
struct ScoreInput : Candidate {
  std::string OriginalTitle;
  double Popularity = 0;
  std::vector<std::string> Countries;
};

// One reading of a file's name.
struct Reading {
  std::string title;
  std::optional<int> year;
};

// The title without a trailing "(XX)" or "(XXX)" country code, and the code.
std::pair<std::string, std::string> splitCountry(std::string_view title);
// The comparison form of a title: lower case, accents and punctuation gone,
// single spaces, a leading "the " dropped.
std::string normalize(std::string_view s);
// The one title normalisation of the whole server.
std::string Normalize(std::string_view s);
// Edit distance over code points.
int levenshtein(std::string_view a, std::string_view b);
// Shared distinct words over all distinct words; 0 when both are empty.
double jaccard(const std::vector<std::string>& a, const std::vector<std::string>& b);
double titleSimilarity(std::string_view a, std::string_view b);
double yearSimilarity(std::optional<int> reading_year, int64_t candidate_year);
// "GB" for "UK", any other code unchanged.
std::string tmdbCountry(std::string_view code);
// Every input scored against its best-fitting reading, best first, ties in input order.
std::vector<Candidate> rank(const std::vector<Reading>& readings, std::string_view country,
                            const std::vector<ScoreInput>& inputs);
// Whether a ranked candidate may be taken without asking.
bool accept(const Candidate& c);

}  // namespace pellucine::metadata
