// Rows of the passkey tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"
#include "db/values.h"

namespace pellucine::db {

// One whole passkeys row, columns in table order.
struct Passkey {
  int64_t ID = 0;
  std::string PublicID;
  int64_t UserID = 0;
  Blob CredentialID;
  Blob PublicKey;
  std::string RpID;
  std::string Origin;
  std::string AttestationType;
  std::string Transports;
  std::optional<Blob> Aaguid;
  int64_t SignCount = 0;
  int64_t BackupEligible = 0;
  int64_t BackupState = 0;
  int64_t UserVerified = 0;
  std::string Name;
  std::string CreatedAt;
  std::optional<std::string> LastUsedAt;
};
core::Status ScanRow(Row& r, Passkey& out);
// The columns of passkeys in table order, as ScanRow reads them; SQL texts
// splice it in: R"(SELECT )" PELLUCINE_PASSKEY_COLUMNS R"( FROM passkeys ...)".
#define PELLUCINE_PASSKEY_COLUMNS \
  "id, public_id, user_id, credential_id, public_key, rp_id, origin, attestation_type, transports, aaguid,\n" \
  "       sign_count, backup_eligible, backup_state, user_verified, name, created_at, last_used_at"

struct CountPasskeysByUserRow {
  int64_t UserID = 0;
  int64_t Passkeys = 0;
};
core::Status ScanRow(Row& r, CountPasskeysByUserRow& out);

struct CreatePasskeyParams {
  std::string PublicID;
  int64_t UserID = 0;
  Blob CredentialID;
  Blob PublicKey;
  std::string RpID;
  std::string Origin;
  std::string AttestationType;
  std::string Transports;
  std::optional<Blob> Aaguid;
  int64_t SignCount = 0;
  int64_t BackupEligible = 0;
  int64_t BackupState = 0;
  int64_t UserVerified = 0;
  std::string Name;
};

}  // namespace pellucine::db
