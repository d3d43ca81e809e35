// Black-box test of the unmatched-files review in `pellucine serve`: a TV
// library matched against the fake TMDB leaves a folder TMDB does not know
// and an episode TMDB lacks beside matched ones; an admin lists the groups,
// ignores a file and brings it back, matches a group to a show, lines up a
// season and forgets it again; a member may only list; restarted without a
// key, the TMDB operations answer 503 while listing still works.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/event_stream.h"
#include "support/fake_tmdb.h"
#include "support/library_files.h"
#include "support/media.h"
#include "support/seeded.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using pellucine::testsupport::AnnAndBob;
using pellucine::testsupport::CookieOf;
using pellucine::testsupport::Do;
using pellucine::testsupport::EventStream;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::IDOf;
using pellucine::testsupport::ServerProcess;
using pellucine::testsupport::SettledFiles;
using pellucine::testsupport::SignUpAnnAndBob;

// "<kind> <title>: <reason>" of each group, in the listing's order.
std::vector<std::string> Groups(int port, const std::string& cookie, const std::string& lib) {
  // Expects 200 even for a member; a group with a show attached gets " [show]" at the end.
  auto r = Do(port, "GET", lib + "/unmatched", "", {cookie});
  EXPECT_EQ(r.status, 200) << r.body;
  const json body = r.JSON();
  std::vector<std::string> out;
  for (const auto& g : body["groups"]) {
    out.push_back(g["kind"].get<std::string>() + " " + g["title"].get<std::string>() + ": " +
                  g["reason"].get<std::string>() + (g.contains("show") ? " [show]" : ""));
  }
  return out;
}

// The reply's detail field, or "" when it has none.
std::string Detail(const pellucine::testsupport::Reply& r) { return r.JSON().value("detail", ""); }

// The admin's session and the IDs found in the first run are reused after a restart without a TMDB
// key.
TEST(UnmatchedServe, GroupsIgnoresMatchesAndLinesUpSeasons) {
  pellucine::testsupport::TempDir dir;
  pellucine::testsupport::FakeTMDB tmdb;
  pellucine::testsupport::ClipOptions opts;
  opts.seconds = 0.4;
  const fs::path clip = pellucine::testsupport::MakeClip(dir.path(), "clip.mkv", opts);
  const fs::path tv = dir / "tv";
  const fs::path movies = dir / "movies";
  // E01 matches; E05 is an episode TMDB lacks; Zzyzx Nowhere is a show TMDB does not know; Loose
  // has no season folder.
  pellucine::testsupport::PlaceCopies(clip, tv,
                                      {"Quarry Bay/Season 1/Quarry Bay S01E01.mkv", "Quarry Bay/Season 1/Quarry Bay S01E05.mkv",
                                       "Zzyzx Nowhere/Season 1/Zzyzx Nowhere S01E01.mkv", "Loose/Loose Ends S01E01.mkv"});
  // One film, so the film library has a file to send to the TV-only operations.
  pellucine::testsupport::PlaceCopies(clip, movies, {"The Lantern Keeper (2019)/The Lantern Keeper (2019).mkv"});
  const fs::path data = dir / "data";
  // base_env has no API key and is used for the second start; env adds the key for the first.
  const std::vector<std::string> base_env = {"PELLUCINE_SCAN_STABLE_FOR=0s",
                                             "PELLUCINE_TMDB_BASE_URL=" + tmdb.BaseURL()};
  std::vector<std::string> env = base_env;
  env.push_back("PELLUCINE_TMDB_API_KEY=unmatched-key-64a7");

  // Kept outside the first block because the second start reuses lib and loose.
  std::string lib, films, admin_cookie;
  int64_t zzyzx = 0, e01 = 0, e05 = 0, loose = 0;
  {
    const int port = FreePort();
    ServerProcess s(data.string(), port, env);
    ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
    AnnAndBob people;
    ASSERT_TRUE(SignUpAnnAndBob(port, people));
    const std::string admin = people.admin, bob = people.member;

    auto created =
        Do(port, "POST", "/api/libraries", json{{"type", "tv"}, {"name", "Series"}, {"path", tv.string()}}.dump(), {admin});
    ASSERT_EQ(created.status, 201) << created.body;
    lib = "/api/libraries/" + std::to_string(created.JSON()["id"].get<int64_t>());
    auto made_films = Do(port, "POST", "/api/libraries",
                         json{{"type", "movie"}, {"name", "Films"}, {"path", movies.string()}}.dump(), {admin});
    ASSERT_EQ(made_films.status, 201) << made_films.body;
    films = "/api/libraries/" + std::to_string(made_films.JSON()["id"].get<int64_t>());
    // Looks the files up by name; an ID of 0 means the file was not found, which the ASSERT
    // catches.
    const json files = SettledFiles(port, admin, created.JSON()["id"].get<int64_t>());
    zzyzx = IDOf(files, "Zzyzx Nowhere S01E01.mkv");
    e01 = IDOf(files, "Quarry Bay S01E01.mkv");
    e05 = IDOf(files, "Quarry Bay S01E05.mkv");
    loose = IDOf(files, "Loose Ends S01E01.mkv");
    ASSERT_TRUE(zzyzx && e01 && e05 && loose) << files;
    const json film_files = SettledFiles(port, admin, made_films.JSON()["id"].get<int64_t>());
    ASSERT_EQ(film_files.size(), 1u) << film_files;
    const int64_t film = film_files[0]["id"].get<int64_t>();

    // Ignoring a file and bringing it back round-trips.
    const std::vector<std::string> before = Groups(port, admin, lib);
    auto ignore = [&](std::vector<int64_t> ids, bool on) {
      return Do(port, "POST", lib + "/ignore-files", json{{"fileIds", ids}, {"ignored", on}}.dump(), {admin});
    };
    ASSERT_EQ(ignore({loose}, true).status, 204);
    ASSERT_EQ(ignore({loose}, false).status, 204);
    // Ignoring and un-ignoring leaves the grouped listing exactly as it was.
    EXPECT_EQ(Groups(port, admin, lib), before);
    // Ignored again for the rest of the test: loose is the ignored group below and the file sent
    // after the restart.
    ASSERT_EQ(ignore({loose}, true).status, 204);
    // A matched file among them: refused, and nothing of the request changes.
    auto refused = ignore({zzyzx, e01}, true);
    EXPECT_EQ(refused.status, 422) << refused.body;
    EXPECT_EQ(Detail(refused), "file " + std::to_string(e01) + " is matched; only unmatched files can be ignored");

    // E01 is matched and so absent; the Quarry Bay group holds only E05 and carries the show it
    // belongs to.
    EXPECT_EQ(Groups(port, admin, lib),
              (std::vector<std::string>{
                  "show Zzyzx Nowhere: TMDB has no results for \u201cZzyzx Nowhere\u201d.",
                  "episodes Quarry Bay: Quarry Bay has no episodes with these numbers on TMDB. [show]",
                  "ignored Loose: Ignored: left out of matching and of the unmatched count.",
              }));
    // A member may list the groups.
    EXPECT_EQ(Do(port, "GET", lib + "/unmatched", "", {bob}).status, 200);

    // A member gets 403 on the other eight; bounds are checked before anything runs.
    const json group = {{"fileIds", {zzyzx}}, {"tmdbId", 2401}};
    const json rule = {{"fromSeason", 1}, {"fromEpisode", 5}, {"tmdbId", 2401}, {"toSeason", 2}, {"toEpisode", 1}};
    struct Op {
      std::string method, target, body;
    };
    const std::vector<Op> ops = {
        {"POST", lib + "/lineup", group.dump()},
        {"POST", lib + "/match-files", group.dump()},
        {"POST", lib + "/ignore-files", json{{"fileIds", {zzyzx}}, {"ignored", true}}.dump()},
        {"POST", lib + "/season-lineups/suggest", group.dump()},
        {"POST", lib + "/season-lineups/preview", json{{"fileIds", {e05}}, {"rule", rule}}.dump()},
        {"POST", lib + "/match-seasons", json{{"lineUps", {{{"fileIds", {e05}}, {"rule", rule}}}}}.dump()},
        {"GET", lib + "/season-lineups", ""},
        {"DELETE", lib + "/season-lineups?folder=Quarry%20Bay&fromSeason=1&fromEpisode=5", ""},
    };
    // All eight requests carry well-formed bodies, so each 403 comes from bob's role alone.
    for (const auto& op : ops) EXPECT_EQ(Do(port, op.method, op.target, op.body, {bob}).status, 403) << op.target;
    // An empty list and one of 5001 copies of the same ID are both refused with 422 before any
    // matching runs.
    for (size_t n : {size_t{0}, size_t{5001}}) {
      auto r = Do(port, "POST", lib + "/lineup", json{{"fileIds", std::vector<int64_t>(n, zzyzx)}, {"tmdbId", 2401}}.dump(),
                  {admin});
      EXPECT_EQ(r.status, 422) << n << " " << r.body;
    }

    // Matching a group to a show links its files and announces the change.
    EventStream events(port, admin);
    ASSERT_NE(events.ReadUntil("event: ping", 5s).find("event: ping"), std::string::npos);
    auto lined = Do(port, "POST", lib + "/lineup", group.dump(), {admin});
    ASSERT_EQ(lined.status, 200) << lined.body;
    // found is 1 for the group's single file.
    EXPECT_EQ(lined.JSON()["found"], 1) << lined.body;
    auto matched = Do(port, "POST", lib + "/match-files", group.dump(), {admin});
    ASSERT_EQ(matched.status, 200) << matched.body;
    EXPECT_EQ(matched.JSON()["matched"], 1) << matched.body;
    EXPECT_TRUE(matched.JSON().contains("showId")) << matched.body;
    // The match announces itself on the admin's event stream.
    EXPECT_NE(events.ReadUntil("event: library.changed", 5s).find("event: library.changed"), std::string::npos);
    auto zfile = Do(port, "GET", "/api/files/" + std::to_string(zzyzx), "", {admin}).JSON();
    EXPECT_EQ(zfile["matchStatus"], "matched") << zfile;

    // Lining up the missing episode as the next season's first, remembered.
    auto suggested =
        Do(port, "POST", lib + "/season-lineups/suggest", json{{"fileIds", {e01, e05}}, {"tmdbId", 2401}}.dump(), {admin});
    ASSERT_EQ(suggested.status, 200) << suggested.body;
    ASSERT_EQ(suggested.JSON()["seasons"].size(), 1u) << suggested.body;
    EXPECT_EQ(suggested.JSON()["seasons"][0]["fileIds"], json({e05})) << suggested.body;
    auto preview =
        Do(port, "POST", lib + "/season-lineups/preview", json{{"fileIds", {e05}}, {"rule", rule}}.dump(), {admin});
    ASSERT_EQ(preview.status, 200) << preview.body;
    EXPECT_EQ(preview.JSON()["found"], 1) << preview.body;
    // remember=true stores the rule for the folder, so it appears in the season-lineups listing
    // afterwards.
    auto applied = Do(port, "POST", lib + "/match-seasons",
                      json{{"lineUps", {{{"fileIds", {e05}}, {"rule", rule}}}}, {"remember", true}}.dump(), {admin});
    ASSERT_EQ(applied.status, 200) << applied.body;
    EXPECT_EQ(applied.JSON()["matched"], 1) << applied.body;
    EXPECT_EQ(applied.JSON()["folder"], "Quarry Bay") << applied.body;
    auto remembered = Do(port, "GET", lib + "/season-lineups", "", {admin});
    ASSERT_EQ(remembered.status, 200) << remembered.body;
    ASSERT_EQ(remembered.JSON()["items"].size(), 1u) << remembered.body;
    EXPECT_EQ(remembered.JSON()["items"][0]["folder"], "Quarry Bay");
    // The stored rule comes back exactly as sent.
    EXPECT_EQ(remembered.JSON()["items"][0]["rule"], rule);
    EXPECT_EQ(remembered.JSON()["items"][0]["showTitle"], "Quarry Bay");
    const std::string forget = lib + "/season-lineups?folder=Quarry%20Bay&fromSeason=1&fromEpisode=5";
    EXPECT_EQ(Do(port, "DELETE", forget, "", {admin}).status, 204);
    // A second delete of the same folder and starting episode finds nothing.
    auto again = Do(port, "DELETE", forget, "", {admin});
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(Detail(again), "no such season line-up");

    // A film library: nothing to line up, and no preview.
    auto none = Do(port, "POST", films + "/season-lineups/suggest", json{{"fileIds", {film}}, {"tmdbId", 2401}}.dump(),
                   {admin});
    ASSERT_EQ(none.status, 200) << none.body;
    EXPECT_EQ(none.JSON()["seasons"], json::array());
    auto no_preview = Do(port, "POST", films + "/season-lineups/preview",
                         json{{"fileIds", {film}}, {"rule", rule}}.dump(), {admin});
    EXPECT_EQ(no_preview.status, 502) << no_preview.body;
    EXPECT_EQ(Detail(no_preview), "unsupported library type \"movie\"");
    admin_cookie = admin;
    EXPECT_EQ(s.Stop(), 0) << s.output();
  }

  // Without a key: the TMDB operations answer 503, listing still works.
  {
    const int port = FreePort();
    // Same data directory, no API key.
    ServerProcess s(data.string(), port, base_env);
    ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
    // ann's account from the first run is still in the database, so a login is enough.
    auto login = Do(port, "POST", "/api/auth/login", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
    ASSERT_EQ(login.status, 200) << login.body;
    const std::string admin = CookieOf(login);
    // The key check comes first, so even the ignored loose file gets 503.
    auto lined = Do(port, "POST", lib + "/lineup", json{{"fileIds", {loose}}, {"tmdbId", 2401}}.dump(), {admin});
    EXPECT_EQ(lined.status, 503) << lined.body;
    EXPECT_EQ(Detail(lined), "TMDB API key not configured");
    // Listing the groups and the remembered line-ups needs no TMDB key.
    EXPECT_EQ(Do(port, "GET", lib + "/unmatched", "", {admin}).status, 200);
    EXPECT_EQ(Do(port, "GET", lib + "/season-lineups", "", {admin}).status, 200);
    EXPECT_EQ(s.Stop(), 0) << s.output();
  }
}

}  // namespace
