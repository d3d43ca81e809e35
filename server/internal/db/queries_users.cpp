/*
 * Runs SQL for user accounts and login sessions through the stmt.h helpers. The ScanRow overloads
 * map each SELECT or RETURNING column list, in order, onto a record, so the column order in a
 * query and in its ScanRow must change together. Session reads join users to carry the owner's
 * name and admin flag, and treat a session as live only while expires_at is later than the `now`
 * string the caller passes. These checks compare timestamps as strings, which relies on every
 * value having the same fixed-width ISO form.
 */
#include "db/queries_users.h"
#include "db/stmt.h"

namespace pellucine::db {

// This field order must match PELLUCINE_USER_COLUMNS, which every user query selects or returns.
core::Status ScanRow(Row& r, User& out) {
  return r.Scan(out.ID, out.Name, out.PasswordHash, out.IsAdmin, out.CreatedAt, out.UpdatedAt, out.RecordHistory,
                out.SeerrUserID);
}

// Matches the column order of GetSession: session columns, then the user's name and is_admin.
core::Status ScanRow(Row& r, GetSessionRow& out) {
  return r.Scan(out.TokenHash, out.PublicID, out.UserID, out.Kind, out.LastSeenAt, out.LastIp, out.ExpiresAt,
                out.Name, out.IsAdmin);
}

// Matches the four columns selected by GetActiveSessionByID.
core::Status ScanRow(Row& r, GetActiveSessionByIDRow& out) {
  return r.Scan(out.PublicID, out.UserID, out.Name, out.IsAdmin);
}

// Matches the sixteen columns of ListSessions, the last being the owner's name taken from users.
core::Status ScanRow(Row& r, ListSessionsRow& out) {
  return r.Scan(out.TokenHash, out.PublicID, out.UserID, out.UserAgent, out.CreatedAt, out.LastSeenAt, out.ExpiresAt,
                out.Kind, out.DeviceKey, out.Name, out.Product, out.Platform, out.Version, out.LastIp, out.Model,
                out.UserName);
}

core::Result<int64_t> UserQueries::CountUsers(const core::Context& ctx) {
  return One<int64_t>(db(), ctx, R"(-- name: CountUsers :one
SELECT count(*) FROM users)");
}

// The new id is one more than account_sequence.last_id. This statement only reads that value; the
// tests show that ids of deleted users are never handed out again and that a refused insert leaves
// the next id unchanged.
core::Result<User> UserQueries::CreateUser(const core::Context& ctx, std::string_view name,
                                       std::string_view password_hash, int64_t is_admin) {
  return One<User>(db(), ctx, R"(-- name: CreateUser :one
INSERT INTO users (id, name, password_hash, is_admin)
VALUES ((SELECT last_id + 1 FROM account_sequence WHERE singleton = 1), ?1, ?2, ?3)
RETURNING )" PELLUCINE_USER_COLUMNS,
                   {name, password_hash, is_admin});
}

core::Result<User> UserQueries::GetUser(const core::Context& ctx, int64_t id) {
  return One<User>(db(), ctx, R"(-- name: GetUser :one
SELECT )" PELLUCINE_USER_COLUMNS R"(
FROM users WHERE id = ?1)",
                   {id});
}

// NOCASE folds only ASCII letters, so "ALICE" finds "alice" while "émile" and "Émile" stay
// different names.
core::Result<User> UserQueries::GetUserByName(const core::Context& ctx, std::string_view name) {
  return One<User>(db(), ctx, R"(-- name: GetUserByName :one
SELECT )" PELLUCINE_USER_COLUMNS R"(
FROM users WHERE name = ?1 COLLATE NOCASE)",
                   {name});
}

// Sorts names ignoring ASCII case, giving Alice, bob, Carol where a binary sort would put both
// capitalised names before "bob".
core::Result<std::vector<User>> UserQueries::ListUsers(const core::Context& ctx) {
  return Many<User>(db(), ctx, R"(-- name: ListUsers :many
SELECT )" PELLUCINE_USER_COLUMNS R"(
FROM users ORDER BY name COLLATE NOCASE)");
}

// The %f format gives seconds with milliseconds, matching the 24-character timestamps used
// elsewhere, so string comparisons of updated_at stay ordered.
core::Status UserQueries::UpdateUserPassword(const core::Context& ctx, std::string_view password_hash, int64_t id) {
  return Exec(db(), ctx, R"(-- name: UpdateUserPassword :exec
UPDATE users SET password_hash = ?1, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = ?2)",
              {password_hash, id});
}

core::Status UserQueries::SetUserRecordHistory(const core::Context& ctx, int64_t record_history, int64_t id) {
  return Exec(db(), ctx, R"(-- name: SetUserRecordHistory :exec
UPDATE users SET record_history = ?1, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = ?2)",
              {record_history, id});
}

// Passing nullopt binds NULL and removes the link.
core::Status UserQueries::SetUserSeerrUser(const core::Context& ctx, std::optional<int64_t> seerr_user_id, int64_t id) {
  return Exec(db(), ctx, R"(-- name: SetUserSeerrUser :exec
UPDATE users SET seerr_user_id = ?1, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = ?2)",
              {seerr_user_id, id});
}

// The tests show that the user's sessions and activity_daily rows disappear along with the user.
core::Status UserQueries::DeleteUser(const core::Context& ctx, int64_t id) {
  return Exec(db(), ctx, R"(-- name: DeleteUser :exec
DELETE FROM users WHERE id = ?1)",
              {id});
}

// The thirteen placeholders bind in the order of the column list. An unknown user_id or a
// public_id that is already taken makes the insert fail.
core::Status UserQueries::CreateSession(const core::Context& ctx, const CreateSessionParams& p) {
  return Exec(db(), ctx, R"(-- name: CreateSession :exec
INSERT INTO sessions (
  token_hash, public_id, user_id, user_agent, expires_at, kind, device_key, name, product, platform, version,
  last_ip, model
) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13))",
              {p.TokenHash, p.PublicID, p.UserID, p.UserAgent, p.ExpiresAt, p.Kind, p.DeviceKey, p.Name, p.Product,
               p.Platform, p.Version, p.LastIp, p.Model});
}

// Returns a session only when expires_at is strictly later than now, so a session whose expiry
// equals now is already gone. The join also drops sessions whose user no longer exists.
core::Result<GetSessionRow> UserQueries::GetSession(const core::Context& ctx, std::string_view token_hash,
                                                std::string_view now) {
  return One<GetSessionRow>(db(), ctx, R"(-- name: GetSession :one
SELECT s.token_hash, s.public_id, s.user_id, s.kind, s.last_seen_at, s.last_ip, s.expires_at, u.name, u.is_admin
FROM sessions s JOIN users u ON u.id = s.user_id
WHERE s.token_hash = ?1 AND s.expires_at > ?2)",
                            {token_hash, now});
}

core::Result<GetActiveSessionByIDRow> UserQueries::GetActiveSessionByID(const core::Context& ctx,
                                                                    std::string_view public_id,
                                                                    std::string_view now) {
  return One<GetActiveSessionByIDRow>(db(), ctx, R"(-- name: GetActiveSessionByID :one
SELECT s.public_id, s.user_id, u.name, u.is_admin
FROM sessions s JOIN users u ON u.id = s.user_id
WHERE s.public_id = ?1 AND s.expires_at > ?2)",
                                      {public_id, now});
}

// Applies no expiry filter, so it still finds sessions that have expired but have not yet been
// deleted.
core::Result<int64_t> UserQueries::GetSessionOwner(const core::Context& ctx, std::string_view public_id) {
  return One<int64_t>(db(), ctx, R"(-- name: GetSessionOwner :one
SELECT user_id FROM sessions WHERE public_id = ?1)",
                      {public_id});
}

// Live sessions of all users, most recently seen first.
core::Result<std::vector<ListSessionsRow>> UserQueries::ListSessions(const core::Context& ctx, std::string_view now) {
  return Many<ListSessionsRow>(db(), ctx, R"(-- name: ListSessions :many
SELECT s.token_hash, s.public_id, s.user_id, s.user_agent, s.created_at, s.last_seen_at, s.expires_at, s.kind,
       s.device_key, s.name, s.product, s.platform, s.version, s.last_ip, s.model, u.name
FROM sessions s JOIN users u ON u.id = s.user_id
WHERE s.expires_at > ?1
ORDER BY s.last_seen_at DESC)",
                               {now});
}

core::Result<std::vector<ListUserSessionsRow>> UserQueries::ListUserSessions(const core::Context& ctx, int64_t user_id,
                                                                         std::string_view now) {
  return Many<ListUserSessionsRow>(db(), ctx, R"(-- name: ListUserSessions :many
SELECT s.token_hash, s.public_id, s.user_id, s.user_agent, s.created_at, s.last_seen_at, s.expires_at, s.kind,
       s.device_key, s.name, s.product, s.platform, s.version, s.last_ip, s.model, u.name
FROM sessions s JOIN users u ON u.id = s.user_id
WHERE s.user_id = ?1 AND s.expires_at > ?2
ORDER BY s.last_seen_at DESC)",
                                   {user_id, now});
}

// Rewrites the activity columns of the session with this token hash. An unknown hash updates
// nothing and is not an error.
core::Status UserQueries::TouchSession(const core::Context& ctx, std::string_view last_seen_at,
                                   std::string_view expires_at, std::string_view last_ip,
                                   std::string_view token_hash) {
  return Exec(db(), ctx, R"(-- name: TouchSession :exec
UPDATE sessions SET last_seen_at = ?1, expires_at = ?2, last_ip = ?3 WHERE token_hash = ?4)",
              {last_seen_at, expires_at, last_ip, token_hash});
}

core::Status UserQueries::DeleteSession(const core::Context& ctx, std::string_view token_hash) {
  return Exec(db(), ctx, R"(-- name: DeleteSession :exec
DELETE FROM sessions WHERE token_hash = ?1)",
              {token_hash});
}

core::Status UserQueries::DeleteSessionByPublicID(const core::Context& ctx, std::string_view public_id) {
  return Exec(db(), ctx, R"(-- name: DeleteSessionByPublicID :exec
DELETE FROM sessions WHERE public_id = ?1)",
              {public_id});
}

core::Status UserQueries::DeleteUserSessions(const core::Context& ctx, int64_t user_id) {
  return Exec(db(), ctx, R"(-- name: DeleteUserSessions :exec
DELETE FROM sessions WHERE user_id = ?1)",
              {user_id});
}

// Keeps only the session with the given hash. If that hash is not one of the user's sessions, all
// of them are deleted.
core::Status UserQueries::DeleteUserSessionsExcept(const core::Context& ctx, int64_t user_id,
                                               std::string_view token_hash) {
  return Exec(db(), ctx, R"(-- name: DeleteUserSessionsExcept :exec
DELETE FROM sessions WHERE user_id = ?1 AND token_hash <> ?2)",
              {user_id, token_hash});
}

// Uses <= to mirror the strict > in the reads, so at any given now a session is either readable or
// deletable, never both.
core::Status UserQueries::DeleteExpiredSessions(const core::Context& ctx, std::string_view now) {
  return Exec(db(), ctx, R"(-- name: DeleteExpiredSessions :exec
DELETE FROM sessions WHERE expires_at <= ?1)",
              {now});
}

}  // namespace pellucine::db
