// Rows of the account tables: users and their sessions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"
#include "db/values.h"

namespace pellucine::db {

// One whole users row, columns in table order.
struct User {
  int64_t ID = 0;
  std::string Name;
  std::string PasswordHash;
  int64_t IsAdmin = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  int64_t RecordHistory = 1;
  std::optional<int64_t> SeerrUserID;
};
core::Status ScanRow(Row& r, User& out);
// The columns of users in table order, as ScanRow reads them; SQL texts
// splice it in: R"(SELECT )" PELLUCINE_USER_COLUMNS R"( FROM users ...)".
#define PELLUCINE_USER_COLUMNS \
  "id, name, password_hash, is_admin, created_at, updated_at, record_history, seerr_user_id"

struct GetSessionRow {
  std::string TokenHash;
  std::string PublicID;
  int64_t UserID = 0;
  std::string Kind;
  std::string LastSeenAt;
  std::string LastIp;
  std::string ExpiresAt;
  std::string Name;  // the owner's
  int64_t IsAdmin = 0;
};
core::Status ScanRow(Row& r, GetSessionRow& out);

struct GetActiveSessionByIDRow {
  std::string PublicID;
  int64_t UserID = 0;
  std::string Name;
  int64_t IsAdmin = 0;
};
core::Status ScanRow(Row& r, GetActiveSessionByIDRow& out);

// The session's columns (Name is the device's name) and the owner's name.
struct ListSessionsRow {
  std::string TokenHash;
  std::string PublicID;
  int64_t UserID = 0;
  std::string UserAgent;
  std::string CreatedAt;
  std::string LastSeenAt;
  std::string ExpiresAt;
  std::string Kind;
  std::string DeviceKey;
  std::string Name;
  std::string Product;
  std::string Platform;
  std::string Version;
  std::string LastIp;
  std::string Model;
  std::string UserName;
};
core::Status ScanRow(Row& r, ListSessionsRow& out);
using ListUserSessionsRow = ListSessionsRow;

struct CreateSessionParams {
  std::string TokenHash;
  std::string PublicID;
  int64_t UserID = 0;
  std::string UserAgent;
  std::string ExpiresAt;
  std::string Kind;
  std::string DeviceKey;
  std::string Name;
  std::string Product;
  std::string Platform;
  std::string Version;
  std::string LastIp;
  std::string Model;
};

}  // namespace pellucine::db
