// Records of the integration queries.
#pragma once

#include <cstdint>
#include <string>

#include "db/db.h"

namespace pellucine::db {

// A row of integrations: one connection to a Radarr, Sonarr or Seerr. The
// API key and the webhook token come back whole, because they must be sent
// to the app; never log a row or put either into a message.
struct Integration {
  int64_t ID = 0;
  std::string Kind;  // "radarr", "sonarr" or "seerr"
  std::string Name;
  std::string Url;
  std::string ApiKey;
  std::string WebhookToken;
  std::string PathMap;  // JSON
  std::string Targets;  // JSON
  std::string CreatedAt;
  std::string UpdatedAt;
};
core::Status ScanRow(Row& r, Integration& out);
// The columns of integrations in table order, as ScanRow reads them.
#define PELLUCINE_INTEGRATION_COLUMNS \
  "id, kind, name, url, api_key, webhook_token, path_map, targets, created_at, updated_at"

}  // namespace pellucine::db
