// The watchlist endpoints: a person's own watchlists under /api/me/watchlists
// and the one-press save and removal under /api/me/watchlist. A watchlist is
// a media list of kind "watchlist", so reading, deleting and announcing one
// go through the list endpoints' functions; the rules of names, limits and
// saved titles are the lists service's, whose reasons reach the person as
// they are. Apart from api/watchlists.h, which the catalogue includes for
// its marks, so that the catalogue does not depend on the list endpoints.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/media_lists.h"
#include "api/operation.h"
#include "api/record.h"
#include "core/context.h"
#include "core/error.h"
#include "db/records_media_lists.h"
#include "db/records_watchlists.h"
#include "lists/service.h"

namespace pellucine::api {

// ---------------------------------------------------------------- records

struct Watchlist {
  int64_t id = 0;
  std::string name;
  int64_t titles = 0;
  int64_t inLibrary = 0;
  bool removeWatched = false;
  std::vector<std::string> posters;
  bool contains = false;
  core::TimePoint createdAt{};
  core::TimePoint updatedAt{};
};
void Describe(Record<Watchlist>& r);

struct WatchlistList {
  std::vector<Watchlist> items;
  int64_t max = 0;
  int64_t maxTitles = 0;
};
void Describe(Record<WatchlistList>& r);

struct WatchlistBody {
  std::string name;
  std::optional<bool> removeWatched;
};
void Describe(Record<WatchlistBody>& r);

struct WatchlistUpdate {
  std::optional<std::string> name;
  std::optional<bool> removeWatched;
};
void Describe(Record<WatchlistUpdate>& r);

// What the person knows of a title the server may have no record of.
struct WatchlistTitleDetails {
  std::string title;
  int64_t year = 0;
  std::string posterPath;
};
void Describe(Record<WatchlistTitleDetails>& r);

struct WatchlistTitleChange {
  std::vector<int64_t> watchlists;
  std::optional<Watchlist> watchlist;
  bool created = false;
  std::vector<int64_t> removed;
};
void Describe(Record<WatchlistTitleChange>& r);

// ---------------------------------------------------------------- dependencies

// The watchlist endpoints' services: those of the list endpoints, as their
// own set (a watchlist is read, deleted and announced as a list is).
struct WatchlistDeps : MediaListDeps {
  explicit WatchlistDeps(BrowseAreaQueries q) : MediaListDeps(q) {}
  explicit WatchlistDeps(const MediaListDeps& lists) : MediaListDeps(lists) {}
};

// ---------------------------------------------------------------- functions

// The most posters a watchlist shows.
inline constexpr size_t kWatchlistPosters = 4;

// The signed-in person and their watchlist; 404 "watchlist not found" for a
// missing list, another person's (for admins too), a household list or a
// list of another kind.
core::Result<visible> ownWatchlist(const httpd::Request& r, MediaListDeps& deps, int64_t id);
// The lists service's refusals as 422 with its reason word for word; any
// other error unchanged.
core::Error watchlistError(const core::Error& err);
core::Result<Watchlist> watchlistOutput(const core::Context& ctx, MediaListDeps& deps, int64_t user_id,
                                        const db::MediaList& list);
// change with the person's watchlists that now hold the title and, for a
// watchlist id other than 0, that watchlist as it is now.
core::Result<WatchlistTitleChange> titleChange(const core::Context& ctx, MediaListDeps& deps, int64_t user_id,
                                               std::string_view media_type, int64_t tmdb_id, int64_t watchlist_id,
                                               WatchlistTitleChange change);
// The lists as the listing shows them, in the given order; contains tells
// whether each holds the title (never for an empty media type).
core::Result<std::vector<Watchlist>> watchlistViews(const core::Context& ctx, MediaListDeps& deps, int64_t user_id,
                                                    const std::vector<db::MediaList>& lists,
                                                    std::string_view media_type, int64_t tmdb_id);
// The poster paths of a watchlist's first titles in saved order (places,
// else each entry's own saved time, newest first; ties by the later save),
// at most kWatchlistPosters, skipping titles without one.
std::vector<std::string> posters(std::vector<db::ListWatchlistEntriesRow> entries, const savedPlace& places);
// The documented failures of saveToOnlyWatchlist: its 409 and the default.
OJson watchlistsConflictResponses(API& api);
// The title to save: the path's, with what the body tells of it.
lists::Service::Title savedTitle(std::string_view media_type, int64_t tmdb_id,
                                 const std::optional<WatchlistTitleDetails>& body);

// The watchlist operations (tag "watchlists"); deps none: they answer 503.
void registerWatchlists(API& api, std::shared_ptr<WatchlistDeps> deps);

}  // namespace pellucine::api
