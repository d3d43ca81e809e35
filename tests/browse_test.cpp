// The library grid against the built binary: films and their files are
// written into the data directory's database before the server starts (the
// library's folder does not exist, so no scan touches them), beside one file
// no title claims; the grid is then read over HTTP.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "db/db.h"
#include "db/queries_library.h"
#include "db/queries_media_file.h"
#include "db/queries_title.h"
#include "db/stored_time.h"
#include "support/must.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pellucine::core::Context;
using pellucine::testsupport::CookieOf;
using pellucine::testsupport::Do;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::ServerProcess;
namespace db = pellucine::db;

using Queries = db::Domains<db::LibraryQueries, db::MediaFileQueries, db::TitleQueries>;

using pellucine::testsupport::Must;

// Gathers each item's "title" in response order; an item whose title is not a string makes get
// throw.
std::vector<std::string> Titles(const json& body) {
  std::vector<std::string> out;
  for (const auto& item : body["items"]) out.push_back(item["title"].get<std::string>());
  return out;
}

TEST(BrowseTest, TheLibraryGridOverHTTP) {
  pellucine::testsupport::TempDir dir;
  const fs::path data = dir / "data";
  const fs::path films = dir / "films";  // never made: scans skip it
  const int port = FreePort();
  {
    // This first run only creates the admin "ann" through setup. It is stopped cleanly before the
    // database file is opened directly below.
    ServerProcess s(data.string(), port);
    ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
    auto setup = Do(port, "POST", "/api/setup", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
    ASSERT_EQ(setup.status, 201) << setup.body;
    ASSERT_EQ(s.Stop(), 0) << s.output();
  }

  // Kept outside the block because the items URL below needs the library's id.
  int64_t library = 0;
  {
    // Opened while no server runs, so these rows are all in place when the second server starts.
    auto handle = db::Open((data / "pellucine.db").string());
    ASSERT_TRUE(handle) << handle.error().message();
    Queries q(**handle);
    Context ctx;
    library = Must(q.CreateLibrary(ctx, "movie", "Films", films.string())).ID;
    // Every row is dated one day back: the grid reports such films as new, and the same time
    // serves as mtime, last seen and added.
    const std::string added = db::FormatTime(std::chrono::system_clock::now() - std::chrono::hours(24));
    // Every file is 1000 bytes, so the five rows make the totalSize of 5000 checked below. The
    // lambda returns the new file's id.
    auto file = [&](const std::string& name, int64_t height, const std::string& hdr) {
      db::UpsertMediaFileParams p;
      p.LibraryID = library;
      p.Path = (films / name).string();
      p.Size = 1000;
      p.Mtime = added;
      p.Parsed = "{}";
      p.Height = height;
      p.Hdr = hdr;
      p.LastSeenAt = added;
      p.SeenInScan = 1;
      p.AddedAt = added;
      return Must(q.UpsertMediaFile(ctx, p)).ID;
    };
    struct Film {
      std::string title;
      int64_t year;
      std::string genres;
      int64_t height;
      std::string hdr;
    };
    // Incremented before each use, so the four films get the distinct TMDB ids 501 to 504.
    int64_t tmdb = 500;
    // All four are 2160 high, three with HDR. The filters 4k,hdr with genre drama keep only The
    // Abyss and Heat: Amelie has no HDR, and Brazil has no Drama.
    for (const auto& f : std::vector<Film>{{"The Abyss", 1989, R"(["Drama","Science Fiction"])", 2160, "hdr10"},
                                           {"Heat", 1995, R"(["Crime","Drama"])", 2160, "hdr10"},
                                           {"Amelie", 2001, R"(["Comedy","Drama"])", 2160, ""},
                                           {"Brazil", 1985, R"(["Comedy"])", 2160, "dolby_vision"}}) {
      db::UpsertMovieParams p;
      p.LibraryID = library;
      p.TmdbID = ++tmdb;
      p.Title = f.title;
      p.Year = f.year;
      p.Genres = f.genres;
      p.Credits = "[]";
      p.Trailers = "[]";
      p.ContentRating = "R";
      auto movie = Must(q.UpsertMovie(ctx, p)).ID;
      // The file lambda runs as an argument, so each file row is created first and then matched to
      // its movie in this one call.
      Must(q.SetMediaFileMatch(ctx, "matched", movie, std::nullopt, std::nullopt, added, 0,
                               file(f.title + ".mkv", f.height, f.hdr)));
    }
    // This fifth file has no movie; the grid lists it as an unmatched item under its file name.
    file("clip.mkv", 480, "");  // waits for its lookup
    (*handle)->Close();
  }

  ServerProcess s(data.string(), port);
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  auto login = Do(port, "POST", "/api/auth/login", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string me = CookieOf(login);
  const std::string items = "/api/libraries/" + std::to_string(library) + "/items";

  // Year ascending puts The Abyss (1989) before Heat (1995).
  auto grid = Do(port, "GET", items + "?sort=year&order=asc&filters=4k,hdr&genre=drama", "", {me});
  ASSERT_EQ(grid.status, 200) << grid.body;
  auto body = grid.JSON();
  EXPECT_EQ(Titles(body), (std::vector<std::string>{"The Abyss", "Heat"})) << grid.body;
  EXPECT_EQ(body["total"], 2);
  // No limit or offset was given, so these are the defaults the server echoes.
  EXPECT_EQ(body["limit"], 100);
  EXPECT_EQ(body["offset"], 0);
  // Letters come only with a title sort, as the next request shows.
  EXPECT_FALSE(body.contains("letters")) << grid.body;
  // These counts ignore the genre filter but keep 4k,hdr: The Abyss, Heat and Brazil give Drama 2,
  // Comedy 1, Crime 1 and Science Fiction 1. The content rating counts below include the genre
  // filter, hence R is 2, not 3.
  EXPECT_EQ(body["genreCounts"], (json{{"Comedy", 1}, {"Crime", 1}, {"Drama", 2}, {"Science Fiction", 1}}));
  EXPECT_EQ(body["contentRatingCounts"], (json{{"R", 2}}));
  // Facets span the whole library: all four genres, and decades newest first (Amelie 2001, Heat
  // 1995, The Abyss 1989 and Brazil 1985).
  EXPECT_EQ(body["facets"]["genres"], (json{"Comedy", "Crime", "Drama", "Science Fiction"}));
  EXPECT_EQ(body["facets"]["decades"], (json{2000, 1990, 1980}));
  EXPECT_EQ(body["facets"]["contentRatings"], (json{"R"}));
  // Totals cover the library, not the filter: 4 films, the one unclaimed file, 4 unwatched, and 5
  // × 1000 bytes.
  EXPECT_EQ(body["totals"]["items"], 4);
  EXPECT_EQ(body["totals"]["unmatched"], 1);
  EXPECT_EQ(body["totals"]["unwatched"], 4);
  EXPECT_EQ(body["totals"]["totalSize"], 5000);
  // Only the type is checked, because the count depends on where the current date falls in the
  // month.
  EXPECT_EQ(body["totals"]["addedThisMonth"].is_number_integer(), true);
  const auto& abyss = body["items"][0];
  EXPECT_EQ(abyss["kind"], "movie");
  // Height 2160 is reported as "4K", and "hdr10" as hdr true.
  EXPECT_EQ(abyss["quality"], "4K");
  EXPECT_EQ(abyss["hdr"], true);
  EXPECT_EQ(abyss["isNew"], true);
  EXPECT_EQ(abyss["contentRating"], "R");
  EXPECT_EQ(abyss["fileCount"], 1);

  auto by_title = Do(port, "GET", items + "?sort=title", "", {me});
  ASSERT_EQ(by_title.status, 200) << by_title.body;
  body = by_title.JSON();
  // The title sort ignores the leading "The" and case: "The Abyss" files under A, and "clip.mkv"
  // falls between Brazil and Heat.
  EXPECT_EQ(Titles(body), (std::vector<std::string>{"The Abyss", "Amelie", "Brazil", "clip.mkv", "Heat"}));
  // Each letter's offset is the index of its first item in the title order: A at 0 (The Abyss,
  // Amelie), B at 2, C at 3, H at 4.
  EXPECT_EQ(body["letters"], (json{{{"letter", "A"}, {"offset", 0}},
                                   {{"letter", "B"}, {"offset", 2}},
                                   {{"letter", "C"}, {"offset", 3}},
                                   {{"letter", "H"}, {"offset", 4}}}));
  const auto& clip = body["items"][3];
  EXPECT_EQ(clip["kind"], "unmatched");
  EXPECT_EQ(clip["fileName"], "clip.mkv");
  EXPECT_EQ(clip["subtitle"], "Not looked up yet");
  EXPECT_EQ(clip["libraryType"], "movie");
  // A 480-high file is "SD", and an unmatched item has an empty genre array.
  EXPECT_EQ(clip["quality"], "SD");
  EXPECT_EQ(clip["genres"], json::array());

  auto past = Do(port, "GET", items + "?offset=100", "", {me});
  ASSERT_EQ(past.status, 200) << past.body;
  EXPECT_EQ(past.JSON()["items"], json::array());
  // An offset past the end gives no items, but total still counts all five items, since no filter
  // is set.
  EXPECT_EQ(past.JSON()["total"], 5);

  // Each one is refused with 422: a limit above 1000 or of 0, an unknown filter name, a list with
  // one unknown filter, an unsupported sort or order, and a negative offset.
  for (std::string bad : {"?limit=1001", "?limit=0", "?filter=bogus", "?filters=4k,bogus", "?sort=size",
                          "?order=up", "?offset=-1"}) {
    EXPECT_EQ(Do(port, "GET", items + bad, "", {me}).status, 422) << bad;
  }
  // Without the cookie the answer is 401.
  EXPECT_EQ(Do(port, "GET", items).status, 401);
  auto unknown = Do(port, "GET", "/api/libraries/999999/items", "", {me});
  EXPECT_EQ(unknown.status, 404) << unknown.body;
  // An unknown library id is 404, with its reason in the JSON "detail".
  EXPECT_EQ(unknown.JSON()["detail"], "library not found");
  EXPECT_EQ(s.Stop(), 0) << s.output();
}

}  // namespace
