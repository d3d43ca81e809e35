// The movie and show lists, the movie page and the collections against the
// built binary: films, their files and a TMDB collection are written into
// the data directory's database before the server starts (the libraries'
// folders do not exist, so no scan touches them), then read over HTTP.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "db/db.h"
#include "db/queries_library.h"
#include "db/queries_media_file.h"
#include "db/queries_related.h"
#include "db/queries_title.h"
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
using pellucine::testsupport::ItemTitles;
using pellucine::testsupport::Must;
using pellucine::testsupport::ServerProcess;
namespace db = pellucine::db;

using Queries = db::Domains<db::LibraryQueries, db::MediaFileQueries, db::TitleQueries, db::RelatedQueries>;

// Seeds apple with two present files and one missing one, Banana and cherry with one file each,
// and Gone with only a missing file, then checks list order, paging, the movie page's derived
// fields and that a collection with one film is hidden.
TEST(TitlesTest, MovieListsPagesAndCollectionsOverHTTP) {
  pellucine::testsupport::TempDir dir;
  const fs::path data = dir / "data";
  const fs::path films = dir / "films";  // never made: scans skip it
  const int port = FreePort();
  // ASSERT stops the test here, before the database under data is opened, if this preparation
  // fails.
  ASSERT_TRUE(pellucine::testsupport::WithFirstAdmin(data.string(), port));

  // Declared outside the seeding block so the HTTP checks can build paths from these IDs after the
  // database is closed.
  int64_t library = 0, tv = 0, apple = 0, gone = 0;
  {
    auto handle = db::Open((data / "pellucine.db").string());
    ASSERT_TRUE(handle) << handle.error().message();
    Queries q(**handle);
    Context ctx;
    library = Must(q.CreateLibrary(ctx, "movie", "Films", films.string())).ID;
    tv = Must(q.CreateLibrary(ctx, "tv", "Series", (dir / "series").string())).ID;
    const std::string added = "2024-03-01T10:00:00.000Z";
    // TMDB IDs start at 701 and rise by one for each film, so every UpsertMovie call makes a
    // distinct movie.
    int64_t tmdb = 700;
    auto film = [&](const std::string& title) {
      db::UpsertMovieParams p;
      p.LibraryID = library;
      p.TmdbID = ++tmdb;
      p.Title = title;
      p.Genres = "[]";
      p.Credits = "[]";
      p.Trailers = "[]";
      return Must(q.UpsertMovie(ctx, p)).ID;
    };
    // Every file is matched to its movie first; present=false then marks it missing, so it stays
    // linked but is left out of counts, sizes and quality, as the checks on apple and Gone show.
    auto file = [&](int64_t movie, const std::string& name, int64_t size, int64_t height, bool present) {
      db::UpsertMediaFileParams p;
      p.LibraryID = library;
      p.Path = (films / name).string();
      p.Size = size;
      p.Mtime = added;
      p.Parsed = "{}";
      p.Height = height;
      // The probe's video height is what the page's quality label is read from, so it is kept
      // equal to the Height column.
      p.Probe = R"({"container":"matroska","durationMs":1000,"video":[{"codec":"h264","height":)" +
                std::to_string(height) + "}]}";
      p.LastSeenAt = added;
      p.SeenInScan = 1;
      p.AddedAt = added;
      auto id = Must(q.UpsertMediaFile(ctx, p)).ID;
      Must(q.SetMediaFileMatch(ctx, "matched", movie, std::nullopt, std::nullopt, added, 0, id));
      if (!present) Must(q.MarkMediaFilesMissing(ctx, {id}));
    };
    apple = film("apple");
    file(apple, "apple/b.mkv", 300, 720, true);
    file(apple, "apple/a.mkv", 200, 1080, true);
    // The missing 2160-line file is the largest and highest, so it would change totalSize and
    // quality if it were counted.
    file(apple, "apple/c.mkv", 999, 2160, false);
    file(film("Banana"), "Banana.mkv", 10, 480, true);
    file(film("cherry"), "cherry.mkv", 10, 480, true);
    // Gone has only a missing file, so it is left out of the list and its page has no quality or
    // addedAt.
    gone = film("Gone");
    file(gone, "Gone.mkv", 10, 2160, false);
    // apple alone in its collection, which is therefore not listed.
    Must(q.SetMovieRelated(ctx, 9001, std::string("Apple Collection"), std::nullopt, apple));
    (*handle)->Close();
  }

  ServerProcess s(data.string(), port);
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  auto login = Do(port, "POST", "/api/auth/login", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string me = CookieOf(login);
  const std::string lib = "/api/libraries/" + std::to_string(library);

  // Sorted without regard to case: apple, Banana, cherry, although "Banana" sorts before "apple"
  // byte by byte; total is 3 because Gone is not listed.
  auto first = Do(port, "GET", lib + "/movies?limit=2", "", {me});
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(ItemTitles(first.JSON()), (std::vector<std::string>{"apple", "Banana"}));
  EXPECT_EQ(first.JSON()["total"], 3);
  // apple counts 2 files, not 3: the missing c.mkv is left out.
  EXPECT_EQ(first.JSON()["items"][0]["fileCount"], 2);
  auto second = Do(port, "GET", lib + "/movies?limit=2&offset=2", "", {me});
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(ItemTitles(second.JSON()), (std::vector<std::string>{"cherry"}));
  EXPECT_EQ(second.JSON()["total"], 3);
  EXPECT_EQ(second.JSON()["limit"], 2);
  EXPECT_EQ(second.JSON()["offset"], 2);
  // 501 is over the largest page size the server accepts, which answers 422.
  EXPECT_EQ(Do(port, "GET", lib + "/movies?limit=501", "", {me}).status, 422);
  // Without the session cookie the list is refused.
  EXPECT_EQ(Do(port, "GET", lib + "/movies", "").status, 401);
  auto shows = Do(port, "GET", lib + "/shows", "", {me});
  ASSERT_EQ(shows.status, 200) << shows.body;
  // A movie library has no shows: an empty page that still reports the default limit of 100 and
  // offset 0.
  EXPECT_EQ(shows.JSON(), (json{{"items", json::array()}, {"total", 0}, {"limit", 100}, {"offset", 0}}));
  EXPECT_EQ(Do(port, "GET", "/api/libraries/999/movies", "", {me}).JSON()["detail"], "library not found");

  auto page = Do(port, "GET", "/api/movies/" + std::to_string(apple), "", {me});
  ASSERT_EQ(page.status, 200) << page.body;
  auto m = page.JSON();
  ASSERT_EQ(m["files"].size(), 2u) << m;
  // Files come back ordered by path, a.mkv before b.mkv, although b.mkv was stored first.
  EXPECT_EQ(m["files"][0]["relativePath"], "apple/a.mkv");
  EXPECT_EQ(m["files"][1]["relativePath"], "apple/b.mkv");
  EXPECT_EQ(m["files"][0]["probe"]["container"], "matroska");
  EXPECT_EQ(m["fileCount"], 2);
  // totalSize 500 is 200 for a.mkv plus 300 for b.mkv; quality 1080p is the higher of their 1080
  // and 720 heights.
  EXPECT_EQ(m["totalSize"], 500);
  EXPECT_EQ(m["quality"], "1080p");
  // The stored "2024-03-01T10:00:00.000Z" comes back without its milliseconds.
  EXPECT_EQ(m["addedAt"], "2024-03-01T10:00:00Z");
  EXPECT_EQ(m["watchlists"], json::array());
  EXPECT_EQ(m["crew"], json::array());
  EXPECT_FALSE(m.contains("watch"));
  EXPECT_FALSE(m.contains("trailers"));
  EXPECT_FALSE(m.contains("managedBy"));
  // have is 1 because apple is the only film of collection 9001 in this library.
  EXPECT_EQ(m["collection"], (json{{"id", 9001}, {"name", "Apple Collection"}, {"have", 1}}));

  auto missing = Do(port, "GET", "/api/movies/" + std::to_string(gone), "", {me});
  ASSERT_EQ(missing.status, 200) << missing.body;
  auto g = missing.JSON();
  EXPECT_EQ(g["files"], json::array());
  EXPECT_EQ(g["fileCount"], 0);
  // With no present file, hdr is still given as false, while quality and addedAt are left out.
  EXPECT_EQ(g["hdr"], false);
  EXPECT_FALSE(g.contains("quality"));
  EXPECT_FALSE(g.contains("addedAt"));

  auto unknown = Do(port, "GET", "/api/movies/99999", "", {me});
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.JSON()["detail"], "movie not found");

  auto collections = Do(port, "GET", lib + "/collections", "", {me});
  ASSERT_EQ(collections.status, 200) << collections.body;
  // The only collection has one film here, so nothing is listed.
  EXPECT_EQ(collections.JSON()["items"], json::array());
  auto alone = Do(port, "GET", lib + "/collections/9001", "", {me});
  EXPECT_EQ(alone.status, 404);
  EXPECT_EQ(alone.JSON()["detail"], "the library has fewer than two films of this collection");
  // A TV library's collection list holds only items, with no paging fields.
  auto of_tv = Do(port, "GET", "/api/libraries/" + std::to_string(tv) + "/collections", "", {me});
  ASSERT_EQ(of_tv.status, 200) << of_tv.body;
  EXPECT_EQ(of_tv.JSON(), (json{{"items", json::array()}}));
  EXPECT_EQ(Do(port, "GET", "/api/libraries/" + std::to_string(tv) + "/collections/9001", "", {me}).status, 404);
}

}  // namespace
