// Watchlists: a person's own lists of titles they mean to watch (media lists
// of kind "watchlist", never fetched), the rules of their names, limits and
// ranks, and the departure of titles the person finished after saving them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "lists/service.h"

namespace pellucine::lists {

inline constexpr int kMaxWatchlists = 25;
inline constexpr int kMaxWatchlistTitles = 500;
inline constexpr int kMaxWatchlistName = 60;
inline constexpr std::string_view kDefaultWatchlist = "Watchlist";

// A title was saved to "the" watchlist of a person who keeps several.
struct SeveralError {
  std::vector<db::MediaList> Watchlists;
};
core::Error MakeSeveral(std::vector<db::MediaList> watchlists);

// Whether the list is a watchlist.
bool IsWatchlist(const db::MediaList& list);

// The name to store: trimmed, in NFC, 1 to 60 characters, and unlike the
// name of any of the person's other watchlists (except) ignoring case.
core::Result<std::string> watchlistName(std::string_view name, const std::vector<db::MediaList>& watchlists,
                                        std::optional<int64_t> except);

// What a saved entry stores of a title: the library's facts, else a fetched
// list's, else the caller's own when they are usable.
struct describedTitle {
  std::string Title;
  std::optional<int64_t> Year;
  std::optional<std::string> PosterPath;
  std::optional<std::string> IMDbID;
};
core::Result<describedTitle> describe(const core::Context& ctx, db::WatchlistQueries& q, const Service::Title& t);

// TMDB id to the stored time the person finished the title.
using FinishedTimes = std::map<int64_t, std::string>;
using FinishedLookup = std::function<core::Result<FinishedTimes>(const std::vector<int64_t>& tmdb_ids)>;

// Takes the titles the person finished after saving them off the person's
// remove-watched watchlists; the lists that changed, as stored afterwards.
core::Result<std::vector<db::MediaList>> Leave(const core::Context& ctx, Queries q, int64_t user_id,
                                               std::string_view media_type, const std::vector<int64_t>& tmdb_ids,
                                               core::TimePoint now, const FinishedLookup& finished);

}  // namespace pellucine::lists
