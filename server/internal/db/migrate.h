// Schema migrations: numbered SQL files built into the executable, applied in
// version order at start-up.
//
// A file is named "<digits>_<name>.sql"; the digits are its version. Its text
// has an up section and an optional down section, each opened by a marker
// line, "-- +goose Up" and "-- +goose Down". Other lines starting with "--"
// are comments. A statement ends with ";" at the end of a line; a statement
// holding semicolons of its own (a trigger) stands between "-- +goose
// StatementBegin" and "-- +goose StatementEnd" and is sent as one. Only up
// sections are ever run.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "db/db.h"

namespace pellucine::db {

// One migration file as built into the executable.
struct MigrationFile {
  std::string_view name;
  std::string_view content;
};

// One migration, read from its file.
struct Migration {
  int64_t version = 0;
  std::string file;  // the file name, for messages
  std::vector<std::string> up;
  std::vector<std::string> down;
};

// The files of the folder "migrations", in name order.
std::span<const MigrationFile> EmbeddedMigrations();

// Reads the files as migrations, ordered by version. Files not ending in
// ".sql" are skipped; a name without a version, two files of one version, a
// file without an up marker, an unclosed statement block or a statement
// without its closing ";" are errors.
core::Result<std::vector<Migration>> ParseMigrations(std::span<const MigrationFile> files);
// Reads one file's text.
core::Result<Migration> ParseMigration(std::string_view name, std::string_view content);

// Applies every pending embedded migration. Failures: "migration provider: ..."
// when the files can't be read as migrations (nothing is applied then),
// "apply migrations: ..." when one fails (it leaves no trace; those before it
// stay applied).
core::Status Migrate(const core::Context& ctx, DB& db);
// The same over the given files.
core::Status MigrateFiles(const core::Context& ctx, DB& db, std::span<const MigrationFile> files);

// The versions recorded as applied, ascending (empty for a new database).
core::Result<std::vector<int64_t>> AppliedVersions(const core::Context& ctx, DB& db);

// The runner's own table, one row per applied version.
inline constexpr std::string_view kMigrationTable = "schema_migrations";

}  // namespace pellucine::db
