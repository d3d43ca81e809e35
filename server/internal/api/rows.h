// The rows Home and each library screen open with: recently added shows
// (grouped by what arrived together) and films, recently released films,
// recently aired episodes, Continue watching, the library totals and the
// hero that leads Home. Everything is read fresh for each request, one
// query after the other; only the rows a screen shows are gathered.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/browse.h"
#include "api/record.h"
#include "api/watch.h"
#include "auth/types.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "db/queries_watch_listing.h"
#include "db/records_browse.h"
#include "db/records_library.h"

namespace pellucine::events {
class Bus;
}
namespace pellucine::lists {
class Service;
}
namespace pellucine::settings {
class Store;
}

namespace pellucine::api {

// ---------------------------------------------------------------- limits

// Cards per row of recent titles.
inline constexpr int64_t kRowLimit = 20;
// The newest episode files a TV library's recently added shows (and the
// hero's new episodes) are drawn from.
inline constexpr int64_t kRecentEpisodeFiles = 500;
// Files of a show added this long before its newest one arrived with it.
inline constexpr auto kArrivedTogether = std::chrono::hours(24);
// A new episode leads Home when its file and its air date are this recent.
inline constexpr int64_t kHeroDays = 14;

// ---------------------------------------------------------------- records

// Which optional rows to gather; the recently added rows and the hero
// always are.
struct RowWants {
  bool continueWatching = false;
  bool recentlyReleased = false;
  bool recentlyAired = false;
  bool followed = false;
};
// What a screen without a layout of its own shows.
inline constexpr RowWants kFixedWants{.continueWatching = true, .recentlyReleased = true, .recentlyAired = true};

struct HomeTotals {
  int64_t movies = 0;
  int64_t shows = 0;
  int64_t episodes = 0;
  int64_t files = 0;
  int64_t totalSize = 0;
};
void Describe(Record<HomeTotals>& r);

// The one title Home leads with.
struct HomeHero {
  std::string kind;  // "episode", "movie" or "show"
  std::string kicker;
  std::string title;
  std::string facts;
  std::string overview;
  std::string backdropPath;
  std::string posterPath;
  int64_t showId = 0;
  int64_t movieId = 0;
  int64_t episodeId = 0;
  int64_t fileId = 0;
  int64_t seasonNumber = 0;
  std::string contentRating;
  std::string quality;
  bool hdr = false;
  std::string showTitle;
  int64_t episodeNumber = 0;
  std::string airDate;
  int64_t runtimeMin = 0;
};
void Describe(Record<HomeHero>& r);

// Where a row's See all goes.
struct ScreenRowLink {
  std::string kind;  // "library" or "list"
  int64_t libraryId = 0;
  std::string sort;
  std::string filter;
  std::string genre;
  int64_t decade = 0;
  int64_t listId = 0;
};
void Describe(Record<ScreenRowLink>& r);

// Where a list row comes from, for its attribution line.
struct ScreenRowSource {
  std::string kind;
  std::string name;
  std::string url;
};
void Describe(Record<ScreenRowSource>& r);

// One row of a screen.
struct ScreenRow {
  std::string id;
  std::string style;
  std::string title;
  std::string subtitle;
  std::vector<BrowseItem> items;
  std::vector<EpisodeCard> episodes;
  std::vector<ContinueItem> continue_;
  std::optional<ScreenRowLink> seeAll;
  std::optional<ScreenRowSource> source;
  int64_t listId = 0;
};
void Describe(Record<ScreenRow>& r);

struct LibraryRows {
  std::vector<BrowseItem> recentlyAdded;
  std::vector<EpisodeCard> recentlyAired;
  std::vector<BrowseItem> recentlyReleased;
  std::vector<ScreenRow> rows;  // arranged: the screen's rows, the arrays above empty
};
void Describe(Record<LibraryRows>& r);

struct HomeData {
  std::optional<HomeHero> hero;
  std::vector<ContinueItem> continueWatching;
  int64_t movieLibraryId = 0;
  int64_t tvLibraryId = 0;
  std::vector<BrowseItem> recentlyAddedShows;
  std::vector<EpisodeCard> recentlyAired;
  std::vector<BrowseItem> recentlyAddedMovies;
  std::vector<BrowseItem> recentlyReleased;
  HomeTotals totals;
  std::optional<core::TimePoint> lastScannedAt;
  std::vector<ScreenRow> rows;  // arranged: Home's rows, the lists above empty
};
void Describe(Record<HomeData>& r);

// ---------------------------------------------------------------- services

// What live TV tells the row catalogue: whether any tuner source is turned
// on, and who may watch ("admins", "everyone" or "none").
class LiveTVAccess {
 public:
  virtual ~LiveTVAccess() = default;
  virtual core::Result<bool> AnySourceEnabled(const core::Context& ctx) = 0;
  virtual std::string Access(const core::Context& ctx) = 0;
};

struct listsState;   // api/media_list_rows.h
class Integrations;  // api/integrations.h

// What the row builders and the row layouts read.
struct RowDeps {
  // With list caches of its own on the system clock; serve hands in the
  // process's shared ones.
  explicit RowDeps(BrowseAreaQueries q);
  BrowseAreaQueries Queries;
  // "Today", "new" and the windows are measured from it; none: the system clock.
  const core::Clock* Clock = nullptr;
  core::TimePoint Now() const { return (Clock ? *Clock : core::SystemClock::Instance()).Now(); }
  // Warnings of the hero's details, which never fail a request.
  core::Logger Log;
  // Where the household's default layouts live; none: no default is kept.
  std::shared_ptr<settings::Store> Settings;
  // Where layout changes are announced; none: not announced.
  std::shared_ptr<events::Bus> Bus;
  // None: Home offers no "live" row.
  std::shared_ptr<LiveTVAccess> LiveTV;
  // The list caches and fetch limits, shared with the list endpoints.
  std::shared_ptr<listsState> ListState;
  // The lists service: the library generation, source names and shown
  // lists; none: nothing is cached and sources go by their kind.
  std::shared_ptr<lists::Service> Lists;
  // Radarr, Sonarr and Seerr; none: list titles carry no request state.
  std::shared_ptr<api::Integrations> Integrations;
};

// The person the rows are built for; none: nobody is signed in.
using RowViewer = std::optional<auth::User>;

// ---------------------------------------------------------------- row data

// Home's row data across every library, with the hero and the totals.
core::Result<HomeData> homeData(const core::Context& ctx, const RowViewer& viewer,
                                const std::optional<watchMarks>& marks, RowWants wants, RowDeps& deps);
// One library's rows, at most limit cards each.
core::Result<LibraryRows> libraryRows(const core::Context& ctx, int64_t limit, const RowViewer& viewer,
                                      const std::optional<watchMarks>& marks, RowWants wants, RowDeps& deps,
                                      const db::Library& lib);
// The TV library's shows by their newest arrival, each card saying what arrived.
core::Result<std::vector<BrowseItem>> recentlyAddedShows(const core::Context& ctx, int64_t limit,
                                                         const RowViewer& viewer, RowDeps& deps,
                                                         const db::Library& lib);
// The TV library's episodes by air date up to today, newest first, from the
// narrowest window (30 days, a year, all) that fills the row.
core::Result<std::vector<EpisodeCard>> recentlyAired(const core::Context& ctx, int64_t limit, const RowViewer& viewer,
                                                     RowDeps& deps, const db::Library& lib);
// Those of the episode ids the person completed; empty for nobody or no ids.
core::Result<std::set<int64_t>> watchedEpisodes(const core::Context& ctx, db::WatchListingQueries q,
                                                std::optional<int64_t> user_id, const std::vector<int64_t>& ids);

// Stable, the greatest key text first, then cut to kRowLimit entries.
template <class T, class Key>
void newestFirst(std::vector<T>& list, Key key) {
  std::vector<std::pair<std::string, T>> keyed;
  keyed.reserve(list.size());
  for (auto& v : list) {
    std::string k = key(v);
    keyed.emplace_back(std::move(k), std::move(v));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  if (keyed.size() > static_cast<size_t>(kRowLimit)) keyed.resize(kRowLimit);
  list.clear();
  for (auto& [k, v] : keyed) list.push_back(std::move(v));
}

// ---------------------------------------------------------------- the hero

// The TV library's files added, of episodes aired, in the last kHeroDays
// days, newest added first, flagged for the person.
core::Result<std::vector<db::ListNewEpisodeFilesRow>> newEpisodeFiles(const core::Context& ctx, int64_t library_id,
                                                                      const RowViewer& viewer, RowDeps& deps);
// A new episode, else a recently added film, else a recently added show.
std::optional<HomeHero> pickHero(const std::vector<db::ListNewEpisodeFilesRow>& rows, const HomeData& home);
// The earliest unseen new episode of the show that wins: one the person
// watches before others, then the latest added.
std::optional<db::ListNewEpisodeFilesRow> heroEpisode(const std::vector<db::ListNewEpisodeFilesRow>& rows);
// Within one show: season order with specials last, then episode number,
// then the taller file.
bool episodeBefore(const db::ListNewEpisodeFilesRow& a, const db::ListNewEpisodeFilesRow& b);
// Completes an episode hero's rating, quality and HDR from its show and
// file; a read that fails is logged and leaves them empty.
void episodeHeroDetails(const core::Context& ctx, HomeHero& hero, RowDeps& deps);

// ---------------------------------------------------------------- endpoints

// The rows a screen's shown layout entries need.
struct RowLayoutEntry;  // api/screen_layout.h
RowWants wantsOf(const std::vector<RowLayoutEntry>& entries);

// GET /api/home for the viewer: the fixed arrays, or arranged, the person's rows.
core::Result<HomeData> getHome(const core::Context& ctx, const RowViewer& viewer, bool arranged, bool empty_rows,
                               RowDeps& deps);
// GET /api/libraries/{id}/rows for the viewer; 404 "library not found".
core::Result<LibraryRows> getLibraryRows(const core::Context& ctx, const RowViewer& viewer, int64_t library_id,
                                         bool arranged, RowDeps& deps);

// A row or layout operation (tag "browse"): signed-in people, or with admin
// admins only; 503 while the process has no catalogue (deps none).
Operation rowsOp(Operation op, bool admin, const std::shared_ptr<RowDeps>& deps);

// The library grid, then GET /api/libraries/{id}/rows and GET /api/home;
// deps none: they answer 503.
void registerRows(API& api, std::shared_ptr<RowDeps> rows, std::shared_ptr<BrowseDeps> browse);

}  // namespace pellucine::api
