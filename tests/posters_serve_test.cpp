// Black-box test of the poster endpoints of `pellucine serve`: a seeded film,
// series and season, TMDB's posters from the fake TMDB, a picture made by
// ffmpeg uploaded, links refused, a reset that sweeps the picture from the
// artwork folder and the image cache, and the sweep at start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "db/db.h"
#include "db/queries_library.h"
#include "db/queries_title.h"
#include "support/fake_tmdb.h"
#include "support/media.h"
#include "support/must.h"
#include "support/seeded.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace db = pellucine::db;
using nlohmann::json;
using pellucine::testsupport::CookieOf;
using pellucine::testsupport::Do;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::Must;
using pellucine::testsupport::ServerProcess;

// IDs of the rows Seed writes, used later to build the request paths.
struct Seeded {
  int64_t film = 0;
  int64_t season = 0;
};

// Writes two libraries, one film, and a show with season 1 straight into the database, while no
// server is running. It closes the handle afterwards so that the server opens the file alone.
Seeded Seed(const fs::path& data, const fs::path& dir) {
  auto handle = db::Open((data / "pellucine.db").string());
  // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
  // returns a value.
  EXPECT_TRUE(handle) << handle.error().message();
  db::Domains<db::LibraryQueries, db::TitleQueries> q(**handle);
  pellucine::core::Context ctx;
  const int64_t films = Must(q.CreateLibrary(ctx, "movie", "Films", (dir / "films").string())).ID;
  const int64_t series = Must(q.CreateLibrary(ctx, "tv", "Series", (dir / "series").string())).ID;
  db::UpsertMovieParams m;
  m.LibraryID = films;
  m.TmdbID = 1004;
  m.Title = "Harbor of Glass";
  m.Genres = m.Credits = m.Trailers = "[]";
  // This path becomes the film's own tmdbPath, which the listing reports and the reset returns to.
  m.PosterPath = "/harbor-glass.jpg";
  Seeded out;
  out.film = Must(q.UpsertMovie(ctx, m)).ID;
  db::UpsertShowParams s;
  s.LibraryID = series;
  s.TmdbID = 2001;
  s.Title = "Saltmarsh Detectives";
  s.Genres = s.Credits = "[]";
  const int64_t show = Must(q.UpsertShow(ctx, s)).ID;
  out.season = Must(q.UpsertSeason(ctx, show, 1, "Season 1", "", std::nullopt, std::nullopt, 3)).ID;
  (*handle)->Close();
  return out;
}

// Reads the whole file as bytes; an unreadable file gives an empty string, which the caller
// checks.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Returns the error body's detail field, or an empty string when the body has none.
std::string Detail(const pellucine::testsupport::Reply& r) { return r.JSON().value("detail", ""); }

TEST(PostersServe, ChoosesUploadsRefusesAndSweepsPosters) {
  pellucine::testsupport::TempDir dir;
  pellucine::testsupport::FakeTMDB tmdb;
  const fs::path data = dir / "data";
  const int port = FreePort();
  // The first admin and the seeded rows must exist before any server starts on this data folder.
  ASSERT_TRUE(pellucine::testsupport::WithFirstAdmin(data.string(), port));
  const Seeded w = Seed(data, dir.path());
  // A picture no title uses, with a scaled copy: gone once the server starts.
  const std::string stray = "c-0123456789abcdef01234567.jpg";
  fs::create_directories(data / "artwork");
  fs::create_directories(data / "images" / "w342");
  std::ofstream(data / "artwork" / stray) << "x";
  std::ofstream(data / "images" / "w342" / stray) << "x";
  // A 40x60 red PNG made by ffmpeg is the upload, so the server has to turn a real picture into
  // its own format.
  pellucine::testsupport::RunFFmpeg(
      {"-f", "lavfi", "-i", "color=c=red:s=40x60", "-frames:v", "1", (dir / "poster.png").string()});
  const std::string png = ReadFile(dir / "poster.png");
  ASSERT_FALSE(png.empty());

  // The base environment points at the fake TMDB but gives no key; only env adds the key for the
  // first server.
  const std::vector<std::string> base = {"PELLUCINE_TMDB_BASE_URL=" + tmdb.BaseURL()};
  std::vector<std::string> env = base;
  env.push_back("PELLUCINE_TMDB_API_KEY=posters-key-9b1c");
  const std::string film = "/api/movies/" + std::to_string(w.film);
  {
    ServerProcess s(data.string(), port, env);
    ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
    EXPECT_FALSE(fs::exists(data / "artwork" / stray));
    EXPECT_FALSE(fs::exists(data / "images" / "w342" / stray));
    auto login = Do(port, "POST", "/api/auth/login", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
    ASSERT_EQ(login.status, 200) << login.body;
    const std::string admin = CookieOf(login);
    ASSERT_EQ(Do(port, "POST", "/api/users", json{{"name", "bob"}, {"password", "bob-Pa55word"}}.dump(), {admin}).status,
              201);
    const std::string bob =
        CookieOf(Do(port, "POST", "/api/auth/login", json{{"name", "bob"}, {"password", "bob-Pa55word"}}.dump()));

    // TMDB's posters: 60 of the 61 usable ones, English and wordless first.
    auto listed = Do(port, "GET", film + "/posters", "", {admin});
    ASSERT_EQ(listed.status, 200) << listed.body;
    const json options = listed.JSON();
    ASSERT_EQ(options["posters"].size(), 60u) << listed.body;
    for (size_t i = 0; i < 60; ++i) {
      char want[32];
      // Worked example: the first 31 entries (i 0 to 30) are harbor-en-00 to harbor-en-30, then i
      // 31 to 59 map to harbor-fr-00 to harbor-fr-28.
      snprintf(want, sizeof want, i < 31 ? "/harbor-en-%02zu.jpg" : "/harbor-fr-%02zu.jpg", i < 31 ? i : i - 31);
      EXPECT_EQ(options["posters"][i]["path"], want) << i;
    }
    EXPECT_EQ(options["showPosters"], json::array());
    EXPECT_EQ(options["tmdbAvailable"], true);
    EXPECT_EQ(options["tmdbPath"], "/harbor-glass.jpg");
    // The seeded poster has no posterSource, so the field is left out rather than sent empty.
    EXPECT_FALSE(options.contains("posterSource"));

    const std::string poster = film + "/poster";
    auto chosen = Do(port, "PUT", poster, json{{"tmdbPath", "/harbor-en-05.jpg"}}.dump(), {admin});
    ASSERT_EQ(chosen.status, 200) << chosen.body;
    // Choosing another TMDB poster marks its source as tmdb, while choosing the match's own path
    // returns a body without posterSource.
    EXPECT_EQ(chosen.body, R"({"posterPath":"/harbor-en-05.jpg","posterSource":"tmdb"})");
    auto own = Do(port, "PUT", poster, json{{"tmdbPath", options["tmdbPath"]}}.dump(), {admin});
    ASSERT_EQ(own.status, 200) << own.body;
    EXPECT_EQ(own.body, R"({"posterPath":"/harbor-glass.jpg"})");

    // An upload, served by the image cache in a size.
    auto uploaded = Do(port, "POST", poster + "/upload", png, {admin});
    ASSERT_EQ(uploaded.status, 200) << uploaded.body;
    EXPECT_EQ(uploaded.JSON()["posterSource"], "upload");
    const std::string path = uploaded.JSON()["posterPath"];
    // Uploaded pictures get a path shaped like the stray name, /c- followed by the rest and .jpg.
    ASSERT_TRUE(path.starts_with("/c-") && path.ends_with(".jpg")) << path;
    auto image = Do(port, "GET", "/api/images/w342" + path, "", {admin});
    ASSERT_EQ(image.status, 200) << image.body.substr(0, 200);
    EXPECT_EQ(image.Header("content-type"), "image/jpeg");
    // The cached copy starts with the JPEG start-of-image marker, so the uploaded PNG is served as
    // JPEG.
    EXPECT_TRUE(image.body.starts_with("\xFF\xD8"));
    EXPECT_TRUE(fs::exists(data / "artwork" / path.substr(1)));
    // Both the original and the scaled cache copy exist now, and the reset below must delete both.
    EXPECT_TRUE(fs::exists(data / "images" / "w342" / path.substr(1)));

    // One refused request with the status and detail it must return.
    struct Refusal {
      std::string method, target, body;
      int status;
      std::string detail;
    };
    // The first upload body is exactly the limit named in the second's detail and reaches the
    // picture check (422), while one byte more is refused for size (413). A link to this server's
    // loopback port is refused as local. An empty body, a blank tmdbPath with an empty url, and
    // both fields given all fail the one-of rule. The uploaded path and an unknown path are not
    // TMDB choices.
    for (const auto& c : std::vector<Refusal>{
             {"POST", poster + "/upload", std::string(20971520, 'j'), 422,
              "That file isn't a picture we can use (JPEG, PNG or WebP)."},
             {"POST", poster + "/upload", std::string(20971521, 'j'), 413,
              "request body is too large limit=20971520 bytes"},
             {"PUT", poster, json{{"url", "http://127.0.0.1:" + std::to_string(port) + "/x.jpg"}}.dump(), 422,
              "That link points to this network, which isn't allowed. Upload the picture instead."},
             {"PUT", poster, json::object().dump(), 422, "give tmdbPath or url, one of them"},
             {"PUT", poster, json{{"tmdbPath", " "}, {"url", ""}}.dump(), 422, "give tmdbPath or url, one of them"},
             {"PUT", poster, json{{"tmdbPath", "/harbor-en-01.jpg"}, {"url", "https://example.com/p.jpg"}}.dump(), 422,
              "give tmdbPath or url, one of them"},
             {"PUT", poster, json{{"tmdbPath", path}}.dump(), 422, "not one of TMDB's posters for this"},
             {"PUT", poster, json{{"tmdbPath", "/nowhere.jpg"}}.dump(), 422, "not one of TMDB's posters for this"},
             {"GET", "/api/movies/999999/posters", "", 404, "movie not found"},
             {"GET", "/api/seasons/999999/posters", "", 404, "season not found"},
         }) {
      // The trace keeps only 80 characters of the body, so the 20 MB bodies do not flood failure
      // output.
      SCOPED_TRACE(c.method + " " + c.target + " " + c.body.substr(0, 80));
      auto r = Do(port, c.method, c.target, c.body, {admin});
      EXPECT_EQ(r.status, c.status) << r.body;
      EXPECT_EQ(Detail(r), c.detail);
    }
    // bob is not an admin, so he can neither list nor reset posters.
    EXPECT_EQ(Do(port, "GET", film + "/posters", "", {bob}).status, 403);
    EXPECT_EQ(Do(port, "DELETE", poster, "", {bob}).status, 403);

    // A season has its own posters and its show's.
    auto season = Do(port, "GET", "/api/seasons/" + std::to_string(w.season) + "/posters", "", {admin});
    ASSERT_EQ(season.status, 200) << season.body;
    EXPECT_FALSE(season.JSON()["posters"].empty()) << season.body;
    // A season lists its own TMDB posters and, unlike the film, its show's as well.
    EXPECT_FALSE(season.JSON()["showPosters"].empty()) << season.body;

    // Back to the match's own: the uploaded picture goes from everywhere.
    auto reset = Do(port, "DELETE", poster, "", {admin});
    ASSERT_EQ(reset.status, 200) << reset.body;
    // The reset goes back to the seeded path and drops posterSource, as choosing the own path did.
    EXPECT_EQ(reset.body, R"({"posterPath":"/harbor-glass.jpg"})");
    EXPECT_FALSE(fs::exists(data / "artwork" / path.substr(1)));
    EXPECT_FALSE(fs::exists(data / "images" / "w342" / path.substr(1)));
    // A clean exit here frees the port for the second server.
    EXPECT_EQ(s.Stop(), 0) << s.output();
  }

  // Without a key: no TMDB lists, uploads still work.
  ServerProcess s(data.string(), port, base);
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  auto login = Do(port, "POST", "/api/auth/login", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
  const std::string admin = CookieOf(login);
  auto listed = Do(port, "GET", film + "/posters", "", {admin});
  ASSERT_EQ(listed.status, 200) << listed.body;
  EXPECT_EQ(listed.JSON()["tmdbAvailable"], false);
  EXPECT_EQ(listed.JSON()["posters"], json::array());
  EXPECT_EQ(listed.JSON()["showPosters"], json::array());
  auto uploaded = Do(port, "POST", film + "/poster/upload", png, {admin});
  EXPECT_EQ(uploaded.status, 200) << uploaded.body;
  EXPECT_EQ(s.Stop(), 0) << s.output();
}

}  // namespace
