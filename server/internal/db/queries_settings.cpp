/*
 * Runs the SQL behind SettingsQueries for a key-value settings table and for per-user preferences,
 * each method being one statement through One, Many or Exec.
 */
#include "db/queries_settings.h"
#include "db/stmt.h"

namespace pellucine::db {

core::Status ScanRow(Row& r, Setting& out) { return r.Scan(out.Key, out.Value, out.UpdatedAt); }

core::Status ScanRow(Row& r, ListUserPreferencesRow& out) { return r.Scan(out.Key, out.Value); }

// An absent key yields One's no-rows error, not an empty string.
core::Result<std::string> SettingsQueries::GetSetting(const core::Context& ctx, const std::string& key) {
  return One<std::string>(db(), ctx, R"(-- name: GetSetting :one
SELECT value FROM settings WHERE key = ?)", {key});
}

core::Result<std::vector<Setting>> SettingsQueries::ListSettings(const core::Context& ctx) {
  // Ordered by key as the database compares it, so uppercase keys come before lowercase ones.
  return Many<Setting>(db(), ctx, R"(-- name: ListSettings :many
SELECT key, value, updated_at FROM settings ORDER BY key)");
}

core::Status SettingsQueries::AddSetting(const core::Context& ctx, const std::string& key, const std::string& value) {
  // The first write wins: a second add for the same key changes neither the value nor updated_at,
  // and it still succeeds.
  return Exec(db(), ctx, R"(-- name: AddSetting :exec
INSERT INTO settings (key, value) VALUES (?, ?)
ON CONFLICT (key) DO NOTHING)", {key, value});
}

core::Status SettingsQueries::SetSetting(const core::Context& ctx, const std::string& key, const std::string& value) {
  // Restamps updated_at even when the value is unchanged.
  return Exec(db(), ctx, R"(-- name: SetSetting :exec
INSERT INTO settings (key, value) VALUES (?, ?)
ON CONFLICT (key) DO UPDATE SET value = excluded.value,
  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))", {key, value});
}

core::Status SettingsQueries::DeleteSetting(const core::Context& ctx, const std::string& key) {
  // Deleting a key that was never set still succeeds.
  return Exec(db(), ctx, R"(-- name: DeleteSetting :exec
DELETE FROM settings WHERE key = ?)", {key});
}

core::Result<std::vector<ListUserPreferencesRow>> SettingsQueries::ListUserPreferences(const core::Context& ctx,
                                                                              int64_t user_id) {
  // There is no ORDER BY, so callers that need a stable order must sort.
  return Many<ListUserPreferencesRow>(db(), ctx, R"(-- name: ListUserPreferences :many
SELECT key, value FROM user_preferences WHERE user_id = ?)", {user_id});
}

core::Status SettingsQueries::UpsertUserPreference(const core::Context& ctx, int64_t user_id, const std::string& key,
                                           const std::string& value) {
  // One row per user and key; a repeat replaces the value and restamps updated_at.
  return Exec(db(), ctx, R"(-- name: UpsertUserPreference :exec
INSERT INTO user_preferences (user_id, key, value) VALUES (?, ?, ?)
ON CONFLICT (user_id, key) DO UPDATE SET value = excluded.value,
  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))", {user_id, key, value});
}

}  // namespace pellucine::db
