// What the catalogue asks of the Radarr, Sonarr and Seerr links: who holds a
// film or a series and what it monitors and downloads, whether titles can be
// requested at all, the server's own open requests and a title's requests as
// one person sees them. The integrations service implements it; a process
// without one leaves these answers out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/record.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "db/records_requests.h"

namespace pellucine::api {

// A title's item in a Radarr or Sonarr download queue.
struct Download {
  std::string state{};  // "queued", "downloading", "importing" or "failed"
  double progress = 0;  // 0 to 1
  std::optional<core::TimePoint> finishesAt{};
  std::string message{};
};
void Describe(Record<Download>& r);

// The Radarr connection that holds a film.
struct RadarrMovie {
  std::string Name{};
  bool Monitored = false;
  std::optional<Download> Queued{};  // its item in that Radarr's download queue
};

// The Sonarr connection that holds a series, as its episode list and
// download queue say.
struct SonarrSeries {
  struct Episode {
    bool Monitored = false;
    std::optional<Download> Queued{};  // its item in that Sonarr's download queue
  };
  std::string Name{};
  bool Monitored = false;
  std::map<int64_t, bool> Seasons{};                           // monitored, by season number
  std::map<std::pair<int64_t, int64_t>, Episode> Episodes{};  // by (season, episode) number
};

// The Sonarr connection that holds a series and its seasons' monitoring, as
// the service's index knows them; an empty name when none holds it.
struct SonarrSeasons {
  std::string Name{};
  std::map<int64_t, bool> Seasons{};
};

// One request as one viewer sees it.
struct RequestState {
  int64_t id = 0;
  std::string status{};  // "pending", "approved", "declined", "failed" or "available"
  std::string requestedBy{};
  bool mine = false;
  std::vector<int64_t> seasons{};
  std::string note{};
  core::TimePoint createdAt{};
};
void Describe(Record<RequestState>& r);

// Who asks about requests: the signed-in person, an admin only where the
// client's network allows admin actions.
struct RequestPerson {
  int64_t ID = 0;
  std::string Name{};
  bool Admin = false;
};

// Whether some connection takes requests, for films and for series.
struct RequestTargets {
  bool Movies = false;
  bool Shows = false;
};

// What Seerr lets one person request.
struct SeerrPermissions {
  bool Connected = false;
  bool Movies = false;
  bool Shows = false;
  bool NeedsApproval = false;
};

class Integrations {
 public:
  virtual ~Integrations() = default;
  // The Radarr connection that holds the film, found by its TMDB id and its
  // files' paths under the library's roots; none when no Radarr holds it.
  virtual std::optional<RadarrMovie> Movie(const core::Context& ctx, const std::vector<std::string>& roots,
                                           int64_t tmdb_id, const std::vector<std::string>& paths) = 0;
  virtual RequestTargets Requests() const = 0;
  // Whether a Seerr connection is configured, which then owns requests.
  virtual bool SeerrConfigured() const = 0;
  // The server's own open requests (pending, approved and failed), oldest first.
  virtual core::Result<std::vector<db::ListOpenRequestsRow>> ListOpenRequests(const core::Context& ctx) = 0;
  // The Sonarr connection that holds the series, found like a film; its
  // episodes and queue are asked for at once and both awaited. None when no
  // Sonarr holds it.
  virtual std::optional<SonarrSeries> Series(const core::Context& ctx, const std::vector<std::string>& roots,
                                             int64_t tmdb_id, const std::vector<std::string>& paths) = 0;
  // The same from the service's index alone, without asking Sonarr.
  virtual SonarrSeasons SeriesSeasons(const std::vector<std::string>& roots, int64_t tmdb_id,
                                      const std::vector<std::string>& paths) = 0;
  // Every request for one title but cancelled ones, newest first, as the
  // person sees them (Seerr's when Seerr is connected); none when they can't
  // be read.
  virtual std::vector<RequestState> ForMedia(const core::Context& ctx, const RequestPerson& person,
                                             std::string_view media_type, int64_t tmdb_id) = 0;
  // What Seerr lets the person request, from their Seerr user's permissions;
  // nothing without Seerr.
  virtual SeerrPermissions SeerrAccess(const core::Context& /*ctx*/, int64_t /*user_id*/,
                                       const std::string& /*user_name*/, bool /*admin*/) {
    return {};
  }
};

}  // namespace pellucine::api
