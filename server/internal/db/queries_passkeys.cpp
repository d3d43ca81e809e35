/*
 * Implements PasskeyQueries with one SQL statement per method, run through the Exec, One, Many and
 * ExecRows helpers on the Domain's connection. The ScanRow overloads turn result rows into a
 * Passkey or a per-user count, and each Passkey query selects PELLUCINE_PASSKEY_COLUMNS to feed
 * the first overload. User handles live in their own table apart from passkeys, so deleting
 * passkeys leaves the handle. Queries that take both a public id and a user id touch only that
 * user's passkeys, and the ExecRows variants report how many rows changed.
 */
#include "db/queries_passkeys.h"
#include "db/stmt.h"

namespace pellucine::db {

// Scan fills fields by position, so this list has to follow the column order of
// PELLUCINE_PASSKEY_COLUMNS.
core::Status ScanRow(Row& r, Passkey& out) {
  return r.Scan(out.ID, out.PublicID, out.UserID, out.CredentialID, out.PublicKey, out.RpID, out.Origin,
                out.AttestationType, out.Transports, out.Aaguid, out.SignCount, out.BackupEligible, out.BackupState,
                out.UserVerified, out.Name, out.CreatedAt, out.LastUsedAt);
}

// Matches the two selected columns of CountPasskeysByUser: the user id, then the count.
core::Status ScanRow(Row& r, CountPasskeysByUserRow& out) { return r.Scan(out.UserID, out.Passkeys); }

core::Status PasskeyQueries::CreatePasskeyHandle(const core::Context& ctx, int64_t user_id, const Blob& handle) {
  // The conflict clause covers only user_id, so a second handle for the same user is dropped and
  // the first is kept. A handle that another user already has still fails as a unique violation,
  // and an unknown user fails too.
  return Exec(db(), ctx, R"(-- name: CreatePasskeyHandle :exec
INSERT INTO passkey_handles (user_id, handle) VALUES (?1, ?2) ON CONFLICT (user_id) DO NOTHING)",
              {user_id, handle});
}

core::Result<Blob> PasskeyQueries::GetPasskeyHandle(const core::Context& ctx, int64_t user_id) {
  // A user with no handle comes back as kErrNoRows.
  return One<Blob>(db(), ctx, R"(-- name: GetPasskeyHandle :one
SELECT handle FROM passkey_handles WHERE user_id = ?1)",
                   {user_id});
}

core::Status PasskeyQueries::CreatePasskey(const core::Context& ctx, const CreatePasskeyParams& p) {
  // created_at and last_used_at are not given here, so the table's defaults fill them. The tests
  // see a 24-character created_at and no last_used_at. A reused credential id fails as a unique
  // violation.
  return Exec(db(), ctx, R"(-- name: CreatePasskey :exec
INSERT INTO passkeys (
  public_id, user_id, credential_id, public_key, rp_id, origin, attestation_type, transports, aaguid,
  sign_count, backup_eligible, backup_state, user_verified, name
) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14))",
              {p.PublicID, p.UserID, p.CredentialID, p.PublicKey, p.RpID, p.Origin, p.AttestationType, p.Transports,
               p.Aaguid, p.SignCount, p.BackupEligible, p.BackupState, p.UserVerified, p.Name});
}

core::Result<Passkey> PasskeyQueries::GetPasskeyByCredential(const core::Context& ctx, const Blob& credential_id) {
  // Looks up by credential id alone, with no user filter.
  return One<Passkey>(db(), ctx, R"(-- name: GetPasskeyByCredential :one
SELECT )" PELLUCINE_PASSKEY_COLUMNS R"(
FROM passkeys WHERE credential_id = ?1)",
                      {credential_id});
}

core::Result<Passkey> PasskeyQueries::GetUserPasskey(const core::Context& ctx, std::string_view public_id,
                                              int64_t user_id) {
  return One<Passkey>(db(), ctx, R"(-- name: GetUserPasskey :one
SELECT )" PELLUCINE_PASSKEY_COLUMNS R"(
FROM passkeys WHERE public_id = ?1 AND user_id = ?2)",
                      {public_id, user_id});
}

core::Result<std::vector<Passkey>> PasskeyQueries::ListUserPasskeys(const core::Context& ctx, int64_t user_id) {
  // Ties on created_at fall back to id, which keeps the order stable when timestamps match.
  return Many<Passkey>(db(), ctx, R"(-- name: ListUserPasskeys :many
SELECT )" PELLUCINE_PASSKEY_COLUMNS R"(
FROM passkeys WHERE user_id = ?1
ORDER BY created_at, id)",
                       {user_id});
}

core::Result<std::vector<Passkey>> PasskeyQueries::ListUserPasskeysForSite(const core::Context& ctx, int64_t user_id,
                                                                    std::string_view rp_id) {
  return Many<Passkey>(db(), ctx, R"(-- name: ListUserPasskeysForSite :many
SELECT )" PELLUCINE_PASSKEY_COLUMNS R"(
FROM passkeys WHERE user_id = ?1 AND rp_id = ?2
ORDER BY created_at, id)",
                       {user_id, rp_id});
}

core::Result<int64_t> PasskeyQueries::CountUserPasskeys(const core::Context& ctx, int64_t user_id) {
  return One<int64_t>(db(), ctx, R"(-- name: CountUserPasskeys :one
SELECT count(*) FROM passkeys WHERE user_id = ?1)",
                      {user_id});
}

core::Result<int64_t> PasskeyQueries::CountUserPasskeysForSite(const core::Context& ctx, int64_t user_id,
                                                        std::string_view rp_id) {
  return One<int64_t>(db(), ctx, R"(-- name: CountUserPasskeysForSite :one
SELECT count(*) FROM passkeys WHERE user_id = ?1 AND rp_id = ?2)",
                      {user_id, rp_id});
}

core::Result<bool> PasskeyQueries::SiteHasPasskeys(const core::Context& ctx, std::string_view rp_id) {
  // EXISTS yields 0 or 1. rp_id matches case-sensitively, as the tests show for names that differ
  // only in capitals.
  return One<bool>(db(), ctx, R"(-- name: SiteHasPasskeys :one
SELECT EXISTS (SELECT 1 FROM passkeys WHERE rp_id = ?1))",
                   {rp_id});
}

core::Result<std::vector<CountPasskeysByUserRow>> PasskeyQueries::CountPasskeysByUser(const core::Context& ctx) {
  return Many<CountPasskeysByUserRow>(db(), ctx, R"(-- name: CountPasskeysByUser :many
SELECT user_id, count(*) FROM passkeys GROUP BY user_id)");
}

core::Status PasskeyQueries::TouchPasskey(const core::Context& ctx, int64_t sign_count, int64_t backup_state, int64_t id) {
  // Matches by id alone and stores the sign count as given, even when it is lower than the stored
  // one. %f gives seconds with milliseconds, for example 2026-01-01T00:00:00.000Z.
  return Exec(db(), ctx, R"(-- name: TouchPasskey :exec
UPDATE passkeys
SET sign_count = ?1, backup_state = ?2, last_used_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?3)",
              {sign_count, backup_state, id});
}

core::Result<int64_t> PasskeyQueries::RenamePasskey(const core::Context& ctx, std::string_view name,
                                             std::string_view public_id, int64_t user_id) {
  // Returns the number of rows changed, which is 0 when the public id does not belong to the user.
  return ExecRows(db(), ctx, R"(-- name: RenamePasskey :execrows
UPDATE passkeys SET name = ?1 WHERE public_id = ?2 AND user_id = ?3)",
                  {name, public_id, user_id});
}

core::Result<int64_t> PasskeyQueries::DeletePasskey(const core::Context& ctx, std::string_view public_id, int64_t user_id) {
  return ExecRows(db(), ctx, R"(-- name: DeletePasskey :execrows
DELETE FROM passkeys WHERE public_id = ?1 AND user_id = ?2)",
                  {public_id, user_id});
}

core::Result<int64_t> PasskeyQueries::DeleteUserPasskeys(const core::Context& ctx, int64_t user_id) {
  // Leaves the user's handle in passkey_handles.
  return ExecRows(db(), ctx, R"(-- name: DeleteUserPasskeys :execrows
DELETE FROM passkeys WHERE user_id = ?1)",
                  {user_id});
}

}  // namespace pellucine::db
