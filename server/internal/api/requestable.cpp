/*
 * Describes how a Requestable is written as JSON and fills in where a title stands in the library.
 * libraryState looks the title up by its TMDB id and, on a hit, marks it "available" with the
 * library's movie or show id.
 */
#include "api/requestable.h"

namespace pellucine::api {

void Describe(Record<Requestable>& r) {
  r.Name("Requestable");
  r.Field("mediaType", &Requestable::mediaType, {.enum_values = {"movie", "tv"}});
  r.Field("tmdbId", &Requestable::tmdbId);
  r.Field("title", &Requestable::title);
  r.Field("year", &Requestable::year, {.omit_empty = true});
  r.Field("overview", &Requestable::overview);
  r.Field("posterPath", &Requestable::posterPath, {.doc = "TMDB poster path", .omit_empty = true});
  r.Field("state", &Requestable::state, {.enum_values = {"requestable", "requested", "downloading", "available"}});
  r.Field("movieId", &Requestable::movieId, {.doc = "The library's movie, when it has one.", .omit_empty = true});
  r.Field("showId", &Requestable::showId, {.doc = "The library's show, when it has one.", .omit_empty = true});
  r.Field("watchlisted", &Requestable::watchlisted,
          {.doc = "It is on one of the signed-in person's watchlists.", .omit_empty = true});
}

// Any mediaType other than "movie" takes the show lookup below; a miss on either lookup leaves
// state and both ids untouched.
void libraryState(const core::Context& ctx, Requestable& entry, db::RequestQueries q) {
  if (entry.mediaType == "movie") {
    if (auto m = q.GetLibraryMovieByTMDB(ctx, entry.tmdbId)) {
      entry.state = "available";
      entry.movieId = m->ID;
    }
    // A movie never falls through to the show lookup, even when the movie lookup finds nothing.
    return;
  }
  if (auto s = q.GetLibraryShowByTMDB(ctx, entry.tmdbId)) {
    entry.state = "available";
    entry.showId = s->ID;
  }
}

}  // namespace pellucine::api
