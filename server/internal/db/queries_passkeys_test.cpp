/*
 * Tests PasskeyQueries on a freshly migrated database in a temporary directory, combined with
 * UserQueries so users can be created and deleted. The fixture makes two users, alice and bob. Add
 * stores a passkey with fixed fields whose public key is derived from the credential name. Each
 * test checks one rule: handle keeping, round trips, refused duplicates, owner scoping, or listing
 * order and counts.
 */
#include <gtest/gtest.h>

#include "db/testdb.h"
#include "db/stmt.h"
#include "support/temp_dir.h"

namespace pellucine::db {
namespace {

// Builds a Blob of the string's bytes, used for credential ids, keys and handles.
Blob B(std::string_view s) { return Blob(s.begin(), s.end()); }

class PasskeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto got = testing::OpenMigrated((dir_ / "pellucine.db").string());
    ASSERT_TRUE(got) << got.error().message();
    db_ = std::move(*got);
    // One object carries both query sets over db_.
    q_ = std::make_unique<Domains<UserQueries, PasskeyQueries>>(*db_);
    alice_ = q_->CreateUser(ctx_, "alice", "h", 0)->ID;
    bob_ = q_->CreateUser(ctx_, "bob", "h", 0)->ID;
  }
  // The public key is "key-" plus the credential, so round trips can check it, and the origin
  // follows the site.
  void Add(int64_t user, const std::string& public_id, const std::string& cred, const std::string& rp = "media.lan") {
    CreatePasskeyParams p;
    p.PublicID = public_id;
    p.UserID = user;
    p.CredentialID = B(cred);
    p.PublicKey = B("key-" + cred);
    p.RpID = rp;
    p.Origin = "https://" + rp;
    p.Transports = "internal,hybrid";
    p.Aaguid = B("aaguid");
    p.SignCount = 5;
    p.BackupEligible = 1;
    p.Name = "Phone";
    auto st = q_->CreatePasskey(ctx_, p);
    ASSERT_TRUE(st) << st.error().message();
  }

  testsupport::TempDir dir_;
  std::unique_ptr<DB> db_;
  std::unique_ptr<Domains<UserQueries, PasskeyQueries>> q_;
  core::Context ctx_;
  int64_t alice_ = 0, bob_ = 0;
};

TEST_F(PasskeysTest, HandleIsKeptFirstAndOutlivesPasskeys) {
  EXPECT_TRUE(q_->GetPasskeyHandle(ctx_, alice_).error().Is(kErrNoRows));
  ASSERT_TRUE(q_->CreatePasskeyHandle(ctx_, alice_, B("first")));
  // The second handle is ignored, not reported as an error.
  ASSERT_TRUE(q_->CreatePasskeyHandle(ctx_, alice_, B("second")));
  EXPECT_EQ(*q_->GetPasskeyHandle(ctx_, alice_), B("first"));
  // Handles are unique across users as well.
  auto same = q_->CreatePasskeyHandle(ctx_, bob_, B("first"));
  ASSERT_FALSE(same);
  EXPECT_TRUE(IsUniqueViolation(same.error()));
  // No user 999 exists, so the insert is refused.
  EXPECT_FALSE(q_->CreatePasskeyHandle(ctx_, 999, B("x")));

  Add(alice_, "pk1", "cred1");
  // Deleting passkeys leaves the handle; only deleting the user removes it.
  EXPECT_EQ(*q_->DeleteUserPasskeys(ctx_, alice_), 1);
  EXPECT_TRUE(q_->GetPasskeyHandle(ctx_, alice_));
  ASSERT_TRUE(q_->DeleteUser(ctx_, alice_));
  EXPECT_TRUE(q_->GetPasskeyHandle(ctx_, alice_).error().Is(kErrNoRows));
}

TEST_F(PasskeysTest, StoredRowRoundTrips) {
  Add(alice_, "pk1", "cred1");
  auto pk = q_->GetPasskeyByCredential(ctx_, B("cred1"));
  ASSERT_TRUE(pk);
  EXPECT_EQ(pk->PublicID, "pk1");
  EXPECT_EQ(pk->UserID, alice_);
  EXPECT_EQ(pk->PublicKey, B("key-cred1"));
  EXPECT_EQ(pk->Transports, "internal,hybrid");
  EXPECT_EQ(pk->Aaguid, B("aaguid"));
  EXPECT_EQ(pk->SignCount, 5);
  EXPECT_EQ(pk->BackupEligible, 1);
  EXPECT_FALSE(pk->LastUsedAt);
  // 24 characters, the length of a timestamp such as 2026-01-01T00:00:00.000Z.
  EXPECT_EQ(pk->CreatedAt.size(), 24u);
  EXPECT_TRUE(q_->GetPasskeyByCredential(ctx_, B("nope")).error().Is(kErrNoRows));

  ASSERT_TRUE(q_->TouchPasskey(ctx_, 2, 1, pk->ID));  // a lower counter is stored as given
  auto touched = q_->GetUserPasskey(ctx_, "pk1", alice_);
  ASSERT_TRUE(touched);
  EXPECT_EQ(touched->SignCount, 2);
  EXPECT_EQ(touched->BackupState, 1);
  EXPECT_TRUE(touched->LastUsedAt);
}

TEST_F(PasskeysTest, DuplicatesRefused) {
  Add(alice_, "pk1", "cred1");
  CreatePasskeyParams p;
  p.PublicID = "pk2";
  p.UserID = bob_;
  p.CredentialID = B("cred1");
  p.PublicKey = B("k");
  p.RpID = "media.lan";
  p.Origin = "https://media.lan";
  // Fields left out keep their defaults; only the reused credential id matters here.
  p.Name = "x";
  auto dup = q_->CreatePasskey(ctx_, p);
  ASSERT_FALSE(dup);
  EXPECT_TRUE(IsUniqueViolation(dup.error()));
}

TEST_F(PasskeysTest, OwnerScopedChanges) {
  Add(alice_, "pk1", "cred1");
  // Bob's calls report 0 rows and leave alice's passkey alone.
  EXPECT_EQ(*q_->RenamePasskey(ctx_, "Laptop", "pk1", bob_), 0);
  EXPECT_EQ(*q_->DeletePasskey(ctx_, "pk1", bob_), 0);
  EXPECT_TRUE(q_->GetUserPasskey(ctx_, "pk1", bob_).error().Is(kErrNoRows));
  EXPECT_EQ(*q_->RenamePasskey(ctx_, "Laptop", "pk1", alice_), 1);
  EXPECT_EQ(q_->GetUserPasskey(ctx_, "pk1", alice_)->Name, "Laptop");
  EXPECT_EQ(*q_->DeletePasskey(ctx_, "pk1", alice_), 1);
}

TEST_F(PasskeysTest, ListingsAndCounts) {
  EXPECT_TRUE(q_->CountPasskeysByUser(ctx_)->empty());
  Add(alice_, "pk1", "cred1");
  Add(alice_, "pk2", "cred2", "other.lan");
  Add(alice_, "pk3", "cred3");
  Add(bob_, "pk4", "cred4");
  // Same millisecond: ties go by id.
  ASSERT_TRUE(Exec(*db_, ctx_, "UPDATE passkeys SET created_at = '2026-01-01T00:00:00.000Z'"));
  auto all = q_->ListUserPasskeys(ctx_, alice_);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].PublicID, "pk1");
  EXPECT_EQ((*all)[1].PublicID, "pk2");
  EXPECT_EQ((*all)[2].PublicID, "pk3");
  auto site = q_->ListUserPasskeysForSite(ctx_, alice_, "media.lan");
  ASSERT_TRUE(site);
  ASSERT_EQ(site->size(), 2u);
  // pk2 is on other.lan, so pk3 is second in this list.
  EXPECT_EQ((*site)[1].PublicID, "pk3");
  EXPECT_EQ(*q_->CountUserPasskeys(ctx_, alice_), 3);
  EXPECT_EQ(*q_->CountUserPasskeysForSite(ctx_, alice_, "media.lan"), 2);
  EXPECT_TRUE(*q_->SiteHasPasskeys(ctx_, "other.lan"));
  // Site ids are matched case-sensitively.
  EXPECT_FALSE(*q_->SiteHasPasskeys(ctx_, "Other.lan"));
  auto counts = q_->CountPasskeysByUser(ctx_);
  ASSERT_TRUE(counts);
  // Two users have passkeys: three for alice and one for bob.
  ASSERT_EQ(counts->size(), 2u);
  int64_t total = 0;
  for (const auto& c : *counts) total += c.Passkeys;
  EXPECT_EQ(total, 4);
  EXPECT_EQ(*q_->DeleteUserPasskeys(ctx_, alice_), 3);
}

}  // namespace
}  // namespace pellucine::db
