// Black-box test of film matching in `pellucine serve`: the configured
// movies folder holds clips named after films the fake TMDB knows (one with
// its TMDB id in the name) and one it does not; the server matches them by
// itself after its first scan, and again when an admin asks.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "core/context.h"
#include "db/db.h"
#include "db/stmt.h"
#include "support/event_stream.h"
#include "support/fake_tmdb.h"
#include "support/media.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using pellucine::testsupport::CookieOf;
using pellucine::testsupport::EventStream;
using pellucine::testsupport::Do;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::ServerProcess;

// Each stage waits on a server log line before going on: the first automatic matching run, then
// the admin's rematch over the event stream, then a stop, and only after that a direct read of the
// database the runs left behind.
TEST(MatchServe, MatchesTheMoviesFolderAfterItsScanAndOnRequest) {
  pellucine::testsupport::TempDir dir;
  pellucine::testsupport::FakeTMDB tmdb;
  const fs::path movies = dir / "movies";
  pellucine::testsupport::ClipOptions opts;
  // One short clip is made once and copied under each film name, so the three files differ only in
  // their folder and file names.
  opts.seconds = 0.4;
  const fs::path clip = pellucine::testsupport::MakeClip(dir.path(), "clip.mkv", opts);
  // Each film gets its own folder with a file of the same name: one plain title with a year, one
  // carrying its TMDB id in brackets, and one the fake TMDB has no result for.
  for (std::string name : {"The Lantern Keeper (2019)", "Harbor of Glass [tmdbid-1004]", "Quiet Unknown Reel (2001)"}) {
    fs::create_directories(movies / name);
    fs::copy_file(clip, movies / name / (name + ".mkv"));
  }
  const std::string key = "match-test-key-7f3a";
  const int port = FreePort();
  // A stable-for time of 0s lets freshly copied files count as settled at once, so the scan and
  // the matching that follows start without a wait. The key is kept in a variable so the log can
  // be searched for it after the stop.
  ServerProcess s((dir / "data").string(), port,
                  {"PELLUCINE_MOVIES_PATH=" + movies.string(), "PELLUCINE_SCAN_STABLE_FOR=0s",
                   "PELLUCINE_TMDB_BASE_URL=" + tmdb.BaseURL(), "PELLUCINE_TMDB_API_KEY=" + key});
  // WaitForLine returns the output offset of the first line that holds every given word, or npos
  // on timeout. Passing that offset as the start of the next wait means the finished line must
  // come after this started line.
  size_t started = s.WaitForLine({"matching started", "files=3"}, 0, 30s);
  ASSERT_NE(started, std::string::npos) << s.output();
  // Two of the three files matched and one did not, with none failing outright.
  size_t finished = s.WaitForLine({"matching finished", "matched=2", "unmatched=1", "failed=0"}, started, 30s);
  ASSERT_NE(finished, std::string::npos) << s.output();

  // The health report says TMDB is configured because a key was passed in the environment.
  auto health = Do(port, "GET", "/api/health");
  EXPECT_EQ(health.JSON()["tmdbConfigured"], true) << health.body;

  // The first setup call creates the admin account, and its reply carries the session cookie used
  // for the admin calls below.
  auto setup = Do(port, "POST", "/api/setup", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
  ASSERT_EQ(setup.status, 201) << setup.body;
  const std::string admin = CookieOf(setup);
  auto listed = Do(port, "GET", "/api/libraries", "", {admin});
  ASSERT_EQ(listed.status, 200) << listed.body;
  // The configured movies folder is the one library the server has, so its id builds the path of
  // every later library call.
  ASSERT_EQ(listed.JSON()["items"].size(), 1u) << listed.body;
  const std::string self = "/api/libraries/" + std::to_string(listed.JSON()["items"][0]["id"].get<int64_t>());
  auto one = Do(port, "GET", self, "", {admin});
  ASSERT_EQ(one.status, 200) << one.body;
  // The library's counts agree with the log: 3 files, none still waiting to be matched, and 1 left
  // unmatched.
  EXPECT_EQ(one.JSON()["fileCount"], 3) << one.body;
  EXPECT_EQ(one.JSON()["pendingCount"], 0) << one.body;
  EXPECT_EQ(one.JSON()["unmatchedCount"], 1) << one.body;

  // Matching again on request: the unknown film is the one file tried.
  EventStream events(port, admin);
  // The headers go out before the stream subscribes; the first ping comes after it.
  ASSERT_NE(events.ReadUntil("event: ping", 5s).find("event: ping"), std::string::npos);
  // rematch=true asks for another run. 202 means the run is accepted and goes on after the reply,
  // which is why its end is read from the event stream.
  auto again = Do(port, "POST", self + "/match?rematch=true", "", {admin});
  EXPECT_EQ(again.status, 202) << again.body;
  const std::string& seen = events.ReadUntil("event: match.finished", 20s);
  EXPECT_NE(seen.find("event: match.started"), std::string::npos) << seen;
  // "total":1 in the events shows that only the one unmatched file was tried again, not all three.
  EXPECT_NE(seen.find(R"("total":1)"), std::string::npos) << seen;
  EXPECT_NE(seen.find("event: match.finished"), std::string::npos) << seen;
  // The search starts one past the first finished line, so it cannot find that line again; the
  // second run matched none and left the same one unmatched.
  ASSERT_NE(s.WaitForLine({"matching finished", "matched=0", "unmatched=1"}, finished + 1, 20s), std::string::npos)
      << s.output();

  // Stop returns the process exit status, which must be 0. Only after that is the whole output
  // complete enough to be searched for the key.
  EXPECT_EQ(s.Stop(), 0) << s.output();
  EXPECT_EQ(s.output().find(key), std::string::npos) << "the TMDB key reached the log";

  // What the runs stored.
  auto database = pellucine::db::Open((dir / "data" / "pellucine.db").string());
  ASSERT_TRUE(database) << database.error().message();
  pellucine::core::Context ctx;
  struct Row {
    std::string title;
    std::string rating;
    std::string credits;
    std::string trailers;
    int64_t tags = 0;
  };
  // COALESCE writes a NULL rating as the text NULL, so the empty rating expected for Harbor of
  // Glass must be a stored empty string, not a missing value. The subquery counts each movie's
  // tags.
  auto rows = pellucine::db::Many<Row>(
      **database, ctx,
      "SELECT m.title, COALESCE(m.content_rating, 'NULL'), m.credits, m.trailers, "
      "(SELECT COUNT(*) FROM movie_tags t WHERE t.movie_id = m.id) FROM movies m ORDER BY m.tmdb_id",
      {}, [](pellucine::db::Row& r, Row& out) { return r.Scan(out.title, out.rating, out.credits, out.trailers, out.tags); });
  ASSERT_TRUE(rows) << rows.error().message();
  // The unknown film has no movies row, so only the two matched films come back.
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].title, "The Lantern Keeper");
  EXPECT_EQ((*rows)[0].rating, "PG-13");
  EXPECT_NE((*rows)[0].credits.find("Mira Castellane"), std::string::npos);
  EXPECT_NE((*rows)[0].trailers.find("lantern0001"), std::string::npos);
  EXPECT_GT((*rows)[0].tags, 0);
  EXPECT_EQ((*rows)[1].title, "Harbor of Glass");
  EXPECT_EQ((*rows)[1].rating, "");
  // In SQLite, || with a NULL operand gives NULL, so this string exists only when both the status
  // and the error are set on the file's row.
  auto unknown = pellucine::db::One<std::string>(
      **database, ctx, "SELECT match_status || ': ' || match_error FROM media_files WHERE path LIKE '%Quiet Unknown%'",
      {});
  ASSERT_TRUE(unknown) << unknown.error().message();
  EXPECT_EQ(*unknown, R"(unmatched: no results on TMDB for "Quiet Unknown Reel")");
  (*database)->Close();
}

}  // namespace
