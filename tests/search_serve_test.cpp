// Title search and titles by TMDB id against the built binary: films with
// clips made by ffmpeg in two movie libraries are written into the data
// directory's database (through the database layer, so the search index
// fills) before the server starts, then found over HTTP.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "db/db.h"
#include "db/queries_library.h"
#include "db/queries_media_file.h"
#include "db/queries_title.h"
#include "db/stored_time.h"
#include "support/media.h"
#include "support/must.h"
#include "support/seeded.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pellucine::core::Context;
using pellucine::testsupport::CookieOf;
using pellucine::testsupport::Do;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::Must;
using pellucine::testsupport::ServerProcess;
namespace db = pellucine::db;

using Queries = db::Domains<db::LibraryQueries, db::MediaFileQueries, db::TitleQueries>;

std::vector<std::string> Titles(const json& list) {
  std::vector<std::string> out;
  for (const auto& m : list) out.push_back(m["title"].get<std::string>());
  return out;
}

// Builds two movie libraries, seeds films straight into the database with the server stopped, then
// starts the server and checks search matching, ordering, limits and auth, and the
// copies-by-TMDB-id listing.
TEST(SearchServe, FindsFilmsByTitleAndCopiesByTMDBID) {
  pellucine::testsupport::TempDir dir;
  const fs::path data = dir / "data";
  const fs::path first_dir = dir / "first";
  const fs::path second_dir = dir / "second";
  fs::create_directories(first_dir);
  fs::create_directories(second_dir);
  pellucine::testsupport::ClipOptions opts;
  opts.seconds = 1;
  const fs::path clip = pellucine::testsupport::MakeClip(dir.path(), "clip.mp4", opts);
  const int port = FreePort();
  ASSERT_TRUE(pellucine::testsupport::WithFirstAdmin(data.string(), port));

  // The two Heat ids are kept so the copies check below can tell which library each listed copy
  // came from.
  int64_t first = 0, second = 0, heat_first = 0, heat_second = 0;
  {
    // The scope and the explicit Close finish all writes through this handle before the server
    // opens the same file.
    auto handle = db::Open((data / "pellucine.db").string());
    ASSERT_TRUE(handle) << handle.error().message();
    Queries q(**handle);
    Context ctx;
    first = Must(q.CreateLibrary(ctx, "movie", "Films", first_dir.string())).ID;
    second = Must(q.CreateLibrary(ctx, "movie", "More Films", second_dir.string())).ID;
    // Each film gets one clip named after its TMDB id, matched to the new movie row; with present
    // false no clip is copied, size is 1 and the file is marked missing, so the film has no
    // playable copy.
    auto film = [&](int64_t library, const fs::path& folder, int64_t tmdb, const std::string& title,
                    std::optional<int64_t> year, bool present = true) {
      db::UpsertMovieParams m;
      m.LibraryID = library;
      m.TmdbID = tmdb;
      m.Title = title;
      m.Year = year;
      m.Genres = "[]";
      m.Credits = "[]";
      m.Trailers = "[]";
      const int64_t id = Must(q.UpsertMovie(ctx, m)).ID;
      const fs::path path = folder / (std::to_string(tmdb) + ".mp4");
      if (present) fs::copy_file(clip, path);
      db::UpsertMediaFileParams f;
      f.LibraryID = library;
      f.Path = path.string();
      f.Size = present ? static_cast<int64_t>(fs::file_size(path)) : 1;
      f.Mtime = "2024-01-01T00:00:00.000Z";
      f.Parsed = "{}";
      f.LastSeenAt = f.Mtime;
      f.SeenInScan = 1;
      f.AddedAt = f.Mtime;
      const int64_t file = Must(q.UpsertMediaFile(ctx, f)).ID;
      // Matches the file row to the movie just upserted.
      Must(q.SetMediaFileMatch(ctx, "matched", id, std::nullopt, std::nullopt, f.Mtime, 0, file));
      if (!present) Must(q.MarkMediaFilesMissing(ctx, {file}));
      return id;
    };
    film(first, first_dir, 557, "Spider-Man", 2002);
    film(first, first_dir, 348, "Alien", 1979);
    film(first, first_dir, 679, "Aliens", 1986);
    film(first, first_dir, 194, "Am\u00E9lie", 2001);
    film(first, first_dir, 14160, "Up", 2009);
    film(first, first_dir, 76726, "Upside Down", 2012);
    // Gone Film exists only as a missing file, so the "gone" search and tmdbId=1000 below must
    // both come back empty.
    film(first, first_dir, 1000, "Gone Film", 2000, false);
    // Heat goes into the second library before the first, so heat_second gets its id first; the
    // copies check still expects the first library's copy first, so the listed order does not come
    // from insert order.
    heat_second = film(second, second_dir, 949, "Heat", 1995);
    heat_first = film(first, first_dir, 949, "Heat", 1995);
    (*handle)->Close();
  }

  ServerProcess s(data.string(), port);
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  auto login = Do(port, "POST", "/api/auth/login", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string me = CookieOf(login);
  // A failed request records its failure and yields an empty object, so the checks that follow see
  // no movies instead of throwing.
  auto search = [&](const std::string& query) {
    auto r = Do(port, "GET", "/api/search?q=" + query, "", {me});
    EXPECT_EQ(r.status, 200) << query << ": " << r.body;
    return r.status == 200 ? r.JSON() : json::object();
  };

  // Letter case, a dropped hyphen and URL-encoded spaces around the query must all still match
  // Spider-Man.
  for (const char* q : {"spider-man", "spiderman", "%20SPIDER-MAN%20"}) {
    EXPECT_EQ(Titles(search(q)["movies"]), std::vector<std::string>{"Spider-Man"}) << q;
  }
  // The year in the query keeps Aliens (1986) out.
  EXPECT_EQ(Titles(search("alien%201979")["movies"]), std::vector<std::string>{"Alien"});
  // The unaccented query must match the accented title.
  EXPECT_EQ(Titles(search("amelie")["movies"]), std::vector<std::string>{"Am\u00E9lie"});
  // "up" also matches Upside Down, so only the exact title has to rank first.
  auto up = Titles(search("up")["movies"]);
  ASSERT_FALSE(up.empty());
  EXPECT_EQ(up.front(), "Up");
  EXPECT_EQ(Titles(search("gone")["movies"]), std::vector<std::string>{});

  // An empty query lists every film with a present file in title order, both Heat copies included
  // and Gone Film left out.
  auto all = search("");
  EXPECT_EQ(Titles(all["movies"]), (std::vector<std::string>{"Alien", "Aliens", "Am\u00E9lie", "Heat", "Heat",
                                                              "Spider-Man", "Up", "Upside Down"}));
  EXPECT_EQ(all["shows"], json::array());
  EXPECT_EQ(all["episodes"], json::array());
  EXPECT_EQ(all["movies"][0]["watched"], false);
  // "&limit=1" leaves q empty and sets the limit to 1.
  EXPECT_EQ(search("&limit=1")["movies"].size(), 1u);

  // The limit may go up to 50 and the query up to 100 characters; a request without the session
  // cookie gets 401.
  EXPECT_EQ(Do(port, "GET", "/api/search?q=x&limit=51", "", {me}).status, 422);
  EXPECT_EQ(Do(port, "GET", "/api/search?q=" + std::string(101, 'a'), "", {me}).status, 422);
  EXPECT_EQ(Do(port, "GET", "/api/search?q=" + std::string(100, 'a'), "", {me}).status, 200);
  EXPECT_EQ(Do(port, "GET", "/api/search?q=alien", "").status, 401);

  auto copies = Do(port, "GET", "/api/movies?tmdbId=949", "", {me});
  ASSERT_EQ(copies.status, 200) << copies.body;
  const auto items = copies.JSON()["items"];
  ASSERT_EQ(items.size(), 2u) << copies.body;
  EXPECT_EQ(items[0]["id"], heat_first);
  EXPECT_EQ(items[0]["libraryId"], first);
  EXPECT_EQ(items[1]["id"], heat_second);
  EXPECT_EQ(items[1]["libraryId"], second);
  for (const auto& m : items) {
    EXPECT_EQ(m["watched"], false);
    EXPECT_EQ(m["fileCount"], 0);
  }
  // A show lookup with a film's id, an unknown id, and a film whose only file is missing all give
  // an empty items list.
  for (const char* path : {"/api/shows?tmdbId=949", "/api/movies?tmdbId=999999", "/api/movies?tmdbId=1000"}) {
    auto none = Do(port, "GET", path, "", {me});
    ASSERT_EQ(none.status, 200) << path << ": " << none.body;
    EXPECT_EQ(none.JSON(), (json{{"items", json::array()}})) << path;
  }
  EXPECT_EQ(Do(port, "GET", "/api/movies?tmdbId=0", "", {me}).status, 422);
  EXPECT_EQ(Do(port, "GET", "/api/movies?tmdbId=949", "").status, 401);
  ASSERT_EQ(s.Stop(), 0) << s.output();
}

}  // namespace
