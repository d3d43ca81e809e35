/*
 * Checks the transaction helpers against a new file database for each test. Transaction must
 * commit when its function succeeds, roll back on an error or an exception, refuse to nest and
 * report a failed commit. Begin and BeginReadOnly are checked for context cancellation, taking the
 * write lock at begin, snapshot reads and refusing writes. SetUp opens the database in a new
 * TempDir and creates table t. Count and Insert then read and write through either the database or
 * a transaction handle, and later tests check that domain query objects handed to a transaction
 * share its connection.
 */
#include <gtest/gtest.h>

#include "db/domain.h"
#include "db/queries_settings.h"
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
  // The same file is opened again by a second connection in WriteTransactionTakesTheLockAtBegin.
  std::string path() const { return (dir_ / "pellucine.db").string(); }
  // Reads through db_ outside any transaction, so it sees only committed rows; this is how each
  // test tells a commit from a rollback.
  int64_t Count() { return *One<int64_t>(*db_, ctx_, "SELECT count(*) FROM t"); }
  // Takes a DBTX so the same insert can run on the database itself or on a transaction; x is bound
  // as a parameter.
  core::Status Insert(DBTX& on, int x) { return Exec(on, ctx_, "INSERT INTO t (x) VALUES (?)", {x}); }

  // Members are destroyed in reverse order, so db_ is closed before dir_ removes the directory
  // holding the file.
  TempDir dir_;
  std::unique_ptr<DB> db_;
  core::Context ctx_;
};

TEST_F(TxTest, CommitsOnSuccess) {
  EXPECT_TRUE(Transaction(ctx_, *db_, [&](DBTX& tx) { return Insert(tx, 1); }));
  EXPECT_EQ(Count(), 1);
}

// The insert succeeds, so TRY lets the lambda reach Fail; Transaction must undo the insert and
// hand back the lambda's own error, still carrying kMine.
TEST_F(TxTest, ErrorRollsBackAndIsReturnedUnchanged) {
  static constexpr core::Code kMine{"mine"};
  auto st = Transaction(ctx_, *db_, [&](DBTX& tx) -> core::Status {
    TRY(Insert(tx, 1));
    return core::Fail(kMine);
  });
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(kMine));
  EXPECT_EQ(Count(), 0);
}

// The exception escapes Transaction with the insert undone; the second Transaction proves the
// connection can start a new transaction afterwards.
TEST_F(TxTest, ExceptionRollsBackAndGoesOn) {
  EXPECT_THROW((void)Transaction(ctx_, *db_,
                                 [&](DBTX& tx) -> core::Status {
                                     EXPECT_TRUE(Insert(tx, 1));
                                     throw std::runtime_error("boom");
                                   }),
               std::runtime_error);
  EXPECT_EQ(Count(), 0);
  // The connection went back to the pool outside any transaction.
  EXPECT_TRUE(Transaction(ctx_, *db_, [&](DBTX& tx) { return Insert(tx, 2); }));
  EXPECT_EQ(Count(), 1);
}

TEST_F(TxTest, TransactionsDoNotNest) {
  core::Status inner;
  auto st = Transaction(ctx_, *db_, [&](DBTX& tx) -> core::Status {
    TRY(Insert(tx, 1));
    // tx is already a transaction, so the inner call fails; returning its error makes the outer
    // one roll back insert 1 as well.
    inner = Transaction(ctx_, tx, [&](DBTX& again) { return Insert(again, 2); });
    return inner;
  });
  ASSERT_FALSE(inner);
  EXPECT_EQ(inner.error().message(), "queries do not own a transaction-capable connection");
  EXPECT_FALSE(st);
  EXPECT_EQ(Count(), 0);
}

// The foreign key is deferred, so inserting p = 7 with an empty parent table passes at statement
// time and fails only at commit. Transaction must return that commit error, and no child row may
// remain.
TEST_F(TxTest, FailedCommitIsReported) {
  ASSERT_TRUE(Exec(*db_, ctx_, "CREATE TABLE parent (id INTEGER PRIMARY KEY)"));
  ASSERT_TRUE(Exec(*db_, ctx_,
                   "CREATE TABLE child (p INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED)"));
  auto st = Transaction(ctx_, *db_, [&](DBTX& tx) { return Exec(tx, ctx_, "INSERT INTO child (p) VALUES (7)"); });
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("FOREIGN KEY"), std::string::npos) << st.error().message();
  EXPECT_EQ(*One<int64_t>(*db_, ctx_, "SELECT count(*) FROM child"), 0);
}

// Cancelling after the insert but before Commit makes Commit fail with kCanceled and leaves the
// row unwritten.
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

// The second connection waits at most 10 ms for the lock. Its Begin fails as busy even though tx
// has written nothing, so the lock is taken by Begin itself.
TEST_F(TxTest, WriteTransactionTakesTheLockAtBegin) {
  auto tx = *db_->Begin(ctx_);
  auto other = std::move(*OpenBusy(path(), std::chrono::milliseconds(10)));
  auto second = other->Begin(ctx_);
  ASSERT_FALSE(second);
  EXPECT_TRUE(IsBusy(second.error())) << second.error().message();
  // A reader is not held up by the writer.
  EXPECT_EQ(*One<int64_t>(*other, ctx_, "SELECT count(*) FROM t"), 0);
  // Rolling back releases the write lock held since Begin.
  EXPECT_TRUE(tx->Rollback());
}

// Row 1 is committed before the snapshot and row 2 after it, so ro keeps counting 1 while the
// database reaches 2. Insert 3 through ro is refused, leaving 2 rows after ro commits.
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
  EXPECT_TRUE(Transaction(ctx_, *db_, [&](DBTX& tx) { return Insert(tx, 4); }));
}

// q is built on tx, so q.db() writes inside it and stays invisible until the commit. After the
// commit, both writing through q and committing again fail.
TEST_F(TxTest, DomainsBindToTheCallersTransaction) {
  auto tx = *db_->Begin(ctx_);
  SettingsQueries q(*tx);
  ASSERT_TRUE(Insert(q.db(), 1));
  EXPECT_EQ(Count(), 0);  // not visible outside before the commit
  ASSERT_TRUE(tx->Commit());
  EXPECT_EQ(Count(), 1);
  EXPECT_FALSE(Insert(q.db(), 2));
  EXPECT_FALSE(tx->Commit());
}

// Every domain a transaction's function asks for is bound to the same
// transaction: a failure undoes the writes made through each of them.
TEST_F(TxTest, EveryDomainAskedForSharesTheTransaction) {
  // The settings table is created here so SettingsQueries::AddSetting has somewhere to write.
  ASSERT_TRUE(Exec(*db_, ctx_, "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)"));
  static constexpr core::Code kMine{"mine"};
  // Transaction supplies each parameter the function asks for. The address checks prove both
  // domain objects use the very DBTX passed as raw, so Fail undoes both the setting and the row in
  // t.
  auto st = Transaction(ctx_, *db_, [&](SettingsQueries& settings, Domains<SettingsQueries>& both, DBTX& raw) -> core::Status {
    EXPECT_EQ(&settings.db(), &raw);
    EXPECT_EQ(&both.db(), &raw);
    TRY(settings.AddSetting(ctx_, "a", "1"));
    TRY(Insert(raw, 1));
    return core::Fail(kMine);
  });
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(kMine));
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(*One<int64_t>(*db_, ctx_, "SELECT count(*) FROM settings"), 0);
  // A function asking only for SettingsQueries commits normally, and a SettingsQueries built on
  // db_ then reads the value back.
  ASSERT_TRUE(Transaction(ctx_, *db_, [&](SettingsQueries& settings) { return settings.AddSetting(ctx_, "a", "1"); }));
  EXPECT_EQ(*SettingsQueries(*db_).GetSetting(ctx_, "a"), "1");
}

}  // namespace
}  // namespace pellucine::db
