// Title search across every library (GET /api/search) and the library's
// copies of a title by TMDB id (GET /api/movies and /api/shows with tmdbId):
// candidates from the search tables, ranked and cut per kind, read in full
// and marked with the signed-in person's watch state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/operation.h"
#include "api/record.h"
#include "api/search_match.h"
#include "api/titles.h"
#include "core/context.h"
#include "core/error.h"
#include "db/domain.h"
#include "db/queries_browse.h"
#include "db/queries_media_lists.h"
#include "db/queries_search.h"
#include "db/queries_watch_listing.h"

namespace pellucine::api {

class API;

using SearchAreaQueries =
    db::Domains<db::SearchQueries, db::BrowseQueries, db::MediaListQueries, db::WatchListingQueries>;

// The search endpoints' share of the API's dependencies.
struct SearchDeps {
  explicit SearchDeps(SearchAreaQueries q) : Queries(q) {}
  SearchAreaQueries Queries;
};

inline constexpr int64_t kSearchLimit = 20;
inline constexpr int64_t kMaxSearchLimit = 50;
inline constexpr size_t kMaxSearchText = 100;

// One episode found.
struct SearchEpisode {
  int64_t id = 0;
  int64_t showId = 0;
  std::string showTitle{};
  std::string showPosterPath{};
  int64_t seasonNumber = 0;
  int64_t number = 0;
  std::string title{};
  std::string stillPath{};
  std::string airDate{};
  int64_t fileId = 0;
  bool watched = false;
  int64_t runtimeMin = 0;
  int64_t showTmdbId = 0;
  double progress = 0;
};
void Describe(Record<SearchEpisode>& r);

struct SearchResults {
  std::vector<Movie> movies{};
  std::vector<Show> shows{};
  std::vector<SearchEpisode> episodes{};
};
void Describe(Record<SearchResults>& r);

// One ranked candidate; season and number only for episodes.
struct searchHit {
  int64_t id = 0;
  int rank = 0;
  std::string title{};  // an episode's show title
  int64_t season = 0;
  int64_t number = 0;
};
// Rank, then title (ASCII letters folded), season, number, id.
bool compare(const searchHit& a, const searchHit& b);
// The ids of the limit best hits, best first.
std::vector<int64_t> bestHits(const std::vector<searchHit>& hits, size_t limit);

// The hits among candidate rows, in the rows' order.
std::vector<searchHit> titleHits(const searchQuery& q, const std::vector<db::SearchMovieTitlesRow>& rows);
std::vector<searchHit> titleHits(const searchQuery& q, const std::vector<db::SearchEpisodeTitlesRow>& rows);

core::Result<SearchResults> searchLibrary(const core::Context& ctx, std::string_view text, int64_t limit,
                                          SearchDeps& deps, std::optional<int64_t> user_id);
// Watch marks of the results; nothing without a person.
core::Status markSearch(const core::Context& ctx, SearchDeps& deps, std::optional<int64_t> user_id,
                        SearchResults& results);

// Every library's copy of the title with a present file, lowest library
// first, marked as search marks them.
core::Result<std::vector<Movie>> findMoviesByTMDB(const core::Context& ctx, SearchDeps& deps, int64_t user_id,
                                                  int64_t tmdb_id);
core::Result<std::vector<Show>> findShowsByTMDB(const core::Context& ctx, SearchDeps& deps, int64_t user_id,
                                                int64_t tmdb_id);

// A search operation: for signed-in people, 503 while the process has no catalogue.
Operation searchOp(Operation op, const std::shared_ptr<SearchDeps>& deps);

void registerSearch(API& api, std::shared_ptr<SearchDeps> deps);
void registerTitlesByTMDB(API& api, std::shared_ptr<SearchDeps> deps);

}  // namespace pellucine::api
