// What the catalogue asks of the Radarr, Sonarr and Seerr links: who holds a
// film and its download, whether titles can be requested at all, and the
// server's own open requests. The integrations service implements it; a
// process without one leaves these answers out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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
  // What Seerr lets the person request, from their Seerr user's permissions;
  // nothing without Seerr.
  virtual SeerrPermissions SeerrAccess(const core::Context& /*ctx*/, int64_t /*user_id*/,
                                       const std::string& /*user_name*/, bool /*admin*/) {
    return {};
  }
};

}  // namespace pellucine::api
