// Records of the offline download queries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"

namespace pellucine::db {

// A row of offline_downloads: one file downloaded to one device.
struct OfflineDownload {
  int64_t ID = 0;
  std::string PublicID;
  int64_t UserID = 0;
  std::string DeviceKey;
  std::string DeviceName;
  std::optional<int64_t> MediaFileID;
  std::string ItemType;
  int64_t ItemID = 0;
  std::string Item;
  int64_t FileSize = 0;
  std::string FileMtime;
  std::string Mode;
  std::string Quality;
  std::string Request;
  std::string InitHash;
  int64_t SizeBytes = 0;
  int64_t BytesSent = 0;
  std::string State;        // "ready", "restart" or "revoked"
  std::string DeviceState;  // "queued", "downloading", "downloaded" or "removed"
  std::string CreatedAt;
  std::optional<std::string> CompletedAt;
  std::string SyncedAt;
  std::optional<std::string> RevokedAt;
  std::string RevokedBy;  // "admin", "access", "user"; '' while not revoked
  std::optional<int64_t> RevokedByUser;
};
core::Status ScanRow(Row& r, OfflineDownload& out);
// The columns of offline_downloads in table order, as ScanRow reads them.
#define PELLUCINE_OFFLINE_DOWNLOAD_COLUMNS \
  "id, public_id, user_id, device_key, device_name, media_file_id, item_type, item_id, item,\n" \
  "  file_size, file_mtime, mode, quality, request, init_hash, size_bytes, bytes_sent, state,\n" \
  "  device_state, created_at, completed_at, synced_at, revoked_at, revoked_by, revoked_by_user"

// A download with its owner and the account that revoked it ('' when none).
struct ListAllOfflineDownloadsRow {
  db::OfflineDownload OfflineDownload;
  std::string UserName;
  int64_t UserIsAdmin = 0;
  std::string RevokedByName;
};
core::Status ScanRow(Row& r, ListAllOfflineDownloadsRow& out);

// The values of a new download, in placeholder order.
struct CreateOfflineDownloadParams {
  std::string PublicID;
  int64_t UserID = 0;
  std::string DeviceKey;
  std::string DeviceName;
  std::optional<int64_t> MediaFileID;
  std::string ItemType;
  int64_t ItemID = 0;
  std::string Item;
  int64_t FileSize = 0;
  std::string FileMtime;
  std::string Mode;
  std::string Quality;
  std::string Request;
  int64_t SizeBytes = 0;
};

}  // namespace pellucine::db
