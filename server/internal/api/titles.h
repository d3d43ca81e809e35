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

// The Show members, for Show itself and for the show page that carries them
// at its top level.
template <class T>
void describeShow(Record<T>& r) {
  auto field = [&r]<class V>(std::string name, V Show::*m, FieldOpts o = {}) {
    r.Field(std::move(name), static_cast<V T::*>(m), std::move(o));
  };
  field("id", &Show::id);
  field("libraryId", &Show::libraryId);
  field("tmdbId", &Show::tmdbId);
  field("title", &Show::title);
  field("originalTitle", &Show::originalTitle, {.omit_empty = true});
  field("year", &Show::year, {.omit_empty = true});
  field("firstAirDate", &Show::firstAirDate, {.omit_empty = true});
  field("overview", &Show::overview);
  field("status", &Show::status, {.doc = "TMDB's status, such as Ended", .omit_empty = true});
  field("genres", &Show::genres);
  field("rating", &Show::rating, {.doc = "TMDB vote average, 0 to 10", .omit_empty = true});
  field("contentRating", &Show::contentRating, {.doc = "US certification, such as TV-14", .omit_empty = true});
  field("posterPath", &Show::posterPath, {.omit_empty = true});
  field("posterSource", &Show::posterSource,
        {.doc = "Set only when an admin chose the poster", .omit_empty = true, .enum_values = {"tmdb", "upload", "url"}});
  field("backdropPath", &Show::backdropPath, {.omit_empty = true});
  field("episodeCount", &Show::episodeCount,
        {.doc = "Episodes with a present file, where the answer counts them; else 0"});
  field("lastAirDate", &Show::lastAirDate, {.omit_empty = true});
  field("nextAirDate", &Show::nextAirDate, {.omit_empty = true});
  field("credits", &Show::credits, {.doc = "The billed cast"});
  field("watched", &Show::watched,
        {.doc = "Search and TMDB look-ups only: every episode with a present file is watched", .omit_empty = true});
  field("unwatchedCount", &Show::unwatchedCount,
        {.doc = "Search and TMDB look-ups only: episodes with a present file not finished", .omit_empty = true});
  field("seasonCount", &Show::seasonCount,
        {.doc = "Search and TMDB look-ups only: seasons with a present episode, specials aside", .omit_empty = true});
}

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
