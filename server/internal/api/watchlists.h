// The titles on a person's watchlists, as the set that cards, title pages
// and request searches are marked with.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "db/queries_watchlists.h"

namespace pellucine::api {

// Title keys "<media type>/<TMDB id>" of every saved title.
struct watchlisted {
  std::set<std::string, std::less<>> keys;
  // Whether the set holds the title; never for a TMDB id of 0 or less.
  bool has(std::string_view media_type, int64_t tmdb_id) const;
  void add(std::string_view media_type, int64_t tmdb_id);
};

// Every title on any of the person's watchlists; an empty set with the error
// when the read fails.
core::Result<watchlisted> loadWatchlisted(const core::Context& ctx, db::WatchlistQueries q, int64_t user_id);

}  // namespace pellucine::api
