// Content ratings of titles stored before the rating was kept.
#include <atomic>

#include "metadata/matcher.h"
#include "metadata/pipeline.h"

namespace pellucine::metadata {

// Writes a content rating for every title of a tv or movie library that has none yet, and returns
// how many were written; other library types, a missing TMDB client or a failed listing give 0
// without a log.
int64_t Matcher::fillContentRatings(const core::Context& ctx, const db::Library& lib) {
  const bool tv = lib.Type == "tv";
  if (!tv && lib.Type != "movie") return 0;
  if (!tmdb_) return 0;
  auto titles = tv ? q_.ListShowsWithoutContentRating(ctx, lib.ID) : q_.ListMoviesWithoutContentRating(ctx, lib.ID);
  if (!titles) return 0;
  std::atomic<int64_t> filled = 0;
  // Up to four TMDB look-ups run at once; the first failure cancels the titles not yet started.
  auto st = forEachLimited(ctx, titles->size(), 4, [&](const core::Context& c, size_t i) -> core::Status {
    const auto& t = (*titles)[i];
    std::string rating;
    if (tv) {
      auto r = tmdb_->GetTVContentRatings(c, t.TmdbID);
      // A title TMDB no longer knows is stored with an empty rating, not treated as a failure.
      if (r) rating = r->Certification("US");
      else if (!r.error().Is(tmdb::kErrTMDBNotFound))
        return core::WrapFail("tmdb " + std::to_string(t.TmdbID), r.error());
    } else {
      auto r = tmdb_->GetMovieReleaseDates(c, t.TmdbID);
      if (r) rating = r->Certification("US");
      else if (!r.error().Is(tmdb::kErrTMDBNotFound))
        return core::WrapFail("tmdb " + std::to_string(t.TmdbID), r.error());
    }
    TRY(tv ? q_.SetShowContentRating(ctx, rating, t.ID) : q_.SetMovieContentRating(ctx, rating, t.ID));
    ++filled;
    return {};
  });
  // A stop caused by the caller's own cancellation is not warned about.
  if (!st && !ctx.Done()) log_.Warn("content ratings stopped", {{"library", lib.ID}, {"err", st.error()}});
  if (filled > 0) log_.Info("content ratings filled", {{"library", lib.ID}, {"titles", filled.load()}});
  return filled;
}

}  // namespace pellucine::metadata
