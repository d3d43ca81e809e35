// Downloads to a device for watching offline: who, which device, which
// version of which file, how far transfer and device have come, and whether
// the server still serves it; with the look-ups of an item's present files.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/domain.h"
#include "db/records_offline.h"

namespace pellucine::db {

// Query methods over offline download records, run on the connection that the inherited Domain
// constructors take.
class OfflineQueries : public Domain {
 public:
  using Domain::Domain;

  // A new record starts with State "ready", DeviceState "queued" and no CompletedAt. A PublicID
  // that is already in use fails as a unique violation.
  core::Result<OfflineDownload> CreateOfflineDownload(const core::Context& ctx, const CreateOfflineDownloadParams& p);
  // Removes the user's records for that file on that device. Callers pair it with
  // CreateOfflineDownload inside one transaction to replace a record.
  core::Status DeleteDeviceFileDownloads(const core::Context& ctx, int64_t user_id, std::string_view device_key,
                                         int64_t media_file_id);
  core::Result<OfflineDownload> GetOfflineDownload(const core::Context& ctx, std::string_view public_id);
  core::Result<std::vector<OfflineDownload>> ListUserOfflineDownloads(const core::Context& ctx, int64_t user_id);
  core::Result<std::vector<OfflineDownload>> ListDeviceOfflineDownloads(const core::Context& ctx, int64_t user_id,
                                                                        std::string_view device_key);
  core::Result<std::vector<ListAllOfflineDownloadsRow>> ListAllOfflineDownloads(const core::Context& ctx);
  // Moves a queued record to "downloading". A record that is already "downloaded" is left as it
  // is.
  core::Status MarkOfflineDownloading(const core::Context& ctx, int64_t id);
  core::Status AddOfflineBytes(const core::Context& ctx, int64_t bytes, int64_t id);
  core::Status SetOfflineInitHash(const core::Context& ctx, std::string_view init_hash, std::string_view state,
                                  int64_t id);
  // Turns a "restart" state back to "ready" and keeps the init hash. Any other state, revoked
  // included, is left alone.
  core::Status RestartOfflineDownload(const core::Context& ctx, int64_t id);
  // A size of zero or below keeps the stored size. The first move to "downloaded" sets
  // CompletedAt, and later calls keep that value.
  core::Status SetOfflineDeviceState(const core::Context& ctx, std::string_view device_state, int64_t size,
                                     int64_t id);
  core::Status TouchDeviceOfflineDownloads(const core::Context& ctx, int64_t user_id, std::string_view device_key);
  // An already revoked record keeps its first reason, time and revoking user.
  core::Status RevokeOfflineDownload(const core::Context& ctx, std::string_view reason,
                                     std::optional<int64_t> revoked_by_user, int64_t id);
  // Returns how many records this call newly revoked, so a second call in a row gives zero.
  core::Result<int64_t> RevokeUserOfflineDownloads(const core::Context& ctx, int64_t user_id);
  core::Status DeleteOfflineDownload(const core::Context& ctx, int64_t id);
  // Lists newest files first and leaves out files that were removed. An empty movie id gives an
  // empty list.
  core::Result<std::vector<int64_t>> ListPresentMovieFileIDs(const core::Context& ctx,
                                                             std::optional<int64_t> movie_id);
  core::Result<std::vector<int64_t>> ListPresentEpisodeFileIDs(const core::Context& ctx, int64_t episode_id);
};

}  // namespace pellucine::db
