/*
 * Table tests pin the parser's path rules. They check that every pattern in the shared grammar
 * compiles, which file names count as video, and which folder names are ignored or skipped. They
 * also check which files are samples or trailers, and how ParseExtra splits a trailer path into
 * its folder and title. Each row is one input with its expected answer, and a failure prints that
 * input.
 */
#include <gtest/gtest.h>

#include "parser/parser.h"
#include "parser/patterns.h"

namespace pellucine::parser {
namespace {

// RE2 does not throw on a bad pattern; it sets ok() false and keeps the error text. This loop
// lists all 25 members of Patterns, and a member left out of the list goes unchecked.
TEST(Patterns, AllCompile) {
  const internal::Patterns& p = internal::P();
  for (const RE2* re :
       {&p.sampleOrTrailerName, &p.sampleName, &p.namedTrailer, &p.idTag, &p.imdbRef,
        &p.seasonEpisode, &p.crossEpisode, &p.seasonFolderName, &p.dateYMD, &p.dateCompact,
        &p.dateDMY, &p.leadingNumber, &p.episodeMark, &p.spelledSeasonEpisode, &p.episodeWord,
        &p.partWord, &p.yearToken, &p.resolutionToken, &p.sourceToken, &p.tagToken,
        &p.groupSuffix, &p.bracketGroup, &p.countryCode, &p.releaseMarker, &p.editionSuffix}) {
    EXPECT_TRUE(re->ok()) << re->pattern() << ": " << re->error();
  }
}

struct PredicateCase {
  const char* input;
  bool want;
};

TEST(IsVideo, Table) {
  // Extensions match in any letter case. A trailing .part, an extensionless name in a dotted
  // folder, an extension holding a stray byte, and empty text are all expected to be rejected.
  const PredicateCase cases[] = {
      {"Movies/film.MKV", true},   {"clip.m2ts", true},       {"Show/ep.DivX", true},
      {"Movies/Disc.1/film", false}, {"Movies/film.srt", false}, {"film.mkv.part", false},
      {"", false},                 {"Movies/x.\xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsVideo(c.input), c.want) << c.input;
}

TEST(IgnoreDir, Table) {
  // Names are matched whole: Extras is ignored but Extra is not. Names starting with a dot,
  // underscore or @ count as ignored.
  const PredicateCase cases[] = {
      {"Extras", true},      {".git", true},         {"_temp", true},
      {"System Volume Information", true}, {"@eaDir", true}, {"Behind The Scenes", true},
      {"Trailers", true},    {"Season 1", false},    {"Extra", false},
      {"Movie (1999)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IgnoreDir(c.input), c.want) << c.input;
}

TEST(TrailersDir, Table) {
  const PredicateCase cases[] = {
      {"trailers", true}, {"TRAILERS", true}, {"Trailer", false}, {"trailers ", false}};
  for (const auto& c : cases) EXPECT_EQ(TrailersDir(c.input), c.want) << c.input;
}

TEST(SkipDir, Table) {
  const PredicateCase cases[] = {
      {"", false},
      {".", false},
      {"Movie (1999)/Trailers", false},
      {"Movie (1999)/Trailers/old", true},
      {"Show\\Extras", true},
      {"Show/Season 1", false},
      {"/Show/Season 1/", false},
      {"Extras", true},
      {"Trailers", false},
      {"Show/.hidden/Season 1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(SkipDir(c.input), c.want) << c.input;
}

TEST(IgnoreAndSkipFile, Table) {
  struct Case {
    const char* name;
    bool ignore;
    bool skip;
  };
  const Case cases[] = {
      {"sample.mkv", true, true},
      {"Sample-1.mkv", true, true},
      {"movie.sample.mp4", true, true},
      {"Movie.Trailer.mp4", true, false},
      {"trailer.mp4", false, false},
      {".hidden.mkv", true, true},
      {"Sampler.mkv", false, false},
      {"Movie (1999).mkv", false, false},
      {"Mo\xffvie-trailer.mkv", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IgnoreFile(c.name), c.ignore) << c.name;
    EXPECT_EQ(SkipFile(c.name), c.skip) << c.name;
  }
}

TEST(ParseExtra, Table) {
  struct Case {
    const char* path;
    std::optional<Extra> want;
  };
  const Case cases[] = {
      {"Movie (1999)/Trailers/teaser.mkv", Extra{"trailer", "Movie (1999)", ""}},
      {"Trailers/teaser.mkv", Extra{"trailer", "", ""}},
      {"Films/Movie (1999)/trailers/a.mkv", Extra{"trailer", "Films/Movie (1999)", ""}},
      {"Movie (1999)\\Trailers\\teaser.mkv", Extra{"trailer", "Movie (1999)", ""}},
      {"Movie (1999)/movie-trailer.mp4", Extra{"trailer", "Movie (1999)", ""}},
      {"Movie (1999)/_Trailer_.mp4", Extra{"trailer", "Movie (1999)", ""}},
      {"trailer.mp4", Extra{"trailer", "", ""}},
      {"Movie (1999)/Movie.1999.trailer.mkv", Extra{"trailer", "Movie (1999)", "Movie.1999"}},
      {"The Matrix - Trailer.mkv", Extra{"trailer", "", "The Matrix"}},
      {"Trailer Park Boys.mkv", std::nullopt},
      {"Movie (1999)/Movie.mkv", std::nullopt},
      // Stray bytes: the folder keeps them, the title reads them as U+FFFD.
      {"M\xe9/M\xe9 - trailer.mkv", Extra{"trailer", "M\xe9", "M\xEF\xBF\xBD"}},
  };
  for (const auto& c : cases) {
    auto got = ParseExtra(c.path);
    // ASSERT ends the test on a mismatch, so the dereferences below only run when both sides hold
    // a value.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.path;
    if (got) {
      EXPECT_EQ(got->Kind, c.want->Kind) << c.path;
      EXPECT_EQ(got->Folder, c.want->Folder) << c.path;
      EXPECT_EQ(got->Title, c.want->Title) << c.path;
    }
  }
}

}  // namespace
}  // namespace pellucine::parser
