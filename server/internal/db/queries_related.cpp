#include "db/queries_related.h"
#include "db/stmt.h"

namespace pellucine::db {

core::Result<int64_t> RelatedQueries::SetMovieRelated(const core::Context& ctx, std::optional<int64_t> collection_id,
                                                      const std::optional<std::string>& collection_name,
                                                      const std::optional<std::string>& related_checked_at,
                                                      int64_t id) {
  return ExecRows(db(), ctx, R"(-- name: SetMovieRelated :execrows
UPDATE movies SET collection_id = ?, collection_name = ?, related_checked_at = ? WHERE id = ?)",
                  {collection_id, collection_name, related_checked_at, id});
}

core::Result<int64_t> RelatedQueries::SetShowRelatedChecked(const core::Context& ctx,
                                                            const std::optional<std::string>& related_checked_at,
                                                            int64_t id) {
  return ExecRows(db(), ctx, R"(-- name: SetShowRelatedChecked :execrows
UPDATE shows SET related_checked_at = ? WHERE id = ?)", {related_checked_at, id});
}

core::Status RelatedQueries::DeleteMovieTags(const core::Context& ctx, int64_t movie_id) {
  return Exec(db(), ctx, R"(-- name: DeleteMovieTags :exec
DELETE FROM movie_tags WHERE movie_id = ?)", {movie_id});
}

core::Status RelatedQueries::DeleteShowTags(const core::Context& ctx, int64_t show_id) {
  return Exec(db(), ctx, R"(-- name: DeleteShowTags :exec
DELETE FROM show_tags WHERE show_id = ?)", {show_id});
}

core::Status RelatedQueries::InsertMovieTag(const core::Context& ctx, int64_t movie_id, const std::string& kind,
                                            const std::string& value, int64_t rank) {
  return Exec(db(), ctx, R"(-- name: InsertMovieTag :exec
INSERT INTO movie_tags (movie_id, kind, value, rank) VALUES (?, ?, ?, ?)
ON CONFLICT (movie_id, kind, value) DO NOTHING)", {movie_id, kind, value, rank});
}

core::Status RelatedQueries::InsertShowTag(const core::Context& ctx, int64_t show_id, const std::string& kind,
                                           const std::string& value, int64_t rank) {
  return Exec(db(), ctx, R"(-- name: InsertShowTag :exec
INSERT INTO show_tags (show_id, kind, value, rank) VALUES (?, ?, ?, ?)
ON CONFLICT (show_id, kind, value) DO NOTHING)", {show_id, kind, value, rank});
}

}  // namespace pellucine::db
