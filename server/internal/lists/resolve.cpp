/*
 * Looks up an IMDb or TheTVDB number in TMDB's find service, keeping the answer cached per source
 * and number, including answers that found nothing. It then picks one film or series from the
 * answer according to the media type asked for.
 */
#include "lists/resolve.h"

namespace pellucine::lists {

core::Result<std::optional<tmdb::ListItem>> resolver::find(const core::Context& ctx, const std::string& source,
                                                           const std::string& number, const std::string& media_type) {
  // A missing number or an unusable TMDB client means there is nothing to look up; it is not an
  // error.
  if (number.empty() || !tmdb::Configured(tmdb.get())) return std::nullopt;
  auto client = tmdb;
  // The cache key is source:number, for example "imdb_id:tt9000002", so the same digits under the
  // two sources stay apart.
  auto results = TRY(memo::Load(ctx, cache, group, source + ":" + number,
                                [client, number, source](const core::Context& fctx) -> core::Result<tmdb::FindResults> {
                                  auto r = client->Find(fctx, number, source);
                                  // A number TMDB doesn't know is remembered as such.
                                  if (!r && r.error().Is(tmdb::kErrTMDBNotFound)) return tmdb::FindResults{};
                                  return r;
                                }));
  auto movie = [&]() -> std::optional<tmdb::ListItem> {
    if (results.MovieResults.empty()) return std::nullopt;
    const auto& m = results.MovieResults.front();
    return tmdb::ListItem{.MediaType = "movie", .ID = m.ID, .Title = m.Title, .Date = m.ReleaseDate,
                          .PosterPath = m.PosterPath};
  };
  auto show = [&]() -> std::optional<tmdb::ListItem> {
    if (results.TVResults.empty()) return std::nullopt;
    const auto& s = results.TVResults.front();
    return tmdb::ListItem{.MediaType = "tv", .ID = s.ID, .Title = s.Name, .Date = s.FirstAirDate,
                          .PosterPath = s.PosterPath};
  };
  // For any other media type, films come first: a number that matches both a film and a series
  // gives the film.
  if (media_type == "tv") return show();
  if (media_type == "movie") return movie();
  if (auto m = movie()) return m;
  return show();
}

}  // namespace pellucine::lists
