// Black-box test of fixing matches by hand in `pellucine serve`: a film
// library (two files of one film in one folder, a trailer beside them and a
// film the fake TMDB does not know) and a TV library are matched against the
// fake TMDB; an admin searches TMDB, matches a file by hand and moves a film
// and a show to other TMDB titles, keeping watch state; restarted without a
// key, the operations answer in the order of their checks.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "db/db.h"
#include "db/stmt.h"
#include "support/event_stream.h"
#include "support/fake_tmdb.h"
#include "support/library_files.h"
#include "support/media.h"
#include "support/seeded.h"
#include "support/server_process.h"
#include "support/stored.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using pellucine::testsupport::AnnAndBob;
using pellucine::testsupport::CookieOf;
using pellucine::testsupport::CountOf;
using pellucine::testsupport::Do;
using pellucine::testsupport::EventStream;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::IDOf;
using pellucine::testsupport::ServerProcess;
using pellucine::testsupport::SettledFiles;
using pellucine::testsupport::SignUpAnnAndBob;

// Gives the reply's "detail" field, or an empty string when the reply has none.
std::string Detail(const pellucine::testsupport::Reply& r) { return r.JSON().value("detail", ""); }

// Runs two servers in turn on one data folder: the first, with a TMDB key, does searches, matches
// and moves; the second, without a key, shows which checks answer before the missing key is
// noticed.
TEST(RematchServe, SearchesMatchesByHandAndMovesTitles) {
  pellucine::testsupport::TempDir dir;
  pellucine::testsupport::FakeTMDB tmdb;
  pellucine::testsupport::ClipOptions opts;
  opts.seconds = 0.4;
  const fs::path clip = pellucine::testsupport::MakeClip(dir.path(), "clip.mkv", opts);
  const fs::path movies = dir / "movies";
  const fs::path tv = dir / "tv";
  // Every file is a copy of one 0.4 s clip, so matching can only go by path: two parts of one film
  // in one folder, a trailer beside them, and a film the fake TMDB does not know.
  pellucine::testsupport::PlaceCopies(
      clip, movies,
      {"The Lantern Keeper (2019)/The Lantern Keeper (2019) - part1.mkv",
       "The Lantern Keeper (2019)/The Lantern Keeper (2019) - part2.mkv", "The Lantern Keeper (2019)/trailer.mkv",
       "Quiet Unknown Reel (2001)/Quiet Unknown Reel (2001).mkv"});
  // Two numbered episodes of one show, and a loose file with no season or episode in its name.
  pellucine::testsupport::PlaceCopies(
      clip, tv,
      {"Quarry Bay/Season 1/Quarry Bay S01E01.mkv", "Quarry Bay/Season 1/Quarry Bay S01E02.mkv", "Loose/Loose Ends.mkv"});
  const fs::path data = dir / "data";
  const fs::path db_path = data / "pellucine.db";
  // base_env has no API key; the key is added only for the first server, so the restart below runs
  // without one.
  const std::vector<std::string> base_env = {"PELLUCINE_SCAN_STABLE_FOR=0s", "PELLUCINE_TMDB_BASE_URL=" + tmdb.BaseURL()};
  std::vector<std::string> env = base_env;
  env.push_back("PELLUCINE_TMDB_API_KEY=rematch-key-52d1");

  // Declared outside the block so the ids are still usable by the second server after the first
  // has stopped.
  int64_t films = 0, old_movie = 0, new_movie = 0, unknown_file = 0;
  {
    const int port = FreePort();
    ServerProcess s(data.string(), port, env);
    // Only waits for listening, because the libraries are created later through the API.
    ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
    AnnAndBob people;
    ASSERT_TRUE(SignUpAnnAndBob(port, people));
    const std::string admin = people.admin, bob = people.member;

    auto created = Do(port, "POST", "/api/libraries",
                      json{{"type", "movie"}, {"name", "Films"}, {"path", movies.string()}}.dump(), {admin});
    ASSERT_EQ(created.status, 201) << created.body;
    films = created.JSON()["id"].get<int64_t>();
    // Files are found by name, and an id of 0 is taken to mean the name is missing.
    const json files = SettledFiles(port, admin, films);
    const int64_t part1 = IDOf(files, "The Lantern Keeper (2019) - part1.mkv");
    unknown_file = IDOf(files, "Quiet Unknown Reel (2001).mkv");
    ASSERT_NE(part1, 0) << files;
    ASSERT_NE(unknown_file, 0) << files;
    // A matched file's detail carries its movieId; this is the film that is moved later.
    auto first = Do(port, "GET", "/api/files/" + std::to_string(part1), "", {admin}).JSON();
    ASSERT_TRUE(first.contains("movieId")) << first;
    old_movie = first["movieId"].get<int64_t>();
    // CountOf reads a single value; here it is the trailer's file id, not a count.
    const int64_t trailer = CountOf(db_path, "SELECT id FROM media_files WHERE extra_kind = 'trailer'");
    ASSERT_GT(trailer, 0);

    // Searching a library.
    const std::string search = "/api/libraries/" + std::to_string(films) + "/candidates";
    auto by_title = Do(port, "GET", search + "?q=Lantern%20Keeper", "", {admin});
    ASSERT_EQ(by_title.status, 200) << by_title.body;
    bool found = false;
    const json titles = by_title.JSON();
    // The title search only has to list 1001 somewhere, not first.
    for (const auto& c : titles["items"]) found = found || c["tmdbId"] == 1001;
    EXPECT_TRUE(found) << by_title.body;
    // A "tmdb:" query returns exactly that one title, with a score of 1.
    auto by_id = Do(port, "GET", search + "?q=tmdb:1004", "", {admin});
    ASSERT_EQ(by_id.status, 200) << by_id.body;
    ASSERT_EQ(by_id.JSON()["items"].size(), 1u) << by_id.body;
    EXPECT_EQ(by_id.JSON()["items"][0]["tmdbId"], 1004);
    EXPECT_EQ(by_id.JSON()["items"][0]["score"], 1);
    // A case with an empty detail checks only the status.
    struct Refusal {
      std::string target;
      std::string cookie;
      int status;
      std::string detail;
    };
    // In order: a TMDB TV link refused by a movie library, an empty query, a year out of range, a
    // member, and an unknown file.
    for (const auto& c : std::vector<Refusal>{
             {search + "?q=https%3A%2F%2Fwww.themoviedb.org%2Ftv%2F2001", admin, 422,
              "that link is a TMDB TV show; this is a movie library"},
             {search + "?q=", admin, 422, ""},
             {search + "?q=Lantern&year=1700", admin, 422, ""},
             {search + "?q=Lantern", bob, 403, ""},
             {"/api/files/999999/candidates", admin, 404, "file not found"},
         }) {
      SCOPED_TRACE(c.target);
      auto r = Do(port, "GET", c.target, "", {c.cookie});
      EXPECT_EQ(r.status, c.status) << r.body;
      if (!c.detail.empty()) {
        EXPECT_EQ(Detail(r), c.detail);
      }
    }

    // A file's search without q reads its name.
    auto for_file = Do(port, "GET", "/api/files/" + std::to_string(part1) + "/candidates", "", {admin});
    // With no q, the file's search goes by its file name and ranks 1001 first.
    ASSERT_EQ(for_file.status, 200) << for_file.body;
    ASSERT_FALSE(for_file.JSON()["items"].empty()) << for_file.body;
    EXPECT_EQ(for_file.JSON()["items"][0]["tmdbId"], 1001);

    // Matching the unknown film by hand.
    EventStream events(port, admin);
    // Waiting for the ping makes sure the stream is live before the match, so the library.changed
    // event cannot be missed.
    ASSERT_NE(events.ReadUntil("event: ping", 5s).find("event: ping"), std::string::npos);
    const std::string match = "/api/files/" + std::to_string(unknown_file) + "/match";
    // The member's 403 comes first and changes nothing, so the admin's request then makes the
    // first match.
    EXPECT_EQ(Do(port, "POST", match, json{{"tmdbId", 1004}}.dump(), {bob}).status, 403);
    auto matched = Do(port, "POST", match, json{{"tmdbId", 1004}}.dump(), {admin});
    ASSERT_EQ(matched.status, 200) << matched.body;
    // A hand match is locked, and the reply leaves out candidates, matchError and probe.
    auto m = matched.JSON();
    EXPECT_EQ(m["matchStatus"], "matched");
    EXPECT_EQ(m["matchLocked"], true);
    EXPECT_FALSE(m.contains("candidates")) << m;
    EXPECT_FALSE(m.contains("matchError")) << m;
    EXPECT_FALSE(m.contains("probe")) << m;
    EXPECT_NE(events.ReadUntil("event: library.changed", 5s).find("event: library.changed"), std::string::npos);

    const std::string trailer_file = "/api/files/" + std::to_string(trailer);
    // The trailer's detail is saved before the refused match so the check after it can show the
    // row did not change.
    auto trailer_before = Do(port, "GET", trailer_file, "", {admin});
    auto refused = Do(port, "POST", trailer_file + "/match", json{{"tmdbId", 1004}}.dump(), {admin});
    EXPECT_EQ(refused.status, 422) << refused.body;
    EXPECT_EQ(Detail(refused), "this file is a trailer, which goes with its movie and isn't matched");
    EXPECT_EQ(Do(port, "GET", trailer_file, "", {admin}).body, trailer_before.body);

    // Moving the film, with one person's watch state on it.
    ASSERT_EQ(Do(port, "POST", "/api/watch/movie/" + std::to_string(old_movie) + "/watched", "", {bob}).status, 204);
    // Bob marks the old film watched, so the move has watch state to keep.
    const std::string rematch = "/api/movies/" + std::to_string(old_movie) + "/rematch";
    // A GET gives the plan without moving anything, which is why it can be asked for two targets
    // in turn and give the same answer: both parts move and Bob's one watched mark is kept; the
    // trailer is not counted.
    for (int64_t target : {1002, 1701}) {
      auto plan = Do(port, "GET", rematch + "?tmdbId=" + std::to_string(target), "", {admin});
      ASSERT_EQ(plan.status, 200) << plan.body;
      // The body is compared as an exact string, so key order and any added key would fail it.
      EXPECT_EQ(plan.body, R"({"files":2,"found":2,"watched":1,"watchedKept":1})");
    }
    // Moving to the TMDB id the film already has is refused.
    auto same = Do(port, "POST", rematch, json{{"tmdbId", 1001}}.dump(), {admin});
    EXPECT_EQ(same.status, 422) << same.body;
    EXPECT_EQ(Detail(same), "the movie is already matched to that TMDB movie");
    // remember=true stores the folder's match in match_overrides, and the reply names the folder;
    // the film gets a new id, the old one goes away, and Bob's watch state moves to the new id.
    auto moved = Do(port, "POST", rematch, json{{"tmdbId", 1002}, {"remember", true}}.dump(), {admin});
    ASSERT_EQ(moved.status, 200) << moved.body;
    auto mv = moved.JSON();
    EXPECT_EQ(mv["moved"], 2);
    EXPECT_EQ(mv["watchedKept"], 1);
    EXPECT_EQ(mv["folder"], "The Lantern Keeper (2019)");
    ASSERT_TRUE(mv.contains("movieId")) << mv;
    new_movie = mv["movieId"].get<int64_t>();
    EXPECT_NE(new_movie, old_movie);
    EXPECT_EQ(CountOf(db_path, "SELECT tmdb_id FROM movies WHERE id = " + std::to_string(new_movie)), 1002);
    EXPECT_EQ(CountOf(db_path, "SELECT COUNT(*) FROM watch_state WHERE item_type = 'movie' AND item_id = " +
                                   std::to_string(new_movie)),
              1);
    EXPECT_EQ(CountOf(db_path, "SELECT tmdb_id FROM match_overrides WHERE folder = 'The Lantern Keeper (2019)'"),
              1002);
    auto gone = Do(port, "GET", "/api/movies/" + std::to_string(old_movie), "", {admin});
    EXPECT_EQ(gone.status, 404) << gone.body;
    EXPECT_EQ(Detail(gone), "movie not found");

    // A show moved to another TMDB show.
    auto series = Do(port, "POST", "/api/libraries",
                     json{{"type", "tv"}, {"name", "Series"}, {"path", tv.string()}}.dump(), {admin});
    ASSERT_EQ(series.status, 201) << series.body;
    const int64_t series_id = series.JSON()["id"].get<int64_t>();
    const json episodes = SettledFiles(port, admin, series_id);
    const int64_t e1 = IDOf(episodes, "Quarry Bay S01E01.mkv");
    const int64_t loose = IDOf(episodes, "Loose Ends.mkv");
    ASSERT_NE(e1, 0) << episodes;
    auto e1_detail = Do(port, "GET", "/api/files/" + std::to_string(e1), "", {admin}).JSON();
    // The episode's detail gives both its show id, used for the move, and its episode id, used for
    // Bob's watched mark.
    ASSERT_TRUE(e1_detail.contains("showId")) << e1_detail;
    const int64_t old_show = e1_detail["showId"].get<int64_t>();
    ASSERT_EQ(Do(port, "POST", "/api/watch/episode/" + std::to_string(e1_detail["episodeId"].get<int64_t>()) + "/watched",
                 "", {bob})
                  .status,
              204);
    // The loose file has no season or episode in its name, and none are sent, so a TV match is
    // refused.
    auto loose_match = Do(port, "POST", "/api/files/" + std::to_string(loose) + "/match",
                          json{{"tmdbId", 2401}}.dump(), {admin});
    EXPECT_EQ(loose_match.status, 422) << loose_match.body;
    EXPECT_EQ(Detail(loose_match), "season and episode numbers are required for this file");

    const std::string show_rematch = "/api/shows/" + std::to_string(old_show) + "/rematch";
    auto show_plan = Do(port, "GET", show_rematch + "?tmdbId=2001", "", {admin});
    ASSERT_EQ(show_plan.status, 200) << show_plan.body;
    EXPECT_EQ(show_plan.body, R"({"files":2,"found":2,"watched":1,"watchedKept":1})");
    // With remember=false the reply has no folder key.
    auto show_moved = Do(port, "POST", show_rematch, json{{"tmdbId", 2001}, {"remember", false}}.dump(), {admin});
    ASSERT_EQ(show_moved.status, 200) << show_moved.body;
    auto sm = show_moved.JSON();
    EXPECT_EQ(sm["moved"], 2);
    EXPECT_EQ(sm["watchedKept"], 1);
    EXPECT_FALSE(sm.contains("folder")) << sm;
    ASSERT_TRUE(sm.contains("showId")) << sm;
    EXPECT_EQ(CountOf(db_path, "SELECT tmdb_id FROM shows WHERE id = " + std::to_string(sm["showId"].get<int64_t>())),
              2001);
    // Watch state is counted through the episodes of the new show, since episode rows hold the
    // show id.
    EXPECT_EQ(CountOf(db_path, "SELECT COUNT(*) FROM watch_state ws JOIN episodes e ON e.id = ws.item_id "
                               "WHERE ws.item_type = 'episode' AND e.show_id = " +
                                   std::to_string(sm["showId"].get<int64_t>())),
              1);
    // After the move, asking for the old show's plan gets 404.
    EXPECT_EQ(Do(port, "GET", show_rematch + "?tmdbId=2001", "", {admin}).status, 404);
    // Stopped with exit code 0 before the second server opens the same data folder.
    EXPECT_EQ(s.Stop(), 0) << s.output();
  }

  // Restarted without a key.
  const int port = FreePort();
  // The same data folder without the key: the accounts and matches from the first run are still
  // there.
  ServerProcess s(data.string(), port, base_env);
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  // Cookies from the first server are not reused; the admin logs in again.
  auto login = Do(port, "POST", "/api/auth/login", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string admin = CookieOf(login);
  // Lookups of an unknown show or file, and the already-matched check, answer as before; only the
  // search and the match, which need TMDB, get 503.
  struct Case {
    std::string method, target, body;
    int status;
    std::string detail;
  };
  for (const auto& c : std::vector<Case>{
           {"GET", "/api/shows/999999/rematch?tmdbId=5", "", 404, "show not found"},
           {"GET", "/api/files/999999/candidates", "", 404, "file not found"},
           {"POST", "/api/movies/" + std::to_string(new_movie) + "/rematch", json{{"tmdbId", 1002}}.dump(), 422,
            "the movie is already matched to that TMDB movie"},
           {"GET", "/api/libraries/" + std::to_string(films) + "/candidates?q=Lantern", "", 503,
            "TMDB API key not configured"},
           {"POST", "/api/files/" + std::to_string(unknown_file) + "/match", json{{"tmdbId", 1004}}.dump(), 503,
            "TMDB API key not configured"},
       }) {
    SCOPED_TRACE(c.method + " " + c.target);
    auto r = Do(port, c.method, c.target, c.body, {admin});
    EXPECT_EQ(r.status, c.status) << r.body;
    // The detail is compared for every case, so each one must give its exact message.
    EXPECT_EQ(Detail(r), c.detail);
  }
  EXPECT_EQ(s.Stop(), 0) << s.output();
}

}  // namespace
