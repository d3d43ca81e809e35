// For tests: databases in temporary folders, opened like the server's and
// migrated to the full schema. Migrating takes most of a test's time, so the
// full schema is built once per process and each database starts as a copy.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db/db.h"
#include "db/migrate.h"
#include "db/domain.h"
#include "db/queries_arrival.h"
#include "db/queries_browse.h"
#include "db/queries_cast.h"
#include "db/queries_catalogue.h"
#include "db/queries_file_item.h"
#include "db/queries_follows.h"
#include "db/queries_integrations.h"
#include "db/queries_library.h"
#include "db/queries_library_move.h"
#include "db/queries_match.h"
#include "db/queries_media_file.h"
#include "db/queries_media_lists.h"
#include "db/queries_offline.h"
#include "db/queries_passkeys.h"
#include "db/queries_plex.h"
#include "db/queries_rating.h"
#include "db/queries_season_map.h"
#include "db/queries_segments.h"
#include "db/queries_related.h"
#include "db/queries_requests.h"
#include "db/queries_settings.h"
#include "db/queries_subtitles.h"
#include "db/queries_title.h"
#include "db/queries_trailers.h"
#include "db/queries_users.h"
#include "db/queries_watch.h"
#include "db/queries_watch_listing.h"
#include "db/queries_watchlists.h"
#include "support/temp_dir.h"

namespace pellucine::db {

namespace testing {

// A database file at path with every migration applied. With after > 0 the
// migrations run up to that version, then the SQL at_pause runs (to stand for
// data an older server wrote), then the rest.
inline core::Result<std::unique_ptr<DB>> OpenMigrated(const std::string& path, int after = 0,
                                                      const std::string& at_pause = "") {
  core::Context ctx;
  if (after == 0) {
    static std::once_flag once;
    static std::unique_ptr<testsupport::TempDir> tmpl_dir;
    static std::string tmpl_error;
    std::call_once(once, [] {
      tmpl_dir = std::make_unique<testsupport::TempDir>();
      auto tmpl = Open((tmpl_dir->path() / "template.db").string());
      if (!tmpl) {
        tmpl_error = tmpl.error().message();
        return;
      }
      if (auto st = Migrate(core::Context(), **tmpl); !st) tmpl_error = st.error().message();
      // Closing the last connection folds the write-ahead log into the file.
      (*tmpl)->Close();
    });
    if (!tmpl_error.empty()) return core::Fail(tmpl_error);
    std::error_code ec;
    std::filesystem::copy_file(tmpl_dir->path() / "template.db", path,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return core::Fail("copy template database: " + ec.message());
    return Open(path);
  }
  auto db = TRY(Open(path));
  auto files = EmbeddedMigrations();
  auto split = std::find_if(files.begin(), files.end(),
                            [&](const MigrationFile& f) { return std::stoi(std::string(f.name)) > after; });
  TRY(MigrateFiles(ctx, *db, std::span<const MigrationFile>(files.begin(), split)));
  if (!at_pause.empty()) TRY(db->ExecScript(ctx, at_pause));
  TRY(Migrate(ctx, *db));
  return db;
}

}  // namespace testing

// Every query domain over one handle, for tests that set up rows of many
// tables; server code names the domains it uses.
using AllQueries = Domains<ArrivalQueries, BrowseQueries, CastQueries, CatalogueQueries, FileItemQueries,
                           FollowQueries, IntegrationQueries, LibraryQueries, LibraryMoveQueries, MatchQueries,
                           MediaFileQueries, MediaListQueries, OfflineQueries, PasskeyQueries, PlexQueries,
                           RatingQueries, RelatedQueries, RequestQueries, SeasonMapQueries, SegmentQueries,
                           SettingsQueries,
                           SubtitleQueries, TitleQueries, TrailerQueries, UserQueries, WatchListingQueries,
                           WatchQueries, WatchlistQueries>;

class TestDB {
 public:
  TestDB() {
    auto opened = testing::OpenMigrated((dir_ / "pellucine.db").string());
    if (!opened) {
      ADD_FAILURE() << opened.error().message();
      return;
    }
    db_ = std::move(*opened);
  }

  DB& db() { return *db_; }
  AllQueries q() { return AllQueries(*db_); }
  const core::Context& ctx() const { return ctx_; }
  const testsupport::TempDir& dir() const { return dir_; }

 private:
  testsupport::TempDir dir_;
  core::Context ctx_;
  std::unique_ptr<DB> db_;
};

}  // namespace pellucine::db
