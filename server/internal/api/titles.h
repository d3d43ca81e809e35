// The matched titles of the catalogue: the Movie and Show records every
// answer with a full title uses, the two plain page-by-page lists of a
// library's films and series, and the movie page with the files on disk,
// the signed-in person's progress and watchlists, trailers, crew, the film's
// collection and, with Radarr connected, who holds it and its download.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/browse.h"
#include "api/collections.h"
#include "api/files.h"
#include "api/integrations.h"
#include "api/record.h"
#include "api/trailers.h"
#include "api/watch.h"
#include "db/records_title.h"

namespace pellucine::api {

// One person behind the camera of a title.
struct CrewMember {
  int64_t personId = 0;
  std::string name{};
  std::string job{};
};
void Describe(Record<CrewMember>& r);

struct Movie {
  int64_t id = 0;
  int64_t libraryId = 0;
  int64_t tmdbId = 0;
  std::string imdbId{};
  std::string title{};
  std::string originalTitle{};
  int64_t year = 0;
  std::string releaseDate{};
  std::string overview{};
  std::string tagline{};
  int64_t runtimeMin = 0;
  std::vector<std::string> genres{};
  double rating = 0;
  std::string contentRating{};
  std::string posterPath{};
  std::string posterSource{};
  std::string backdropPath{};
  int64_t fileCount = 0;
  std::vector<Credit> credits{};
  std::optional<bool> watched;  // search and the TMDB look-ups only
  double progress = 0;    // likewise
};
void Describe(Record<Movie>& r);

struct Show {
  int64_t id = 0;
  int64_t libraryId = 0;
  int64_t tmdbId = 0;
  std::string title{};
  std::string originalTitle{};
  int64_t year = 0;
  std::string firstAirDate{};
  std::string overview{};
  std::string status{};
  std::vector<std::string> genres{};
  double rating = 0;
  std::string contentRating{};
  std::string posterPath{};
  std::string posterSource{};
  std::string backdropPath{};
  int64_t episodeCount = 0;
  std::string lastAirDate{};
  std::string nextAirDate{};
  std::vector<Credit> credits{};
  std::optional<bool> watched;             // search and the TMDB look-ups only
  std::optional<int64_t> unwatchedCount;  // likewise
  int64_t seasonCount = 0;                 // likewise
};
void Describe(Record<Show>& r);

struct MovieList {
  std::vector<Movie> items{};
  int64_t total = 0;
  int64_t limit = 0;
  int64_t offset = 0;
};
void Describe(Record<MovieList>& r);

struct ShowList {
  std::vector<Show> items{};
  int64_t total = 0;
  int64_t limit = 0;
  int64_t offset = 0;
};
void Describe(Record<ShowList>& r);

// The movie page: the Movie's keys at the top level, then the rest.
struct MovieDetail : Movie {
  std::vector<MediaFileDetail> files{};
  std::string quality{};
  bool hdr = false;
  int64_t totalSize = 0;
  std::optional<core::TimePoint> addedAt{};
  std::optional<WatchState> watch{};
  std::string managedBy{};
  std::optional<Download> download{};
  std::vector<MovieTrailer> trailers{};
  std::vector<int64_t> watchlists;
  std::vector<CrewMember> crew{};
  std::optional<MovieCollection> collection{};
};
void Describe(Record<MovieDetail>& r);

// The records of stored rows, without files or marks; no query.
Movie movieFromDB(const db::Movie& row);
Show showFromDB(const db::Show& row);

// The stored crew as the API shows it; none for unreadable text.
std::vector<CrewMember> crewOf(std::string_view stored);

// The operations' work, for callers besides the routes.
core::Result<MovieList> listMovies(const core::Context& ctx, BrowseAreaQueries& q, int64_t library_id,
                                   int64_t limit, int64_t offset);
core::Result<ShowList> listShows(const core::Context& ctx, BrowseAreaQueries& q, int64_t library_id, int64_t limit,
                                 int64_t offset);
core::Result<MovieDetail> getMovie(const core::Context& ctx, BrowseDeps& deps, std::optional<int64_t> user_id,
                                   int64_t id);

// listMovies, getMovie and listShows; deps none: they answer 503.
void registerBrowse(API& api, std::shared_ptr<BrowseDeps> deps);

}  // namespace pellucine::api
