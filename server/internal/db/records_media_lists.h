// Records of lists and their entries, and of the reads that pair entries with
// the library's titles (ranks and cards).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"
#include "db/values.h"

namespace pellucine::db {

// One row of media_lists: a list, or a watchlist (source kind "watchlist").
struct MediaList {
  int64_t ID = 0;
  std::optional<int64_t> OwnerID;    // NULL: a household list
  std::optional<int64_t> CreatedBy;  // NULL once its maker's account is gone
  std::string Screen;                // "home" or "library-<id>"
  std::string Name;
  std::string SourceKind;
  std::string Params;  // the source's options as JSON
  std::string MediaType;
  int64_t EntryLimit = 0;
  std::string SourceUrl;
  std::optional<std::string> FetchedAt;
  std::optional<std::string> NextFetchAt;  // NULL: never fetched again
  std::optional<std::string> Error;
  std::optional<std::string> ErrorAt;
  int64_t Failures = 0;
  std::optional<std::string> WantedAt;
  std::string CreatedAt;
  std::string UpdatedAt;
  int64_t RemoveWatched = 0;
};
core::Status ScanRow(Row& r, MediaList& out);
#define PELLUCINE_MEDIA_LISTS_COLUMNS                                                                 \
  "id, owner_id, created_by, screen, name, source_kind, params, media_type, entry_limit, source_url, " \
  "fetched_at, next_fetch_at, error, error_at, failures, wanted_at, created_at, updated_at, remove_watched"

// One ranked title of a list.
struct MediaListEntry {
  int64_t ListID = 0;
  int64_t Rank = 0;
  std::string MediaType;          // "movie" or "tv"
  std::optional<int64_t> TmdbID;  // NULL: an imported title TMDB did not find
  std::optional<std::string> ImdbID;
  std::string Title;
  std::optional<int64_t> Year;
  std::optional<std::string> PosterPath;
  std::optional<std::string> AddedAt;  // set on watchlist entries only
};
core::Status ScanRow(Row& r, MediaListEntry& out);
#define PELLUCINE_MEDIA_LIST_ENTRIES_COLUMNS \
  "list_id, rank, media_type, tmdb_id, imdb_id, title, year, poster_path, added_at"

struct CreateMediaListParams {
  std::optional<int64_t> OwnerID;
  std::optional<int64_t> CreatedBy;
  std::string Screen;
  std::string Name;
  std::string SourceKind;
  std::string Params;
  std::string MediaType;
  int64_t EntryLimit = 0;
  std::string SourceUrl;
  std::optional<std::string> FetchedAt;
  std::optional<std::string> NextFetchAt;
  std::optional<std::string> WantedAt;
};

struct UpdateMediaListParams {
  std::string Name;
  std::string SourceKind;
  std::string Params;
  int64_t EntryLimit = 0;
  std::optional<int64_t> OwnerID;
  std::string SourceUrl;
  std::optional<std::string> NextFetchAt;
  int64_t ID = 0;
};

struct InsertMediaListEntryParams {
  int64_t ListID = 0;
  int64_t Rank = 0;
  std::string MediaType;
  std::optional<int64_t> TmdbID;
  std::optional<std::string> ImdbID;
  std::string Title;
  std::optional<int64_t> Year;
  std::optional<std::string> PosterPath;
};

// How many entries of one media type a list holds, and how many of them have
// no TMDB id. NotFound is a whole number; read an absent value as 0.
struct CountMediaListEntriesRow {
  int64_t ListID = 0;
  std::string MediaType;
  int64_t Entries = 0;
  std::optional<double> NotFound;
};
core::Status ScanRow(Row& r, CountMediaListEntriesRow& out);

// An entry paired with a library title of its TMDB id that has a present file.
struct ListMediaListMovieRanksRow {
  int64_t ListID = 0;
  int64_t Rank = 0;
  int64_t ID = 0;  // the film's (show's) id
  int64_t LibraryID = 0;
  std::optional<std::string> SavedAt;  // when a watchlist saved the title
  std::string ArrivedAt;               // the title's earliest present file
};
core::Status ScanRow(Row& r, ListMediaListMovieRanksRow& out);

using ListMediaListShowRanksRow = ListMediaListMovieRanksRow;

// What a film's card shows: its facts and the aggregates over its present
// files. The card rows below add the film's ids, so that code reading cards
// takes this part whichever query found them.
struct MovieCard {
  std::string Title;
  std::optional<int64_t> Year;
  std::optional<std::string> ReleaseDate;
  std::string Overview;
  std::optional<int64_t> RuntimeMin;
  std::string Genres;  // JSON array as stored
  std::optional<double> Rating;
  std::optional<std::string> PosterPath;
  std::optional<std::string> BackdropPath;
  std::optional<std::string> ContentRating;
  int64_t FileCount = 0;
  Value AddedAt;    // the newest present file's added_at
  Value MaxHeight;  // NULL when no present file has a height
  Value HasHdr;     // 1 when a present file is HDR
  std::optional<double> TotalSize;
};

// A film's card by id: columns ID, LibraryID, TmdbID, then the card.
struct ListMovieCardsByIDsRow : MovieCard {
  int64_t ID = 0;
  int64_t LibraryID = 0;
  int64_t TmdbID = 0;
};
core::Status ScanRow(Row& r, ListMovieCardsByIDsRow& out);

// A film's card by TMDB id: columns TmdbID, ID, LibraryID, then the card.
struct ListMovieItemsByTMDBRow : MovieCard {
  int64_t TmdbID = 0;
  int64_t ID = 0;
  int64_t LibraryID = 0;
};
core::Status ScanRow(Row& r, ListMovieItemsByTMDBRow& out);

// What a show's card shows: its facts and the aggregates over its present
// episode files.
struct ShowCard {
  std::string Title;
  std::optional<int64_t> Year;
  std::string Overview;
  std::optional<std::string> Status;
  std::string Genres;
  std::optional<double> Rating;
  std::optional<std::string> PosterPath;
  std::optional<std::string> BackdropPath;
  std::optional<std::string> LastAirDate;
  std::optional<std::string> NextAirDate;
  std::optional<std::string> ContentRating;
  int64_t EpisodeCount = 0;  // distinct episodes with a present file
  Value AddedAt;
  Value MaxHeight;
  Value HasHdr;
  std::optional<double> TotalSize;  // each present file once
  int64_t SeasonCount = 0;          // seasons above 0 among those episodes
};

// A show's card by id: columns ID, LibraryID, TmdbID, then the card.
struct ListShowCardsByIDsRow : ShowCard {
  int64_t ID = 0;
  int64_t LibraryID = 0;
  int64_t TmdbID = 0;
};
core::Status ScanRow(Row& r, ListShowCardsByIDsRow& out);

// A show's card by TMDB id: columns TmdbID, ID, LibraryID, then the card.
struct ListShowItemsByTMDBRow : ShowCard {
  int64_t TmdbID = 0;
  int64_t ID = 0;
  int64_t LibraryID = 0;
};
core::Status ScanRow(Row& r, ListShowItemsByTMDBRow& out);

// A library film found by IMDb id, whether or not it has files.
struct ListMoviesByIMDbRow {
  std::optional<std::string> ImdbID;
  int64_t TmdbID = 0;
  std::string Title;
  std::optional<int64_t> Year;
  std::optional<std::string> PosterPath;
};
core::Status ScanRow(Row& r, ListMoviesByIMDbRow& out);

}  // namespace pellucine::db
