// Lists and watchlists as rows of poster cards on Home and library screens:
// each list's titles matched by TMDB id to what the library holds, one card
// per title, a line such as "18 of 50 · From TMDB", and the caches that keep
// the expensive steps until the library or the list changes. The caches are
// used only while the lists service's refresh loop runs, since only that
// loop moves the library generation they are keyed by. Cached values are
// shared and never changed; cards and library items leave the caches as
// copies, so a viewer's marks never touch them.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/browse.h"
#include "api/media_list_limits.h"
#include "api/record.h"
#include "api/rows.h"
#include "api/watch.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "db/records_library.h"
#include "db/records_media_lists.h"
#include "lists/lists.h"
#include "memo/group.h"
#include "memo/map.h"

namespace pellucine::httpd {
struct Request;
}
namespace pellucine::lists {
class Service;
}

namespace pellucine::api {

class Integrations;  // api/integrations.h

// ---------------------------------------------------------------- records

// What a list's titles add up to in the library.
struct listCounts {
  int64_t entries = 0;
  int64_t inLibrary = 0;
  int64_t notFound = 0;  // entries without a TMDB id
};

// One library title that matches one list entry.
struct rankRef {
  int64_t rank = 0;
  bool show = false;
  int64_t id = 0;  // the movie's or show's id
  int64_t libraryID = 0;
  std::string at;  // the later of saved to the watchlist and arrived
  bool operator==(const rankRef&) const = default;
};

// A list's titles in the library, as of the list's version.
struct listMatches {
  std::string version;
  std::map<std::string, listCounts> totals;  // by media type
  std::vector<rankRef> refs;
};

// One card of a list with its entry's rank.
struct rankedItem {
  int64_t rank = 0;
  BrowseItem item;
};

// A TMDB genre, for making discover lists.
struct MediaListGenre {
  int64_t id = 0;
  std::string name;
};

// One title of a list, in list pages and previews.
struct MediaListEntry {
  int64_t rank = 0;
  std::string mediaType;
  int64_t tmdbId = 0;
  std::string imdbId;
  std::string title;
  int64_t year = 0;
  std::string posterPath;
  bool found = false;
  std::optional<BrowseItem> item;
  std::string requestState;
  bool watchlisted = false;
  std::optional<core::TimePoint> addedAt;
};
void Describe(Record<MediaListEntry>& r);

// ---------------------------------------------------------------- caches

// Entries live this long, and a cache holds at most this many before it
// starts over.
inline constexpr auto kListCacheFor = std::chrono::minutes(10);
inline constexpr size_t kListCacheMax = 20000;

// Values by id for one library generation. A store under another generation,
// or into a full map, starts an empty map.
template <class V>
class genCache {
 public:
  explicit genCache(const core::Clock* clock) : clock_(clock) {}
  std::optional<V> get(uint64_t gen, int64_t id) const {
    const auto now = clock_->Now();
    std::lock_guard lock(mu_);
    if (!m_ || gen != gen_) return std::nullopt;
    auto it = m_->find(id);
    if (it == m_->end() || now - it->second.at >= kListCacheFor) return std::nullopt;
    return it->second.v;
  }
  void put(uint64_t gen, int64_t id, V value) {
    const auto now = clock_->Now();
    std::lock_guard lock(mu_);
    if (!m_ || gen != gen_ || m_->size() >= kListCacheMax) {
      m_.emplace();
      gen_ = gen;
    }
    (*m_)[id] = genEntry{now, std::move(value)};
  }

 private:
  struct genEntry {
    core::TimePoint at;
    V v;
  };
  const core::Clock* clock_;
  mutable std::mutex mu_;
  uint64_t gen_ = 0;
  std::optional<std::map<int64_t, genEntry>> m_;  // none: nothing stored yet
};

struct listRowDeps;

// Each library's cards, one entry per library, replaced on the next miss.
class libraryItemsCache {
 public:
  explicit libraryItemsCache(const core::Clock* clock) : clock_(clock) {}
  // Copies of the library's cards, without marks.
  core::Result<std::vector<BrowseItem>> items(const core::Context& ctx, listRowDeps& deps, const db::Library& lib);

 private:
  struct libraryItemsEntry {
    uint64_t gen = 0;
    core::TimePoint at;
    std::shared_ptr<const std::vector<BrowseItem>> items;
  };
  const core::Clock* clock_;
  std::mutex mu_;
  std::map<int64_t, libraryItemsEntry> m_;
};

// One per API, shared by every request of the list rows, the list endpoints
// and the watchlists.
struct listsState {
  // clock none: the system clock.
  explicit listsState(const core::Clock* clock = nullptr);
  listsState(const listsState&) = delete;
  listsState& operator=(const listsState&) = delete;

  const core::Clock* clock;
  libraryItemsCache library;
  genCache<std::shared_ptr<const listMatches>> matches;
  genCache<BrowseItem> movieCards;
  genCache<BrowseItem> showCards;
  memo::Map<std::string, lists::Result> preview;
  memo::Group previewGroup;
  memo::Map<std::string, std::vector<MediaListGenre>> genres;
  memo::Group genreGroup;
  listFetchLimits fetches;
};

// What the list rows read: a view over an area's dependency set.
struct listRowDeps {
  BrowseAreaQueries Queries;
  listsState& State;
  lists::Service* Lists = nullptr;                // none: no caches, source kinds as their names
  api::Integrations* Integrations = nullptr;      // none: no request states
  core::Logger Log;
  const core::Clock* Clock = nullptr;             // cards' "new"; none: the system clock
  core::TimePoint Now() const { return (Clock ? *Clock : core::SystemClock::Instance()).Now(); }
};

// The list rows' view of the row endpoints' dependency set.
listRowDeps rowListDeps(RowDeps& deps);

// ---------------------------------------------------------------- a screen's list data

// What one screen's list rows need, built by loadListData.
struct listData {
  std::map<int64_t, listCounts> counts;
  std::map<int64_t, std::vector<rankRef>> picks;
  std::map<int64_t, std::vector<BrowseItem>> items;  // library lists' cards
  std::optional<watchMarks> marks;
  std::map<int64_t, std::shared_ptr<const listMatches>> matches;
  std::vector<std::string> mediaTypes;
  int64_t libraryID = 0;

  // One ref per entry, of the screen's media types: the first copy, or the
  // one in the screen's library; every ref of a rank drop holds for is left out.
  std::vector<rankRef> pick(const std::vector<rankRef>& refs,
                            const std::function<bool(const rankRef&)>& drop = nullptr) const;
  // A copy in which watchlists leave out what Continue watching shows;
  // counts stay.
  listData without(const std::vector<const db::MediaList*>& lists, const std::vector<ContinueItem>& cont) const;
  // Each list's first limit picks (limit 0 or less: all) as marked cards.
  core::Result<std::map<int64_t, std::vector<rankedItem>>> cards(const core::Context& ctx, listRowDeps& deps,
                                                                 const std::vector<int64_t>& ids,
                                                                 int64_t limit) const;
};

// ---------------------------------------------------------------- functions

// The lists service's library generation and whether its loop runs.
std::pair<uint64_t, bool> generation(const listRowDeps& deps);
// fetched_at (empty when null), "|", updated_at.
std::string listVersion(const db::MediaList& list);
// The greater by bytes of saved (empty when null) and arrived.
std::string savedOrArrived(const std::optional<std::string>& saved, const std::string& arrived);
// Lists of any kind but "library", by id.
core::Result<std::map<int64_t, std::shared_ptr<const listMatches>>> matchesOf(const core::Context& ctx,
                                                                              listRowDeps& deps,
                                                                              const std::vector<db::MediaList>& lists);
// A watchlist's refs, titles that arrived after being saved first.
std::vector<rankRef> savedOrder(std::vector<rankRef> refs);

// A watchlist entry's place in saved order, by rank: the time it was both
// saved and in a library.
struct savedPlace {
  std::map<int64_t, std::string> at;
  // The place of a rank, or the fallback when the rank has none.
  std::string of(int64_t rank, std::string_view fallback) const;
};
// From a watchlist's picked refs: rank to at (a title in several libraries
// keeps its first ref's time).
savedPlace savedPlaces(const std::vector<rankRef>& picks);

// Sorts items stably by key(item) -> {time text, rank}: the greater time
// (by bytes) first, then the lower rank first.
template <class T, class Key>
void sortSaved(std::vector<T>& items, Key key) {
  std::stable_sort(items.begin(), items.end(), [&key](const T& a, const T& b) {
    const auto [ta, ra] = key(a);
    const auto [tb, rb] = key(b);
    if (ta != tb) return ta > tb;
    return ra < rb;
  });
}
// A library list's titles as the grid filters and sorts them; none for a
// library that no longer exists.
core::Result<std::vector<BrowseItem>> libraryListItems(const core::Context& ctx, listRowDeps& deps,
                                                       const std::optional<watchMarks>& marks,
                                                       const db::MediaList& list);
// marks none: loaded for library lists as needed, for the viewer.
core::Result<listData> loadListData(const core::Context& ctx, listRowDeps& deps, std::optional<watchMarks> marks,
                                    const std::vector<db::MediaList>& lists,
                                    const std::vector<std::string>& media_types, int64_t library_id,
                                    std::optional<int64_t> viewer = std::nullopt);
// Cards of present movies and shows by id; ids without one are missing.
core::Result<std::map<int64_t, BrowseItem>> movieCardsByID(const core::Context& ctx, listRowDeps& deps,
                                                           const std::vector<int64_t>& ids);
core::Result<std::map<int64_t, BrowseItem>> showCardsByID(const core::Context& ctx, listRowDeps& deps,
                                                          const std::vector<int64_t>& ids);
// The finished rows by list id, at most kRowLimit cards each; lists without
// a card have none.
core::Result<std::map<int64_t, ScreenRow>> listScreenRows(const core::Context& ctx, listRowDeps& deps,
                                                          const std::vector<db::MediaList>& lists,
                                                          const listData& data);
// The row of a list without items or subtitle.
ScreenRow listRow(const listRowDeps& deps, const db::MediaList& list);
std::string listRowLine(int64_t entries, int64_t in_library, int64_t not_found, const ScreenRow& row);
// "1 title", "2 titles".
std::string plural(int64_t n, std::string_view word);
// Marked cards by "<media type>/<TMDB id>", the copy in the lowest library.
core::Result<std::map<std::string, BrowseItem>> libraryItemsByTMDB(const core::Context& ctx, listRowDeps& deps,
                                                                   const std::vector<lists::Entry>& entries,
                                                                   const std::optional<watchMarks>& marks);
MediaListEntry apiEntry(const lists::Entry& entry);
// Fills requestState where the person may request titles.
void requestStates(const core::Context& ctx, listRowDeps& deps, const httpd::Request& r, const auth::User& user,
                   std::vector<MediaListEntry>& entries);

}  // namespace pellucine::api
