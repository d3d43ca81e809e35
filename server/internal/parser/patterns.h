// The name grammar, compiled once, and small match helpers over RE2.
// Internal to the parser package.
#pragma once

#include <re2/re2.h>

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace pellucine::parser::internal {

struct Patterns {
  RE2 sampleOrTrailerName;
  RE2 sampleName;
  RE2 namedTrailer;
  RE2 idTag;
  RE2 imdbRef;
  RE2 seasonEpisode;
  RE2 crossEpisode;
  RE2 seasonFolderName;
  RE2 dateYMD;
  RE2 dateCompact;
  RE2 dateDMY;
  RE2 leadingNumber;
  RE2 episodeMark;
  RE2 spelledSeasonEpisode;
  RE2 episodeWord;
  RE2 partWord;
  RE2 yearToken;
  RE2 resolutionToken;
  RE2 sourceToken;
  RE2 tagToken;
  RE2 groupSuffix;
  RE2 bracketGroup;
  RE2 countryCode;
  RE2 releaseMarker;
  RE2 editionSuffix;

  Patterns();
};

// The process-wide tables, built on first use and only read afterwards.
const Patterns& P();

// One match: the whole span and up to four groups. A group that did not take
// part has a null data pointer.
struct Match {
  size_t start = 0;
  size_t end = 0;
  std::array<std::string_view, 4> group{};
  bool Has(int i) const { return group[i].data() != nullptr; }
};

// First match at or after pos; `^`, `\b` and the like see the whole text.
bool Find(const RE2& re, std::string_view text, Match* m, size_t pos = 0);
inline bool Contains(const RE2& re, std::string_view text) {
  return RE2::PartialMatch(text, re);
}
// Every non-overlapping match, left to right.
std::vector<Match> FindAll(const RE2& re, std::string_view text);

}  // namespace pellucine::parser::internal
