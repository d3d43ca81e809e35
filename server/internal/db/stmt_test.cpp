/*
 * Runs the query helpers One, Many, Exec and ExecRows against a real SQLite file. The tests cover
 * list-parameter expansion, argument-count checks, binding and reading each value type, NULL
 * handling, changed-row counts, unique violations, reuse of one statement text on a transaction's
 * connection, and abandoning a statement when its context ends. Each test starts from a fresh
 * database with the same four rows.
 */
#include "db/stmt.h"

#include <gtest/gtest.h>

#include "db/stored_time.h"
#include "support/temp_dir.h"

namespace pellucine::db {
namespace {

using testsupport::TempDir;

// A small record with its reader, as a query domain writes them.
struct Item {
  int64_t ID = 0;
  std::string Name;
  std::optional<double> Score;
  Blob Data;
};
// Item is not a single column type, so One<Item> and Many<Item> reach this reader by
// argument-dependent lookup through ScanDefault. The fields are scanned in order, so every SELECT
// that reads an Item must list id, name, score, data in that order.
core::Status ScanRow(Row& r, Item& out) { return r.Scan(out.ID, out.Name, out.Score, out.Data); }

class StmtTest : public ::testing::Test {
 protected:
  // Inserts ids 1 to 4 named a to d, with score and data left NULL. Later counts rely on exactly
  // these rows, such as 3 rows for id <= 3 and a count(*) of 4.
  void SetUp() override {
    auto opened = Open((dir_ / "pellucine.db").string());
    ASSERT_TRUE(opened) << opened.error().message();
    db_ = std::move(*opened);
    ASSERT_TRUE(Exec(*db_, ctx_, "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, score REAL, data BLOB)"));
    for (auto [id, name] : std::initializer_list<std::pair<int, const char*>>{{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}}) {
      ASSERT_TRUE(Exec(*db_, ctx_, "INSERT INTO items (id, name) VALUES (?, ?)", {id, name}));
    }
  }
  TempDir dir_;
  // Declared after dir_, so it is destroyed first and the connection ends before the folder object
  // goes.
  std::unique_ptr<DB> db_;
  core::Context ctx_;
};

TEST_F(StmtTest, ListParameterExpandsInOrderOrToNull) {
  const char* sql = "-- name: Pick :many\nSELECT json_array(/*SLICE:vals*/?)";
  EXPECT_EQ(*One<std::string>(*db_, ctx_, sql, {List("vals", std::vector<int64_t>{3, 1, 2})}), "[3,1,2]");
  EXPECT_EQ(*One<std::string>(*db_, ctx_, sql, {List("vals", std::vector<int64_t>{})}), "[null]");

  // The plain ? after the list still takes the next argument, "x". With ids {4, 2, 9}, id 9
  // matches no row and ORDER BY gives 2, 4.
  const char* in = "SELECT id FROM items WHERE id IN (/*SLICE:ids*/?) AND name <> ? ORDER BY id";
  EXPECT_EQ(*Many<int64_t>(*db_, ctx_, in, {List("ids", std::vector<int64_t>{4, 2, 9}), "x"}),
            (std::vector<int64_t>{2, 4}));
  // An empty list makes IN (NULL), which is never true, so the result is an empty list rather than
  // an error.
  EXPECT_EQ(*Many<int64_t>(*db_, ctx_, in, {List("ids", std::vector<int64_t>{}), "x"}), std::vector<int64_t>{});
  auto names = std::vector<std::string>{"c", "a"};
  EXPECT_EQ(*Many<int64_t>(*db_, ctx_, "SELECT id FROM items WHERE name IN (/*SLICE:names*/?) ORDER BY id",
                           {List("names", names)}),
            (std::vector<int64_t>{1, 3}));
}

// A list whose name matches no marker is refused with a message, before any row is read.
TEST_F(StmtTest, ListWithoutItsMarkerIsRefused) {
  auto r = Many<int64_t>(*db_, ctx_, "SELECT id FROM items WHERE id IN (/*SLICE:ids*/?)",
                         {List("other", std::vector<int64_t>{1})});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "sql: no marker for list parameter other");
}

// A missing row is an error only for One, as kErrNoRows. Many returns success with no items.
TEST_F(StmtTest, OneReportsNoRowsAndManyGivesAnEmptyList) {
  auto one = One<Item>(*db_, ctx_, "SELECT id, name, score, data FROM items WHERE id = ?", {99});
  ASSERT_FALSE(one);
  EXPECT_TRUE(one.error().Is(kErrNoRows));
  auto many = Many<Item>(*db_, ctx_, "SELECT id, name, score, data FROM items WHERE id > ?", {99});
  ASSERT_TRUE(many);
  EXPECT_TRUE(many->empty());
}

// Row 2 gets an empty blob, which is stored as a zero-length blob rather than NULL (typeof gives
// blob) and reads back as empty.
TEST_F(StmtTest, BindsAndReadsEveryValueType) {
  std::optional<double> none;
  ASSERT_TRUE(Exec(*db_, ctx_, "UPDATE items SET score = ?, data = ? WHERE id = ?", {2.5, Blob{0, 1, 255}, 1}));
  ASSERT_TRUE(Exec(*db_, ctx_, "UPDATE items SET score = ?, data = ? WHERE id = ?", {none, Blob{}, 2}));
  auto rows = *Many<Item>(*db_, ctx_, "SELECT id, name, score, data FROM items WHERE id IN (1, 2) ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Score, 2.5);
  EXPECT_EQ(rows[0].Data, (Blob{0, 1, 255}));
  EXPECT_EQ(rows[1].Score, std::nullopt);
  EXPECT_TRUE(rows[1].Data.empty());
  EXPECT_EQ(*One<std::string>(*db_, ctx_, "SELECT typeof(data) FROM items WHERE id = 2"), "blob");

  EXPECT_EQ(*One<bool>(*db_, ctx_, "SELECT EXISTS (SELECT 1 FROM items WHERE name = ?)", {std::string("c")}), true);
  // ?1 appears twice but binds once. true binds as 1, so the sum is 2.
  EXPECT_EQ(*One<int64_t>(*db_, ctx_, "SELECT ?1 + ?1", {true}), 2);
  EXPECT_EQ(*One<std::string>(*db_, ctx_, "SELECT typeof(?)", {std::optional<std::string>()}), "null");
  EXPECT_EQ(*One<std::string>(*db_, ctx_, "SELECT ?", {std::optional<std::string>("x")}), "x");

  // MAX(score) is 2.5, which Int64 reads as 2. Over rows 3 and 4 every score is NULL, so MAX gives
  // NULL.
  auto v = *One<Value>(*db_, ctx_, "SELECT MAX(score) FROM items");
  EXPECT_EQ(v.Int64(), 2);
  EXPECT_TRUE(One<Value>(*db_, ctx_, "SELECT MAX(score) FROM items WHERE id > 2")->IsNull());
  // A text Value reads as a time through the stored form. As Int64 it gives 0, and a real Value
  // read as a time gives the zero time.
  auto t = *One<Value>(*db_, ctx_, "SELECT '2024-05-01T12:00:00.000Z'");
  EXPECT_EQ(FormatTime(t.Time()), "2024-05-01T12:00:00.000Z");
  EXPECT_EQ(t.Int64(), 0);
  EXPECT_EQ(v.Time(), core::TimePoint{});
}

// A plain double cannot hold row 3's NULL score, so the read fails. A nullable column needs an
// optional.
TEST_F(StmtTest, NullIntoAPlainFieldIsAnError) {
  auto r = One<double>(*db_, ctx_, "SELECT score FROM items WHERE id = 3");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("converting NULL"), std::string::npos);
}

// Two placeholders with one argument are refused before the statement runs.
TEST_F(StmtTest, ArgumentCountMustMatch) {
  auto r = ExecRows(*db_, ctx_, "UPDATE items SET name = ? WHERE id = ?", {"z"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "sql: expected 2 arguments, got 1");
}

// The update touches ids 1 to 3. A delete that matches nothing is 0, not an error, and a second
// "a" breaks the UNIQUE name.
TEST_F(StmtTest, ExecRowsCountsChangedRows) {
  EXPECT_EQ(*ExecRows(*db_, ctx_, "UPDATE items SET score = 1 WHERE id <= ?", {3}), 3);
  EXPECT_EQ(*ExecRows(*db_, ctx_, "DELETE FROM items WHERE id = ?", {42}), 0);
  auto dup = ExecRows(*db_, ctx_, "INSERT INTO items (name) VALUES (?)", {"a"});
  ASSERT_FALSE(dup);
  EXPECT_TRUE(IsUniqueViolation(dup.error()));
}

// The inner Many runs while the outer cursor is still open. For id k, the ids of 1 to 4 that are
// at least k number 5 − k.
TEST_F(StmtTest, SameStatementTwiceOnOneConnection) {
  // Inside a transaction one connection serves a cursor that is still open and
  // a second run of the same text.
  auto tx = *db_->Begin(ctx_);
  const char* sql = "SELECT id FROM items WHERE id >= ? ORDER BY id";
  auto outer = *tx->Query(ctx_, sql, {1});
  std::vector<int64_t> seen;
  while (*outer.Next()) {
    int64_t id = 0;
    ASSERT_TRUE(outer.row().Scan(id));
    seen.push_back(id);
    EXPECT_EQ(Many<int64_t>(*tx, ctx_, sql, {id})->size(), 5u - id);
  }
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3, 4}));
  EXPECT_TRUE(tx->Commit());
}

// An already cancelled context fails the statement with kCanceled.
TEST_F(StmtTest, EndedContextAbandonsTheStatement) {
  auto [ctx, cancel] = core::Context::WithCancel(ctx_);
  cancel();
  auto r = One<int64_t>(*db_, ctx, "SELECT 1");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(core::kCanceled));

  // A long statement stops when its deadline passes.
  auto [short_ctx, stop] = core::Context::WithTimeout(ctx_, std::chrono::milliseconds(30));
  // The recursive CTE has no bound and never ends on its own, so only the 30 ms deadline stops it.
  auto forever = One<int64_t>(*db_, short_ctx,
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT max(i) FROM n");
  ASSERT_FALSE(forever);
  EXPECT_TRUE(forever.error().Is(core::kDeadlineExceeded)) << forever.error().message();
  // The connection is fine afterwards.
  EXPECT_EQ(*One<int64_t>(*db_, ctx_, "SELECT count(*) FROM items"), 4);
}

}  // namespace
}  // namespace pellucine::db
