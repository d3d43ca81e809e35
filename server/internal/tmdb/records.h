// The records TMDB's JSON replies decode into, and the small pure functions
// over them. A record declares exactly the keys the server reads: other keys
// are ignored, a missing key leaves the zero value and a value of the wrong
// type reads as the zero value, so one odd field never loses a whole title.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace pellucine::tmdb {

// An id with a name: genres, keywords, people and collection references.
struct IDName {
  int64_t ID = 0;
  std::string Name{};
};
using Genre = IDName;
using Keyword = IDName;
using Person = IDName;
using CollectionRef = IDName;

struct CastMember {
  int64_t ID = 0;
  std::string Name;
  std::string Character;
  std::string ProfilePath;
  int64_t Order = 0;
};

struct CrewMember {
  int64_t ID = 0;
  std::string Name;
  std::string Job;
};

struct Credits {
  std::vector<CastMember> Cast;
  std::vector<CrewMember> Crew;
};

struct Release {
  std::string Certification;
  int64_t Type = 0;
};

struct CountryReleases {
  std::string Country;
  std::vector<Release> Releases;
};

struct ReleaseDates {
  std::vector<CountryReleases> Results;
  // A movie's certification in one country (code compared without case):
  // the first non-blank theatrical one of the first result for the country,
  // else its first non-blank one of any type, else "".
  std::string Certification(std::string_view country) const;
};

struct ContentRating {
  std::string Country;
  std::string Rating;
};

struct ContentRatings {
  std::vector<ContentRating> Results;
  // A show's rating in one country (code compared without case), trimmed;
  // "" when no result names the country.
  std::string Certification(std::string_view country) const;
};

struct Recommendation {
  int64_t ID = 0;
};

struct Recommendations {
  std::vector<Recommendation> Results;
  // The ids above 0, in TMDB's order.
  std::vector<int64_t> IDs() const;
};

struct Video {
  std::string Key;
  std::string Name;
  std::string Site;
  std::string Type;
  bool Official = false;
  int64_t Size = 0;
  std::string Language;
  std::string PublishedAt;
};

struct Videos {
  std::vector<Video> Results;
};

struct EpisodeRef {
  std::string AirDate;
  int64_t SeasonNumber = 0;
  int64_t EpisodeNumber = 0;
  std::string Name;
};

struct MovieKeywords {
  std::vector<Keyword> Keywords;
};

struct TVKeywords {
  std::vector<Keyword> Results;
};

struct Movie {
  int64_t ID = 0;
  std::string IMDBID;
  std::string Title;
  std::string OriginalTitle;
  std::string ReleaseDate;
  std::string Overview;
  std::string Tagline;
  int64_t Runtime = 0;  // minutes
  std::vector<Genre> Genres;
  double VoteAverage = 0;
  std::string PosterPath;
  std::string BackdropPath;
  tmdb::Credits Credits;
  tmdb::ReleaseDates ReleaseDates;
  std::optional<CollectionRef> Collection;
  std::string OriginalLanguage;
  MovieKeywords Keywords;
  tmdb::Recommendations Recommendations;
  tmdb::Videos Videos;
};

struct SeasonSummary {
  int64_t ID = 0;
  int64_t SeasonNumber = 0;
  std::string Name{};
  std::string Overview{};
  std::string AirDate{};
  std::string PosterPath{};
  int64_t EpisodeCount = 0;
};

struct TVShow {
  int64_t ID = 0;
  std::string Name;
  std::string OriginalName;
  std::string FirstAirDate;
  std::string Overview;
  std::string Status;
  std::vector<Genre> Genres;
  double VoteAverage = 0;
  std::string PosterPath;
  std::string BackdropPath;
  int64_t NumberOfSeasons = 0;
  std::vector<SeasonSummary> Seasons;
  std::string LastAirDate;
  std::optional<EpisodeRef> NextEpisode;
  tmdb::Credits Credits;
  tmdb::ContentRatings ContentRatings;
  std::vector<Person> CreatedBy;
  std::string OriginalLanguage;
  TVKeywords Keywords;
  tmdb::Recommendations Recommendations;
};

struct Episode {
  int64_t ID = 0;
  int64_t EpisodeNumber = 0;
  int64_t SeasonNumber = 0;
  std::string Name;
  std::string Overview;
  std::string AirDate;
  std::string StillPath;
  int64_t Runtime = 0;
  double VoteAverage = 0;
};

struct Season {
  int64_t ID = 0;
  int64_t SeasonNumber = 0;
  std::string Name;
  std::string Overview;
  std::string AirDate;
  std::string PosterPath;
  std::vector<Episode> Episodes;
};

struct EpisodeGroupSummary {
  std::string ID;
  std::string Name;
  int64_t EpisodeCount = 0;
  int64_t GroupCount = 0;
};

struct EpisodeGroupEpisode {
  std::string Name;
  std::string AirDate;
  int64_t SeasonNumber = 0;
  int64_t EpisodeNumber = 0;
  int64_t Order = 0;
};

struct EpisodeGroupPart {
  std::string Name;
  int64_t Order = 0;
  std::vector<EpisodeGroupEpisode> Episodes;
};

struct EpisodeGroup {
  std::string ID;
  std::string Name;
  std::vector<EpisodeGroupPart> Groups;
};

struct MovieResult {
  int64_t ID = 0;
  std::string Title;
  std::string OriginalTitle;
  std::string ReleaseDate;
  std::string Overview;
  std::string PosterPath;
  std::string BackdropPath;
  double Popularity = 0;
  double VoteAverage = 0;
};

struct TVResult {
  int64_t ID = 0;
  std::string Name;
  std::string OriginalName;
  std::string FirstAirDate;
  std::string Overview;
  std::string PosterPath;
  std::string BackdropPath;
  double Popularity = 0;
  double VoteAverage = 0;
  std::vector<std::string> OriginCountry;
};

struct FindResults {
  std::vector<MovieResult> MovieResults;
  std::vector<TVResult> TVResults;
};

struct Poster {
  std::string FilePath;
  int64_t Width = 0;
  int64_t Height = 0;
  std::string Language;
  double VoteAverage = 0;
};

struct CollectionPart {
  int64_t ID = 0;
  std::string Title;
  std::string Overview;
  std::string ReleaseDate;
  std::string PosterPath;
};

struct CollectionDetails {
  int64_t ID = 0;
  std::string Name;
  std::string PosterPath;
  std::string BackdropPath;
  std::vector<CollectionPart> Parts;
};

// The year of a TMDB date ("2019-05-03" is 2019); 0 when the text is shorter
// than four characters or does not start with a signed decimal number.
int64_t Year(std::string_view date);

// Lenient decoding of each record (see the top of this file).
void from_json(const nlohmann::json& j, IDName& v);
void from_json(const nlohmann::json& j, CastMember& v);
void from_json(const nlohmann::json& j, CrewMember& v);
void from_json(const nlohmann::json& j, Credits& v);
void from_json(const nlohmann::json& j, Release& v);
void from_json(const nlohmann::json& j, CountryReleases& v);
void from_json(const nlohmann::json& j, ReleaseDates& v);
void from_json(const nlohmann::json& j, ContentRating& v);
void from_json(const nlohmann::json& j, ContentRatings& v);
void from_json(const nlohmann::json& j, Recommendation& v);
void from_json(const nlohmann::json& j, Recommendations& v);
void from_json(const nlohmann::json& j, Video& v);
void from_json(const nlohmann::json& j, Videos& v);
void from_json(const nlohmann::json& j, EpisodeRef& v);
void from_json(const nlohmann::json& j, MovieKeywords& v);
void from_json(const nlohmann::json& j, TVKeywords& v);
void from_json(const nlohmann::json& j, Movie& v);
void from_json(const nlohmann::json& j, SeasonSummary& v);
void from_json(const nlohmann::json& j, TVShow& v);
void from_json(const nlohmann::json& j, Episode& v);
void from_json(const nlohmann::json& j, Season& v);
void from_json(const nlohmann::json& j, EpisodeGroupSummary& v);
void from_json(const nlohmann::json& j, EpisodeGroupEpisode& v);
void from_json(const nlohmann::json& j, EpisodeGroupPart& v);
void from_json(const nlohmann::json& j, EpisodeGroup& v);
void from_json(const nlohmann::json& j, MovieResult& v);
void from_json(const nlohmann::json& j, TVResult& v);
void from_json(const nlohmann::json& j, FindResults& v);
void from_json(const nlohmann::json& j, Poster& v);
void from_json(const nlohmann::json& j, CollectionPart& v);
void from_json(const nlohmann::json& j, CollectionDetails& v);

// A collection part is stored back as JSON with TMDB's keys.
void to_json(nlohmann::json& j, const CollectionPart& v);

}  // namespace pellucine::tmdb
