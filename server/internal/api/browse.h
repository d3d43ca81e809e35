// Browse cards and the library grid. Every list of titles the catalogue
// sends is made of BrowseItem cards (a movie, a show, or files no title
// claims yet) and EpisodeCard cards; the builders here turn the catalogue's
// rows into cards, decorate them with the signed-in person's marks, and
// filter, count, sort and page them for GET /api/libraries/{id}/items.
// Cards are built fresh for every request; nothing here is cached.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/operation.h"
#include "api/record.h"
#include "api/watchlists.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "db/queries_browse.h"
#include "db/queries_cast.h"
#include "db/queries_catalogue.h"
#include "db/queries_follows.h"
#include "db/queries_library.h"
#include "db/queries_match.h"
#include "db/queries_media_file.h"
#include "db/queries_media_lists.h"
#include "db/queries_related.h"
#include "db/queries_requests.h"
#include "db/queries_subtitles.h"
#include "db/queries_title.h"
#include "db/queries_watch.h"
#include "db/queries_watch_listing.h"
#include "db/queries_watchlists.h"
#include "db/records_watch.h"
#include "db/values.h"
#include "httpd/server.h"

namespace pellucine::related {
class Refresher;
}
namespace pellucine::lists {
class Service;
}

namespace pellucine::api {

// ---------------------------------------------------------------- cards

// What the recently added shows row says of the episodes that arrived.
struct AddedShow {
  int64_t episodes = 0;
  std::optional<int64_t> seasonNumber;
  bool seasonComplete = false;
  bool newShow = false;
};
void Describe(Record<AddedShow>& r);

// One card of a catalogue list: a movie, a show, or a file (or folder of
// files) that no title has been matched to yet.
struct BrowseItem {
  std::string kind;  // "movie", "show" or "unmatched"
  int64_t id = 0;
  int64_t tmdbId = 0;
  bool watchlisted = false;
  int64_t libraryId = 0;
  std::string title;
  int64_t year = 0;
  std::string overview;
  std::vector<std::string> genres;
  double rating = 0;
  std::string contentRating;
  std::string posterPath;
  std::string backdropPath;
  std::string quality;
  bool hdr = false;
  core::TimePoint addedAt{};
  bool isNew = false;
  int64_t totalSize = 0;
  std::string subtitle;
  int64_t episodeId = 0;
  std::optional<int64_t> seasonNumber;
  bool watched = false;
  double progress = 0;
  int64_t fileCount = 0;
  int64_t runtimeMin = 0;
  std::string releaseDate;
  int64_t episodeCount = 0;
  std::string status;
  std::string lastAirDate;
  std::string nextAirDate;
  std::optional<int64_t> unwatchedCount;
  int64_t newEpisodeCount = 0;
  int64_t seasonCount = 0;
  std::optional<AddedShow> added;
  std::string fileName;
  std::string libraryType;
};
void Describe(Record<BrowseItem>& r);

// The BrowseItem members, for the card itself and for records that carry
// them at their top level.
template <class T>
void describeBrowseItem(Record<T>& r) {
  auto field = [&r]<class V>(std::string name, V BrowseItem::*m, FieldOpts o = {}) {
    r.Field(std::move(name), static_cast<V T::*>(m), std::move(o));
  };
  field("kind", &BrowseItem::kind, {.enum_values = {"movie", "show", "unmatched"}});
  field("id", &BrowseItem::id);
  field("tmdbId", &BrowseItem::tmdbId, {.omit_empty = true});
  field("watchlisted", &BrowseItem::watchlisted,
        {.doc = "The title is on one of the signed-in person's watchlists.", .omit_empty = true});
  field("libraryId", &BrowseItem::libraryId);
  field("title", &BrowseItem::title);
  field("year", &BrowseItem::year, {.omit_empty = true});
  field("overview", &BrowseItem::overview);
  field("genres", &BrowseItem::genres);
  field("rating", &BrowseItem::rating, {.omit_empty = true});
  field("contentRating", &BrowseItem::contentRating, {.omit_empty = true});
  field("posterPath", &BrowseItem::posterPath, {.omit_empty = true});
  field("backdropPath", &BrowseItem::backdropPath, {.omit_empty = true});
  field("quality", &BrowseItem::quality, {.omit_empty = true, .enum_values = {"4K", "1080p", "720p", "SD"}});
  field("hdr", &BrowseItem::hdr);
  field("addedAt", &BrowseItem::addedAt);
  field("isNew", &BrowseItem::isNew);
  field("totalSize", &BrowseItem::totalSize);
  field("subtitle", &BrowseItem::subtitle, {.omit_empty = true});
  field("episodeId", &BrowseItem::episodeId, {.omit_empty = true});
  field("seasonNumber", &BrowseItem::seasonNumber, {.omit_empty = true});
  field("watched", &BrowseItem::watched);
  field("progress", &BrowseItem::progress, {.doc = "Fraction of the movie watched.", .omit_empty = true});
  field("fileCount", &BrowseItem::fileCount, {.omit_empty = true});
  field("runtimeMin", &BrowseItem::runtimeMin, {.omit_empty = true});
  field("releaseDate", &BrowseItem::releaseDate, {.omit_empty = true});
  field("episodeCount", &BrowseItem::episodeCount, {.omit_empty = true});
  field("status", &BrowseItem::status, {.omit_empty = true});
  field("lastAirDate", &BrowseItem::lastAirDate, {.omit_empty = true});
  field("nextAirDate", &BrowseItem::nextAirDate, {.omit_empty = true});
  field("unwatchedCount", &BrowseItem::unwatchedCount, {.omit_empty = true});
  field("newEpisodeCount", &BrowseItem::newEpisodeCount, {.omit_empty = true});
  field("seasonCount", &BrowseItem::seasonCount, {.omit_empty = true});
  field("added", &BrowseItem::added, {.omit_empty = true});
  field("fileName", &BrowseItem::fileName, {.omit_empty = true});
  field("libraryType", &BrowseItem::libraryType, {.omit_empty = true, .enum_values = {"movie", "tv"}});
}

// One episode's card (the recently aired row, followed shows' new episodes).
struct EpisodeCard {
  int64_t episodeId = 0;
  int64_t showId = 0;
  std::string showTitle;
  int64_t seasonNumber = 0;
  int64_t episodeNumber = 0;
  std::string title;
  std::string overview;
  std::string airDate;
  std::string stillPath;
  std::string showPosterPath;
  std::string showBackdropPath;
  bool hasFile = false;
  std::optional<int64_t> fileId;
  std::optional<core::TimePoint> addedAt;
  bool isNew = false;
  bool watched = false;
  int64_t runtimeMin = 0;
  int64_t showTmdbId = 0;
};
void Describe(Record<EpisodeCard>& r);

// One billed cast member of a title.
struct Credit {
  int64_t personId = 0;
  std::string name;
  std::string character;
  std::string profilePath;
};
void Describe(Record<Credit>& r);

// How long a title counts as new after its newest file arrived.
inline constexpr auto kNewFor = std::chrono::seconds(7 * 24 * 3600);

// "4K", "1080p", "720p" or "SD" by the tallest file's height; "" for none.
std::string qualityLabel(int64_t height);
// An aggregated column as an integer (a real truncated), else 0.
int64_t toInt64(const db::Value& v);
// An aggregated column's text, else "".
std::string toString(const db::Value& v);
// The stored genre list; anything but a JSON list of strings gives [].
std::vector<std::string> genres(std::string_view stored);

// The genre lists of one listing, each stored text decoded once: a library's
// titles share a few dozen lists, and decoding every title's list was a tenth
// of a large grid's time.
class GenreLists {
 public:
  const std::vector<std::string>& operator()(const std::string& stored) {
    auto it = decoded_.find(stored);
    if (it == decoded_.end()) it = decoded_.emplace(stored, genres(stored)).first;
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::vector<std::string>> decoded_;
};
// The stored cast list; text that does not decode, or null, gives [].
std::vector<Credit> credits(std::string_view stored);

namespace detail {
// The part of a card both title kinds share, from one row's columns.
template <class Row>
void fillTitleCard(BrowseItem& b, const Row& row, core::TimePoint now, GenreLists* lists) {
  b.id = row.ID;
  b.libraryId = row.LibraryID;
  b.tmdbId = row.TmdbID;
  b.title = row.Title;
  b.overview = row.Overview;
  b.year = row.Year.value_or(0);
  b.genres = lists ? (*lists)(row.Genres) : genres(row.Genres);
  b.rating = row.Rating.value_or(0);
  b.posterPath = row.PosterPath.value_or("");
  b.backdropPath = row.BackdropPath.value_or("");
  b.contentRating = row.ContentRating.value_or("");
  b.addedAt = row.AddedAt.Time();
  b.quality = qualityLabel(toInt64(row.MaxHeight));
  b.hdr = toInt64(row.HasHdr) == 1;
  b.totalSize = row.TotalSize ? toInt64(db::Value{*row.TotalSize}) : 0;
  b.isNew = b.addedAt != core::TimePoint{} && now - b.addedAt < kNewFor;
}
}  // namespace detail

// A movie's card from any row with the movie item columns, without marks;
// the genre lists from lists when given.
template <class Row>
BrowseItem movieItem(const Row& row, core::TimePoint now, GenreLists* lists = nullptr) {
  BrowseItem b;
  b.kind = "movie";
  detail::fillTitleCard(b, row, now, lists);
  b.fileCount = row.FileCount;
  b.runtimeMin = row.RuntimeMin.value_or(0);
  b.releaseDate = row.ReleaseDate.value_or("");
  return b;
}

// A show's card from any row with the show item columns, without marks;
// the genre lists from lists when given.
template <class Row>
BrowseItem showItem(const Row& row, core::TimePoint now, GenreLists* lists = nullptr) {
  BrowseItem b;
  b.kind = "show";
  detail::fillTitleCard(b, row, now, lists);
  b.status = row.Status.value_or("");
  b.lastAirDate = row.LastAirDate.value_or("");
  b.nextAirDate = row.NextAirDate.value_or("");
  b.episodeCount = row.EpisodeCount;
  b.seasonCount = row.SeasonCount;
  return b;
}

// ---------------------------------------------------------------- services

// The queries the catalogue endpoints read.
using BrowseAreaQueries =
    db::Domains<db::LibraryQueries, db::BrowseQueries, db::MatchQueries, db::TitleQueries, db::WatchListingQueries,
                db::FollowQueries, db::RelatedQueries, db::WatchlistQueries, db::CatalogueQueries,
                db::MediaFileQueries, db::MediaListQueries, db::RequestQueries, db::WatchQueries, db::CastQueries,
                db::SubtitleQueries>;

class FileRecordings;  // api/files.h
struct listsState;     // api/media_list_rows.h
class Integrations;    // api/integrations.h
class TrailerSwitch;   // api/trailers.h

// The catalogue endpoints' share of the API's dependencies.
struct BrowseDeps {
  explicit BrowseDeps(BrowseAreaQueries q) : Queries(q) {}
  BrowseAreaQueries Queries;
  // The time "new" and "this month" are measured from; none: the system clock.
  const core::Clock* Clock = nullptr;
  core::TimePoint Now() const { return (Clock ? *Clock : core::SystemClock::Instance()).Now(); }
  // Radarr, Sonarr and Seerr; none: no title says who holds it, nor its
  // download, and open requests count for nothing.
  std::shared_ptr<api::Integrations> Integrations;
  // The trailer refresher's YouTube switch; none: no YouTube trailers.
  std::shared_ptr<TrailerSwitch> Trailers;
  // What the DVR says of the files it recorded; none: no file carries it.
  std::shared_ptr<FileRecordings> Recordings;
  // The related-title refresher a page's due title is queued with; none:
  // nothing is queued.
  std::shared_ptr<related::Refresher> Related;
  // The list rows' card caches and the lists service whose library
  // generation keeps them current; either none: cards are read afresh.
  std::shared_ptr<listsState> ListState;
  std::shared_ptr<lists::Service> Lists;
};

// A catalogue operation: for signed-in people, and answering 503 while the
// process has no catalogue (deps none), so the document lists it anyway.
Operation browseOp(Operation op, const std::shared_ptr<BrowseDeps>& deps);

// ---------------------------------------------------------------- marks

// One signed-in person's marks, read once per request.
struct watchMarks {
  std::map<int64_t, db::WatchState> movies;  // by movie id
  std::map<int64_t, int64_t> shows;          // completed episodes with a present file, by show id
  std::map<int64_t, int64_t> newShows;       // new unfinished episodes, by show id
  watchlisted watchlist;

  // Writes the marks onto the cards in place.
  void apply(std::vector<BrowseItem>& cards) const;
};

// The person's marks; none for nobody. Four reads whatever the card count.
core::Result<std::optional<watchMarks>> loadWatchMarks(const core::Context& ctx, BrowseAreaQueries& q,
                                                       std::optional<int64_t> user_id, core::TimePoint now);
// The same for the person the request is signed in as.
core::Result<std::optional<watchMarks>> loadWatchMarks(const httpd::Request& r, BrowseDeps& deps);
// With marks, applies them; without, leaves the cards as built.
void applyMarks(const std::optional<watchMarks>& marks, std::vector<BrowseItem>& cards);

// ---------------------------------------------------------------- cards of a library

// Every matched card of the library (a "movie" or a "tv" library), in query
// order, without marks; any other type fails "unsupported library type %q".
// The list has room for spare more cards, so appending them moves none.
core::Result<std::vector<BrowseItem>> libraryItems(const core::Context& ctx, BrowseAreaQueries& q,
                                                   const db::Library& lib, core::TimePoint now, size_t spare = 0);
// The cards of the library's files no title claims, in group order; with
// episodes, also the files waiting for a show's episode to be picked.
core::Result<std::vector<BrowseItem>> unmatchedItems(const core::Context& ctx, bool episodes, BrowseAreaQueries& q,
                                                     const db::Library& lib, core::TimePoint now);

// ---------------------------------------------------------------- the grid

inline const std::vector<std::string> kItemFilters = {"continuing", "ended",      "4k",       "hdr",
                                                      "unwatched",  "inProgress", "following"};

struct ItemsInput {
  int64_t id = 0;
  std::string sort = "title";
  std::string order;
  std::string filter;
  std::vector<std::string> filters;
  std::vector<std::string> contentRating;
  int64_t collection = 0;
  std::string genre;
  int64_t decade = 0;
  std::string q;
  int64_t limit = 100;
  int64_t offset = 0;
};
void Describe(Record<ItemsInput>& r);

struct ItemFacets {
  std::vector<std::string> genres;
  std::vector<int64_t> decades;
  std::vector<std::string> contentRatings;
};
void Describe(Record<ItemFacets>& r);

struct ItemTotals {
  int64_t items = 0;
  int64_t episodes = 0;
  int64_t continuing = 0;
  int64_t unmatched = 0;
  int64_t totalSize = 0;
  int64_t unwatched = 0;
  int64_t inProgress = 0;
  int64_t newEpisodes = 0;
  int64_t following = 0;
  int64_t addedThisMonth = 0;
};
void Describe(Record<ItemTotals>& r);

struct LetterOffset {
  std::string letter;
  int64_t offset = 0;
};
void Describe(Record<LetterOffset>& r);

struct ItemList {
  std::vector<BrowseItem> items;
  int64_t total = 0;
  int64_t limit = 0;
  int64_t offset = 0;
  ItemFacets facets;
  ItemTotals totals;
  std::vector<LetterOffset> letters;
  std::map<std::string, int64_t> genreCounts;
  std::map<std::string, int64_t> contentRatingCounts;
};
void Describe(Record<ItemList>& r);

// The cards a filter keeps, with the genre and rating counts beside them.
struct Filtered {
  std::vector<BrowseItem> items;
  std::map<std::string, int64_t> genreCounts;
  std::map<std::string, int64_t> contentRatingCounts;
};

// Sets of ids; absent: not asked for.
using IDSet = std::set<int64_t>;

// The card's content rating, "unrated" when it has none.
std::string ratingOf(const BrowseItem& card);
// Whether the card passes every filter of the list.
bool passes(const std::vector<std::string>& filters, const IDSet* followed, const BrowseItem& card);
// The cards are taken by value: a caller done with its list moves it in.
Filtered filterItemsWith(std::vector<BrowseItem> cards, const ItemsInput& in, const IDSet* followed,
                         const IDSet* collection);
// The grid's filters without follows or a collection (the list rows).
std::vector<BrowseItem> filterItems(const std::vector<BrowseItem>& cards, const ItemsInput& in);

// Whether a comes before b under the sort key in its own direction.
bool sortLess(const BrowseItem& a, const BrowseItem& b, std::string_view sort);
// Stable; order "asc"/"desc" asks for that direction, "" keeps the key's own.
void sortItemsOrder(std::vector<BrowseItem>& cards, std::string_view sort, std::string_view order);
// Stable, in the key's own direction.
std::vector<BrowseItem> sortItems(std::vector<BrowseItem> cards, std::string_view sort);

// Lower case, with one leading "the ", "a " or "an " removed.
std::string titleKey(std::string_view title);
// "A" to "Z" by the title key's first byte, else "#".
std::string letterOf(std::string_view title);
std::vector<LetterOffset> letterOffsets(const std::vector<BrowseItem>& cards);

ItemFacets facetsOf(const std::vector<BrowseItem>& cards);
// Stable, by the content rating order, then byte order.
void sortRatings(std::vector<std::string>& ratings);
ItemTotals totalsOf(const std::vector<BrowseItem>& matched, const std::vector<BrowseItem>& unmatched,
                    const IDSet* followed, core::TimePoint month_start);
// The first instant of t's month in the server's local zone.
core::TimePoint monthStart(core::TimePoint t);

// The TMDB ids of the shows the person follows; empty for nobody.
core::Result<IDSet> followedShows(const core::Context& ctx, BrowseAreaQueries& q, std::optional<int64_t> user_id);
// The library's movies in the TMDB collection.
core::Result<IDSet> collectionMovies(const core::Context& ctx, int64_t library_id, int64_t collection,
                                     BrowseAreaQueries& q);

// The whole grid request after the library was read.
core::Result<ItemList> itemList(const core::Context& ctx, BrowseAreaQueries& q, const db::Library& lib,
                                const ItemsInput& in, const std::optional<watchMarks>& marks,
                                std::optional<int64_t> user_id, core::TimePoint now);

// GET /api/libraries/{id}/items; deps none: it answers 503.
void registerLibraryItems(API& api, std::shared_ptr<BrowseDeps> deps);

}  // namespace pellucine::api
