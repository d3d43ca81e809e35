// Records of the title upserts and match-state queries: films, series,
// seasons, episodes and folder overrides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"
#include "db/values.h"

namespace pellucine::db {

// A row of movies.
struct Movie {
  int64_t ID = 0;
  int64_t LibraryID = 0;
  int64_t TmdbID = 0;
  std::optional<std::string> ImdbID;
  std::string Title;
  std::optional<std::string> OriginalTitle;
  std::optional<int64_t> Year;
  std::optional<std::string> ReleaseDate;
  std::string Overview;
  std::optional<std::string> Tagline;
  std::optional<int64_t> RuntimeMin;
  std::string Genres;
  std::optional<double> Rating;
  std::optional<std::string> PosterPath;
  std::optional<std::string> BackdropPath;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::string Credits;
  std::optional<std::string> ContentRating;
  std::string Trailers;
  std::optional<std::string> TrailersCheckedAt;
  std::optional<std::string> PosterTmdb;
  std::string PosterSource;
  std::optional<int64_t> CollectionID;
  std::optional<std::string> CollectionName;
  std::optional<std::string> RelatedCheckedAt;
  std::string Crew;
  std::optional<std::string> CastCheckedAt;
};
core::Status ScanRow(Row& r, Movie& out);

// A row of shows.
struct Show {
  int64_t ID = 0;
  int64_t LibraryID = 0;
  int64_t TmdbID = 0;
  std::string Title;
  std::optional<std::string> OriginalTitle;
  std::optional<int64_t> Year;
  std::optional<std::string> FirstAirDate;
  std::string Overview;
  std::optional<std::string> Status;
  std::string Genres;
  std::optional<double> Rating;
  std::optional<std::string> PosterPath;
  std::optional<std::string> BackdropPath;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> LastAirDate;
  std::optional<std::string> NextAirDate;
  std::string Credits;
  std::optional<std::string> ContentRating;
  std::optional<std::string> PosterTmdb;
  std::string PosterSource;
  std::optional<std::string> RelatedCheckedAt;
  std::string Crew;
  std::optional<std::string> CastCheckedAt;
};
core::Status ScanRow(Row& r, Show& out);

// A row of seasons; file_named 1 marks a season made from a file name.
struct Season {
  int64_t ID = 0;
  int64_t ShowID = 0;
  int64_t Number = 0;
  std::string Name;
  std::string Overview;
  std::optional<std::string> AirDate;
  std::optional<std::string> PosterPath;
  int64_t EpisodeCount = 0;
  std::optional<std::string> PosterTmdb;
  std::string PosterSource;
  int64_t FileNamed = 0;
};
core::Status ScanRow(Row& r, Season& out);

// A row of episodes; file_named 1 marks an episode made from a file name.
struct Episode {
  int64_t ID = 0;
  int64_t SeasonID = 0;
  int64_t ShowID = 0;
  int64_t Number = 0;
  std::string Title;
  std::string Overview;
  std::optional<std::string> AirDate;
  std::optional<std::string> StillPath;
  std::optional<int64_t> RuntimeMin;
  std::optional<double> Rating;
  int64_t FileNamed = 0;
};
core::Status ScanRow(Row& r, Episode& out);

// A row of match_overrides: the TMDB id a person fixed for a folder.
struct MatchOverride {
  int64_t LibraryID = 0;
  std::string Folder;
  int64_t TmdbID = 0;
  std::string CreatedAt;
};
core::Status ScanRow(Row& r, MatchOverride& out);

// The TMDB columns of a film, in placeholder order.
struct UpsertMovieParams {
  int64_t LibraryID = 0;
  int64_t TmdbID = 0;
  std::optional<std::string> ImdbID;
  std::string Title;
  std::optional<std::string> OriginalTitle;
  std::optional<int64_t> Year;
  std::optional<std::string> ReleaseDate;
  std::string Overview;
  std::optional<std::string> Tagline;
  std::optional<int64_t> RuntimeMin;
  std::string Genres;
  std::optional<double> Rating;
  std::optional<std::string> PosterPath;
  std::optional<std::string> BackdropPath;
  std::string Credits;
  std::optional<std::string> ContentRating;
  std::string Trailers;
  std::optional<std::string> TrailersCheckedAt;
};

// The TMDB columns of a series, in placeholder order.
struct UpsertShowParams {
  int64_t LibraryID = 0;
  int64_t TmdbID = 0;
  std::string Title;
  std::optional<std::string> OriginalTitle;
  std::optional<int64_t> Year;
  std::optional<std::string> FirstAirDate;
  std::string Overview;
  std::optional<std::string> Status;
  std::string Genres;
  std::optional<double> Rating;
  std::optional<std::string> PosterPath;
  std::optional<std::string> BackdropPath;
  std::optional<std::string> LastAirDate;
  std::optional<std::string> NextAirDate;
  std::string Credits;
  std::optional<std::string> ContentRating;
};

// The TMDB columns of an episode, in placeholder order.
struct UpsertEpisodeParams {
  int64_t SeasonID = 0;
  int64_t ShowID = 0;
  int64_t Number = 0;
  std::string Title;
  std::string Overview;
  std::optional<std::string> AirDate;
  std::optional<std::string> StillPath;
  std::optional<int64_t> RuntimeMin;
  std::optional<double> Rating;
};

}  // namespace pellucine::db
