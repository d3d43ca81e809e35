// What a title is like, for related titles: its tags, its collection and
// when its related data was last stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/domain.h"
#include "db/records_related.h"

namespace pellucine::db {

class RelatedQueries : public Domain {
 public:
  using Domain::Domain;

  core::Result<int64_t> SetMovieRelated(const core::Context& ctx, std::optional<int64_t> collection_id,
                                        const std::optional<std::string>& collection_name,
                                        const std::optional<std::string>& related_checked_at, int64_t id);
  core::Result<int64_t> SetShowRelatedChecked(const core::Context& ctx,
                                              const std::optional<std::string>& related_checked_at, int64_t id);
  core::Status DeleteMovieTags(const core::Context& ctx, int64_t movie_id);
  core::Status DeleteShowTags(const core::Context& ctx, int64_t show_id);
  core::Status InsertMovieTag(const core::Context& ctx, int64_t movie_id, const std::string& kind,
                              const std::string& value, int64_t rank);
  core::Status InsertShowTag(const core::Context& ctx, int64_t show_id, const std::string& kind,
                             const std::string& value, int64_t rank);
  core::Result<std::vector<ListLibraryCollectionsRow>> ListLibraryCollections(const core::Context& ctx,
                                                                              int64_t library_id);
  core::Result<std::vector<int64_t>> ListLibraryCollectionMovieIDs(const core::Context& ctx,
                                                                   std::optional<int64_t> collection_id,
                                                                   int64_t library_id);
  core::Result<TmdbCollection> GetTMDBCollection(const core::Context& ctx, int64_t id);
};

}  // namespace pellucine::db
