/*
 * Parses migration files marked with "-- +goose" comments into lists of up and down statements,
 * orders them by the version in each file name and refuses duplicates. Applying first creates
 * schema_migrations, then compares applied and pending versions and runs each pending migration in
 * its own write transaction. The version is recorded in that same transaction. A pending version
 * below the highest applied one stops everything, both before any work and again under the write
 * lock.
 */
#include "db/migrate.h"

#include "core/text.h"

#include <algorithm>
#include <charconv>
#include <set>

#include <fmt/format.h>

#include "db/stmt.h"

namespace pellucine::db {

namespace {

// What surrounds a migration line: blanks and the carriage return of CRLF files.
constexpr std::string_view kBlank = " \t\r";

// The marker of a comment line ("Up", "StatementBegin", ...), or empty.
std::string_view Marker(std::string_view trimmed) {
  // "-- +goose Up" gives "Up"; "--+goose StatementBegin" gives "StatementBegin"; a plain comment
  // gives empty.
  if (!trimmed.starts_with("--")) return {};
  auto rest = core::Trim(trimmed.substr(2), kBlank);
  if (!rest.starts_with("+goose")) return {};
  return core::Trim(rest.substr(6), kBlank);
}

// "00012_add_users.sql" gives 12. It fails without an underscore, with an empty or non-digit
// prefix, on zero, or when the number overflows int64_t.
core::Result<int64_t> VersionOf(std::string_view name) {
  auto us = name.find('_');
  std::string_view digits = name.substr(0, us);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (us == std::string_view::npos || digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
      v <= 0 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return core::Fail(fmt::format("{}: no version in the file name", name));
  }
  return v;
}

}  // namespace

core::Result<Migration> ParseMigration(std::string_view name, std::string_view content) {
  Migration m;
  m.file = std::string(name);
  m.version = TRY(VersionOf(name));
  // Sections only advance: none, then up, then down.
  enum class Section { kNone, kUp, kDown } section = Section::kNone;
  bool in_block = false;
  std::string stmt;
  int line_no = 0;
  auto fail = [&](std::string_view what) {
    return core::Fail(fmt::format("{}: line {}: {}", name, line_no, what));
  };
  // Statements made only of blanks are dropped. Clearing after the move leaves stmt empty for the
  // next statement.
  auto emit = [&] {
    if (!core::Trim(stmt, kBlank).empty()) (section == Section::kUp ? m.up : m.down).push_back(std::move(stmt));
    stmt.clear();
  };
  size_t pos = 0;
  while (pos < content.size()) {
    auto nl = content.find('\n', pos);
    // The line excludes its '\n'; a CRLF file's '\r' stays in the line and is trimmed away by
    // kBlank.
    std::string_view line = content.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? content.size() : nl + 1;
    ++line_no;
    auto trimmed = core::Trim(line, kBlank);
    auto marker = Marker(trimmed);
    if (!marker.empty()) {
      if (marker == "Up") {
        if (section != Section::kNone) return fail("a second up marker");
        section = Section::kUp;
      } else if (marker == "Down") {
        if (section != Section::kUp) return fail("a down marker without an up section before it");
        if (in_block) return fail("a down marker inside a statement block");
        // A plain statement still waiting for its ";" may not run into the down section.
        if (!core::Trim(stmt, kBlank).empty()) return fail("a statement without its closing \";\"");
        section = Section::kDown;
      } else if (marker == "StatementBegin") {
        if (section == Section::kNone) return fail("a statement block before the up marker");
        if (in_block) return fail("a statement block inside another");
        if (!core::Trim(stmt, kBlank).empty()) return fail("a statement without its closing \";\"");
        in_block = true;
      } else if (marker == "StatementEnd") {
        if (!in_block) return fail("the end of a statement block that was not begun");
        in_block = false;
        emit();
      } else {
        return fail(fmt::format("unknown marker {}", core::Quote(marker)));
      }
      continue;
    }
    // Before the up marker only blank and comment lines are allowed.
    if (section == Section::kNone) {
      if (trimmed.empty() || trimmed.starts_with("--")) continue;
      return fail("a statement before the up marker");
    }
    // Blank and comment lines between statements are skipped. Once a statement has begun, they are
    // kept inside it.
    if (!in_block && stmt.empty() && (trimmed.empty() || trimmed.starts_with("--"))) continue;
    // The untrimmed line is kept, plus a newline, so multi-line SQL keeps its layout.
    stmt.append(line).push_back('\n');
    // Outside a block a line ending in ';' closes the statement: "CREATE TABLE t (", "x INT", ");"
    // collect into one statement, emitted at the third line. A line like "x; -- note" does not end
    // one. Inside a block only StatementEnd does.
    if (!in_block && trimmed.ends_with(';')) emit();
  }
  if (section == Section::kNone) return core::Fail(fmt::format("{}: no up marker", name));
  if (in_block) return core::Fail(fmt::format("{}: a statement block that is never closed", name));
  if (!core::Trim(stmt, kBlank).empty()) return core::Fail(fmt::format("{}: a statement without its closing \";\"", name));
  return m;
}

// Files not ending in ".sql" are ignored. After sorting, any duplicate versions sit side by side,
// so one pass over neighbours finds them.
core::Result<std::vector<Migration>> ParseMigrations(std::span<const MigrationFile> files) {
  std::vector<Migration> out;
  for (const auto& f : files) {
    if (!f.name.ends_with(".sql")) continue;
    out.push_back(TRY(ParseMigration(f.name, f.content)));
  }
  std::sort(out.begin(), out.end(), [](const Migration& a, const Migration& b) { return a.version < b.version; });
  for (size_t i = 1; i < out.size(); ++i) {
    if (out[i].version == out[i - 1].version) {
      return core::Fail(fmt::format("two migrations of version {}: {} and {}", out[i].version, out[i - 1].file,
                                    out[i].file));
    }
  }
  return out;
}

// Reading never creates the table: without it, no version counts as applied.
core::Result<std::vector<int64_t>> AppliedVersions(const core::Context& ctx, DB& db) {
  bool exists = TRY(One<bool>(db, ctx, "SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?)",
                              {kMigrationTable}));
  if (!exists) return std::vector<int64_t>{};
  return Many<int64_t>(db, ctx, "SELECT version FROM schema_migrations ORDER BY version");
}

namespace {

// applied_at defaults to the UTC time as ISO 8601 text, with fractional seconds.
constexpr std::string_view kCreateTable = R"(CREATE TABLE IF NOT EXISTS schema_migrations (
  version INTEGER PRIMARY KEY,
  applied_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
))";

core::Status OutOfOrder(const Migration& m, int64_t highest) {
  return core::Fail(fmt::format("{} (version {}) is pending but version {} is already applied: migrations are "
                                "never applied out of order",
                                m.file, m.version, highest));
}

// Applies one migration in its own write transaction, unless another process
// applied it meanwhile.
core::Status ApplyOne(const core::Context& ctx, DB& db, const Migration& m) {
  auto tx = TRY(db.Begin(ctx));
  // Checked again under the write lock: two servers starting together both
  // saw this version pending, and only one of them may run it.
  bool done = TRY(One<bool>(*tx, ctx, "SELECT EXISTS (SELECT 1 FROM schema_migrations WHERE version = ?)",
                            {m.version}));
  // Another process applied it first; its Rollback status becomes the result.
  if (done) return tx->Rollback();
  int64_t highest = TRY(One<int64_t>(*tx, ctx, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations"));
  // A higher version committed meanwhile by another process makes this one out of order too.
  if (highest > m.version) return OutOfOrder(m, highest);
  for (const auto& stmt : m.up) {
    auto st = tx->ExecScript(ctx, stmt);
    // The error is prefixed with the file name. The transaction is destroyed still open, which
    // rolls back every statement already run.
    if (!st) return core::WrapFail(m.file, st.error());
  }
  // Recorded in the same transaction, so the schema change and its record commit together or not
  // at all.
  TRY(Exec(*tx, ctx, "INSERT INTO schema_migrations (version) VALUES (?)", {m.version}));
  auto st = tx->Commit();
  if (!st) return core::WrapFail(m.file, st.error());
  return {};
}

// The table is created first so that the reads here and in ApplyOne find it even on a new
// database.
core::Status Apply(const core::Context& ctx, DB& db, const std::vector<Migration>& migrations) {
  TRY(db.ExecScript(ctx, kCreateTable));
  auto applied_list = TRY(AppliedVersions(ctx, db));
  std::set<int64_t> applied(applied_list.begin(), applied_list.end());
  int64_t highest = applied.empty() ? 0 : *applied.rbegin();
  std::vector<const Migration*> pending;
  for (const auto& m : migrations) {
    if (applied.contains(m.version)) continue;
    // Applied {1, 2, 5} with 3 pending fails here, before any migration runs. A version equal to
    // the highest is already applied and was skipped above.
    if (m.version < highest) return OutOfOrder(m, highest);
    pending.push_back(&m);
  }
  // Runs in list order and stops at the first failure; migrations already applied stay committed.
  for (const auto* m : pending) TRY(ApplyOne(ctx, db, *m));
  return {};
}

}  // namespace

core::Status MigrateFiles(const core::Context& ctx, DB& db, std::span<const MigrationFile> files) {
  auto migrations = ParseMigrations(files);
  if (!migrations) return core::WrapFail("migration provider", migrations.error());
  auto st = Apply(ctx, db, *migrations);
  if (!st) return core::WrapFail("apply migrations", st.error());
  return {};
}

core::Status Migrate(const core::Context& ctx, DB& db) { return MigrateFiles(ctx, db, EmbeddedMigrations()); }

}  // namespace pellucine::db
