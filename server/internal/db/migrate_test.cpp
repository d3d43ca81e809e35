/*
 * Tests the migration parser and runner against SQLite databases in a temporary folder. Parse
 * tests hand file texts straight to ParseMigration and check how statements are split, that CRLF
 * line ends are accepted, and that each refused shape is reported, matching a fragment of the
 * error message. The MigrateTest fixture opens a fresh database in its own temporary folder for
 * each test, and its helpers read the applied versions and look names up in sqlite_schema. Runner
 * tests call MigrateFiles with literal file sets and check the versions table, the schema left
 * behind and the exact "migration provider:" and "apply migrations:" messages. The last tests run
 * two connections to one file at once and apply the embedded set.
 */
#include "db/migrate.h"

#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "db/stmt.h"
#include "support/temp_dir.h"

namespace pellucine::db {
namespace {

using testsupport::TempDir;

constexpr std::string_view kOne = R"(-- +goose Up
CREATE TABLE things (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL
);
-- +goose Down
DROP TABLE things;
)";

// The leading comment line comes before the up marker and is allowed, and its ";" sits mid-line,
// so it ends nothing. The trigger body has ";" at two line ends, so only the
// StatementBegin/StatementEnd pair keeps it as one statement.
constexpr std::string_view kTwo = R"(-- Counts every new thing; the count lives in its own table.
-- +goose Up
CREATE TABLE counts (n INTEGER NOT NULL);
INSERT INTO counts (n) VALUES (0);

-- +goose StatementBegin
CREATE TRIGGER things_count AFTER INSERT ON things BEGIN
  UPDATE counts SET n = n + 1;
  SELECT 1;
END;
-- +goose StatementEnd

-- +goose Down
DROP TRIGGER things_count;
DROP TABLE counts;
)";

// Adds a column to things, so it only works once kOne has run; the tests reuse it as version 4, as
// version 3 and as the duplicate "1_again.sql".
constexpr std::string_view kFour = R"(-- +goose Up
ALTER TABLE things ADD COLUMN extra TEXT NOT NULL DEFAULT '';
-- +goose Down
SELECT 1;
)";

// Each test gets its own temporary folder, so every database starts empty.
class MigrateTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = Fresh(); }
  // Opens the same file on every call, so a second call gives another connection to the one
  // database, which the concurrency test relies on.
  std::unique_ptr<DB> Fresh() {
    auto db = Open((dir_ / "pellucine.db").string());
    EXPECT_TRUE(db) << db.error().message();
    return std::move(*db);
  }
  // Reads through db_, so it sees versions committed by either connection.
  std::vector<int64_t> Versions() { return *AppliedVersions(ctx_, *db_); }
  // sqlite_schema lists tables, indexes, triggers and views, so any object with this name counts.
  bool HasTable(std::string_view name) {
    return *One<bool>(*db_, ctx_, "SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE name = ?)", {name});
  }
  TempDir dir_;
  std::unique_ptr<DB> db_;
  core::Context ctx_;
};

TEST(ParseMigration, SplitsStatementsAndBlocks) {
  auto m = ParseMigration("00002_counts.sql", kTwo);
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->version, 2);
  // Three statements: the CREATE TABLE, the INSERT, and the whole trigger block as one.
  ASSERT_EQ(m->up.size(), 3u);
  // A statement keeps its trailing newline; comment lines and blank lines around it are not part
  // of it.
  EXPECT_EQ(m->up[0], "CREATE TABLE counts (n INTEGER NOT NULL);\n");
  EXPECT_TRUE(m->up[2].starts_with("CREATE TRIGGER things_count")) << m->up[2];
  // The block runs up to "END;" and stops before the StatementEnd marker line.
  EXPECT_TRUE(m->up[2].ends_with("END;\n"));
  // The down section is still parsed into its two statements.
  EXPECT_EQ(m->down.size(), 2u);

  // CRLF line ends, and spaces after the ";", still end the statement; an unpadded "7" is read as
  // version 7.
  auto crlf = ParseMigration("7_x.sql", "-- +goose Up\r\nCREATE TABLE a (\r\n  x INTEGER\r\n);  \r\n");
  ASSERT_TRUE(crlf) << crlf.error().message();
  EXPECT_EQ(crlf->version, 7);
  EXPECT_EQ(crlf->up.size(), 1u);
  // Without a down marker the down list is simply empty.
  EXPECT_TRUE(crlf->down.empty());
}

TEST(ParseMigration, RefusesMalformedFiles) {
  struct Case {
    const char* name;
    const char* content;
    const char* error;
  };
  // Both "closing ;" cases show that an unfinished statement is refused at the end of the file and
  // also when a down marker cuts it off. "0_init" and "12a_init" show that version 0, and digits
  // followed by anything but "_", are refused.
  for (auto c : std::initializer_list<Case>{
           {"00001_a.sql", "CREATE TABLE a (x INTEGER);\n", "line 1: a statement before the up marker"},
           {"00001_a.sql", "-- just a comment\n", "no up marker"},
           {"00001_a.sql", "-- +goose Up\n-- +goose StatementBegin\nCREATE TRIGGER t;\n", "never closed"},
           {"00001_a.sql", "-- +goose Up\n-- +goose StatementEnd\n", "not begun"},
           {"00001_a.sql", "-- +goose Up\nCREATE TABLE a (x INTEGER)\n", "closing \";\""},
           {"00001_a.sql", "-- +goose Up\nCREATE TABLE a (x INTEGER)\n-- +goose Down\n", "closing \";\""},
           {"00001_a.sql", "-- +goose Down\n-- +goose Up\n", "down marker without an up section"},
           {"00001_a.sql", "-- +goose Up\n-- +goose Up\n", "a second up marker"},
           {"00001_a.sql", "-- +goose Up\n-- +goose Sideways\n", "unknown marker \"Sideways\""},
           {"init.sql", "-- +goose Up\n", "no version in the file name"},
           {"0_init.sql", "-- +goose Up\n", "no version in the file name"},
           {"12a_init.sql", "-- +goose Up\n", "no version in the file name"},
       }) {
    auto m = ParseMigration(c.name, c.content);
    // ASSERT inside the loop stops at the first case that parses.
    ASSERT_FALSE(m) << c.content;
    EXPECT_NE(m.error().message().find(c.error), std::string::npos) << m.error().message();
  }
}

TEST_F(MigrateTest, AppliesInVersionOrderAndRecordsEachVersion) {
  // Given out of order, with a gap at 3 and a file that is not a migration.
  MigrationFile files[] = {{"00004_extra.sql", kFour}, {"00001_things.sql", kOne}, {"README.md", "x"},
                           {"00002_counts.sql", kTwo}};
  // The files come in unsorted; the runner orders them by version and skips README.md because it
  // does not end in ".sql".
  ASSERT_TRUE(MigrateFiles(ctx_, *db_, files));
  // A gap at 3 is fine when nothing is applied yet.
  EXPECT_EQ(Versions(), (std::vector<int64_t>{1, 2, 4}));
  // The insert needs version 4's extra column, and the trigger from version 2 counts it, so both
  // ran after version 1.
  ASSERT_TRUE(Exec(*db_, ctx_, "INSERT INTO things (name, extra) VALUES ('a', 'b')"));
  EXPECT_EQ(*One<int64_t>(*db_, ctx_, "SELECT n FROM counts"), 1);
}

TEST_F(MigrateTest, SecondRunChangesNothing) {
  MigrationFile files[] = {{"00001_things.sql", kOne}, {"00002_counts.sql", kTwo}};
  ASSERT_TRUE(MigrateFiles(ctx_, *db_, files));
  // Concatenating version and applied_at means that rewriting any row of the table would change
  // this list.
  auto before = *Many<std::string>(*db_, ctx_, "SELECT version || applied_at FROM schema_migrations");
  // schema_version rises on any schema change, so a re-run CREATE or ALTER would show here.
  auto schema = *One<int64_t>(*db_, ctx_, "PRAGMA schema_version");
  // total_changes counts rows changed on this connection, so inserting a version row a second time
  // would raise it.
  auto changes = *One<int64_t>(*db_, ctx_, "SELECT total_changes()");
  ASSERT_TRUE(MigrateFiles(ctx_, *db_, files));
  EXPECT_EQ(*Many<std::string>(*db_, ctx_, "SELECT version || applied_at FROM schema_migrations"), before);
  EXPECT_EQ(*One<int64_t>(*db_, ctx_, "PRAGMA schema_version"), schema);
  EXPECT_EQ(*One<int64_t>(*db_, ctx_, "SELECT total_changes()"), changes);
}

TEST_F(MigrateTest, LaterFilesAreAppliedOnTheNextStart) {
  MigrationFile first[] = {{"00001_things.sql", kOne}};
  ASSERT_TRUE(MigrateFiles(ctx_, *db_, first));
  MigrationFile all[] = {{"00001_things.sql", kOne}, {"00002_counts.sql", kTwo}, {"00004_extra.sql", kFour}};
  // Only versions 2 and 4 are pending here; version 1 is not run again.
  ASSERT_TRUE(MigrateFiles(ctx_, *db_, all));
  EXPECT_EQ(Versions(), (std::vector<int64_t>{1, 2, 4}));
}

TEST_F(MigrateTest, PendingVersionBelowTheHighestIsAnError) {
  MigrationFile gap[] = {{"00001_things.sql", kOne}, {"00004_extra.sql", kFour}};
  ASSERT_TRUE(MigrateFiles(ctx_, *db_, gap));
  MigrationFile late[] = {{"00001_things.sql", kOne}, {"00002_counts.sql", kTwo}, {"00004_extra.sql", kFour}};
  // Version 2 now appears below the highest applied version, 4, and the runner refuses it rather
  // than applying it out of order.
  auto st = MigrateFiles(ctx_, *db_, late);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("apply migrations: 00002_counts.sql (version 2) is pending"))
      << st.error().message();
  // Nothing of version 2 ran: no version row and no counts table.
  EXPECT_EQ(Versions(), (std::vector<int64_t>{1, 4}));
  EXPECT_FALSE(HasTable("counts"));
}

TEST_F(MigrateTest, FailingFileLeavesNoTraceAndIsRetried) {
  constexpr std::string_view kBad = R"(-- +goose Up
CREATE TABLE half (x INTEGER);
ALTER TABLE things ADD COLUMN y INTEGER;
INSERT INTO things (name) VALUES ('row');
INSERT INTO nowhere (x) VALUES (1);
-- +goose Down
DROP TABLE half;
)";
  // The fourth statement of kBad fails after three have succeeded; 00003_never.sql is never
  // reached.
  MigrationFile files[] = {{"00001_things.sql", kOne}, {"00002_bad.sql", kBad}, {"00003_never.sql", kFour}};
  auto st = MigrateFiles(ctx_, *db_, files);
  ASSERT_FALSE(st);
  // The message is the file name followed by SQLite's own error text.
  EXPECT_EQ(st.error().message(), "apply migrations: 00002_bad.sql: no such table: nowhere");
  EXPECT_EQ(Versions(), (std::vector<int64_t>{1}));
  // The CREATE, the ALTER and the INSERT are all undone: no half table, no rows, and things still
  // has two columns.
  EXPECT_FALSE(HasTable("half"));
  EXPECT_EQ(*One<int64_t>(*db_, ctx_, "SELECT count(*) FROM things"), 0);
  EXPECT_EQ(*One<int64_t>(*db_, ctx_, "SELECT count(*) FROM pragma_table_info('things')"), 2);

  MigrationFile fixed[] = {{"00001_things.sql", kOne}, {"00002_counts.sql", kTwo}, {"00003_extra.sql", kFour}};
  // Version 2 has no row, so it is pending again; the new version 2 and version 3 both apply.
  ASSERT_TRUE(MigrateFiles(ctx_, *db_, fixed));
  EXPECT_EQ(Versions(), (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(MigrateTest, MalformedFileIsRefusedBeforeAnythingIsApplied) {
  // A statement before the up marker, and a block that is never closed, are each refused before
  // kOne runs.
  for (std::string_view broken : {std::string_view("CREATE TABLE x (y INTEGER);\n"),
                                  std::string_view("-- +goose Up\n-- +goose StatementBegin\nSELECT 1;\n")}) {
    MigrationFile files[] = {{"00001_things.sql", kOne}, {"00002_broken.sql", broken}};
    auto st = MigrateFiles(ctx_, *db_, files);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().message().starts_with("migration provider: 00002_broken.sql: ")) << st.error().message();
    // things is absent, so the valid version 1 was not applied either.
    EXPECT_FALSE(HasTable("things"));
    EXPECT_TRUE(Versions().empty());
  }
  // "00001" and "1" give the same version; the error names both files, in the order given.
  MigrationFile twice[] = {{"00001_things.sql", kOne}, {"1_again.sql", kFour}};
  auto st = MigrateFiles(ctx_, *db_, twice);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "migration provider: two migrations of version 1: 00001_things.sql and 1_again.sql");
}

TEST_F(MigrateTest, TwoProcessesStartingTogetherApplyEachVersionOnce) {
  // Many small files, so that the two runs overlap.
  std::vector<std::string> names, texts;
  // Forty files, each named with a five-digit version.
  for (int v = 1; v <= 40; ++v) {
    names.push_back(fmt::format("{:05}_t{}.sql", v, v));
    texts.push_back(fmt::format("-- +goose Up\nCREATE TABLE t{} (x INTEGER);\nINSERT INTO t{} VALUES (1);\n", v, v));
  }
  std::vector<MigrationFile> files;
  for (size_t i = 0; i < names.size(); ++i) files.push_back({names[i], texts[i]});
  // A second connection to the same database file, driven from the second thread.
  auto other = Fresh();
  core::Status a, b;
  {
    // The jthreads join when this block ends, so a and b are set before they are checked.
    std::jthread first([&] { a = MigrateFiles(ctx_, *db_, files); });
    std::jthread second([&] { b = MigrateFiles(ctx_, *other, files); });
  }
  EXPECT_TRUE(a) << a.error().message();
  EXPECT_TRUE(b) << b.error().message();
  // Both runs succeed and each version is recorded once, so the slower run found the other's
  // versions already applied instead of failing on them.
  EXPECT_EQ(Versions().size(), 40u);
  // One row in t40 shows the last migration's INSERT ran only once.
  EXPECT_EQ(*One<int64_t>(*db_, ctx_, "SELECT count(*) FROM t40"), 1);
}

TEST_F(MigrateTest, EmbeddedSetParses) {
  auto ms = ParseMigrations(EmbeddedMigrations());
  ASSERT_TRUE(ms) << ms.error().message();
  // The embedded set must parse, and must apply to an empty database with one version row per
  // parsed migration.
  ASSERT_TRUE(Migrate(ctx_, *db_));
  EXPECT_EQ(Versions().size(), ms->size());
}

}  // namespace
}  // namespace pellucine::db
