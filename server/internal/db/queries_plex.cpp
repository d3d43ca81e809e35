/*
 * Copies one item's Plex exclusions to another item in a single SQL statement.
 */
#include "db/queries_plex.h"

#include "db/stmt.h"

namespace pellucine::db {

core::Status PlexQueries::MovePlexExclusions(const core::Context& ctx, int64_t new_item_id,
                                             std::string_view item_type, int64_t old_item_id) {
  // The numbered placeholders let ?1, the new id, appear as a constant column in the SELECT list.
  return Exec(db(), ctx, R"(-- name: MovePlexExclusions :exec
INSERT OR IGNORE INTO plex_exclusions (connection_id, user_id, item_type, item_id)
SELECT connection_id, user_id, item_type, ?1
FROM plex_exclusions WHERE item_type = ?2 AND item_id = ?3)",
              {new_item_id, item_type, old_item_id});
}

}  // namespace pellucine::db
