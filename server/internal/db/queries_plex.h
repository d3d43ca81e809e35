// The Plex import's own tables, as far as other packages touch them: the
// items a person excluded from a Plex sync.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/domain.h"

namespace pellucine::db {

class PlexQueries : public Domain {
 public:
  using Domain::Domain;

  // Copies every exclusion of the old item (every connection and person) to
  // the new item, skipping those that exist; the old item's rows stay.
  core::Status MovePlexExclusions(const core::Context& ctx, int64_t new_item_id, std::string_view item_type,
                                  int64_t old_item_id);
};

}  // namespace pellucine::db
