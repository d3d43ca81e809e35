// Lists as whole things: listing the lists a person sees, making one from a
// source, reading, renaming, resizing, sharing, refreshing and deleting it.
// Who sees a list (its owner, or everyone for a household list) and who may
// change it (its owner, or an admin at home for a household list) are
// decided here, as are the room per person and per server; every change is
// announced as "lists.changed" to exactly the people who see the list.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/browse.h"
#include "api/media_list_rows.h"
#include "api/record.h"
#include "core/error.h"
#include "core/log.h"
#include "db/records_media_lists.h"
#include "lists/lists.h"

namespace pellucine::events {
class Bus;
}
namespace pellucine::lists {
class Service;
}

namespace pellucine::api {

// ---------------------------------------------------------------- records

// A list's source: the options of every kind side by side.
struct MediaListSource {
  std::string kind;
  std::string chart;
  std::string ref;
  std::vector<int64_t> genres;
  int64_t yearFrom = 0;
  int64_t yearTo = 0;
  double minRating = 0;
  int64_t minVotes = 0;
  std::string language;
  std::string sortBy;
  int64_t libraryId = 0;
  std::string sort;
  std::string filter;
  std::string genre;
  int64_t decade = 0;
  std::string text;  // an import's text, when making it; never sent back
  std::string format;
};
void Describe(Record<MediaListSource>& r);

struct MediaListBody {
  std::string name;
  std::string mediaType;
  MediaListSource source;
  std::string screen;
  int64_t limit = 50;
  bool shared = false;
};
void Describe(Record<MediaListBody>& r);

struct MediaListUpdate {
  std::optional<std::string> name;
  std::optional<MediaListSource> source;
  std::optional<int64_t> limit;
  std::optional<bool> shared;
};
void Describe(Record<MediaListUpdate>& r);

struct MediaList {
  int64_t id = 0;
  std::string name;
  std::string mediaType;
  MediaListSource source;
  std::string owner;  // "me" or "everyone"
  bool canEdit = false;
  std::string screen;
  int64_t limit = 0;
  int64_t entries = 0;
  int64_t inLibrary = 0;
  int64_t notFound = 0;
  bool fetching = false;
  std::optional<core::TimePoint> fetchedAt;
  std::optional<core::TimePoint> nextFetchAt;
  std::string error;
  std::optional<core::TimePoint> errorAt;
  core::TimePoint createdAt{};
  core::TimePoint updatedAt{};
  std::string sourceName;
  std::string sourceUrl;
  bool removeWatched = false;
};
void Describe(Record<MediaList>& r);

struct MediaListsOutputBody {
  std::vector<MediaList> items;
};
void Describe(Record<MediaListsOutputBody>& r);

// ---------------------------------------------------------------- dependencies

// What the list endpoints read and write.
struct MediaListDeps {
  explicit MediaListDeps(BrowseAreaQueries q) : Queries(q) {}
  BrowseAreaQueries Queries;
  std::shared_ptr<lists::Service> Lists;
  // The caches and fetch limits the list rows share; none: the API gives
  // the row endpoints' one.
  std::shared_ptr<listsState> State;
  std::shared_ptr<events::Bus> Bus;
  core::Logger Log;
  const core::Clock* Clock = nullptr;  // none: the system clock
  core::TimePoint Now() const { return (Clock ? *Clock : core::SystemClock::Instance()).Now(); }
};
listRowDeps rowListDeps(MediaListDeps& deps);

// ---------------------------------------------------------------- functions

// The most lists the server keeps and one person may make; watchlists aside.
inline constexpr int64_t kServerLists = 200;
inline constexpr int64_t kPersonLists = 25;

// 422 "A watchlist is changed from its own page."
const core::Error& errWatchlistOwnPage();

struct visible {
  auth::User user;
  db::MediaList list;
};
// The signed-in person and a list they see; 404 "list not found" for
// another person's list exactly as for a missing one.
core::Result<visible> visibleList(const httpd::Request& r, MediaListDeps& deps, int64_t id);
// The same, and the person may change it (403 otherwise).
core::Result<visible> editableList(const httpd::Request& r, MediaListDeps& deps, int64_t id);
bool canEditList(const httpd::Request& r, const auth::User& user, const db::MediaList& list);
// The media type a list of that source on that screen holds, or a 422.
core::Result<std::string> listMediaType(const core::Context& ctx, MediaListDeps& deps, int64_t screen_library,
                                        const std::string& media_type, const MediaListSource& source);
lists::Params sourceParams(const MediaListSource& source);
// The service's collection of a source, its failures as answers.
core::Result<lists::Result> collectList(const core::Context& ctx, MediaListDeps& deps, const std::string& kind,
                                        const lists::Request& req);
// 409 when the server or (for a personal list) the person has no room left.
core::Status listRoom(const core::Context& ctx, db::MediaListQueries& q, int64_t user_id, bool shared);
core::Result<MediaList> listOutput(const httpd::Request& r, MediaListDeps& deps, const auth::User& user,
                                   const db::MediaList& list);
MediaList mediaListView(const httpd::Request& r, MediaListDeps& deps, const auth::User& user,
                        const db::MediaList& list, const listCounts& counts);
// "lists.changed" to the list's owner alone, or to everyone for a household list.
void publishListChanged(events::Bus* bus, const db::MediaList& list);
// "rows.changed" for Home to the owner, then "lists.changed".
void watchlistMoved(MediaListDeps& deps, const db::MediaList& list);
core::Status deleteList(const core::Context& ctx, MediaListDeps& deps, const db::MediaList& list);

// The list operations (tag "lists"); deps none: they answer 503.
void registerMediaLists(API& api, std::shared_ptr<MediaListDeps> deps);

}  // namespace pellucine::api
