#include <gtest/gtest.h>

#include "db/queries.h"
#include "db/stmt.h"
#include "support/temp_dir.h"

namespace pellucine::db {
namespace {

using testsupport::TempDir;

class TxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = std::move(*Open(path()));
    ASSERT_TRUE(Exec(*db_, ctx_, "CREATE TABLE t (x INTEGER NOT NULL)"));
  }
  std::string path() const { return (dir_ / "pellucine.db").string(); }
  int64_t Count() { return *One<int64_t>(*db_, ctx_, "SELECT count(*) FROM t"); }
  core::Status Insert(DBTX& on, int x) { return Exec(on, ctx_, "INSERT INTO t (x) VALUES (?)", {x}); }

  TempDir dir_;
  std::unique_ptr<DB> db_;
  core::Context ctx_;
};

TEST_F(TxTest, CommitsOnSuccess) {
  Queries q(*db_);
  EXPECT_TRUE(q.Transaction(ctx_, [&](Queries& tx) { return Insert(tx.db(), 1); }));
  EXPECT_EQ(Count(), 1);
}

TEST_F(TxTest, ErrorRollsBackAndIsReturnedUnchanged) {
  Queries q(*db_);
  static constexpr core::Code kMine{"mine"};
  auto st = q.Transaction(ctx_, [&](Queries& tx) -> core::Status {
    TRY(Insert(tx.db(), 1));
    return core::Fail(kMine);
  });
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(kMine));
  EXPECT_EQ(Count(), 0);
}

TEST_F(TxTest, ExceptionRollsBackAndGoesOn) {
  Queries q(*db_);
  EXPECT_THROW((void)q.Transaction(ctx_,
                                   [&](Queries& tx) -> core::Status {
                                     EXPECT_TRUE(Insert(tx.db(), 1));
                                     throw std::runtime_error("boom");
                                   }),
               std::runtime_error);
  EXPECT_EQ(Count(), 0);
  // The connection went back to the pool outside any transaction.
  EXPECT_TRUE(q.Transaction(ctx_, [&](Queries& tx) { return Insert(tx.db(), 2); }));
  EXPECT_EQ(Count(), 1);
}

TEST_F(TxTest, TransactionsDoNotNest) {
  Queries q(*db_);
  core::Status inner;
  auto st = q.Transaction(ctx_, [&](Queries& tx) -> core::Status {
    TRY(Insert(tx.db(), 1));
    inner = tx.Transaction(ctx_, [&](Queries& again) { return Insert(again.db(), 2); });
    return inner;
  });
  ASSERT_FALSE(inner);
  EXPECT_EQ(inner.error().message(), "queries do not own a transaction-capable connection");
  EXPECT_FALSE(st);
  EXPECT_EQ(Count(), 0);
}

TEST_F(TxTest, FailedCommitIsReported) {
  ASSERT_TRUE(Exec(*db_, ctx_, "CREATE TABLE parent (id INTEGER PRIMARY KEY)"));
  ASSERT_TRUE(Exec(*db_, ctx_,
                   "CREATE TABLE child (p INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED)"));
  Queries q(*db_);
  auto st = q.Transaction(ctx_, [&](Queries& tx) { return Exec(tx.db(), ctx_, "INSERT INTO child (p) VALUES (7)"); });
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("FOREIGN KEY"), std::string::npos) << st.error().message();
  EXPECT_EQ(*One<int64_t>(*db_, ctx_, "SELECT count(*) FROM child"), 0);
}

TEST_F(TxTest, ContextEndingBeforeCommitRollsBack) {
  auto [ctx, cancel] = core::Context::WithCancel(ctx_);
  auto tx = *db_->Begin(ctx);
  ASSERT_TRUE(Insert(*tx, 1));
  cancel();
  auto st = tx->Commit();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(core::kCanceled));
  EXPECT_EQ(Count(), 0);
}

TEST_F(TxTest, WriteTransactionTakesTheLockAtBegin) {
  auto tx = *db_->Begin(ctx_);
  auto other = std::move(*OpenBusy(path(), std::chrono::milliseconds(10)));
  auto second = other->Begin(ctx_);
  ASSERT_FALSE(second);
  EXPECT_TRUE(IsBusy(second.error())) << second.error().message();
  // A reader is not held up by the writer.
  EXPECT_EQ(*One<int64_t>(*other, ctx_, "SELECT count(*) FROM t"), 0);
  EXPECT_TRUE(tx->Rollback());
}

TEST_F(TxTest, ReadOnlyTransactionSeesOneSnapshotAndRefusesWrites) {
  ASSERT_TRUE(Insert(*db_, 1));
  auto ro = *db_->BeginReadOnly(ctx_);
  EXPECT_EQ(*One<int64_t>(*ro, ctx_, "SELECT count(*) FROM t"), 1);
  ASSERT_TRUE(Insert(*db_, 2));  // a writer goes on meanwhile
  EXPECT_EQ(*One<int64_t>(*ro, ctx_, "SELECT count(*) FROM t"), 1);
  auto w = Insert(*ro, 3);
  EXPECT_FALSE(w);
  EXPECT_TRUE(ro->Commit());
  EXPECT_EQ(Count(), 2);
  // The connection is writable again for the next user.
  Queries q(*db_);
  EXPECT_TRUE(q.Transaction(ctx_, [&](Queries& tx) { return Insert(tx.db(), 4); }));
}

TEST_F(TxTest, WithTxBindsQueriesToTheCallersTransaction) {
  auto tx = *db_->Begin(ctx_);
  Queries q = Queries(*db_).WithTx(*tx);
  ASSERT_TRUE(Insert(q.db(), 1));
  EXPECT_EQ(Count(), 0);  // not visible outside before the commit
  ASSERT_TRUE(tx->Commit());
  EXPECT_EQ(Count(), 1);
  EXPECT_FALSE(Insert(q.db(), 2));
  EXPECT_FALSE(tx->Commit());
}

}  // namespace
}  // namespace pellucine::db
