/*
 * Each accessor declared in patterns.h is defined here as a function that compiles its RE2 on
 * first call and returns the same object on every later call. C++ initialises a function-local
 * static once, even when several threads call at the same time, so no further locking is needed.
 * The macro below writes every accessor the same way, and the macro is removed right after its
 * last use.
 */
#include "metadata/patterns.h"

#include <re2/re2.h>

namespace pellucine::metadata::patterns {

namespace {

const re2::RE2& Compile(const char* pattern) {
  // Built once and never freed: the patterns live as long as the process.
  auto* re = new re2::RE2(pattern);
  return *re;
}

}  // namespace

// Defines name() around a function-local static reference, so text is compiled on the first call
// only.
#define PELLUCINE_PATTERN(name, text)          \
  const re2::RE2& name() {                     \
    static const re2::RE2& re = Compile(text); \
    return re;                                 \
  }

PELLUCINE_PATTERN(PartNumber, R"((?i)\b(?:part|pt)[ ._-]*(\d{1,2})\b)")
PELLUCINE_PATTERN(TMDBLink, R"((?i)themoviedb\.org/(tv|movie)/(\d+))")
PELLUCINE_PATTERN(TMDBTyped, R"((?i)^tmdb[\s:#-]*(\d+)$)")
PELLUCINE_PATTERN(TVDBLink, R"((?i)thetvdb\.com/\S*?(?:[?&]id=|/series/|/movies/)(\d+)\b)")
PELLUCINE_PATTERN(TVDBNamedLink, R"((?i)thetvdb\.com/(?:series|movies)/[a-z])")
PELLUCINE_PATTERN(TVDBTyped, R"((?i)^tvdb[\s:#-]*(\d+)$)")
PELLUCINE_PATTERN(IMDbID, R"((?i)\b(tt\d{6,10})\b)")
PELLUCINE_PATTERN(CountryTag, R"(\s*\(([A-Z]{2,3})\)\s*$)")
PELLUCINE_PATTERN(NonWord, R"([^a-z0-9 ]+)")
PELLUCINE_PATTERN(Apostrophes, "['\u2019\u2018`]")
PELLUCINE_PATTERN(DollarS, R"(([a-z])\$)")
PELLUCINE_PATTERN(BareCountry, R"(^(.+?)\s+(US|UK|AU|NZ|CA|IE)$)")
PELLUCINE_PATTERN(ReleaseGroup, R"(^[a-z0-9]{2,12}-([a-z0-9].*)$)")
PELLUCINE_PATTERN(And, R"((?i)\s+and\s+)")

#undef PELLUCINE_PATTERN

}  // namespace pellucine::metadata::patterns
