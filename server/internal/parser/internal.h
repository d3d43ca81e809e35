// The parser's building blocks, shared by its source files and its tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "parser/guess.h"

namespace pellucine::parser::internal {

// The name without its extension (the text from the last "." of the last element).
std::string_view stem(std::string_view name);
// Every "_" replaced by a space.
std::string spaced(std::string_view s);
// Every "\" replaced by "/".
std::string filepathToSlash(std::string_view s);

// Decimal text to integer; 0 when it is not one.
int64_t atoi(std::string_view s);
std::optional<int> atoiPtr(std::string_view s);

// The current calendar year on the local clock.
int CurrentYear(const core::Clock& clock);

struct TitleYear {
  std::string title;
  std::optional<int> year;
  std::string rest;
};
TitleYear splitTitleYear(std::string_view text, int current_year);
TitleYear splitMovieTitle(std::string_view text, int current_year);

struct OtherName {
  std::string title;
  std::optional<int> year;
};
OtherName otherName(std::string_view title, std::optional<int> year, std::string_view file_title,
                    std::optional<int> file_year);
std::string squash(std::string_view s);

void readIDs(Guess& g, const std::vector<std::string_view>& texts);
std::string stripIDs(std::string_view s);

struct DateMatch {
  std::string date;
  std::string alt;
  size_t start = 0;
  size_t end = 0;
};
std::optional<DateMatch> findDate(std::string_view text);
std::string validDate(std::string_view year, std::string_view month, std::string_view day);

std::vector<int> expandEpisodes(int first, std::string_view run);
std::vector<int> partRange(int first, int last);

struct Tags {
  std::string resolution;
  std::string source;
  std::vector<std::string> tags;
};
struct EpisodeTitle {
  std::string title;
  Tags tags;
};
EpisodeTitle splitEpisodeTitle(std::string_view rest);
bool plainName(std::string_view s);
// Start of the first release tag that opens the text or follows a separator; -1 when none.
long firstTagIndex(std::string_view s);
Tags releaseTags(std::string_view s);
std::string normalizeResolution(std::string_view s);
std::string normalizeSource(std::string_view match);
bool isKnownToken(std::string_view token);
std::string cleanTitle(std::string_view s);
bool isReleaseName(std::string_view name);

}  // namespace pellucine::parser::internal
