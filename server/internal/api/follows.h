// Followed shows and the feed of their new episodes. A person follows a
// show by its TMDB id, so the follow covers the show in every library and
// outlives its removal from all of them; only episodes that arrive after the
// moment of following count for it. A device polls the feed with the cursor
// of its last reply (the server keeps nothing per device), and the person's
// other screens hear "follows.changed".
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/browse.h"
#include "api/operation.h"
#include "api/record.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "db/domain.h"
#include "db/queries_catalogue.h"
#include "db/queries_follows.h"

namespace pellucine::events {
class Bus;
}

namespace pellucine::api {

// ---------------------------------------------------------------- limits

inline constexpr int64_t kMaxFollows = 500;
// A reply of the feed covers at most this many arrivals and shows, and names
// at most kGroupEpisodes episodes of a show.
inline constexpr int64_t kFeedArrivals = 200;
inline constexpr size_t kFeedShows = 50;
inline constexpr size_t kGroupEpisodes = 5;
// Only arrivals of this window are listed.
inline constexpr auto kFeedWindow = std::chrono::hours(7 * 24);
// An arrival is held back this long, so episodes copied in together come as one group.
inline constexpr auto kArrivalWait = std::chrono::minutes(2);
// The home row of followed episodes.
inline constexpr int64_t kFollowedRow = 20;

// ---------------------------------------------------------------- services

using FollowAreaQueries = db::Domains<db::CatalogueQueries, db::FollowQueries>;

// The follow endpoints' share of the API's dependencies.
struct FollowDeps {
  explicit FollowDeps(FollowAreaQueries q) : Queries(q) {}
  FollowAreaQueries Queries;
  // Where changes are announced to the person's screens; none: not announced.
  std::shared_ptr<events::Bus> Bus;
  // The time follows are stamped with and the feed measures from; none: the system clock.
  const core::Clock* Clock = nullptr;
  core::TimePoint Now() const { return (Clock ? *Clock : core::SystemClock::Instance()).Now(); }
};

// ---------------------------------------------------------------- records

// The payload of "follows.changed".
struct FollowsChanged {
  int64_t tmdbId = 0;
  bool following = false;
};
void Describe(Record<FollowsChanged>& r);

struct FollowedShow {
  int64_t id = 0;
  std::string title;
  std::string posterPath;
};
void Describe(Record<FollowedShow>& r);

struct FollowLatest {
  int64_t season = 0;
  int64_t number = 0;
  std::string title;
  core::TimePoint arrivedAt{};
};
void Describe(Record<FollowLatest>& r);

struct Follow {
  int64_t tmdbId = 0;
  std::string title;
  core::TimePoint followedAt{};
  std::optional<FollowedShow> show;
  std::optional<FollowLatest> latest;
};
void Describe(Record<Follow>& r);

struct FollowList {
  std::vector<Follow> follows;
};
void Describe(Record<FollowList>& r);

struct NewEpisodeShow {
  int64_t id = 0;
  int64_t tmdbId = 0;
  std::string title;
  std::string posterPath;
};
void Describe(Record<NewEpisodeShow>& r);

struct NewEpisode {
  int64_t id = 0;
  int64_t season = 0;
  int64_t number = 0;
  std::string title;
  std::string stillPath;
  core::TimePoint arrivedAt{};
};
void Describe(Record<NewEpisode>& r);

struct NewEpisodeOpen {
  int64_t episodeId = 0;
  int64_t season = 0;
  int64_t number = 0;
};
void Describe(Record<NewEpisodeOpen>& r);

struct NewEpisodeGroup {
  NewEpisodeShow show;
  int64_t count = 0;
  std::vector<NewEpisode> episodes;
  NewEpisodeOpen open;
};
void Describe(Record<NewEpisodeGroup>& r);

struct NewEpisodes {
  std::string cursor;
  std::vector<NewEpisodeGroup> shows;
};
void Describe(Record<NewEpisodes>& r);

// ---------------------------------------------------------------- operations

// Follows the show with that TMDB id for the person, in one write
// transaction with its checks: true when a follow was added, false when it
// existed already; 409 at kMaxFollows follows.
core::Result<bool> addFollow(const core::Context& ctx, const FollowDeps& deps, int64_t user_id,
                             const db::Show& show);
// Removes the person's follow of the TMDB id and announces it when there was one.
core::Status unfollow(const core::Context& ctx, int64_t user_id, int64_t tmdb_id, const FollowDeps& deps);
// Sends "follows.changed" to the person's screens alone.
void publishFollowsChanged(int64_t user_id, int64_t tmdb_id, bool following, const FollowDeps& deps);

// The person's follows, newest first.
core::Result<FollowList> listFollows(const core::Context& ctx, db::FollowQueries q, int64_t user_id);

// The feed after the cursor (empty: start from now); 422 for a cursor that
// is not a non-negative decimal.
core::Result<NewEpisodes> newEpisodes(const core::Context& ctx, db::FollowQueries q, int64_t user_id,
                                      const std::string& after, core::TimePoint now);

// The person's newest listable arrivals of the last 7 days, at most
// kFollowedRow, as episode cards for the Home screen's followed row.
core::Result<std::vector<EpisodeCard>> followedEpisodes(const core::Context& ctx, db::FollowQueries q,
                                                        int64_t user_id, core::TimePoint now);

// The follow operations (tag "follows"); deps none: they answer 503.
void registerFollows(API& api, std::shared_ptr<const FollowDeps> deps);

}  // namespace pellucine::api
