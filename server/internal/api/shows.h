// The show page and the season page. The show page gives a series with its
// seasons, its size and quality on disk and, for the signed-in person, their
// watched counts, follow, watchlists, remembered tracks and next episode; the
// season page gives one season's episodes with their present files, air
// state, newness and the person's progress. With Sonarr connected both add
// what it monitors and downloads, and the open requests of each season.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/browse.h"
#include "api/files.h"
#include "api/integrations.h"
#include "api/preferences.h"
#include "api/record.h"
#include "api/titles.h"
#include "api/watch.h"
#include "db/records_title.h"

namespace pellucine::api {

// One season of a show.
struct Season {
  int64_t id = 0;
  int64_t showId = 0;
  int64_t number = 0;
  std::string name{};
  std::string overview{};
  std::string airDate{};
  std::string posterPath{};
  std::string posterSource{};
  int64_t episodeCount = 0;
  int64_t availableCount = 0;
  int64_t watchedCount = 0;
  std::optional<bool> monitored{};
  std::optional<RequestState> request{};
};
void Describe(Record<Season>& r);

// The episode the person would play next.
struct NextEpisode {
  int64_t episodeId = 0;
  int64_t seasonNumber = 0;
  int64_t episodeNumber = 0;
  std::string title{};
  int64_t fileId = 0;
};
void Describe(Record<NextEpisode>& r);

// The show page: the Show's keys at the top level, then the rest.
struct ShowDetail : Show {
  std::vector<Season> seasons{};
  int64_t totalEpisodes = 0;
  std::string quality{};
  bool hdr = false;
  int64_t totalSize = 0;
  int64_t fileCount = 0;
  std::optional<core::TimePoint> addedAt{};
  std::optional<NextEpisode> nextEpisode{};
  std::string managedBy{};
  bool following = false;
  std::vector<int64_t> watchlists{};
  std::vector<CrewMember> crew{};
  std::optional<ShowTracks> tracks{};
};
void Describe(Record<ShowDetail>& r);

// One episode of the season page.
struct Episode {
  int64_t id = 0;
  int64_t seasonId = 0;
  int64_t number = 0;
  std::string title{};
  std::string overview{};
  std::string airDate{};
  std::string stillPath{};
  int64_t runtimeMin = 0;
  double rating = 0;
  std::vector<MediaFile> files{};
  bool hasFile = false;
  bool aired = false;
  std::optional<core::TimePoint> addedAt{};
  bool isNew = false;
  std::optional<WatchState> watch{};
  std::optional<bool> monitored{};
  std::optional<Download> download{};
  std::optional<RequestState> request{};
};
void Describe(Record<Episode>& r);

// The season page: the Season's keys at the top level, then its show and episodes.
struct SeasonDetail : Season {
  Show show{};
  std::vector<Episode> episodes{};
};
void Describe(Record<SeasonDetail>& r);

// The season of a stored row with the count of its episodes with a present
// file; the callers set the watched count, monitoring and request.
Season seasonFromDB(const db::Season& row, int64_t available);

// Who the pages are for: the signed-in person, if any, as the integrations
// service sees them.
using Viewer = std::optional<RequestPerson>;

// Season number to the newest request naming the season that is not yet
// available, for the viewer; empty without a viewer or a service.
std::map<int64_t, RequestState> seasonRequests(const core::Context& ctx, Integrations* service, const Viewer& viewer,
                                               int64_t tmdb_id);

// What the Sonarr look-ups take of a library show.
struct LibraryShowItem {
  std::vector<std::string> Roots;
  int64_t TmdbID = 0;
  std::vector<std::string> Paths;  // up to three present files; none when they can't be read
};
// None when the show's library or the library's roots can't be read.
std::optional<LibraryShowItem> libraryShowItem(const core::Context& ctx, const db::Show& show, BrowseAreaQueries& q);

// The operations' work, for callers besides the routes.
core::Result<ShowDetail> getShow(const core::Context& ctx, BrowseDeps& deps, const Viewer& viewer, int64_t id);
core::Result<SeasonDetail> getSeason(const core::Context& ctx, BrowseDeps& deps, const Viewer& viewer, int64_t id,
                                     int64_t number);

// getShow and getSeason; registerBrowse calls it after listShows.
void registerShowPages(API& api, const std::shared_ptr<BrowseDeps>& deps);

}  // namespace pellucine::api
