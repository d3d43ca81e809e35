/*
 * Tests UserQueries against a migrated SQLite file in a temporary directory. The UsersTest fixture
 * opens a database in SetUp and can reopen one with Open's extra arguments to build an upgraded
 * database. MakeUser and MakeSession seed rows, and the tests cover the account id sequence, name
 * case rules, listing order, updated_at, session expiry, deletes and constraints.
 */
#include <gtest/gtest.h>

#include "db/testdb.h"
#include "db/stmt.h"
#include "support/temp_dir.h"

namespace pellucine::db {
namespace {

class UsersTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(); }
  // The counter gives each Open a new file name, so a second Open in a test never reuses the file
  // SetUp created. The after and sql arguments go straight to testing::OpenMigrated.
  void Open(int after = 0, const std::string& sql = "") {
    const std::string name = "pellucine" + std::to_string(++opened_) + ".db";
    auto got = testing::OpenMigrated((dir_ / name).string(), after, sql);
    ASSERT_TRUE(got) << got.error().message();
    db_ = std::move(*got);
    q_ = std::make_unique<UserQueries>(*db_);
  }
  User MakeUser(const std::string& name, bool admin = false) {
    // All test users share one placeholder hash, and BoolInt turns the admin flag into the integer
    // the query expects.
    auto u = q_->CreateUser(ctx_, name, "$argon2id$hash", BoolInt(admin));
    EXPECT_TRUE(u) << u.error().message();
    return *u;
  }
  // When last_seen is given, TouchSession sets it with an empty IP and the same expiry, since
  // CreateSession does not take a last-seen time.
  void MakeSession(int64_t user, const std::string& hash, const std::string& public_id, const std::string& expires,
                   const std::string& last_seen = "") {
    CreateSessionParams p;
    p.TokenHash = hash;
    p.PublicID = public_id;
    p.UserID = user;
    p.ExpiresAt = expires;
    p.Kind = "browser";
    ASSERT_TRUE(q_->CreateSession(ctx_, p));
    if (!last_seen.empty()) {
      ASSERT_TRUE(q_->TouchSession(ctx_, last_seen, expires, "", hash));
    }
  }

  testsupport::TempDir dir_;
  std::unique_ptr<DB> db_;
  std::unique_ptr<UserQueries> q_;
  core::Context ctx_;
  int opened_ = 0;
};

// The ids come out as 1 and 2; after bob is deleted, carol gets 3, not 2. The 24 characters of
// CreatedAt are the fixed "YYYY-MM-DDTHH:MM:SS.sssZ" form, and RecordHistory starts at 1.
TEST_F(UsersTest, CreateUserReturnsTheRowAndNeverReusesNumbers) {
  EXPECT_EQ(*q_->CountUsers(ctx_), 0);
  User a = MakeUser("alice", true);
  EXPECT_EQ(a.ID, 1);
  EXPECT_EQ(a.Name, "alice");
  EXPECT_EQ(a.IsAdmin, 1);
  EXPECT_EQ(a.RecordHistory, 1);
  EXPECT_FALSE(a.SeerrUserID);
  EXPECT_EQ(a.CreatedAt.size(), 24u);
  User b = MakeUser("bob");
  ASSERT_TRUE(q_->DeleteUser(ctx_, b.ID));
  EXPECT_EQ(MakeUser("carol").ID, 3);
  EXPECT_EQ(*q_->CountUsers(ctx_), 2);
}

// An explicit id above the sequence (1000) is accepted, but 5 is then refused with the schema's
// error message.
TEST_F(UsersTest, OwnIdAtOrBelowTheSequenceIsRefused) {
  MakeUser("alice");
  auto st = Exec(*db_, ctx_, "INSERT INTO users (id, name, password_hash) VALUES (1000, 'x', 'h')");
  ASSERT_TRUE(st);
  st = Exec(*db_, ctx_, "INSERT INTO users (id, name, password_hash) VALUES (5, 'y', 'h')");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("account identity cannot be reused"), std::string::npos);
}

// Reopens with the arguments 18 and an activity row for user 41; the first account created
// afterwards gets id 42, so it cannot collide with that user's statistics.
TEST_F(UsersTest, UpgradedDatabaseStartsAboveKeptStatistics) {
  Open(18,
       "INSERT INTO activity_daily (local_day, user_id, item_type, mode, network) "
       "VALUES ('2024-01-01', 41, 'movie', 'direct', 'local')");
  EXPECT_EQ(MakeUser("alice").ID, 42);
}

TEST_F(UsersTest, NamesIgnoreAsciiCaseOnly) {
  User a = MakeUser("alice");
  auto got = q_->GetUserByName(ctx_, "ALICE");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->ID, a.ID);

  // "Alice" collides with "alice" under NOCASE and fails as a unique violation; the next user
  // still gets a.ID + 1.
  auto dup = q_->CreateUser(ctx_, "Alice", "h", 0);
  ASSERT_FALSE(dup);
  EXPECT_TRUE(IsUniqueViolation(dup.error()));
  EXPECT_EQ(MakeUser("zed").ID, a.ID + 1);  // the failed insert did not move the sequence

  MakeUser("\xc3\xa9mile");  // small e acute
  EXPECT_TRUE(q_->CreateUser(ctx_, "\xc3\x89mile", "h", 0));  // capital E acute is another name
  auto missing = q_->GetUserByName(ctx_, "nobody");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(kErrNoRows));
  EXPECT_TRUE(q_->GetUser(ctx_, 999).error().Is(kErrNoRows));
}

// Names are created out of order, and mixed case checks that the sort ignores case.
TEST_F(UsersTest, ListUsersSortsWithoutCase) {
  MakeUser("Carol");
  MakeUser("bob");
  MakeUser("Alice");
  auto list = q_->ListUsers(ctx_);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].Name, "Alice");
  EXPECT_EQ((*list)[1].Name, "bob");
  EXPECT_EQ((*list)[2].Name, "Carol");
}

TEST_F(UsersTest, UpdatesSetUpdatedAt) {
  User a = MakeUser("alice");
  // Backdates updated_at so that each update below can be seen to move it forward.
  ASSERT_TRUE(Exec(*db_, ctx_, "UPDATE users SET updated_at = '2000-01-01T00:00:00.000Z'"));
  ASSERT_TRUE(q_->UpdateUserPassword(ctx_, "new-hash", a.ID));
  User got = *q_->GetUser(ctx_, a.ID);
  EXPECT_EQ(got.PasswordHash, "new-hash");
  EXPECT_GT(got.UpdatedAt, "2000-01-01T00:00:00.000Z");
  ASSERT_TRUE(q_->SetUserRecordHistory(ctx_, 0, a.ID));
  ASSERT_TRUE(q_->SetUserSeerrUser(ctx_, int64_t{17}, a.ID));
  got = *q_->GetUser(ctx_, a.ID);
  EXPECT_EQ(got.RecordHistory, 0);
  EXPECT_EQ(got.SeerrUserID, 17);
  ASSERT_TRUE(q_->SetUserSeerrUser(ctx_, std::nullopt, a.ID));
  EXPECT_FALSE(q_->GetUser(ctx_, a.ID)->SeerrUserID);
}

// Expiry is exclusive: the session that expires exactly at now is invisible to the live reads,
// while the one a millisecond later is visible. GetSessionOwner still finds both until
// DeleteExpiredSessions removes the first.
TEST_F(UsersTest, SessionExpiryIsExclusive) {
  User a = MakeUser("alice", true);
  const std::string now = "2026-01-01T10:00:00.000Z";
  MakeSession(a.ID, "h-now", "p-now", now);
  MakeSession(a.ID, "h-later", "p-later", "2026-01-01T10:00:00.001Z");

  EXPECT_TRUE(q_->GetSession(ctx_, "h-now", now).error().Is(kErrNoRows));
  EXPECT_TRUE(q_->GetActiveSessionByID(ctx_, "p-now", now).error().Is(kErrNoRows));
  EXPECT_EQ(*q_->GetSessionOwner(ctx_, "p-now"), a.ID);
  auto s = q_->GetSession(ctx_, "h-later", now);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->PublicID, "p-later");
  EXPECT_EQ(s->Name, "alice");
  EXPECT_EQ(s->IsAdmin, 1);
  auto active = q_->GetActiveSessionByID(ctx_, "p-later", now);
  ASSERT_TRUE(active);
  EXPECT_EQ(active->UserID, a.ID);
  EXPECT_EQ(q_->ListSessions(ctx_, now)->size(), 1u);
  EXPECT_EQ(q_->ListUserSessions(ctx_, a.ID, now)->size(), 1u);

  ASSERT_TRUE(q_->DeleteExpiredSessions(ctx_, now));
  EXPECT_TRUE(q_->GetSessionOwner(ctx_, "p-now").error().Is(kErrNoRows));
  EXPECT_TRUE(q_->GetSessionOwner(ctx_, "p-later"));
}

// Last-seen times of 10:00, 12:00 and 11:00 give the order p2, p3, p1; alice's own list is p3,
// then p1.
TEST_F(UsersTest, ListingsNewestFirstWithOwnerName) {
  User a = MakeUser("alice");
  User b = MakeUser("bob");
  const std::string exp = "2030-01-01T00:00:00.000Z";
  MakeSession(a.ID, "h1", "p1", exp, "2026-01-01T10:00:00.000Z");
  MakeSession(b.ID, "h2", "p2", exp, "2026-01-01T12:00:00.000Z");
  MakeSession(a.ID, "h3", "p3", exp, "2026-01-01T11:00:00.000Z");
  auto all = q_->ListSessions(ctx_, "2026-01-02T00:00:00.000Z");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].PublicID, "p2");
  EXPECT_EQ((*all)[0].UserName, "bob");
  EXPECT_EQ((*all)[2].PublicID, "p1");
  auto mine = q_->ListUserSessions(ctx_, a.ID, "2026-01-02T00:00:00.000Z");
  ASSERT_TRUE(mine);
  ASSERT_EQ(mine->size(), 2u);
  EXPECT_EQ((*mine)[0].PublicID, "p3");
}

// Touching h1 also moves its expiry to 2031, which the read with a 2026 now confirms.
TEST_F(UsersTest, TouchAndDeletes) {
  User a = MakeUser("alice");
  User b = MakeUser("bob");
  const std::string exp = "2030-01-01T00:00:00.000Z";
  MakeSession(a.ID, "h1", "p1", exp);
  MakeSession(a.ID, "h2", "p2", exp);
  MakeSession(b.ID, "h3", "p3", exp);

  ASSERT_TRUE(q_->TouchSession(ctx_, "2026-01-01T00:00:00.000Z", "2031-01-01T00:00:00.000Z", "192.0.2.1", "h1"));
  auto s = q_->GetSession(ctx_, "h1", "2026-01-01T00:00:00.000Z");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->LastIp, "192.0.2.1");
  EXPECT_EQ(s->ExpiresAt, "2031-01-01T00:00:00.000Z");
  EXPECT_EQ(s->LastSeenAt, "2026-01-01T00:00:00.000Z");

  ASSERT_TRUE(q_->DeleteUserSessionsExcept(ctx_, a.ID, "h1"));
  EXPECT_TRUE(q_->GetSessionOwner(ctx_, "p1"));
  EXPECT_FALSE(q_->GetSessionOwner(ctx_, "p2"));
  // "not-held" is none of alice's hashes, so this call deletes the h1 session kept by the previous
  // call.
  ASSERT_TRUE(q_->DeleteUserSessionsExcept(ctx_, a.ID, "not-held"));
  EXPECT_FALSE(q_->GetSessionOwner(ctx_, "p1"));
  EXPECT_TRUE(q_->GetSessionOwner(ctx_, "p3"));

  ASSERT_TRUE(q_->DeleteSessionByPublicID(ctx_, "p3"));
  EXPECT_FALSE(q_->GetSessionOwner(ctx_, "p3"));
  ASSERT_TRUE(q_->DeleteSession(ctx_, "absent"));  // no row is no error
  MakeSession(b.ID, "h4", "p4", exp);
  ASSERT_TRUE(q_->DeleteUserSessions(ctx_, b.ID));
  EXPECT_FALSE(q_->GetSessionOwner(ctx_, "p4"));
}

// A session for a user that does not exist fails; reusing public id "p" with a new token hash
// fails as a unique violation.
TEST_F(UsersTest, SessionConstraints) {
  User a = MakeUser("alice");
  const std::string exp = "2030-01-01T00:00:00.000Z";
  CreateSessionParams p;
  p.TokenHash = "h";
  p.PublicID = "p";
  p.UserID = 99;
  p.ExpiresAt = exp;
  p.Kind = "browser";
  EXPECT_FALSE(q_->CreateSession(ctx_, p));  // no such account
  p.UserID = a.ID;
  ASSERT_TRUE(q_->CreateSession(ctx_, p));
  p.TokenHash = "h2";
  auto dup = q_->CreateSession(ctx_, p);
  ASSERT_FALSE(dup);
  EXPECT_TRUE(IsUniqueViolation(dup.error()));
}

// Deleting alice removes her session and her activity_daily row, while bob's row stays.
TEST_F(UsersTest, DeleteUserTakesSessionsAndStatistics) {
  User a = MakeUser("alice");
  User b = MakeUser("bob");
  MakeSession(a.ID, "h1", "p1", "2030-01-01T00:00:00.000Z");
  ASSERT_TRUE(Exec(*db_, ctx_,
                   "INSERT INTO activity_daily (local_day, user_id, item_type, mode, network) VALUES "
                   "('2024-01-01', ?1, 'movie', 'direct', 'local'), ('2024-01-01', ?2, 'movie', 'direct', 'local')",
                   {a.ID, b.ID}));
  ASSERT_TRUE(q_->DeleteUser(ctx_, a.ID));
  EXPECT_FALSE(q_->GetSessionOwner(ctx_, "p1"));
  EXPECT_EQ(*One<int64_t>(*db_, ctx_, "SELECT count(*) FROM activity_daily WHERE user_id = ?1", {a.ID}), 0);
  EXPECT_EQ(*One<int64_t>(*db_, ctx_, "SELECT count(*) FROM activity_daily WHERE user_id = ?1", {b.ID}), 1);
}

}  // namespace
}  // namespace pellucine::db
