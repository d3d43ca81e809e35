// The schema the migrations build: its shape against the checked-in
// manifest, what a delete reaches, the constraints and triggers, and the data
// changes some migrations make to rows that already exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.h"
#include "db/migrate.h"
#include "db/stmt.h"
#include "support/temp_dir.h"

namespace pellucine::db {
namespace {

using testsupport::TempDir;

// Collapses runs of white space into one space and drops the space just
// inside parentheses, so the manifest reads the same however SQL is laid out.
std::string Normalize(std::string_view s) {
  // Builds the result one character at a time and holds back any run of white space as a pending
  // flag. The pending space is written only when a visible character follows, so leading and
  // trailing white space vanish. For example "CREATE TABLE t (\n  a INT\n)" becomes "CREATE TABLE
  // t (a INT)".
  std::string out;
  bool space = false;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = true;
      continue;
    }
    // A pending space is dropped when nothing has been written yet, when the last written
    // character is '(', or when the next one is ')'. This is how "( a )" and "(a)" come out the
    // same.
    if (space && !out.empty() && out.back() != '(' && c != ')') out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// Each byte goes through unsigned char before toupper, because passing a negative char value to
// the <cctype> functions is undefined. Bytes above ASCII pass through unchanged.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The text after the first occurrence of word (matched without regard to
// case), or the empty text.
std::string After(std::string_view sql, std::string_view word) {
  // The word is searched for in an upper-cased copy, and the position found is then used to cut
  // the original text. This works because the byte-wise case mapping keeps every byte at its
  // index. For example, After("x using fts5(a)", " USING ") finds the word at 1 and returns
  // "fts5(a)".
  auto at = Upper(sql).find(Upper(word));
  return at == std::string::npos ? std::string() : std::string(sql.substr(at + word.size()));
}

// One row of sqlite_schema: its type, name, the table it belongs to, and the creating SQL. sql is
// optional because SQLite stores NULL there for indexes it creates itself from UNIQUE or PRIMARY
// KEY constraints.
struct SchemaObject {
  std::string type, name, table;
  std::optional<std::string> sql;
};

// Renders every table (columns in order with type, NOT NULL, default and
// primary-key position; foreign keys), every full-text table, every index
// (columns, uniqueness, where it came from, partial condition) and every
// trigger (when it fires) as lines of text. The runner's own table and
// SQLite's internal ones are left out.
std::string DumpSchema(DB& db, const core::Context& ctx) {
  // Ordering by name keeps the table blocks and the trigger lines in a fixed order, so two dumps
  // of the same schema compare equal text for text.
  auto objects = Many<SchemaObject>(db, ctx, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name", {},
                                    [](Row& r, SchemaObject& o) { return r.Scan(o.type, o.name, o.table, o.sql); });
  if (!objects) return "error: " + objects.error().message();

  struct TableKind {
    std::string name, type;
    int64_t without_rowid = 0;
  };
  auto kinds = Many<TableKind>(db, ctx, "SELECT name, type, wr FROM pragma_table_list WHERE schema = 'main'", {},
                               [](Row& r, TableKind& k) { return r.Scan(k.name, k.type, k.without_rowid); });
  if (!kinds) return "error: " + kinds.error().message();
  auto kind_of = [&](const std::string& name) {
    for (const auto& k : *kinds)
      if (k.name == name) return k;
    return TableKind{};
  };
  // Returns the creating SQL of the first object with that name that has any, or empty text when
  // none has.
  auto sql_of = [&](const std::string& name) {
    for (const auto& o : *objects)
      if (o.name == name && o.sql) return *o.sql;
    return std::string();
  };

  std::vector<std::string> out, indexes;
  for (const auto& o : *objects) {
    // SQLite's own tables and the migration runner's bookkeeping table are left out, so the
    // manifest describes only the application's schema.
    if (o.type != "table" || o.name.starts_with("sqlite_") || o.name == kMigrationTable) continue;
    auto kind = kind_of(o.name);
    // Shadow tables are the storage a virtual table's module creates for itself. The virtual
    // table's own line, with its USING clause, already stands for them.
    if (kind.type == "shadow") continue;
    if (kind.type == "virtual") {
      // A virtual table is described by the normalized text after " USING ": its module and
      // arguments. Its columns, keys and indexes are not read.
      out.push_back("virtual " + o.name + " " + Normalize(After(o.sql.value_or(""), " USING ")));
      continue;
    }
    out.push_back("table " + o.name + (kind.without_rowid ? " without rowid" : ""));

    struct Column {
      std::string name, type;
      int64_t not_null = 0, pk = 0;
      std::optional<std::string> dflt;
    };
    // table_xinfo is used instead of table_info so that hidden and generated columns are listed
    // too. pk is the column's 1-based place in the primary key and 0 when the column is not part
    // of it, so a key (user_id, item_type) prints "pk1" and "pk2".
    auto columns = Many<Column>(db, ctx, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_xinfo(?)",
                                {o.name}, [](Row& r, Column& c) { return r.Scan(c.name, c.type, c.not_null, c.dflt, c.pk); });
    if (!columns) return "error: " + columns.error().message();
    for (const auto& c : *columns) {
      std::string line = "  " + c.name + " " + c.type;
      if (c.not_null) line += " not null";
      if (c.dflt) line += " default " + *c.dflt;
      if (c.pk) line += " pk" + std::to_string(c.pk);
      out.push_back(line);
    }

    struct ForeignKey {
      int64_t id = 0;
      std::string table, from, on_delete;
      std::optional<std::string> to;
    };
    auto fks = Many<ForeignKey>(
        db, ctx, "SELECT id, \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list(?) ORDER BY id, seq",
        {o.name}, [](Row& r, ForeignKey& f) { return r.Scan(f.id, f.table, f.from, f.to, f.on_delete); });
    if (!fks) return "error: " + fks.error().message();
    std::vector<std::string> fk_lines;
    // A composite foreign key comes back as several rows sharing one id, ordered by seq. This loop
    // walks each such run and joins its columns. For example, rows with id 0 for a->x and b->y
    // make "fk (a, b) -> t(x, y) on delete cascade". A NULL "to" (a reference to the parent's
    // primary key) prints as an empty name.
    for (size_t i = 0; i < fks->size();) {
      std::string from, to;
      size_t j = i;
      for (; j < fks->size() && (*fks)[j].id == (*fks)[i].id; ++j) {
        from += (j > i ? ", " : "") + (*fks)[j].from;
        to += (j > i ? ", " : "") + (*fks)[j].to.value_or("");
      }
      fk_lines.push_back("  fk (" + from + ") -> " + (*fks)[i].table + "(" + to + ") on delete " +
                         Lower((*fks)[i].on_delete));
      i = j;
    }
    std::sort(fk_lines.begin(), fk_lines.end());
    out.insert(out.end(), fk_lines.begin(), fk_lines.end());

    struct Index {
      std::string name, origin;
      int64_t unique = 0, partial = 0;
    };
    auto list = Many<Index>(db, ctx, "SELECT name, \"unique\", origin, partial FROM pragma_index_list(?)", {o.name},
                            [](Row& r, Index& i) { return r.Scan(i.name, i.unique, i.origin, i.partial); });
    if (!list) return "error: " + list.error().message();
    for (const auto& ix : *list) {
      struct Key {
        std::optional<std::string> name;
        int64_t cid = 0, desc = 0;
        std::string coll;
      };
      // key = 1 keeps the index's own key columns and drops the auxiliary columns that index_xinfo
      // appends after them. Ordering by seqno keeps them in index order.
      auto keys = Many<Key>(db, ctx,
                            "SELECT name, cid, \"desc\", coll FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno",
                            {ix.name}, [](Row& r, Key& k) { return r.Scan(k.name, k.cid, k.desc, k.coll); });
      if (!keys) return "error: " + keys.error().message();
      std::string cols;
      for (const auto& k : *keys) {
        if (!cols.empty()) cols += ", ";
        // A key with no name is either an expression (cid -2), printed as "<expr>", or the rowid
        // (cid -1).
        cols += k.name.value_or(k.cid == -2 ? "<expr>" : "rowid");
        if (k.desc) cols += " desc";
        // The default BINARY collation is left implicit. Any other collation, such as NOCASE, is
        // printed lower-cased.
        if (Upper(k.coll) != "BINARY") cols += " collate " + Lower(k.coll);
      }
      std::string line = "index " + ix.name + " on " + o.name + " (" + cols + ")";
      if (ix.unique) line += " unique";
      // Indexes made by CREATE INDEX get no suffix. Those made from a constraint are marked "u" or
      // "pk", so an index moving between the two forms shows up as a change.
      if (ix.origin != "c") line += " " + ix.origin;
      if (ix.partial) {
        auto sql = sql_of(ix.name);
        // The last " WHERE " in the CREATE INDEX text starts the partial condition, and 7 is that
        // word's length with its spaces. Taking the last occurrence keeps a WHERE inside the
        // condition from cutting it short.
        auto at = Upper(sql).rfind(" WHERE ");
        line += " where " + Normalize(sql.substr(at + 7));
      }
      indexes.push_back(line);
    }
  }
  // Index lines from all tables are gathered here, sorted, and written after every table block, so
  // where an index sits in the dump depends only on its own text.
  std::sort(indexes.begin(), indexes.end());
  out.insert(out.end(), indexes.begin(), indexes.end());

  for (const auto& o : *objects) {
    if (o.type != "trigger") continue;
    auto sql = Normalize(o.sql.value_or(""));
    // head is the trigger's SQL up to its body. After() then removes everything through the
    // trigger's name. For example, "CREATE TRIGGER t AFTER INSERT ON x BEGIN ... END" gives "
    // AFTER INSERT ON x", and the outer Normalize drops its leading space.
    auto head = sql.substr(0, Upper(sql).find(" BEGIN"));
    out.push_back("trigger " + o.name + ": " + Normalize(After(head, o.name)));
  }

  std::string text;
  for (const auto& line : out) text += line + "\n";
  return text;
}

// The manifest lives under the source tree named by PELLUCINE_SOURCE_DIR. When that variable is
// unset, the path is taken from the current directory.
std::string ManifestPath() {
  const char* root = std::getenv("PELLUCINE_SOURCE_DIR");
  return std::string(root ? root : ".") + "/server/internal/db/testdata/schema.txt";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Lines only one side has, so a failure names what changed.
std::string Difference(const std::string& want, const std::string& got) {
  // Each side's lines go into a multiset, and every line on one side that never appears on the
  // other is reported. For example, wanting "a\nb" and getting "a\nc" gives "- b\n+ c\n".
  auto w = Lines(want), g = Lines(got);
  std::multiset<std::string> ws(w.begin(), w.end()), gs(g.begin(), g.end());
  std::string out;
  for (const auto& l : w)
    if (!gs.contains(l)) out += "- " + l + "\n";
  for (const auto& l : g)
    if (!ws.contains(l)) out += "+ " + l + "\n";
  // When neither side has a line the other lacks, the texts can still differ by the order of their
  // lines, and the message says so.
  return out.empty() ? "(same lines, different order)\n" : out;
}

// The embedded migration files up to and including a version.
std::vector<MigrationFile> FilesUpTo(int64_t version) {
  std::vector<MigrationFile> out;
  for (const auto& f : EmbeddedMigrations()) {
    auto m = ParseMigration(f.name, f.content);
    if (m && m->version <= version) out.push_back(f);
  }
  return out;
}

class SchemaTest : public ::testing::Test {
 protected:
  // Each test starts from a new, empty database file inside the fixture's own temporary directory.
  void SetUp() override {
    auto opened = Open((dir_ / "pellucine.db").string());
    ASSERT_TRUE(opened) << opened.error().message();
    db_ = std::move(*opened);
  }

  void MigrateAll() { ASSERT_TRUE(Migrate(ctx_, *db_)) << "migrate"; }
  // Applies only the embedded files up to the given version, leaving the database in that older
  // shape for the data-change tests.
  void MigrateTo(int64_t version) {
    auto files = FilesUpTo(version);
    auto st = MigrateFiles(ctx_, *db_, files);
    ASSERT_TRUE(st) << st.error().message();
  }

  void Run(std::string_view sql, Args args = {}) {
    auto st = Exec(*db_, ctx_, sql, args);
    ASSERT_TRUE(st) << sql << ": " << st.error().message();
  }
  void RunAll(const std::vector<std::string>& statements) {
    for (const auto& s : statements) Run(s);
  }
  // Reads one nullable integer. A failed query is reported but does not stop the test, and both
  // failure and NULL come back as -1, so a count check against 0 or 1 still fails.
  int64_t Int(std::string_view sql, Args args = {}) {
    auto v = One<std::optional<int64_t>>(*db_, ctx_, sql, args);
    EXPECT_TRUE(v) << sql << ": " << v.error().message();
    return v && *v ? **v : -1;
  }
  // Like Int, but a failure or NULL comes back as "<null>".
  std::string Text(std::string_view sql, Args args = {}) {
    auto v = One<std::optional<std::string>>(*db_, ctx_, sql, args);
    EXPECT_TRUE(v) << sql << ": " << v.error().message();
    return v && *v ? **v : "<null>";
  }

  TempDir dir_;
  core::Context ctx_;
  std::unique_ptr<DB> db_;
};

TEST_F(SchemaTest, FreshDatabaseMatchesManifest) {
  MigrateAll();
  std::vector<int64_t> want_versions;
  // The expected applied versions are 1 to 57 without 27, which is 56 in all. The size check below
  // guards that arithmetic.
  for (int64_t v = 1; v <= 57; ++v)
    if (v != 27) want_versions.push_back(v);
  EXPECT_EQ(*AppliedVersions(ctx_, *db_), want_versions);
  ASSERT_EQ(want_versions.size(), 56u);

  auto got = DumpSchema(*db_, ctx_);
  // With PELLUCINE_UPDATE_SCHEMA set, the current dump is written over the manifest first. The
  // read that follows then compares the dump with itself and passes.
  if (std::getenv("PELLUCINE_UPDATE_SCHEMA")) std::ofstream(ManifestPath()) << got;
  std::ifstream in(ManifestPath());
  ASSERT_TRUE(in) << "no manifest at " << ManifestPath();
  std::stringstream want;
  want << in.rdbuf();
  // The texts are compared with == rather than EXPECT_EQ so that the failure message is the short
  // line difference rather than two whole dumps.
  EXPECT_TRUE(got == want.str()) << "schema differs from " << ManifestPath() << ":\n"
                                 << Difference(want.str(), got)
                                 << "(run with PELLUCINE_UPDATE_SCHEMA=1 to rewrite it after checking)";

  // A second start finds nothing to do and changes nothing.
  MigrateAll();
  EXPECT_EQ(*AppliedVersions(ctx_, *db_), want_versions);
  EXPECT_EQ(DumpSchema(*db_, ctx_), got);
}

TEST_F(SchemaTest, UpgradeFromVersion26SkipsTheGap) {
  // Building through version 26 should record exactly the 26 versions 1 to 26. The full run then
  // has to reach 57 without ever recording 27, ending with the same 56 versions as a fresh
  // database.
  MigrateTo(26);
  auto before = *AppliedVersions(ctx_, *db_);
  ASSERT_EQ(before.back(), 26);
  ASSERT_EQ(before.size(), 26u);
  MigrateAll();
  auto after = *AppliedVersions(ctx_, *db_);
  EXPECT_EQ(after.size(), 56u);
  EXPECT_EQ(std::count(after.begin(), after.end(), 27), 0);
  EXPECT_EQ(after.back(), 57);
}

// Statements elsewhere name these indexes with INDEXED BY and fail to prepare
// when one is missing, or when a partial index's condition is not implied.
TEST_F(SchemaTest, ForcedIndexesServeTheirQueries) {
  // Every index is used on an empty database, so each count is 0 when the statement prepares. A
  // prepare failure makes Int return -1. Each where clause is chosen to satisfy its index's
  // partial condition, where it has one.
  MigrateAll();
  struct Case {
    const char* table;
    const char* index;
    const char* where;
  };
  const Case cases[] = {
      {"media_files", "media_files_added_idx", "library_id = 1 AND status = 'present'"},
      {"media_files", "media_files_extra_of_idx", "extra_of IS NOT NULL"},
      {"media_files", "media_files_library_status_idx", "library_id = 1"},
      {"media_files", "media_files_match_idx", "library_id = 1"},
      {"media_files", "media_files_trickplay_idx", "status = 'present' AND extra_kind IS NULL"},
      {"media_files", "media_files_unreadable_idx", "probe_error IS NOT NULL"},
      {"movies", "movies_cast_unchecked_idx", "cast_checked_at IS NULL"},
      {"movies", "movies_collection_idx", "collection_id IS NOT NULL"},
      {"movies", "movies_tmdb_idx", "tmdb_id = 1"},
      {"shows", "shows_cast_unchecked_idx", "cast_checked_at IS NULL"},
      {"shows", "shows_tmdb_idx", "tmdb_id = 1"},
      {"episodes", "episodes_show_air_date_idx", "show_id = 1"},
      {"episode_arrivals", "episode_arrivals_follow_idx", "tmdb_id = 1 AND id > 0"},
      {"movie_cast", "movie_cast_person_idx", "person_id = 1"},
      {"show_cast", "show_cast_person_idx", "person_id = 1"},
      {"watch_state", "watch_state_item_idx", "item_type = 'movie'"},
      {"watch_state", "watch_state_user_updated_idx", "user_id = 1"},
      {"plays", "plays_day_idx", "local_day < '2024-01-01'"},
      {"plays", "plays_open_idx", "stopped_at IS NULL"},
      {"plays", "plays_stats_idx", "started_at >= ''"},
      {"plays", "plays_conversions_idx", "group_latest = 1 AND mode != 'direct'"},
      {"plays", "plays_user_idx", "user_id = 1"},
      {"plex_sync_runs", "plex_run_ready_idx", "status = 'queued'"},
      {"plex_sync_runs", "plex_run_leased_idx", "status = 'running'"},
      {"live_tv_programmes", "live_tv_programme_window", "channel_id = 'c'"},
      {"live_tv_reminders", "live_tv_reminder_user", "user_id = 1"},
      {"live_tv_recordings", "live_tv_recording_state", "state = 'done'"},
      {"live_tv_recordings", "live_tv_recording_section", "section = 'now'"},
      {"live_tv_recordings", "live_tv_recording_programme", "programme_id = 'p'"},
      {"live_tv_recordings", "live_tv_recording_file", "media_file_id = 1"},
      {"live_tv_recordings", "live_tv_recording_manual", "programme_id = ''"},
      {"live_tv_recordings", "live_tv_recording_section_bytes", "section = 'recorded'"},
  };
  for (const auto& c : cases) {
    // INDEXED BY makes SQLite refuse the statement when the named index is missing or cannot serve
    // this WHERE clause. The count's value does not matter beyond proving that the statement ran.
    std::string sql = std::string("SELECT count(*) FROM ") + c.table + " INDEXED BY " + c.index + " WHERE " + c.where;
    EXPECT_EQ(Int(sql), 0) << c.index;
  }
}

// A small library with one of everything that hangs on its files and titles.
const std::vector<std::string> kWorld = {
    "INSERT INTO users (id, name, password_hash) VALUES (1, 'ann', 'h')",
    "INSERT INTO libraries (id, type, name, path) VALUES (1, 'movie', 'Films', '/films')",
    "INSERT INTO library_folders (library_id, path, position) VALUES (1, '/more-films', 1)",
    "INSERT INTO movies (id, library_id, tmdb_id, title) VALUES (1, 1, 100, 'Heat')",
    "INSERT INTO shows (id, library_id, tmdb_id, title) VALUES (1, 1, 200, 'Lost')",
    "INSERT INTO seasons (id, show_id, number) VALUES (1, 1, 1)",
    "INSERT INTO episodes (id, season_id, show_id, number, title) VALUES (1, 1, 1, 1, 'Pilot')",
    "INSERT INTO media_files (id, library_id, path, size, mtime, movie_id) VALUES (1, 1, '/films/heat.mkv', 1, 't', 1)",
    "INSERT INTO media_files (id, library_id, path, size, mtime, extra_kind, extra_of)"
    " VALUES (2, 1, '/films/heat-trailer.mkv', 1, 't', 'trailer', 1)",
    "INSERT INTO media_files (id, library_id, path, size, mtime) VALUES (3, 1, '/films/lost.mkv', 1, 't')",
    "INSERT INTO episode_files (episode_id, media_file_id) VALUES (1, 3)",
    "INSERT INTO match_overrides (library_id, folder, tmdb_id) VALUES (1, 'heat', 100)",
    "INSERT INTO season_maps (library_id, folder, from_season, tmdb_id, to_season) VALUES (1, 'lost', 1, 200, 1)",
    "INSERT INTO plex_connections (id, machine_identifier, origin, owner_plex_id) VALUES (1, 'm', 'o', 1)",
    "INSERT INTO plex_library_links (connection_id, section_id, section_uuid, library_id) VALUES (1, 1, 'u', 1)",
    "INSERT INTO movie_tags (movie_id, kind, value) VALUES (1, 'genre', 'Crime')",
    "INSERT INTO movie_cast (movie_id, billing, person_id, name) VALUES (1, 0, 7, 'Al')",
    "INSERT INTO show_tags (show_id, kind, value) VALUES (1, 'genre', 'Drama')",
    "INSERT INTO show_cast (show_id, billing, person_id, name) VALUES (1, 0, 8, 'Jo')",
    "INSERT INTO watch_state (user_id, item_type, item_id, media_file_id) VALUES (1, 'movie', 1, 1), (1, 'episode', 1, 3)",
    "INSERT INTO watch_guards (user_id, item_type, item_id, owner, revision)"
    " VALUES (1, 'movie', 1, 'local', 1), (1, 'episode', 1, 'local', 1)",
    "INSERT INTO plex_exclusions (connection_id, user_id, item_type, item_id) VALUES (1, 1, 'movie', 1), (1, 1, 'episode', 1)",
    "INSERT INTO plex_history_events (machine_identifier, source_epoch, user_id, plex_user_id, source_key, fingerprint,"
    " item_type, item_id, title, viewed_at, imported_at)"
    " VALUES ('m', 'e', 1, 1, 'k1', 'f', 'movie', 1, 'Heat', 't', 't'), ('m', 'e', 1, 1, 'k2', 'f', 'episode', 1, 'Pilot', 't', 't')",
    "INSERT INTO episode_arrivals (tmdb_id, season, number, episode_id, arrived_at) VALUES (200, 1, 1, 1, 't')",
    "INSERT INTO media_segments (media_file_id, kind, start_ms, source) VALUES (1, 'intro', 0, 'manual')",
    "INSERT INTO segment_analyses (media_file_id, source, algo_version, file_mtime, file_size) VALUES (1, 'chapter', 1, 't', 1)",
    "INSERT INTO audio_fingerprints (media_file_id, region, algo_version, file_mtime, file_size, start_ms, length_ms, data)"
    " VALUES (1, 'intro', 1, 't', 1, 0, 1, x'00')",
    "INSERT INTO downloaded_subtitles (media_file_id, provider, provider_file_id, path, downloaded_by)"
    " VALUES (1, 'os', '1', '/s.srt', 1)",
    "INSERT INTO trickplay (media_file_id, version, algo_version, file_size, file_mtime, status) VALUES (1, 'v', 1, 1, 't', 'done')",
    "INSERT INTO subtitle_timing (user_id, file_id, track_key, timing_ms, file_size) VALUES (1, 1, 's2', 500, 1)",
    "INSERT INTO history_items (id, item_type, item_id, title) VALUES (1, 'movie', 1, 'Heat')",
    "INSERT INTO plays (public_id, user_id, user_name, history_item_id, media_file_id, item_type, started_at, last_seen_at,"
    " mode, local_day, local_hour, local_weekday) VALUES ('p1', 1, 'ann', 1, 1, 'movie', 't', 't', 'direct', 'd', 0, 0)",
    "INSERT INTO problems (user_id, item_type, item_id, media_file_id, kind) VALUES (1, 'movie', 1, 1, 'video')",
    "INSERT INTO offline_downloads (public_id, user_id, device_key, media_file_id, file_size, file_mtime, mode, request)"
    " VALUES ('o1', 1, 'dev', 1, 1, 't', 'direct', '{}')",
    "INSERT INTO live_tv_recordings (id, source_id, channel_id, number, start_at, end_at, priority, state, section,"
    " media_file_id, data, created_at, updated_at) VALUES ('r1', 's', 'c', '2.1', 1, 2, 0, 'done', 'recorded', 1, '{}', 0, 0)",
};

TEST_F(SchemaTest, DeletesReachWhatTheyShould) {
  struct Check {
    const char* sql;
    int64_t want;
  };
  struct Case {
    const char* name;
    const char* del;
    std::vector<Check> checks;
  };
  const std::vector<Case> cases = {
      {"library",
       "DELETE FROM libraries WHERE id = 1",
       {{"SELECT count(*) FROM library_folders", 0},
        {"SELECT count(*) FROM media_files", 0},
        {"SELECT count(*) FROM movies", 0},
        {"SELECT count(*) FROM shows", 0},
        {"SELECT count(*) FROM episodes", 0},
        {"SELECT count(*) FROM match_overrides", 0},
        {"SELECT count(*) FROM season_maps", 0},
        {"SELECT count(*) FROM plex_library_links", 0},
        {"SELECT count(*) FROM watch_state", 0},
        {"SELECT count(*) FROM watch_guards", 0},
        {"SELECT count(*) FROM plays WHERE media_file_id IS NULL", 1},
        {"SELECT count(*) FROM problems WHERE media_file_id IS NULL", 1},
        {"SELECT count(*) FROM episode_arrivals WHERE episode_id IS NULL", 1},
        {"SELECT count(*) FROM users", 1}}},
      {"media file",
       "DELETE FROM media_files WHERE id IN (1, 3)",
       {{"SELECT count(*) FROM episode_files", 0},
        {"SELECT count(*) FROM media_segments", 0},
        {"SELECT count(*) FROM segment_analyses", 0},
        {"SELECT count(*) FROM audio_fingerprints", 0},
        {"SELECT count(*) FROM downloaded_subtitles", 0},
        {"SELECT count(*) FROM trickplay", 0},
        {"SELECT count(*) FROM subtitle_timing", 0},
        {"SELECT count(*) FROM watch_state WHERE media_file_id IS NULL", 2},
        {"SELECT count(*) FROM plays WHERE media_file_id IS NULL", 1},
        {"SELECT count(*) FROM problems WHERE media_file_id IS NULL", 1},
        {"SELECT count(*) FROM offline_downloads WHERE media_file_id IS NULL", 1},
        {"SELECT count(*) FROM live_tv_recordings WHERE media_file_id IS NULL", 1},
        {"SELECT count(*) FROM movies", 1},
        {"SELECT count(*) FROM episodes", 1}}},
      {"film",
       "DELETE FROM movies WHERE id = 1",
       {{"SELECT count(*) FROM movie_tags", 0},
        {"SELECT count(*) FROM movie_cast", 0},
        {"SELECT count(*) FROM watch_state WHERE item_type = 'movie'", 0},
        {"SELECT count(*) FROM watch_guards WHERE item_type = 'movie'", 0},
        {"SELECT count(*) FROM plex_exclusions WHERE item_type = 'movie'", 0},
        {"SELECT count(*) FROM plex_history_events WHERE item_type = 'movie' AND item_id IS NULL", 1},
        {"SELECT count(*) FROM media_files WHERE id IN (1, 2) AND movie_id IS NULL AND extra_of IS NULL", 2},
        {"SELECT count(*) FROM watch_state WHERE item_type = 'episode'", 1},
        {"SELECT count(*) FROM plex_exclusions WHERE item_type = 'episode'", 1}}},
      {"series",
       "DELETE FROM shows WHERE id = 1",
       {{"SELECT count(*) FROM seasons", 0},
        {"SELECT count(*) FROM episodes", 0},
        {"SELECT count(*) FROM show_tags", 0},
        {"SELECT count(*) FROM show_cast", 0},
        {"SELECT count(*) FROM episode_files", 0},
        {"SELECT count(*) FROM watch_state WHERE item_type = 'episode'", 0},
        {"SELECT count(*) FROM media_files", 3}}},
      {"season",
       "DELETE FROM seasons WHERE id = 1",
       {{"SELECT count(*) FROM episodes", 0}, {"SELECT count(*) FROM shows", 1}}},
      {"episode",
       "DELETE FROM episodes WHERE id = 1",
       {{"SELECT count(*) FROM episode_files", 0},
        {"SELECT count(*) FROM watch_state WHERE item_type = 'episode'", 0},
        {"SELECT count(*) FROM watch_guards WHERE item_type = 'episode'", 0},
        {"SELECT count(*) FROM plex_exclusions WHERE item_type = 'episode'", 0},
        {"SELECT count(*) FROM plex_history_events WHERE item_type = 'episode' AND item_id IS NULL", 1},
        {"SELECT count(*) FROM episode_arrivals WHERE episode_id IS NULL", 1},
        {"SELECT count(*) FROM watch_state WHERE item_type = 'movie'", 1},
        {"SELECT count(*) FROM media_files", 3}}},
      {"user",
       "DELETE FROM users WHERE id = 1",
       {{"SELECT count(*) FROM plays", 0},
        {"SELECT count(*) FROM watch_state", 0},
        {"SELECT count(*) FROM subtitle_timing", 0},
        {"SELECT count(*) FROM problems", 0},
        {"SELECT count(*) FROM plex_history_events", 0},
        {"SELECT count(*) FROM downloaded_subtitles WHERE downloaded_by IS NULL", 1},
        {"SELECT count(*) FROM history_items", 1}}},
  };
  // Each case replaces the fixture's database with a fresh one in its own directory, fully
  // migrated and filled with kWorld. This way no case sees what an earlier delete removed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto opened = Open((dir / "pellucine.db").string());
    ASSERT_TRUE(opened);
    db_ = std::move(*opened);
    MigrateAll();
    RunAll(kWorld);
    Run(c.del);
    // A want of 0 means the delete cascaded into that table. A want of 1 or 2 on an "IS NULL"
    // query means the reference was set to NULL and the row kept. Checks on unrelated tables
    // confirm that the delete stopped there.
    for (const auto& check : c.checks) EXPECT_EQ(Int(check.sql), check.want) << check.sql;
  }
}

TEST_F(SchemaTest, ConstraintsRefuseBadRows) {
  MigrateAll();
  RunAll({
      "INSERT INTO users (id, name, password_hash) VALUES (1, 'ann', 'h')",
      "INSERT INTO libraries (id, type, name, path) VALUES (1, 'movie', 'Films', '/films')",
      "INSERT INTO libraries (id, type, name, path) VALUES (2, 'movie', 'More', '/more')",
      "INSERT INTO movies (library_id, tmdb_id, title) VALUES (1, 100, 'Heat')",
      "INSERT INTO media_files (id, library_id, path, size, mtime) VALUES (1, 1, '/films/a.mkv', 1, 't')",
      "INSERT INTO live_tv_sources (id, device_id, name, address, model, firmware, tuner_count)"
      " VALUES ('s', 'd', 'n', 'a', 'm', 'f', 1)",
      "INSERT INTO live_tv_channels (id, source_id, provider_key, number, name, stream_path, major, minor, last_seen_at)"
      " VALUES ('c', 's', 'k', '2.1', 'n', '/', 2, 1, 't')",
  });
  struct Case {
    const char* sql;
    bool ok;
  };
  const Case cases[] = {
      {"INSERT INTO subtitle_timing (file_id, track_key, timing_ms, file_size) VALUES (1, 's1', 0, 1)", false},
      {"INSERT INTO subtitle_timing (user_id, file_id, track_key, timing_ms, file_size) VALUES (1, 1, 's1', 0, 1)", true},
      {"INSERT INTO subtitle_timing (file_id, track_key, timing_ms, file_size) VALUES (1, 's1', 60000, 1)", true},
      {"INSERT INTO subtitle_timing (file_id, track_key, timing_ms, file_size) VALUES (1, 's1', -500, 1)", false},
      {"INSERT INTO subtitle_timing (file_id, track_key, timing_ms, file_size) VALUES (1, 's2', 60001, 1)", false},
      {"INSERT INTO movies (library_id, tmdb_id, title) VALUES (1, 100, 'Heat again')", false},
      {"INSERT INTO movies (library_id, tmdb_id, title) VALUES (2, 100, 'Heat elsewhere')", true},
      {"INSERT INTO media_files (library_id, path, size, mtime, status) VALUES (1, '/films/b.mkv', 1, 't', 'gone')", false},
      {"INSERT INTO media_files (library_id, path, size, mtime, match_status) VALUES (1, '/films/c.mkv', 1, 't', 'odd')",
       false},
      {"INSERT INTO libraries (type, name, path) VALUES ('movie', 'Dup', '/films')", false},
      {"INSERT INTO users (name, password_hash) VALUES ('ANN', 'h')", false},
      {"INSERT INTO users (id, name, password_hash) VALUES (1, 'bob', 'h')", false},
      {"INSERT INTO watch_guards (user_id, item_type, item_id, owner, revision, import_run)"
       " VALUES (1, 'movie', 1, 'local', 1, 5)",
       false},
      {"INSERT INTO watch_guards (user_id, item_type, item_id, owner, revision) VALUES (1, 'movie', 2, 'import', 1)", false},
      {"INSERT INTO live_tv_sources (id, device_id, name, address, model, firmware, tuner_count)"
       " VALUES ('s2', 'd', 'n', 'a', 'm', 'f', 1)",
       false},
      {"INSERT INTO live_tv_sources (id, device_id, name, address, model, firmware, tuner_count)"
       " VALUES ('s3', 'd3', 'n', 'a', 'm', 'f', 33)",
       false},
      {"INSERT INTO live_tv_sources (id, device_id, name, address, model, firmware, tuner_count)"
       " VALUES ('s4', 'd4', 'n', 'a', 'm', 'f', 32)",
       true},
      {"INSERT INTO live_tv_programmes (id, channel_id, start_at, end_at, title) VALUES ('p', 'c', 5, 5, 't')", false},
      {"INSERT INTO live_tv_recordings (id, source_id, channel_id, number, start_at, end_at, priority, state, section,"
       " path, data, created_at, updated_at) VALUES ('r1', 's', 'c', '2.1', 1, 2, 0, 'done', 'recorded', '/r.ts', '{}', 0, 0)",
       true},
      {"INSERT INTO live_tv_recordings (id, source_id, channel_id, number, start_at, end_at, priority, state, section,"
       " path, data, created_at, updated_at) VALUES ('r2', 's', 'c', '2.1', 1, 2, 0, 'done', 'recorded', '/r.ts', '{}', 0, 0)",
       false},
      {"INSERT INTO episode_arrivals (tmdb_id, season, number, arrived_at) VALUES (9, 1, 1, 't')", true},
      {"INSERT INTO episode_arrivals (tmdb_id, season, number, arrived_at) VALUES (9, 1, 1, 't')", false},
      {"INSERT INTO downloaded_subtitles (media_file_id, provider, provider_file_id, path) VALUES (1, 'os', '7', '/a')", true},
      {"INSERT INTO downloaded_subtitles (media_file_id, provider, provider_file_id, path) VALUES (1, 'os', '7', '/b')",
       false},
  };
  // Inserts that succeed stay in the database, so the cases depend on their order. Each second
  // episode_arrivals, downloaded_subtitles and live_tv_recordings insert fails only because its
  // twin just above went in.
  for (const auto& c : cases) {
    auto st = Exec(*db_, ctx_, c.sql);
    EXPECT_EQ(bool(st), c.ok) << c.sql << (st ? "" : ": " + st.error().message());
  }
  // Two shared timings for one file and track are one too many; the check
  // above left the first one standing.
  EXPECT_FALSE(Exec(*db_, ctx_,
                    "INSERT INTO subtitle_timing (file_id, track_key, timing_ms, file_size) VALUES (1, 's1', 100, 1)"));
}

TEST_F(SchemaTest, LibraryFolderTriggers) {
  MigrateAll();
  RunAll({
      "INSERT INTO libraries (id, type, name, path) VALUES (1, 'movie', 'Films', '/films')",
      "INSERT INTO libraries (id, type, name, path) VALUES (2, 'tv', 'Series', '/series')",
      "INSERT INTO library_folders (library_id, path, position) VALUES (2, '/more-series', 1)",
  });
  // Creating a library adds its own path as a folder at position 0, as the expected "/films 0"
  // shows.
  EXPECT_EQ(Text("SELECT path || ' ' || position FROM library_folders WHERE library_id = 1"), "/films 0");

  // A new library whose path some folder already has leaves no library behind.
  EXPECT_FALSE(Exec(*db_, ctx_, "INSERT INTO libraries (type, name, path) VALUES ('movie', 'X', '/more-series')"));
  EXPECT_EQ(Int("SELECT count(*) FROM libraries"), 2);

  // Changing a library's path rewrites its own folder row to the new path.
  Run("UPDATE libraries SET path = '/films-new' WHERE id = 1");
  EXPECT_EQ(Text("SELECT group_concat(path) FROM library_folders WHERE library_id = 1"), "/films-new");

  // Only this library's folder moves: once its folder has gone elsewhere and
  // another library holds the old path, changing the path moves nothing.
  RunAll({
      "UPDATE library_folders SET path = '/films-moved' WHERE library_id = 1",
      "INSERT INTO library_folders (library_id, path, position) VALUES (2, '/films-new', 2)",
      "UPDATE libraries SET path = '/films-newer' WHERE id = 1",
  });
  // Library 1's folder has already been moved away from its old path, so the path change finds
  // nothing of library 1's to move. The folder library 2 now holds at that path stays as it is.
  EXPECT_EQ(Text("SELECT group_concat(path) FROM library_folders WHERE library_id = 1"), "/films-moved");
  EXPECT_EQ(Int("SELECT count(*) FROM library_folders WHERE library_id = 2 AND path = '/films-new'"), 1);
}

TEST_F(SchemaTest, AccountAndPlexTriggers) {
  MigrateAll();
  RunAll({
      "INSERT INTO users (id, name, password_hash, is_admin) VALUES (1, 'ann', 'h', 1), (2, 'bob', 'h', 1), (3, 'cy', 'h', 0)",
      "INSERT INTO activity_daily (local_day, user_id, item_type, mode, network, plays) VALUES ('d', 3, 'movie', 'direct', 'local', 1)",
      "INSERT INTO plex_connections (id, machine_identifier, origin, owner_plex_id, authorized_by, enabled_by, sync_enabled,"
      " next_sync_at, history_cursor_user) VALUES (1, 'm', 'o', 1, 1, 2, 1, 'soon', 4)",
      "INSERT INTO plex_user_links (connection_id, plex_user_id, kind, user_id) VALUES (1, 10, 'owner', 3)",
  });
  // A new connection gets a random baseline; a given one is kept.
  EXPECT_EQ(Int("SELECT length(source_epoch) = 32 AND source_epoch = lower(source_epoch) FROM plex_connections"), 1);
  Run("INSERT INTO plex_connections (machine_identifier, origin, owner_plex_id, source_epoch) VALUES ('n', 'o', 1, 'mine')");
  EXPECT_EQ(Text("SELECT source_epoch FROM plex_connections WHERE machine_identifier = 'n'"), "mine");

  // Deleting an account takes its history and roll-ups, and its number is
  // never handed out again.
  Run("DELETE FROM users WHERE id = 3");
  EXPECT_EQ(Int("SELECT count(*) FROM activity_daily"), 0);
  EXPECT_EQ(Int("SELECT generation FROM plex_connections WHERE id = 1"), 2);
  // The expected "00" is the concatenation of sync_enabled, next_sync_at and history_cursor_user
  // as the delete leaves them, compared as one text.
  EXPECT_EQ(Text("SELECT sync_enabled || next_sync_at || history_cursor_user FROM plex_connections WHERE id = 1"), "00");
  // The number 3 once belonged to a deleted account, so reusing it fails. A new number is
  // accepted, and account_sequence records it as the highest.
  EXPECT_FALSE(Exec(*db_, ctx_, "INSERT INTO users (id, name, password_hash) VALUES (3, 'dee', 'h')"));
  Run("INSERT INTO users (id, name, password_hash) VALUES (4, 'dee', 'h')");
  EXPECT_EQ(Int("SELECT last_id FROM account_sequence"), 4);

  // The enabling admin going clears the authorisation too, which raises the
  // generation once more.
  Run("DELETE FROM users WHERE id = 2");
  // User 2 was enabled_by on the connection. Deleting that user clears authorized_by as well and
  // raises the generation a second time, from 2 to 3.
  EXPECT_EQ(Text("SELECT coalesce(authorized_by, 'none') || ' ' || generation FROM plex_connections WHERE id = 1"),
            "none 3");

  // Turning history off purges imported history and moves the cut-off, also
  // when it was off already.
  Run("INSERT INTO plex_history_events (machine_identifier, source_epoch, user_id, plex_user_id, source_key, fingerprint,"
      " item_type, title, viewed_at, imported_at) VALUES ('m', 'e', 1, 1, 'k', 'f', 'movie', 'T', 't', 't')");
  // Setting record_history to 0 deletes the user's imported Plex history events.
  Run("UPDATE users SET record_history = 0 WHERE id = 1");
  EXPECT_EQ(Int("SELECT count(*) FROM plex_history_events"), 0);
  Run("UPDATE plex_history_policy SET cutoff = 'x'");
  // The same update again, with record_history already 0, must still move the cutoff away from the
  // 'x' planted just before.
  Run("UPDATE users SET record_history = 0 WHERE id = 1");
  EXPECT_NE(Text("SELECT cutoff FROM plex_history_policy WHERE user_id = 1"), "x");
}

TEST_F(SchemaTest, SearchIndexTriggers) {
  MigrateAll();
  RunAll({
      "INSERT INTO libraries (id, type, name, path) VALUES (1, 'movie', 'Films', '/films')",
      "INSERT INTO movies (id, library_id, tmdb_id, title) VALUES (1, 1, 1, 'Spider-Man')",
      "INSERT INTO movies (id, library_id, tmdb_id, title, original_title)"
      " VALUES (2, 1, 2, 'The Fabulous Destiny', 'Amélie')",
      "INSERT INTO shows (id, library_id, tmdb_id, title) VALUES (1, 1, 3, 'Lost')",
      "INSERT INTO seasons (id, show_id, number) VALUES (1, 1, 1)",
      "INSERT INTO episodes (id, season_id, show_id, number, title) VALUES (1, 1, 1, 1, 'Pilot')",
  });
  // us is the marker the search triggers put before each word. The expected texts spell out the
  // exact layout written for each title, including a hyphen-free form of a hyphenated title and
  // the original title after the display title.
  const std::string us = "\x1f\x1f";
  EXPECT_EQ(Text("SELECT words FROM movies_search WHERE rowid = 1"),
            us + "Spider-Man\n" + us + "\n" + us + "SpiderMan\n" + us);
  EXPECT_EQ(Text("SELECT words FROM movies_search WHERE rowid = 2"),
            us + "The " + us + "Fabulous " + us + "Destiny\n" + us + "Amélie");
  EXPECT_EQ(Text("SELECT words FROM shows_search WHERE rowid = 1"), us + "Lost\n" + us);
  EXPECT_EQ(Text("SELECT words FROM episodes_search WHERE rowid = 1"), us + "Pilot");

  // A query without the accent finds the row whose original title has one, and "spiderman" finds
  // the hyphenated title through its joined form.
  EXPECT_EQ(Int("SELECT rowid FROM movies_search WHERE words MATCH 'amelie'"), 2);
  EXPECT_EQ(Int("SELECT rowid FROM movies_search WHERE words MATCH 'spiderman'"), 1);
  EXPECT_EQ(Int("SELECT rowid FROM movies_search WHERE words MATCH '\"" + us + "s\"'"), 1);

  // Changes that leave the titles as they were don't touch the index: mark
  // the rows, then see whether the mark survives.
  Run("UPDATE movies_search SET words = 'marked' WHERE rowid = 1");
  Run("UPDATE episodes_search SET words = 'marked' WHERE rowid = 1");
  Run("UPDATE movies SET rating = 7.5, title = 'Spider-Man' WHERE id = 1");
  Run("UPDATE episodes SET overview = 'A plane crashes.' WHERE id = 1");
  EXPECT_EQ(Text("SELECT words FROM movies_search WHERE rowid = 1"), "marked");
  EXPECT_EQ(Text("SELECT words FROM episodes_search WHERE rowid = 1"), "marked");

  // A real title change does rewrite the row: each word of the new title gets its marker.
  Run("UPDATE episodes SET title = 'Pilot, Part 1' WHERE id = 1");
  EXPECT_EQ(Text("SELECT words FROM episodes_search WHERE rowid = 1"), us + "Pilot, " + us + "Part " + us + "1");
  // The index row also carries the title and original_title columns, and they follow the movie's
  // new original title.
  Run("UPDATE movies SET original_title = 'Homem-Aranha' WHERE id = 1");
  EXPECT_EQ(Text("SELECT title || '|' || original_title FROM movies_search WHERE rowid = 1"), "Spider-Man|Homem-Aranha");

  // Deleting the library cascades to its movies, shows and episodes, and the triggers remove every
  // row of all three search tables.
  Run("DELETE FROM libraries WHERE id = 1");
  EXPECT_EQ(Int("SELECT (SELECT count(*) FROM movies_search) + (SELECT count(*) FROM shows_search)"
                " + (SELECT count(*) FROM episodes_search)"),
            0);
}

// Data change C: TMDB keys come out of stored match errors.
TEST_F(SchemaTest, MatchErrorsLoseTmdbKeys) {
  // Rows are written while the schema is at version 24, so the later migrations' rewrite of
  // match_error runs over them.
  MigrateTo(24);
  Run("INSERT INTO libraries (id, type, name, path) VALUES (1, 'movie', 'Films', '/films')");
  struct Case {
    std::optional<std::string> before, after;
  };
  // A key inside a quoted URL loses only its query string. Every other message holding a key
  // collapses to "tmdb: request failed". A message without a key, and NULL, stay as they were.
  const std::vector<Case> cases = {
      {R"(tmdb: Get "https://api.themoviedb.org/3/search/movie?api_key=SECRET&query=heat": dial tcp: i/o timeout)",
       R"(tmdb: Get "https://api.themoviedb.org/3/search/movie": dial tcp: i/o timeout)"},
      {R"(Get "https://api.themoviedb.org/3/movie/5?api_key=SECRET")", R"(Get "https://api.themoviedb.org/3/movie/5")"},
      {"tmdb: rejected api_key=SECRET", "tmdb: request failed"},
      {R"(tmdb: "search" failed at /3/search?api_key=SECRET)", "tmdb: request failed"},
      {R"(a?api_key=SECRET "quoted")", "tmdb: request failed"},
      {R"(tmdb: Get "https://h/3/a?api_key=S": EOF; Get "https://h/3/b?api_key=S": EOF)", "tmdb: request failed"},
      {"tmdb: status 401: Invalid API key", "tmdb: status 401: Invalid API key"},
      {std::nullopt, std::nullopt},
  };
  // Each case gets its own file row, with an id one above its index, so the loop below can find
  // its result.
  for (size_t i = 0; i < cases.size(); ++i)
    Run("INSERT INTO media_files (id, library_id, path, size, mtime, match_error) VALUES (?, 1, ?, 1, 't', ?)",
        {int64_t(i + 1), "/films/" + std::to_string(i), cases[i].before});
  MigrateAll();
  for (size_t i = 0; i < cases.size(); ++i) {
    auto got = One<std::optional<std::string>>(*db_, ctx_, "SELECT match_error FROM media_files WHERE id = ?",
                                               {int64_t(i + 1)});
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, cases[i].after) << cases[i].before.value_or("<null>");
  }
}

// Data change B: files found after a library's first scan count from when
// they were found; the first scan keeps the dates on disk.
TEST_F(SchemaTest, AddedTimeMovesToWhenFound) {
  // Rows are written at version 15, before the data change that moves added_at.
  MigrateTo(15);
  RunAll({
      "INSERT INTO libraries (id, type, name, path) VALUES (1, 'movie', 'First scan only', '/a')",
      "INSERT INTO libraries (id, type, name, path) VALUES (2, 'movie', 'Grown', '/b')",
  });
  struct File {
    int64_t id, library, size;
    const char* first_seen;  // before now
    const char* added;       // before first_seen; none: a date on disk years ago
    const char* status;
    bool moves;
  };
  const File files[] = {
      {1, 1, 1, "-2 days", nullptr, "present", false},     // the library's first scan
      {2, 1, 2, "-2 days", nullptr, "present", false},     // the same scan
      {3, 2, 3, "-30 days", nullptr, "present", false},    // library 2's first scan
      {4, 2, 4, "-3 days", nullptr, "present", true},      // found later
      {5, 2, 5, "-3 days", "-12 hours", "present", false}, // dated within a day of being found
      {6, 2, 6, "-20 days", nullptr, "present", false},    // found too long ago
      {7, 2, 9, "-3 days", nullptr, "present", false},     // looks moved from 8
      {8, 2, 9, "-30 days", nullptr, "missing", false},
  };
  // first_seen_at is "now" shifted by ?5. added_at is that moment shifted again by ?6, or, when ?6
  // is NULL, the fixed disk date. strftime returns NULL for a NULL modifier, which sends coalesce
  // to that date.
  for (const auto& f : files)
    Run("INSERT INTO media_files (id, library_id, path, size, mtime, status, first_seen_at, added_at)"
        " VALUES (?1, ?2, '/f/' || ?1, ?3, '2019-05-01T10:00:00.000Z', ?4,"
        "  strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?5),"
        "  coalesce(strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?5, ?6), '2019-05-01T10:00:00.000Z'))",
        {f.id, f.library, f.size, f.status, f.first_seen, f.added ? Arg(f.added) : Arg()});
  std::vector<std::string> before;
  // Each file's added_at is recorded before migrating, so files expected to keep their date can be
  // compared with exactly what they had.
  for (const auto& f : files) before.push_back(Text("SELECT added_at FROM media_files WHERE id = ?", {f.id}));

  MigrateAll();
  for (size_t i = 0; i < std::size(files); ++i) {
    const auto& f = files[i];
    // A file that moves must now carry its own first_seen_at as added_at. Every other file must
    // keep the value recorded before the migration.
    auto want = f.moves ? Text("SELECT first_seen_at FROM media_files WHERE id = ?", {f.id}) : before[i];
    EXPECT_EQ(Text("SELECT added_at FROM media_files WHERE id = ?", {f.id}), want) << "file " << f.id;
  }
}

}  // namespace
}  // namespace pellucine::db
