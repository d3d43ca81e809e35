// The rows at the end of a film's or a show's page: the other films of its
// TMDB collection that the libraries hold, and "More like this". Answered
// from the database and the card caches alone; when a title's related data
// is due, a refresh is queued with the related-title refresher and never
// awaited.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "api/browse.h"
#include "api/record.h"
#include "api/rows.h"

namespace pellucine::api {

struct RelatedRows {
  std::vector<ScreenRow> rows{};
};
void Describe(Record<RelatedRows>& r);

// The related rows of the movie (kind "movie") or show ("show") with that
// id, marked for the viewer (if any); 404 "<kind> not found" for no such title.
core::Result<std::vector<ScreenRow>> relatedRows(const core::Context& ctx, std::string_view kind, int64_t id,
                                                 BrowseDeps& deps, std::optional<int64_t> user_id);

// getMovieRelated and getShowRelated; deps none: they answer 503.
void registerRelated(API& api, std::shared_ptr<BrowseDeps> deps);

}  // namespace pellucine::api
