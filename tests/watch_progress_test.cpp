// Progress reports, watched marks and Continue watching against the built
// binary: a film, a trailer, an unmatched file and a show whose one file
// holds two episodes are written into the database before the server
// starts (their folders do not exist, so no scan touches them).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <tuple>
#include <vector>
#include <nlohmann/json.hpp>
#include <string>

#include "db/db.h"
#include "db/queries_library.h"
#include "db/queries_media_file.h"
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
using pellucine::testsupport::Must;
using pellucine::testsupport::ServerProcess;
namespace db = pellucine::db;

using Queries = db::Domains<db::LibraryQueries, db::MediaFileQueries, db::TitleQueries>;

struct World {
  int64_t film = 0, filmFile = 0, trailer = 0, unmatched = 0, show = 0, pairFile = 0, ep1 = 0, ep2 = 0;
};

// Writes the rows straight into the data directory's database file and closes the handle before
// returning, so a server started afterwards reads them. It creates one film library and one TV
// library whose folders under dir are never made. It then returns the ids the test needs to build
// URLs and compare answers.
World Seed(const fs::path& data, const fs::path& dir) {
  World w;
  auto handle = db::Open((data / "pellucine.db").string());
  // The handle is dereferenced below whatever this check reports.
  EXPECT_TRUE(handle) << handle.error().message();
  Queries q(**handle);
  Context ctx;
  // One timestamp serves as modification, last-seen and added time for every file written here.
  const std::string added = "2024-03-01T10:00:00.000Z";
  const int64_t films = Must(q.CreateLibrary(ctx, "movie", "Films", (dir / "films").string())).ID;
  const int64_t series = Must(q.CreateLibrary(ctx, "tv", "Series", (dir / "series").string())).ID;
  // Every file is 100 bytes and lasts 100000 ms, both in the probe JSON and in DurationMs, so
  // positions reported later read directly as fractions of the whole. A non-empty extra kind marks
  // the file as an extra such as a trailer.
  auto file = [&](int64_t library, const std::string& path, std::optional<std::string> extra) {
    db::UpsertMediaFileParams p;
    p.LibraryID = library;
    p.Path = (dir / path).string();
    p.Size = 100;
    p.Mtime = added;
    p.Parsed = "{}";
    p.Probe = R"({"container":"matroska","durationMs":100000})";
    p.DurationMs = 100000;
    p.LastSeenAt = added;
    p.SeenInScan = 1;
    p.AddedAt = added;
    p.ExtraKind = std::move(extra);
    return Must(q.UpsertMediaFile(ctx, p)).ID;
  };
  db::UpsertMovieParams m;
  m.LibraryID = films;
  m.TmdbID = 949;
  m.Title = "Heat";
  m.Year = 1995;
  m.Genres = m.Credits = m.Trailers = "[]";
  w.film = Must(q.UpsertMovie(ctx, m)).ID;
  w.filmFile = file(films, "films/Heat.mkv", std::nullopt);
  // Only the film's own file is matched to the movie. The trailer and Mystery.mkv stay unmatched,
  // which is what makes their progress reports behave differently later.
  Must(q.SetMediaFileMatch(ctx, "matched", w.film, std::nullopt, std::nullopt, added, 0, w.filmFile));
  w.trailer = file(films, "films/Heat-trailer.mkv", std::string("trailer"));
  w.unmatched = file(films, "films/Mystery.mkv", std::nullopt);

  db::UpsertShowParams s;
  s.LibraryID = series;
  s.TmdbID = 1399;
  s.Title = "Harbour";
  s.Genres = s.Credits = "[]";
  w.show = Must(q.UpsertShow(ctx, s)).ID;
  // Season number 1 is the one the test later marks through /seasons/1/watched; season 9 does not
  // exist.
  auto season = Must(q.UpsertSeason(ctx, w.show, 1, "Season 1", "", std::nullopt, std::nullopt, 0));
  auto episode = [&](int64_t number, const std::string& title) {
    db::UpsertEpisodeParams e;
    e.SeasonID = season.ID;
    e.ShowID = w.show;
    e.Number = number;
    e.Title = title;
    return Must(q.UpsertEpisode(ctx, e)).ID;
  };
  w.ep1 = episode(1, "Arrival");
  // The empty title makes this episode's Continue watching subtitle "S01E02 " with a trailing
  // space, as checked further down.
  w.ep2 = episode(2, "");
  w.pairFile = file(series, "series/Harbour.S01E01-E02.mkv", std::nullopt);
  // Both episodes are linked to the same file, so one progress report on pairFile reaches two
  // episodes.
  Must(q.InsertEpisodeFile(ctx, w.ep1, w.pairFile));
  Must(q.InsertEpisodeFile(ctx, w.ep2, w.pairFile));
  (*handle)->Close();
  return w;
}

// The first admin is made before Seed runs, and both happen before the server starts, so the login
// below uses that admin's name and password.
TEST(WatchProgressTest, ReportsMarksAndContinueWatchingOverHTTP) {
  pellucine::testsupport::TempDir dir;
  const fs::path data = dir / "data";
  const int port = FreePort();
  ASSERT_TRUE(pellucine::testsupport::WithFirstAdmin(data.string(), port));
  const World w = Seed(data, dir.path());

  ServerProcess s(data.string(), port);
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  auto login = Do(port, "POST", "/api/auth/login", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string me = CookieOf(login);
  // Sends a progress report for one file with the session cookie; every body field other than
  // positionMs is optional in the calls below.
  auto report = [&](int64_t file, const json& body) {
    return Do(port, "PUT", "/api/files/" + std::to_string(file) + "/progress", body.dump(), {me});
  };
  // Returns only the items array of Continue watching and checks the status on each call.
  auto cont = [&] {
    auto c = Do(port, "GET", "/api/watch/continue", "", {me});
    EXPECT_EQ(c.status, 200) << c.body;
    return c.JSON()["items"];
  };

  // 95 % of a film without credit segments is past the 92 % point.
  auto done = report(w.filmFile, {{"positionMs", 95000}, {"durationMs", 100000}, {"state", "paused"}});
  ASSERT_EQ(done.status, 200) << done.body;
  // With 95000 of 100000 the film counts as finished: the stored position resets to 0 and a
  // finished film is left out of Continue watching.
  EXPECT_EQ(done.JSON()["completed"], true);
  EXPECT_EQ(done.JSON()["positionMs"], 0);
  EXPECT_EQ(done.JSON()["fileId"], w.filmFile);
  EXPECT_EQ(cont(), json::array());

  // A later report at 30000 turns the finished film back into one in progress.
  auto partway = report(w.filmFile, {{"positionMs", 30000}, {"durationMs", 100000}});
  ASSERT_EQ(partway.status, 200) << partway.body;
  EXPECT_EQ(partway.JSON()["completed"], false);
  EXPECT_EQ(partway.JSON()["positionMs"], 30000);
  auto items = cont();
  ASSERT_EQ(items.size(), 1u) << items;
  EXPECT_EQ(items[0]["kind"], "movie");
  EXPECT_EQ(items[0]["movieId"], w.film);
  EXPECT_EQ(items[0]["title"], "Heat");
  // For a film the subtitle is its year as text.
  EXPECT_EQ(items[0]["subtitle"], "1995");
  EXPECT_EQ(items[0]["positionMs"], 30000);
  EXPECT_EQ(items[0]["tmdbId"], 949);

  const std::string hidden = "/api/watch/movie/" + std::to_string(w.film) + "/hidden";
  EXPECT_EQ(Do(port, "PUT", hidden, "", {me}).status, 204);
  EXPECT_EQ(cont(), json::array());
  // A new progress report brings a hidden film back. That is why hiding is set again before the
  // DELETE, which then leaves the film listed.
  ASSERT_EQ(report(w.filmFile, {{"positionMs", 31000}}).status, 200);
  ASSERT_EQ(cont().size(), 1u);
  EXPECT_EQ(Do(port, "PUT", hidden, "", {me}).status, 204);
  EXPECT_EQ(Do(port, "DELETE", hidden, "", {me}).status, 204);
  ASSERT_EQ(cont().size(), 1u);

  // A trailer's and an unmatched file's reports are taken, not stored.
  for (const json& body : {json{{"positionMs", 5000}, {"durationMs", 60000}},
                           json{{"positionMs", 5000}, {"durationMs", 60000}, {"playId", "00000000000000aa"}}}) {
    auto t = report(w.trailer, body);
    ASSERT_EQ(t.status, 200) << t.body;
    EXPECT_EQ(t.JSON()["positionMs"], 5000);
    EXPECT_EQ(t.JSON()["durationMs"], 60000);
    EXPECT_EQ(t.JSON()["completed"], false);
    EXPECT_FALSE(t.JSON().contains("fileId"));
  }
  // Without a play id an unmatched file is refused with 409. With one it is accepted, and Continue
  // watching still holds only the film, so nothing was stored.
  auto lost = report(w.unmatched, {{"positionMs", 1000}});
  EXPECT_EQ(lost.status, 409);
  EXPECT_EQ(lost.JSON()["detail"], "file is not matched to a movie or episode yet");
  EXPECT_EQ(report(w.unmatched, {{"positionMs", 1000}, {"playId", "00000000000000ab"}}).status, 200);
  EXPECT_EQ(cont().size(), 1u);
  // An unknown file id gives 404. A negative position and a play id that is not 16 characters long
  // both give 422.
  EXPECT_EQ(report(999999, {{"positionMs", 1}}).status, 404);
  EXPECT_EQ(report(w.filmFile, {{"positionMs", -1}}).status, 422);
  EXPECT_EQ(report(w.filmFile, {{"positionMs", 1}, {"playId", "XYZ"}}).status, 422);

  // A play the tracker does not know carries on under a new id; a final
  // "stopped" report of one still stores its position.
  auto restarted = report(w.filmFile, {{"positionMs", 40000}, {"playId", "0123456789abcdef"}});
  ASSERT_EQ(restarted.status, 200) << restarted.body;
  // The reply carries a fresh 16-character play id in place of the unknown one. Reporting again
  // under that id brings no playId back.
  const std::string new_id = restarted.JSON().value("playId", "");
  EXPECT_EQ(new_id.size(), 16u) << restarted.body;
  EXPECT_NE(new_id, "0123456789abcdef");
  auto again = report(w.filmFile, {{"positionMs", 41000}, {"playId", new_id}});
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_FALSE(again.JSON().contains("playId")) << again.body;
  // A "stopped" report with an unknown play id gets no new id but still stores its position.
  auto stopped = report(w.filmFile, {{"positionMs", 42000}, {"playId", "fedcba9876543210"}, {"state", "stopped"}});
  ASSERT_EQ(stopped.status, 200) << stopped.body;
  EXPECT_FALSE(stopped.JSON().contains("playId"));
  EXPECT_EQ(stopped.JSON()["positionMs"], 42000);

  // One file, two episodes: both stored, the answer describes the second.
  auto pair = report(w.pairFile, {{"positionMs", 20000}, {"durationMs", 100000}, {"state", "paused"}});
  ASSERT_EQ(pair.status, 200) << pair.body;
  EXPECT_EQ(pair.JSON()["positionMs"], 20000);
  items = cont();
  ASSERT_EQ(items.size(), 3u) << items;
  std::set<std::string> subtitles;
  for (const auto& it : items) {
    if (it["kind"] == "episode") {
      subtitles.insert(it["subtitle"].get<std::string>());
      EXPECT_EQ(it["title"], "Harbour");
      EXPECT_EQ(it["showId"], w.show);
      EXPECT_EQ(it["positionMs"], 20000);
    }
  }
  EXPECT_EQ(subtitles, (std::set<std::string>{"S01E01 Arrival", "S01E02 "}));

  // Season and show marks.
  const std::string show = "/api/shows/" + std::to_string(w.show);
  // Marking season 1 watched takes both episodes off the list, leaving the film.
  EXPECT_EQ(Do(port, "POST", show + "/seasons/1/watched", "", {me}).status, 204);
  ASSERT_EQ(cont().size(), 1u);
  // Each unknown season, show, movie or episode gives 404 with its own detail, for marking and,
  // where listed, unmarking.
  for (const auto& [method, path, detail] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"POST", show + "/seasons/9/watched", "season not found"},
           {"DELETE", show + "/seasons/9/watched", "season not found"},
           {"POST", "/api/shows/99999/watched", "show not found"},
           {"DELETE", "/api/shows/99999/watched", "show not found"},
           {"POST", "/api/watch/movie/99999/watched", "movie not found"},
           {"POST", "/api/watch/episode/99999/watched", "episode not found"}}) {
    auto r = Do(port, method, path, "", {me});
    EXPECT_EQ(r.status, 404) << method << " " << path;
    EXPECT_EQ(r.JSON()["detail"], detail) << method << " " << path;
  }
  // Unmarking the show, marking it, then unmarking season 1 all answer 204. The empty list at the
  // end shows that unmarking does not bring the episodes' earlier progress back.
  EXPECT_EQ(Do(port, "DELETE", show + "/watched", "", {me}).status, 204);
  EXPECT_EQ(Do(port, "POST", show + "/watched", "", {me}).status, 204);
  EXPECT_EQ(Do(port, "DELETE", show + "/seasons/1/watched", "", {me}).status, 204);
  // Unmarking an unknown movie answers 204, unlike marking one, which gives 404.
  EXPECT_EQ(Do(port, "DELETE", "/api/watch/movie/99999/watched", "", {me}).status, 204);
  EXPECT_EQ(Do(port, "POST", "/api/watch/movie/" + std::to_string(w.film) + "/watched", "", {me}).status, 204);
  EXPECT_EQ(cont(), json::array());
  // Without the session cookie Continue watching is refused with 401.
  EXPECT_EQ(Do(port, "GET", "/api/watch/continue", "").status, 401);
}

}  // namespace
