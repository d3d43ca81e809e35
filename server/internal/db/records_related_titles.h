// Records of the queries behind related titles: a title's signals for the
// scorer, and the work lists of the refresher.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"
#include "db/values.h"

namespace pellucine::db {

// A title whose related data (or cast) is to be fetched.
struct ListMoviesForRelatedRow {
  int64_t ID = 0;      // "id"
  int64_t TmdbID = 0;  // "tmdb_id"
};
core::Status ScanRow(Row& r, ListMoviesForRelatedRow& out);
using ListShowsForRelatedRow = ListMoviesForRelatedRow;
using ListMoviesForCastRow = ListMoviesForRelatedRow;
using ListShowsForCastRow = ListMoviesForRelatedRow;

// One of the title's keyword, genre or language tags, and on how many
// titles of its kind it stands.
struct CountMovieTagTitlesRow {
  std::string Kind;
  std::string Value;
  int64_t Titles = 0;
};
core::Status ScanRow(Row& r, CountMovieTagTitlesRow& out);
using CountShowTagTitlesRow = CountMovieTagTitlesRow;

// A tag the title shares with another title, with both ranks.
struct ListMovieTagMatchesRow {
  int64_t OtherID = 0;
  std::string Kind;
  std::string Value;
  int64_t RankA = 0;
  int64_t RankB = 0;
};
core::Status ScanRow(Row& r, ListMovieTagMatchesRow& out);
using ListShowTagMatchesRow = ListMovieTagMatchesRow;

// A title that the asking title's recommendations name, under that rank.
struct ListMovieRecommendedRow {
  int64_t ID = 0;
  int64_t Rank = 0;
};
core::Status ScanRow(Row& r, ListMovieRecommendedRow& out);
using ListShowRecommendedRow = ListMovieRecommendedRow;

// A genre or language tag of one title.
struct ListMovieTagsOfRow {
  int64_t MovieID = 0;  // show_id for shows
  std::string Kind;
  std::string Value;
};
core::Status ScanRow(Row& r, ListMovieTagsOfRow& out);
using ListShowTagsOfRow = ListMovieTagsOfRow;

// A title as the scorer sees it.
struct ListMovieRelatedRefsRow {
  int64_t ID = 0;
  int64_t TmdbID = 0;
  int64_t LibraryID = 0;
  std::string Title;
  std::optional<int64_t> Year;
  std::optional<double> Rating;
};
core::Status ScanRow(Row& r, ListMovieRelatedRefsRow& out);
using ListShowRelatedRefsRow = ListMovieRelatedRefsRow;

// One movie's related-data facts.
struct GetMovieRelatedInfoRow {
  int64_t ID = 0;
  int64_t TmdbID = 0;
  int64_t LibraryID = 0;
  std::optional<int64_t> Year;
  std::optional<std::string> ReleaseDate;
  std::optional<int64_t> CollectionID;
  std::optional<std::string> CollectionName;
  std::optional<std::string> RelatedCheckedAt;
};
core::Status ScanRow(Row& r, GetMovieRelatedInfoRow& out);

// One show's related-data facts.
struct GetShowRelatedInfoRow {
  int64_t ID = 0;
  int64_t TmdbID = 0;
  int64_t LibraryID = 0;
  std::optional<int64_t> Year;
  std::optional<std::string> FirstAirDate;
  std::optional<std::string> RelatedCheckedAt;
};
core::Status ScanRow(Row& r, GetShowRelatedInfoRow& out);

// A movie of a collection.
struct ListCollectionMoviesRow {
  int64_t ID = 0;
  int64_t TmdbID = 0;
  int64_t LibraryID = 0;
};
core::Status ScanRow(Row& r, ListCollectionMoviesRow& out);

}  // namespace pellucine::db
