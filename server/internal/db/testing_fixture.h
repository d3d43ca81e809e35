// For tests of the catalogue and of what builds on it (queries, scanner,
// matcher): a migrated temporary database and a builder of library →
// folders → files → titles rows, written through the query layer. A step
// that fails is reported as a test failure and yields an empty record.
//
//   CatalogueFixture f;
//   auto lib = f.AddLibrary("tv", "Series", "/m/tv");
//   auto file = f.AddFile(lib.ID, "/m/tv/Show/Season 1/Show.S01E01.mkv");
//   auto show = f.AddShow(lib.ID, 1399, "Show");
//   auto s1 = f.AddSeason(show.ID, 1);
//   f.LinkEpisode(f.AddEpisode(s1, 1).ID, file.ID);
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/stmt.h"
#include "db/testdb.h"

namespace pellucine::db {

class CatalogueFixture {
 public:
  CatalogueFixture() = default;

  AllQueries q() { return db_.q(); }
  DB& db() { return db_.db(); }
  const core::Context& ctx() const { return db_.ctx(); }
  // The database file, for a second connection of the test's own.
  std::string path() const { return (db_.dir() / "pellucine.db").string(); }

  // Yields the value, or records a failure and yields T{}.
  template <class T>
  static T Must(core::Result<T> r, const char* what = "fixture step") {
    if (!r) {
      ADD_FAILURE() << what << ": " << r.error().message();
      return T{};
    }
    return std::move(*r);
  }
  static void Must(const core::Status& st, const char* what = "fixture step") {
    if (!st) ADD_FAILURE() << what << ": " << st.error().message();
  }

  // A library of type "movie" or "tv"; its first folder has the same path.
  Library AddLibrary(std::string_view type, std::string_view name, std::string_view path) {
    return Must(q().CreateLibrary(ctx(), type, name, path), "create library");
  }
  LibraryFolder AddFolder(int64_t library_id, std::string_view path) {
    return Must(q().CreateLibraryFolder(ctx(), library_id, path), "create folder");
  }

  // What a scan would write for a present file: 1 MiB, fixed times, an empty
  // guess. Adjust the record before AddFile(params) for other values.
  static UpsertMediaFileParams FileParams(int64_t library_id, std::string_view path) {
    UpsertMediaFileParams p;
    p.LibraryID = library_id;
    p.Path = std::string(path);
    p.Size = 1 << 20;
    p.Mtime = "2024-01-01T00:00:00.000Z";
    p.Parsed = "{}";
    p.LastSeenAt = "2024-01-02T00:00:00.000Z";
    p.SeenInScan = 1;
    p.AddedAt = "2024-01-02T00:00:00.000Z";
    return p;
  }
  MediaFile AddFile(const UpsertMediaFileParams& p) {
    return Must(q().UpsertMediaFile(ctx(), p), "upsert media file");
  }
  MediaFile AddFile(int64_t library_id, std::string_view path) { return AddFile(FileParams(library_id, path)); }
  MediaFile AddTrailer(int64_t library_id, std::string_view path) {
    auto p = FileParams(library_id, path);
    p.ExtraKind = "trailer";
    return AddFile(p);
  }

  Movie AddMovie(int64_t library_id, int64_t tmdb_id, std::string_view title,
                 std::optional<int64_t> year = std::nullopt, std::optional<std::string> release_date = std::nullopt) {
    UpsertMovieParams p;
    p.LibraryID = library_id;
    p.TmdbID = tmdb_id;
    p.Title = std::string(title);
    p.Year = year;
    p.ReleaseDate = std::move(release_date);
    p.Genres = "[]";
    p.Credits = "[]";
    p.Trailers = "[]";
    return Must(q().UpsertMovie(ctx(), p), "upsert movie");
  }
  Show AddShow(int64_t library_id, int64_t tmdb_id, std::string_view title) {
    UpsertShowParams p;
    p.LibraryID = library_id;
    p.TmdbID = tmdb_id;
    p.Title = std::string(title);
    p.Genres = "[]";
    p.Credits = "[]";
    return Must(q().UpsertShow(ctx(), p), "upsert show");
  }
  Season AddSeason(int64_t show_id, int64_t number) {
    return Must(q().UpsertSeason(ctx(), show_id, number, "Season " + std::to_string(number), "",
                                 std::nullopt, std::nullopt, 0),
                "upsert season");
  }
  Episode AddEpisode(const Season& season, int64_t number, std::string_view title = "",
                     std::optional<std::string> air_date = std::nullopt) {
    UpsertEpisodeParams p;
    p.SeasonID = season.ID;
    p.ShowID = season.ShowID;
    p.Number = number;
    p.Title = std::string(title);
    p.AirDate = std::move(air_date);
    return Must(q().UpsertEpisode(ctx(), p), "upsert episode");
  }

  // The file as matched to a film (or linked to an episode).
  void MatchMovie(int64_t file_id, int64_t movie_id) {
    Must(q().SetMediaFileMatch(ctx(), "matched", movie_id, std::nullopt, std::nullopt,
                               "2024-01-03T00:00:00.000Z", 0, file_id),
         "match file");
  }
  void LinkEpisode(int64_t episode_id, int64_t file_id) {
    Must(q().InsertEpisodeFile(ctx(), episode_id, file_id), "link episode");
  }
  void SetMatchStatus(int64_t file_id, std::string_view status) {
    Must(q().SetMediaFileMatch(ctx(), status, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0,
                               file_id),
         "set match status");
  }

  // Accounts and watch state belong to other query domains; the fixture
  // writes the few rows it needs directly.
  int64_t AddUser(std::string_view name) {
    return Must(One<int64_t>(db(), ctx(), "INSERT INTO users (name, password_hash) VALUES (?, 'x') RETURNING id",
                             {name}),
                "add user");
  }
  int64_t AddAdmin(std::string_view name) {
    return Must(One<int64_t>(db(), ctx(),
                             "INSERT INTO users (name, password_hash, is_admin) VALUES (?, 'x', 1) RETURNING id",
                             {name}),
                "add admin");
  }
  void Watch(int64_t user_id, std::string_view item_type, int64_t item_id, bool completed) {
    Must(Exec(db(), ctx(),
              "INSERT INTO watch_state (user_id, item_type, item_id, position_ms, completed) "
              "VALUES (?, ?, ?, 1000, ?)",
              {user_id, item_type, item_id, BoolInt(completed)}),
         "add watch state");
  }
  // A follow of a TMDB show, starting after arrival since_arrival.
  void Follow(int64_t user_id, int64_t tmdb_id, int64_t since_arrival = 0,
              std::string_view created_at = "2024-01-01T00:00:00.000Z") {
    Must(q().InsertShowFollow(ctx(), user_id, tmdb_id, "Followed", since_arrival, created_at), "add follow");
  }
  // An arrival of TMDB episode (tmdb_id, season, number); the matcher records
  // these, so the fixture writes the row directly.
  int64_t AddArrival(int64_t tmdb_id, int64_t season, int64_t number, std::optional<int64_t> episode_id,
                     std::string_view arrived_at = "2024-01-05T00:00:00.000Z", bool quiet = false) {
    return Must(One<int64_t>(db(), ctx(),
                             "INSERT INTO episode_arrivals (tmdb_id, season, number, episode_id, arrived_at, quiet) "
                             "VALUES (?, ?, ?, ?, ?, ?) RETURNING id",
                             {tmdb_id, season, number, episode_id, arrived_at, BoolInt(quiet)}),
                "add arrival");
  }
  void Guard(int64_t user_id, std::string_view item_type, int64_t item_id) {
    Must(Exec(db(), ctx(),
              "INSERT INTO watch_guards (user_id, item_type, item_id, owner, revision) "
              "VALUES (?, ?, ?, 'local', 1)",
              {user_id, item_type, item_id}),
         "add watch guard");
  }
  // A person's state as the watch-state service stores it, with its own time.
  void WatchAt(int64_t user_id, std::string_view item_type, int64_t item_id, std::optional<int64_t> file_id,
               int64_t position_ms, bool completed, std::string_view at) {
    Must(q().ReplaceWatchState(ctx(), user_id, item_type, item_id, file_id, position_ms, 0, BoolInt(completed), at,
                               std::nullopt),
         "write watch state");
  }
  void SetFileStatus(int64_t file_id, std::string_view status) {
    Must(Exec(db(), ctx(), "UPDATE media_files SET status = ? WHERE id = ?", {status, file_id}), "set file status");
  }

 private:
  TestDB db_;
};

}  // namespace pellucine::db
