/*
 * Decodes TMDB reply JSON into the records declared in records.h and implements their small
 * lookups. Each from_json wraps the object in a Fields view and reads one key per member with Get,
 * which resets the member first. Nested records, vectors and optionals decode recursively through
 * these same overloads. The certification lookups and IDs() scan vectors that are already decoded,
 * in reply order. Year reads the first four characters of a date, and to_json writes a
 * CollectionPart back under the keys from_json reads.
 */
#include "tmdb/records.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "tmdb/decode.h"

namespace pellucine::tmdb {

using Json = nlohmann::json;

using decode::Fields;
using core::Trim;

// For example, with country "us" and releases [type 1 "PG", type 3 " ", type 3 "PG-13"], the first
// loop skips the blank type 3 entry and returns "PG-13". Without a non-blank type 3 entry, the
// second loop would return "PG".
std::string ReleaseDates::Certification(std::string_view country) const {
  for (const auto& r : Results) {
    // The case-insensitive compare lets "US" match "us".
    if (!core::EqualFoldASCII(r.Country, country)) continue;
    for (const auto& rel : r.Releases) {
      if (rel.Type == 3 && !Trim(rel.Certification).empty()) return std::string(Trim(rel.Certification));
    }
    for (const auto& rel : r.Releases) {
      if (!Trim(rel.Certification).empty()) return std::string(Trim(rel.Certification));
    }
    return "";  // only the first result for the country counts
  }
  return "";
}

std::string ContentRatings::Certification(std::string_view country) const {
  for (const auto& r : Results) {
    // Returns at the first matching country even when its rating trims to "", without looking
    // further.
    if (core::EqualFoldASCII(r.Country, country)) return std::string(Trim(r.Rating));
  }
  return "";
}

// Drops zero and negative ids but keeps duplicates and TMDB's order.
std::vector<int64_t> Recommendations::IDs() const {
  std::vector<int64_t> out;
  for (const auto& r : Results) {
    if (r.ID > 0) out.push_back(r.ID);
  }
  return out;
}

// Examples: "2019-05-03" reads "2019" and gives 2019, "+201" gives 201, "-201" gives -201, "19"
// gives 0 and "201-" gives 0, because the parse must use up all four characters.
int64_t Year(std::string_view date) {
  if (date.size() < 4) return 0;
  std::string_view head = date.substr(0, 4);
  // A leading sign is part of a signed number ("+201", "-201"); from_chars
  // takes only the minus.
  if (head.front() == '+' && head[1] != '-') head.remove_prefix(1);
  int64_t y = 0;
  auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), y);
  if (ec != std::errc() || end != head.data() + head.size()) return 0;
  return y;
}

// Shared by genres, keywords, people and the collection reference; a reference read through an
// optional is decoded only when it is an object.
void from_json(const Json& j, IDName& v) {
  Fields f(j);
  f.Get("id", v.ID);
  f.Get("name", v.Name);
}

void from_json(const Json& j, CastMember& v) {
  Fields f(j);
  f.Get("id", v.ID);
  f.Get("name", v.Name);
  f.Get("character", v.Character);
  f.Get("profile_path", v.ProfilePath);
  // The order is read as an integer: 3.0 reads as 3, while 3.5 or "3" reads as 0.
  f.Get("order", v.Order);
}

void from_json(const Json& j, CrewMember& v) {
  Fields f(j);
  f.Get("id", v.ID);
  f.Get("name", v.Name);
  f.Get("job", v.Job);
}

void from_json(const Json& j, Credits& v) {
  Fields f(j);
  f.Get("cast", v.Cast);
  f.Get("crew", v.Crew);
}

void from_json(const Json& j, Release& v) {
  Fields f(j);
  f.Get("certification", v.Certification);
  // An integer, which the first pass of ReleaseDates::Certification compares with 3.
  f.Get("type", v.Type);
}

void from_json(const Json& j, CountryReleases& v) {
  Fields f(j);
  f.Get("iso_3166_1", v.Country);
  f.Get("release_dates", v.Releases);
}

void from_json(const Json& j, ReleaseDates& v) { Fields(j).Get("results", v.Results); }

void from_json(const Json& j, ContentRating& v) {
  Fields f(j);
  f.Get("iso_3166_1", v.Country);
  f.Get("rating", v.Rating);
}

void from_json(const Json& j, ContentRatings& v) { Fields(j).Get("results", v.Results); }
void from_json(const Json& j, Recommendation& v) { Fields(j).Get("id", v.ID); }
void from_json(const Json& j, Recommendations& v) { Fields(j).Get("results", v.Results); }

void from_json(const Json& j, Video& v) {
  Fields f(j);
  f.Get("key", v.Key);
  f.Get("name", v.Name);
  f.Get("site", v.Site);
  f.Get("type", v.Type);
  // Only a JSON boolean counts, so the string "true" reads as false.
  f.Get("official", v.Official);
  f.Get("size", v.Size);
  f.Get("iso_639_1", v.Language);
  f.Get("published_at", v.PublishedAt);
}

void from_json(const Json& j, Videos& v) { Fields(j).Get("results", v.Results); }

void from_json(const Json& j, EpisodeRef& v) {
  Fields f(j);
  f.Get("air_date", v.AirDate);
  f.Get("season_number", v.SeasonNumber);
  f.Get("episode_number", v.EpisodeNumber);
  f.Get("name", v.Name);
}

// Movie keywords sit under "keywords" and show keywords under "results", so the two need separate
// records.
void from_json(const Json& j, MovieKeywords& v) { Fields(j).Get("keywords", v.Keywords); }
void from_json(const Json& j, TVKeywords& v) { Fields(j).Get("results", v.Results); }

void from_json(const Json& j, Movie& v) {
  Fields f(j);
  f.Get("id", v.ID);
  f.Get("imdb_id", v.IMDBID);
  f.Get("title", v.Title);
  f.Get("original_title", v.OriginalTitle);
  f.Get("release_date", v.ReleaseDate);
  f.Get("overview", v.Overview);
  f.Get("tagline", v.Tagline);
  f.Get("runtime", v.Runtime);
  f.Get("genres", v.Genres);
  f.Get("vote_average", v.VoteAverage);
  f.Get("poster_path", v.PosterPath);
  f.Get("backdrop_path", v.BackdropPath);
  // A missing or non-object "credits" leaves both lists empty, because Fields reads a non-object
  // as empty.
  f.Get("credits", v.Credits);
  f.Get("release_dates", v.ReleaseDates);
  // Stays empty when "belongs_to_collection" is null or not an object.
  f.Get("belongs_to_collection", v.Collection);
  f.Get("original_language", v.OriginalLanguage);
  f.Get("keywords", v.Keywords);
  f.Get("recommendations", v.Recommendations);
  f.Get("videos", v.Videos);
}

void from_json(const Json& j, SeasonSummary& v) {
  Fields f(j);
  f.Get("id", v.ID);
  f.Get("season_number", v.SeasonNumber);
  f.Get("name", v.Name);
  f.Get("overview", v.Overview);
  f.Get("air_date", v.AirDate);
  f.Get("poster_path", v.PosterPath);
  f.Get("episode_count", v.EpisodeCount);
}

void from_json(const Json& j, TVShow& v) {
  Fields f(j);
  f.Get("id", v.ID);
  f.Get("name", v.Name);
  f.Get("original_name", v.OriginalName);
  f.Get("first_air_date", v.FirstAirDate);
  f.Get("overview", v.Overview);
  f.Get("status", v.Status);
  f.Get("genres", v.Genres);
  f.Get("vote_average", v.VoteAverage);
  f.Get("poster_path", v.PosterPath);
  f.Get("backdrop_path", v.BackdropPath);
  f.Get("number_of_seasons", v.NumberOfSeasons);
  f.Get("seasons", v.Seasons);
  f.Get("last_air_date", v.LastAirDate);
  // Empty when the show has no next episode (null) or the value is not an object.
  f.Get("next_episode_to_air", v.NextEpisode);
  f.Get("credits", v.Credits);
  f.Get("content_ratings", v.ContentRatings);
  f.Get("created_by", v.CreatedBy);
  f.Get("original_language", v.OriginalLanguage);
  f.Get("keywords", v.Keywords);
  f.Get("recommendations", v.Recommendations);
}

void from_json(const Json& j, Episode& v) {
  Fields f(j);
  f.Get("id", v.ID);
  f.Get("episode_number", v.EpisodeNumber);
  f.Get("season_number", v.SeasonNumber);
  f.Get("name", v.Name);
  f.Get("overview", v.Overview);
  f.Get("air_date", v.AirDate);
  f.Get("still_path", v.StillPath);
  f.Get("runtime", v.Runtime);
  f.Get("vote_average", v.VoteAverage);
}

void from_json(const Json& j, Season& v) {
  Fields f(j);
  f.Get("id", v.ID);
  f.Get("season_number", v.SeasonNumber);
  f.Get("name", v.Name);
  f.Get("overview", v.Overview);
  f.Get("air_date", v.AirDate);
  f.Get("poster_path", v.PosterPath);
  f.Get("episodes", v.Episodes);
}

// The id is a string here; a numeric "id" reads as "" because string decoding clears the value for
// any non-string.
void from_json(const Json& j, EpisodeGroupSummary& v) {
  Fields f(j);
  f.Get("id", v.ID);
  f.Get("name", v.Name);
  f.Get("episode_count", v.EpisodeCount);
  f.Get("group_count", v.GroupCount);
}

void from_json(const Json& j, EpisodeGroupEpisode& v) {
  Fields f(j);
  f.Get("name", v.Name);
  f.Get("air_date", v.AirDate);
  f.Get("season_number", v.SeasonNumber);
  f.Get("episode_number", v.EpisodeNumber);
  f.Get("order", v.Order);
}

void from_json(const Json& j, EpisodeGroupPart& v) {
  Fields f(j);
  f.Get("name", v.Name);
  f.Get("order", v.Order);
  f.Get("episodes", v.Episodes);
}

void from_json(const Json& j, EpisodeGroup& v) {
  Fields f(j);
  f.Get("id", v.ID);
  f.Get("name", v.Name);
  f.Get("groups", v.Groups);
}

void from_json(const Json& j, MovieResult& v) {
  Fields f(j);
  f.Get("id", v.ID);
  f.Get("title", v.Title);
  f.Get("original_title", v.OriginalTitle);
  f.Get("release_date", v.ReleaseDate);
  f.Get("overview", v.Overview);
  f.Get("poster_path", v.PosterPath);
  f.Get("backdrop_path", v.BackdropPath);
  f.Get("popularity", v.Popularity);
  f.Get("vote_average", v.VoteAverage);
}

void from_json(const Json& j, TVResult& v) {
  Fields f(j);
  f.Get("id", v.ID);
  f.Get("name", v.Name);
  f.Get("original_name", v.OriginalName);
  f.Get("first_air_date", v.FirstAirDate);
  f.Get("overview", v.Overview);
  f.Get("poster_path", v.PosterPath);
  f.Get("backdrop_path", v.BackdropPath);
  f.Get("popularity", v.Popularity);
  f.Get("vote_average", v.VoteAverage);
  // A list of country codes; an entry that is not a string reads as "".
  f.Get("origin_country", v.OriginCountry);
}

// Movie and show matches come in separate arrays, and each decodes through its own record.
void from_json(const Json& j, FindResults& v) {
  Fields f(j);
  f.Get("movie_results", v.MovieResults);
  f.Get("tv_results", v.TVResults);
}

void from_json(const Json& j, Poster& v) {
  Fields f(j);
  f.Get("file_path", v.FilePath);
  f.Get("width", v.Width);
  f.Get("height", v.Height);
  f.Get("iso_639_1", v.Language);
  f.Get("vote_average", v.VoteAverage);
}

void from_json(const Json& j, CollectionPart& v) {
  Fields f(j);
  f.Get("id", v.ID);
  f.Get("title", v.Title);
  f.Get("overview", v.Overview);
  f.Get("release_date", v.ReleaseDate);
  f.Get("poster_path", v.PosterPath);
}

void from_json(const Json& j, CollectionDetails& v) {
  Fields f(j);
  f.Get("id", v.ID);
  f.Get("name", v.Name);
  f.Get("poster_path", v.PosterPath);
  f.Get("backdrop_path", v.BackdropPath);
  f.Get("parts", v.Parts);
}

// Writes all five keys even when they are empty or zero, so from_json on this output gives back
// the same part.
void to_json(Json& j, const CollectionPart& v) {
  j = Json{{"id", v.ID},
           {"title", v.Title},
           {"overview", v.Overview},
           {"release_date", v.ReleaseDate},
           {"poster_path", v.PosterPath}};
}

}  // namespace pellucine::tmdb
