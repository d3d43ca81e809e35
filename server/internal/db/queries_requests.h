// Title requests and problem reports that the server keeps itself, and the
// look-ups by TMDB id, across libraries, that tell whether a requested title
// is already there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/domain.h"
#include "db/records_requests.h"

namespace pellucine::db {

// Inherits Domain's constructors and issues each statement through the db() handle Domain
// provides, so the tests can build it over a plan recorder as well as over the real database.
class RequestQueries : public Domain {
 public:
  using Domain::Domain;

  // Stores the request as pending and returns the stored row. Seasons is kept as text exactly as
  // passed.
  core::Result<Request> CreateRequest(const core::Context& ctx, int64_t user_id, std::string_view media_type,
                                      int64_t tmdb_id, std::string_view title, std::optional<int64_t> year,
                                      const std::optional<std::string>& poster_path, std::string_view seasons);
  core::Result<GetRequestRow> GetRequest(const core::Context& ctx, int64_t id);
  core::Result<std::vector<ListOpenRequestsRow>> ListOpenRequests(const core::Context& ctx);
  core::Result<std::vector<ListRequestsForMediaRow>> ListRequestsForMedia(const core::Context& ctx,
                                                                          std::string_view media_type,
                                                                          int64_t tmdb_id);
  core::Result<std::vector<ListUserRequestsRow>> ListUserRequests(const core::Context& ctx, int64_t user_id,
                                                                  int64_t limit);
  // A nullopt integration_id keeps the integration already stored, while the note is always
  // replaced.
  core::Status SetRequestStatus(const core::Context& ctx, std::string_view status,
                                const std::optional<std::string>& note, std::optional<int64_t> integration_id,
                                int64_t id);
  // Records only the decider and the time; the status is left alone.
  core::Status DecideRequest(const core::Context& ctx, std::optional<int64_t> decided_by, int64_t id);
  core::Status SetRequestSeasons(const core::Context& ctx, std::string_view seasons, int64_t id);
  core::Result<int64_t> CountPendingRequests(const core::Context& ctx);

  core::Result<Problem> CreateProblem(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                                      int64_t item_id, std::optional<int64_t> media_file_id, std::string_view kind,
                                      std::string_view note, std::string_view details);
  core::Result<std::vector<ListOpenProblemsRow>> ListOpenProblems(const core::Context& ctx);
  // Returns how many rows changed: 1 when an open problem is resolved, 0 when it was not open or
  // does not exist.
  core::Result<int64_t> ResolveProblem(const core::Context& ctx, std::optional<int64_t> resolved_by, int64_t id);
  core::Result<int64_t> CountOpenProblems(const core::Context& ctx);

  // These TMDB look-ups span every library and count or return only titles with at least one
  // present file.
  core::Result<int64_t> CountPresentMovieFilesByTMDB(const core::Context& ctx, int64_t tmdb_id);
  core::Result<GetLibraryMovieByTMDBRow> GetLibraryMovieByTMDB(const core::Context& ctx, int64_t tmdb_id);
  core::Result<GetLibraryShowByTMDBRow> GetLibraryShowByTMDB(const core::Context& ctx, int64_t tmdb_id);
  // date is the cutoff for counting an episode as aired; a nullopt date counts no episode as
  // aired.
  core::Result<std::vector<ListSeasonAvailabilityByTMDBRow>> ListSeasonAvailabilityByTMDB(
      const core::Context& ctx, const std::optional<std::string>& date, int64_t tmdb_id);
  // Returns at most three distinct present file paths of the show.
  core::Result<std::vector<std::string>> ListShowFilePaths(const core::Context& ctx, int64_t show_id);
};

}  // namespace pellucine::db
