/*
 * Tests the decoding of TMDB records and the helpers on them. Each test turns JSON text into a
 * record through Parse and then checks a helper's result or the decoded fields. The helpers
 * covered are certification lookup by country, recommendation ids, year reading, lenient decoding
 * of movies and shows, and writing a collection part and reading it back. The case tables pin down
 * the edge rules: case-insensitive country codes, trimming, reading only the first match, zero
 * values for bad input, and key order in output.
 */
#include "tmdb/records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace pellucine::tmdb {
namespace {

using Json = nlohmann::json;

// Turns JSON text into T through its nlohmann conversion, so each test goes through the same
// from_json a live response would. Malformed text throws, so every input here is valid JSON.
template <class T>
T Parse(const char* text) {
  return Json::parse(text).get<T>();
}

// Among these cases, the country code matches in any case and only the first result for a country
// is read. Within that result, a non-blank trimmed theatrical (type 3) certification wins wherever
// it sits. Otherwise another type's non-blank value is used, as the premiere (type 1) and type 4
// cases show.
TEST(ReleaseDatesTest, Certification) {
  struct Case {
    const char* name;
    const char* json;
    const char* want;
  } cases[] = {
      {"lower-case country matches",
       R"({"results":[{"iso_3166_1":"us","release_dates":[{"certification":"R","type":3}]}]})", "R"},
      {"blank theatrical falls back to the premiere",
       R"({"results":[{"iso_3166_1":"US","release_dates":[{"certification":"PG-13","type":1},
          {"certification":" ","type":3}]}]})",
       "PG-13"},
      {"a theatrical certification anywhere wins",
       R"({"results":[{"iso_3166_1":"US","release_dates":[{"certification":"PG-13","type":1},
          {"certification":" ","type":3},{"certification":" R ","type":3}]}]})",
       "R"},
      {"only the first result of a country is read",
       R"({"results":[{"iso_3166_1":"US","release_dates":[{"certification":"","type":3}]},
          {"iso_3166_1":"US","release_dates":[{"certification":"G","type":3}]}]})",
       ""},
      {"other countries are skipped",
       R"({"results":[{"iso_3166_1":"GB","release_dates":[{"certification":"15","type":3}]},
          {"iso_3166_1":"US","release_dates":[{"certification":"NC-17","type":4}]}]})",
       "NC-17"},
      {"no result for the country", R"({"results":[{"iso_3166_1":"GB","release_dates":[{"certification":"15","type":3}]}]})",
       ""},
      {"no results at all", R"({})", ""},
  };
  for (const auto& c : cases) {
    // Each case asks for "US", and the case name is streamed so that a failure names its case.
    EXPECT_EQ(Parse<ReleaseDates>(c.json).Certification("US"), c.want) << c.name;
  }
}

// Ratings are trimmed and matched in any case. Only the first US entry is read, so a blank first
// entry gives "" even with "TV-14" later in the list.
TEST(ContentRatingsTest, Certification) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {R"({"results":[{"iso_3166_1":"us","rating":" TV-MA "}]})", "TV-MA"},
      {R"({"results":[{"iso_3166_1":"DE","rating":"16"},{"iso_3166_1":"US","rating":""},
          {"iso_3166_1":"US","rating":"TV-14"}]})",
       ""},
      {R"({"results":[{"iso_3166_1":"DE","rating":"16"}]})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse<ContentRatings>(c.json).Certification("US"), c.want) << c.json;
}

// The input is 12, 0, 7, -3 and an entry with no id, which decodes as zero; only the positive ids
// 12 and 7 survive, in their original order.
TEST(RecordsTest, RecommendationIDsKeepOrderAndDropZero) {
  auto r = Parse<Recommendations>(R"({"results":[{"id":12},{"id":0},{"id":7},{"id":-3},{"title":"x"}]})");
  EXPECT_EQ(r.IDs(), (std::vector<int64_t>{12, 7}));
}

// From these cases, the year is the first four characters read as a signed number. Fewer than four
// characters, or any non-numeric one, gives 0, so "-201" is -201 and "0999" is 999.
TEST(RecordsTest, Year) {
  struct Case {
    const char* date;
    int64_t want;
  } cases[] = {
      {"2019-05-03", 2019}, {"2019", 2019}, {"201", 0},  {"", 0},      {"abcd-01-01", 0},
      {"19x9-01-01", 0},    {"-201", -201}, {"+201", 201}, {"0999-01-01", 999},
  };
  for (const auto& c : cases) EXPECT_EQ(Year(c.date), c.want) << c.date;
}

TEST(RecordsTest, DecodingIsLenient) {
  // Unknown keys are ignored, missing keys leave zero values, values of the
  // wrong type read as zero, and a null optional record stays absent.
  auto m = Parse<Movie>(R"({
    "id": 1001, "title": "Lantern", "runtime": "104", "vote_average": 7,
    "genres": [{"id": 18, "name": "Drama"}, "odd", {"id": "x", "name": 5}],
    "belongs_to_collection": null, "unknown": {"deep": [1, 2]},
    "credits": {"cast": [{"id": 1, "name": "A", "order": 2.0}], "crew": "none"},
    "keywords": {"keywords": [{"id": 8, "name": "k"}]},
    "videos": {"results": [{"key": "v", "official": "yes", "size": 1080}]}
  })");
  EXPECT_EQ(m.ID, 1001);
  EXPECT_EQ(m.Title, "Lantern");
  // "104" is a string, not a number, so runtime reads as zero.
  EXPECT_EQ(m.Runtime, 0);
  EXPECT_EQ(m.VoteAverage, 7.0);
  // The stray "odd" entry still takes a slot as a zero genre, so the count stays 3.
  ASSERT_EQ(m.Genres.size(), 3u);
  EXPECT_EQ(m.Genres[0].Name, "Drama");
  EXPECT_EQ(m.Genres[1].ID, 0);
  EXPECT_EQ(m.Genres[2].ID, 0);
  EXPECT_EQ(m.Genres[2].Name, "");
  EXPECT_FALSE(m.Collection.has_value());
  ASSERT_EQ(m.Credits.Cast.size(), 1u);
  // A whole-valued double, 2.0, is read into the integer Order field.
  EXPECT_EQ(m.Credits.Cast[0].Order, 2);
  EXPECT_TRUE(m.Credits.Crew.empty());
  EXPECT_EQ(m.Keywords.Keywords.at(0).Name, "k");
  // "yes" is not a boolean, so Official stays false, while Size beside it still decodes.
  EXPECT_FALSE(m.Videos.Results.at(0).Official);
  EXPECT_EQ(m.Videos.Results.at(0).Size, 1080);
  EXPECT_EQ(m.IMDBID, "");

  // Unlike a movie, a show's keywords sit under "results", and its optional next episode is
  // present whenever the key holds an object.
  auto show = Parse<TVShow>(R"({"id": 5, "keywords": {"results": [{"id": 9, "name": "fen"}]},
    "next_episode_to_air": {"season_number": 2, "episode_number": 1}, "seasons": [{"season_number": 1, "episode_count": 8}]})");
  EXPECT_EQ(show.Keywords.Results.at(0).Name, "fen");
  ASSERT_TRUE(show.NextEpisode.has_value());
  EXPECT_EQ(show.NextEpisode->SeasonNumber, 2);
  EXPECT_EQ(show.Seasons.at(0).EpisodeCount, 8);
  // A top-level array is not an object, so every field keeps its zero value.
  EXPECT_FALSE(Parse<TVShow>("[1,2]").NextEpisode.has_value());
}

TEST(RecordsTest, CollectionPartRoundTrips) {
  CollectionPart p{.ID = 1001, .Title = "Lantern", .Overview = "o", .ReleaseDate = "2019-05-03", .PosterPath = "/p.jpg"};
  Json j = p;
  // The keys come out in alphabetical order because nlohmann::json stores objects in a sorted map.
  EXPECT_EQ(j.dump(), R"({"id":1001,"overview":"o","poster_path":"/p.jpg","release_date":"2019-05-03","title":"Lantern"})");
  auto back = j.get<CollectionPart>();
  EXPECT_EQ(back.Title, "Lantern");
  EXPECT_EQ(back.PosterPath, "/p.jpg");
}

}  // namespace
}  // namespace pellucine::tmdb
