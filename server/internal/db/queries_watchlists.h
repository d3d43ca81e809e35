// Watchlists: a person's own lists of titles to watch, which are media lists
// of source kind "watchlist" whose entries carry the time they were saved.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "db/domain.h"
#include "db/records_watchlists.h"

namespace pellucine::db {

class WatchlistQueries : public Domain {
 public:
  using Domain::Domain;

  // Every saved entry on every watchlist of the owner, by list id then rank;
  // none for a NULL owner.
  core::Result<std::vector<ListWatchlistEntriesRow>> ListWatchlistEntries(const core::Context& ctx,
                                                                          std::optional<int64_t> owner);
};

}  // namespace pellucine::db
