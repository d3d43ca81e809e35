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
// The columns of movies in table order, as ScanRow reads them.
#define PELLUCINE_MOVIE_COLUMNS \
  "id, library_id, tmdb_id, imdb_id, title, original_title, year, release_date, overview,\n" \
  "  tagline, runtime_min, genres, rating, poster_path, backdrop_path, created_at, updated_at,\n" \
  "  credits, content_rating, trailers, trailers_checked_at, poster_tmdb, poster_source,\n" \
  "  collection_id, collection_name, related_checked_at, crew, cast_checked_at"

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
// The columns of shows in table order, as ScanRow reads them; SQL texts
// splice it in: R"(SELECT )" PELLUCINE_SHOW_COLUMNS R"( FROM shows ...)".
#define PELLUCINE_SHOW_COLUMNS \
  "id, library_id, tmdb_id, title, original_title, year, first_air_date, overview, status,\n" \
  "  genres, rating, poster_path, backdrop_path, created_at, updated_at, last_air_date,\n" \
  "  next_air_date, credits, content_rating, poster_tmdb, poster_source, related_checked_at,\n" \
  "  crew, cast_checked_at"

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
// The columns of seasons in table order, as ScanRow reads them; SQL texts
// splice it in: R"(SELECT )" PELLUCINE_SEASON_COLUMNS R"( FROM seasons ...)".
#define PELLUCINE_SEASON_COLUMNS \
  "id, show_id, number, name, overview, air_date, poster_path, episode_count, poster_tmdb,\n" \
  "  poster_source, file_named"

// A season with the count of its distinct episodes linked to a present file.
struct ListSeasonsRow {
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
  int64_t AvailableCount = 0;
};
core::Status ScanRow(Row& r, ListSeasonsRow& out);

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
// The columns of episodes in table order, as ScanRow reads them; SQL texts
// splice it in: R"(SELECT )" PELLUCINE_EPISODE_COLUMNS R"( FROM episodes ...)".
#define PELLUCINE_EPISODE_COLUMNS \
  "id, season_id, show_id, number, title, overview, air_date, still_path, runtime_min,\n" \
  "  rating, file_named"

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
