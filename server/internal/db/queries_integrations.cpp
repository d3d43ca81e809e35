/*
 * Stores integration rows one SQL statement at a time. Each method binds its arguments in
 * placeholder order and passes the statement to One, Many or Exec. ScanRow turns each result row
 * into an Integration. Create and Update end in RETURNING, so callers get the stored row, defaults
 * and timestamps included, without a second read.
 */
#include "db/queries_integrations.h"
#include "db/stmt.h"

namespace pellucine::db {

// Reads columns by position, so this order has to match PELLUCINE_INTEGRATION_COLUMNS, which every
// statement here selects or returns.
core::Status ScanRow(Row& r, Integration& out) {
  return r.Scan(out.ID, out.Kind, out.Name, out.Url, out.ApiKey, out.WebhookToken, out.PathMap, out.Targets,
                out.CreatedAt, out.UpdatedAt);
}

core::Result<Integration> IntegrationQueries::CreateIntegration(const core::Context& ctx, std::string_view kind,
                                                                std::string_view name, std::string_view url,
                                                                std::string_view api_key,
                                                                std::string_view webhook_token,
                                                                std::string_view path_map, std::string_view targets) {
  // Only seven columns are given; id and both timestamps come from the table and are read back
  // through RETURNING. A kind the table refuses, such as plex in the tests, turns this Result into
  // an error.
  return One<Integration>(db(), ctx, R"(-- name: CreateIntegration :one
INSERT INTO integrations (kind, name, url, api_key, webhook_token, path_map, targets)
VALUES (?, ?, ?, ?, ?, ?, ?)
RETURNING )" PELLUCINE_INTEGRATION_COLUMNS,
                          {kind, name, url, api_key, webhook_token, path_map, targets});
}

core::Result<Integration> IntegrationQueries::GetIntegration(const core::Context& ctx, int64_t id) {
  return One<Integration>(db(), ctx, R"(-- name: GetIntegration :one
SELECT )" PELLUCINE_INTEGRATION_COLUMNS R"( FROM integrations WHERE id = ?)",
                          {id});
}

core::Result<std::vector<Integration>> IntegrationQueries::ListIntegrations(const core::Context& ctx) {
  // id breaks ties between integrations that share kind and name.
  return Many<Integration>(db(), ctx, R"(-- name: ListIntegrations :many
SELECT )" PELLUCINE_INTEGRATION_COLUMNS R"( FROM integrations ORDER BY kind, name, id)");
}

// kind, webhook_token and created_at never change.
core::Result<Integration> IntegrationQueries::UpdateIntegration(const core::Context& ctx, std::string_view name,
                                                                std::string_view url, std::string_view api_key,
                                                                std::string_view path_map, std::string_view targets,
                                                                int64_t id) {
  // updated_at becomes the current UTC time as text with milliseconds, the same form as the other
  // timestamps, so string comparison orders them. An id that matches no row gives kErrNoRows.
  return One<Integration>(db(), ctx, R"(-- name: UpdateIntegration :one
UPDATE integrations SET name = ?, url = ?, api_key = ?, path_map = ?, targets = ?,
  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?
RETURNING )" PELLUCINE_INTEGRATION_COLUMNS,
                          {name, url, api_key, path_map, targets, id});
}

core::Status IntegrationQueries::DeleteIntegration(const core::Context& ctx, int64_t id) {
  return Exec(db(), ctx, R"(-- name: DeleteIntegration :exec
DELETE FROM integrations WHERE id = ?)",
              {id});
}

}  // namespace pellucine::db
