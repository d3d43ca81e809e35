/*
 * Answers the two look-ups of a title by its TMDB id, GET /api/movies and GET /api/shows with a
 * required tmdbId query. Each lists the stored movie or show rows that carry that id, turns each
 * row into the API record, and lets markSearch add the signed-in user's marks the way search does.
 * The work sits in findMoviesByTMDB and findShowsByTMDB so callers other than the routes can use
 * it. The records in the anonymous namespace only describe the query and the items body. No copy
 * gives an empty items list rather than an error.
 */
#include "api/search.h"

#include "api/access.h"
#include "api/operation.h"

namespace pellucine::api {

namespace {

struct TMDBLookupInput {
  int64_t tmdbId = 0;
};
// minimum 1 turns away 0 and negative ids at the query, before the handler runs.
void Describe(Record<TMDBLookupInput>& r) {
  r.Name("TMDBLookupInput");
  r.Query("tmdbId", &TMDBLookupInput::tmdbId,
          {.doc = "The movie's or show's TMDB id, as cards and search carry it (tmdbId, showTmdbId).",
           .required = true, .minimum = 1});
}

struct MovieCopies {
  std::vector<Movie> items{};
};
void Describe(Record<MovieCopies>& r) {
  r.Name("MovieCopies");
  r.Field("items", &MovieCopies::items);
}
struct ShowCopies {
  std::vector<Show> items{};
};
void Describe(Record<ShowCopies>& r) {
  r.Name("ShowCopies");
  r.Field("items", &ShowCopies::items);
}
struct MovieCopiesOutput {
  MovieCopies body;
};
// Body makes the MovieCopies object, that is {"items": [...]}, the whole response body; the show
// wrapper below does the same.
void Describe(Record<MovieCopiesOutput>& r) { r.Body(&MovieCopiesOutput::body); }
struct ShowCopiesOutput {
  ShowCopies body;
};
void Describe(Record<ShowCopiesOutput>& r) { r.Body(&ShowCopiesOutput::body); }

// Both routes share one description, since they differ only in the kind of title.
constexpr const char* kCopiesDescription =
    "For an app signed in to several servers, which shows a title on more than one as one card and offers each "
    "server's copy when it plays. Answers with an empty list, never an error, when the library doesn't have it. "
    "From API level 34.";

}  // namespace

core::Result<std::vector<Movie>> findMoviesByTMDB(const core::Context& ctx, SearchDeps& deps, int64_t user_id,
                                                  int64_t tmdb_id) {
  // The rows go into a SearchResults so that markSearch can handle them like search answers; only
  // the movies list is filled.
  SearchResults found;
  for (const auto& row : TRY(deps.Queries.ListMoviesByTMDB(ctx, tmdb_id))) found.movies.push_back(movieFromDB(row));
  // Fills the per-user fields that Movie keeps for search and TMDB look-ups only (watched,
  // progress); a failure here fails the whole answer.
  TRY(markSearch(ctx, deps, user_id, found));
  return std::move(found.movies);
}

core::Result<std::vector<Show>> findShowsByTMDB(const core::Context& ctx, SearchDeps& deps, int64_t user_id,
                                                int64_t tmdb_id) {
  SearchResults found;
  for (const auto& row : TRY(deps.Queries.ListShowsByTMDB(ctx, tmdb_id))) found.shows.push_back(showFromDB(row));
  TRY(markSearch(ctx, deps, user_id, found));
  return std::move(found.shows);
}

void registerTitlesByTMDB(API& api, std::shared_ptr<SearchDeps> deps) {
  Register<TMDBLookupInput, MovieCopiesOutput>(
      api,
      searchOp({.method = "GET", .path = "/api/movies", .operation_id = "findMoviesByTMDB",
                .summary = "The library's copies of a movie, by its TMDB id", .description = kCopiesDescription,
                .tags = {"browse"}, .errors = {401}},
               deps),
      [deps](httpd::Request& r, TMDBLookupInput& in) -> core::Result<MovieCopiesOutput> {
        // currentUser's error returns before any query runs; this is the 401 the operation lists.
        auto user = TRY(currentUser(r));
        return MovieCopiesOutput{MovieCopies{TRY(findMoviesByTMDB(r.ctx, *deps, user.ID, in.tmdbId))}};
      });
  Register<TMDBLookupInput, ShowCopiesOutput>(
      api,
      searchOp({.method = "GET", .path = "/api/shows", .operation_id = "findShowsByTMDB",
                .summary = "The library's copies of a show, by its TMDB id", .description = kCopiesDescription,
                .tags = {"browse"}, .errors = {401}},
               deps),
      [deps](httpd::Request& r, TMDBLookupInput& in) -> core::Result<ShowCopiesOutput> {
        auto user = TRY(currentUser(r));
        return ShowCopiesOutput{ShowCopies{TRY(findShowsByTMDB(r.ctx, *deps, user.ID, in.tmdbId))}};
      });
}

}  // namespace pellucine::api
