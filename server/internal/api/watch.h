// A person's watch state as the API shows it, and the watch endpoints:
// progress reports (which also keep a play alive with the activity
// tracker), watched marks, and Continue watching. The title pages, offline
// sync and playback start share the small helpers declared here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/record.h"
#include "auth/types.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "db/domain.h"
#include "db/queries_catalogue.h"
#include "db/queries_file_item.h"
#include "db/queries_match.h"
#include "db/queries_media_file.h"
#include "db/queries_segments.h"
#include "db/queries_title.h"
#include "db/queries_users.h"
#include "db/queries_watch.h"
#include "db/queries_watch_listing.h"
#include "db/records_watch.h"

namespace pellucine::activity {
class Tracker;
}
namespace pellucine::playback {
class Manager;
}
namespace pellucine::watchstate {
class Service;
}

namespace pellucine::api {

class API;

// A person's progress on one movie or episode.
struct WatchState {
  int64_t positionMs = 0;
  int64_t durationMs = 0;
  bool completed = false;
  std::optional<int64_t> fileId{};  // the media file the position was taken in
  core::TimePoint updatedAt{};
};
void Describe(Record<WatchState>& r);

// The record of a stored watch-state row; no query.
WatchState watchFromDB(const db::WatchState& row);

// One card of Continue watching.
struct ContinueItem {
  std::string kind;  // "movie" or "episode"
  std::string title;
  std::string subtitle;
  std::string posterPath;
  std::string backdropPath;
  std::string stillPath;
  int64_t fileId = 0;
  std::optional<int64_t> movieId;
  std::optional<int64_t> showId;
  std::optional<int64_t> episodeId;
  int64_t seasonNumber = 0;
  int64_t episodeNumber = 0;
  int64_t positionMs = 0;
  int64_t durationMs = 0;
  core::TimePoint updatedAt{};
  std::string contentRating;
  std::string overview;
  int64_t tmdbId = 0;
};
void Describe(Record<ContinueItem>& r);

using WatchAreaQueries =
    db::Domains<db::CatalogueQueries, db::FileItemQueries, db::MatchQueries, db::MediaFileQueries,
                db::SegmentQueries, db::TitleQueries, db::UserQueries, db::WatchQueries, db::WatchListingQueries>;

// The watch endpoints' share of the API's dependencies.
struct WatchDeps {
  explicit WatchDeps(WatchAreaQueries q) : Queries(q) {}
  WatchAreaQueries Queries;
  // The watch-state service every write goes through; none: the endpoints answer 503.
  std::shared_ptr<watchstate::Service> Watch;
  // None: plays are not kept alive by reports and no tracker mark is used.
  std::shared_ptr<activity::Tracker> Activity;
  // None: no event session learns where its viewer is.
  std::shared_ptr<playback::Manager> Engine;
  // Warnings of work that never fails a report.
  core::Logger Log;
};

// The kind ("movie" or "episode") and ids a file's position counts for; an
// extra has none, an unmatched file an "episode" kind and no ids.
core::Result<std::pair<std::string, std::vector<int64_t>>> itemsForFile(const core::Context& ctx,
                                                                        WatchAreaQueries q,
                                                                        const db::MediaFile& file);
// The person's state for the file's first item; none when it has none or
// it cannot be read (logged).
std::optional<WatchState> watchForFile(const core::Context& ctx, const WatchDeps& deps, const auth::User& user,
                                       const db::MediaFile& file);
// The position from which the item counts as watched: the tracker's mark
// when it was made for (nearly) this duration, else from the stored segments.
int64_t watchedPoint(const core::Context& ctx, const WatchDeps& deps, int64_t file_id, int64_t duration_ms,
                     int64_t mark_ms, int64_t mark_duration_ms);
// At most limit items the person is partway through, newest first.
core::Result<std::vector<ContinueItem>> continueWatching(const core::Context& ctx, WatchAreaQueries q,
                                                         int64_t limit, const auth::User& user);
// Where a play picks up: 5 s before the saved position, 0 when finished or none.
int64_t resumePoint(const std::optional<WatchState>& w);
// The resume point when past the first 5 s, else 0.
int64_t resumeStart(const std::optional<WatchState>& w);
// "S01E02".
std::string seCode(int64_t season, int64_t episode);

void registerWatch(API& api, std::shared_ptr<const WatchDeps> deps);

}  // namespace pellucine::api
