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
#include <string_view>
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
namespace pellucine::tmdb {
class Client;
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

// What a list that is not saved yet would hold.
struct MediaListPreviewBody {
  std::string mediaType;
  MediaListSource source;
  int64_t limit = 50;
};
void Describe(Record<MediaListPreviewBody>& r);

struct MediaListPreview {
  std::vector<MediaListEntry> items;
  int64_t total = 0;
  int64_t inLibrary = 0;
  int64_t notFound = 0;
  std::string format;
};
void Describe(Record<MediaListPreview>& r);

// One kind of source lists are made from, and whether it can be used now.
struct MediaListSourceKind {
  std::string kind;
  std::string name;
  bool ready = false;
  std::string reason;
  std::vector<std::string> charts;
};
void Describe(Record<MediaListSourceKind>& r);
void Describe(Record<MediaListGenre>& r);

struct MediaListSources {
  std::vector<MediaListSourceKind> sources;
  std::vector<MediaListGenre> movieGenres;
  std::vector<MediaListGenre> tvGenres;
  int64_t lists = 0;
  int64_t maxLists = 0;
};
void Describe(Record<MediaListSources>& r);

// One page of a list's titles.
struct MediaListEntries {
  std::vector<MediaListEntry> items;
  int64_t total = 0;
  int64_t inLibrary = 0;
  int64_t limit = 0;
  int64_t offset = 0;
};
void Describe(Record<MediaListEntries>& r);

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
  // TMDB's genre lists for the list form; none: they are empty.
  std::shared_ptr<tmdb::Client> TMDB;
  // Request states on list pages; none: no entry carries one.
  std::shared_ptr<api::Integrations> Integrations;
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

// The cache key of a preview: kind, media type, limit, the stored params and
// the SHA-256 of an import's text, so that the same form shares one key.
std::string previewKey(std::string_view kind, std::string_view media_type, int64_t limit,
                       const lists::Params& params);
// TMDB's genres of "movie" or "tv", cached for a day; a failure is logged,
// not cached, and gives none.
std::vector<MediaListGenre> tmdbGenres(const core::Context& ctx, MediaListDeps& deps, const std::string& media_type);
// Only the entries of that media type, in order; every entry for "".
std::vector<MediaListEntry> entriesOfType(std::vector<MediaListEntry> entries, std::string_view media_type);
// "title": by title key; "released": newest first, a full date before the
// bare year, undated last; anything else keeps the order. Stable.
std::vector<MediaListEntry> sortEntries(std::vector<MediaListEntry> entries, std::string_view sort);

// The list operations (tag "lists"); deps none: they answer 503.
void registerMediaLists(API& api, std::shared_ptr<MediaListDeps> deps);

}  // namespace pellucine::api
