/*
 * Tests the stored JSON form of a guess. It checks the exact bytes for an empty guess, for set
 * zeros, for every field and for string escaping. It also runs a round trip through FromJSON and
 * to_json and reads hand-written stored texts, including ones that must fail. Full() sets every
 * field and is shared by the order and round-trip tests.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "parser/guess.h"

namespace pellucine::parser {
namespace {

Guess Full() {
  Guess g;
  g.Kind = Kind::kEpisode;
  g.Title = "Show";
  g.Year = 2010;
  g.Season = 2;
  g.Episodes = {3, 4};
  g.EpisodeTitle = "Pilot";
  g.AirDate = "2021-04-05";
  g.AirDateAlt = "2021-05-04";
  g.FileTitle = "Other";
  g.FileYear = 2011;
  g.TMDBID = 12;
  g.TVDBID = 34;
  g.IMDBID = "tt0123456";
  g.Resolution = "1080p";
  g.Source = "BluRay";
  g.Tags = {"X264", "group:GRP"};
  return g;
}

TEST(GuessJSON, Forms) {
  struct Case {
    const char* name;
    Guess guess;
    const char* want;
  };
  Guess specials;
  specials.Kind = Kind::kUnknown;
  specials.Title = "Show";
  // Season 0 is set, so it must be written even though the kind is unknown and no other field is
  // set.
  specials.Season = 0;
  Guess zero_year;
  zero_year.Kind = Kind::kMovie;
  // Both optional years hold 0, and each must still be written.
  zero_year.Year = 0;
  zero_year.FileYear = 0;
  Guess escapes;
  escapes.Kind = Kind::kMovie;
  // Covers each escape path: quote, backslash, newline, byte 0x01, the three HTML characters and
  // U+2028. The invalid byte 0xFF is expected as the raw UTF-8 bytes EF BF BD of U+FFFD.
  escapes.Title = "a\"b\\c\n\x01<&>\xE2\x80\xA8\xff";
  escapes.Tags = {"\t"};
  const Case cases[] = {
      {"empty", Guess{}, R"({"kind":"unknown","title":""})"},
      {"specials keep season 0", specials, R"({"kind":"unknown","title":"Show","season":0})"},
      {"set zeros are written", zero_year, R"({"kind":"movie","title":"","year":0,"fileYear":0})"},
      {"every field in order", Full(),
       R"({"kind":"episode","title":"Show","year":2010,"season":2,"episodes":[3,4],"episodeTitle":"Pilot","airDate":"2021-04-05","airDateAlt":"2021-05-04","fileTitle":"Other","fileYear":2011,"tmdbId":12,"tvdbId":34,"imdbId":"tt0123456","resolution":"1080p","source":"BluRay","tags":["X264","group:GRP"]})"},
      {"escapes", escapes,
       R"({"kind":"movie","title":"a\"b\\c\n\u0001\u003c\u0026\u003e\u2028)"
       "\xEF\xBF\xBD"
       R"(","tags":["\t"]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.guess.JSON(), c.want) << c.name;
}

TEST(GuessJSON, RoundTrip) {
  const Guess g = Full();
  auto back = Guess::FromJSON(g.JSON());
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, g);
  // Serialising the guess that was read back must give the same bytes again.
  EXPECT_EQ(back->JSON(), g.JSON());

  nlohmann::ordered_json j = g;
  // to_json must keep the stored member order, so dump() must equal JSON().
  EXPECT_EQ(j.dump(), g.JSON());
}

TEST(GuessJSON, ReadsStoredTexts) {
  auto empty = Guess::FromJSON("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, Guess{});

  // An unknown kind reads as kUnknown and the extra key is ignored; season 0 must survive as a
  // held value.
  auto odd = Guess::FromJSON(R"({"kind":"film","title":"X","extra":[1],"season":0})");
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(odd->Kind, Kind::kUnknown);
  EXPECT_EQ(odd->Season, 0);

  // Empty text, truncated JSON, an array, a year given as a string and an episode list of strings
  // must each fail with kInvalid.
  for (const char* bad : {"", "[", "[]", R"({"year":"1999"})", R"({"episodes":["a"]})"}) {
    auto r = Guess::FromJSON(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_TRUE(r.error().Is(core::kInvalid)) << bad;
  }
}

}  // namespace
}  // namespace pellucine::parser
