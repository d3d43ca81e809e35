// Black-box test of TV matching in `pellucine serve`: a TV folder of clips
// named the ways episode files are named (numbers, two episodes in one file,
// a daily show's date, a season named after its year, episodes and seasons
// TMDB does not list yet) is matched after its first scan; once the fake
// TMDB lists the missing episode, a rematch turns its file-named row into
// TMDB's episode.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "core/context.h"
#include "db/db.h"
#include "db/stmt.h"
#include "support/fake_tmdb.h"
#include "support/library_files.h"
#include "support/media.h"
#include "support/server_process.h"
#include "support/stored.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using pellucine::testsupport::CookieOf;
using pellucine::testsupport::CountOf;
using pellucine::testsupport::Do;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::ServerProcess;

struct Link {
  std::string file;  // the file's name
  std::string show;
  int64_t season = 0;
  int64_t episode = 0;
  std::string title;
  int64_t file_named = 0;
  int64_t episode_id = 0;
};

// Reads every file-to-episode link, ordered by path, season and episode so a two-episode file
// yields its rows in episode order; on any failure it records a test failure and returns an empty
// list.
std::vector<Link> Links(const fs::path& db_path) {
  auto database = pellucine::db::Open(db_path.string());
  EXPECT_TRUE(database) << database.error().message();
  if (!database) return {};
  pellucine::core::Context ctx;
  auto rows = pellucine::db::Many<Link>(
      **database, ctx,
      "SELECT mf.path, sh.title, se.number, e.number, e.title, e.file_named, e.id "
      "FROM episode_files ef JOIN media_files mf ON mf.id = ef.media_file_id JOIN episodes e ON e.id = ef.episode_id "
      "JOIN seasons se ON se.id = e.season_id JOIN shows sh ON sh.id = e.show_id ORDER BY mf.path, se.number, e.number",
      {}, [](pellucine::db::Row& r, Link& out) {
        // The Scan targets follow the SELECT's column order: path, show title, season number,
        // episode number, episode title, file_named, episode ID.
        return r.Scan(out.file, out.show, out.season, out.episode, out.title, out.file_named, out.episode_id);
      });
  EXPECT_TRUE(rows) << rows.error().message();
  (*database)->Close();
  if (!rows) return {};
  // Stored paths are full paths under the temp directory, so only the file name is kept for
  // comparison.
  for (auto& l : *rows) l.file = fs::path(l.file).filename().string();
  return *rows;
}

// Gives "<match_status>: <match_error>" of the file whose path ends in /name; COALESCE makes a
// matched file read "matched: ", and any error comes back as its message so the assertion prints
// it.
std::string Status(const fs::path& db_path, const std::string& name) {
  auto database = pellucine::db::Open(db_path.string());
  if (!database) return database.error().message();
  pellucine::core::Context ctx;
  auto s = pellucine::db::One<std::string>(
      **database, ctx, "SELECT match_status || ': ' || COALESCE(match_error, '') FROM media_files WHERE path LIKE ?",
      {"%/" + name});
  (*database)->Close();
  return s ? *s : s.error().message();
}

TEST(TVMatchServe, LinksEpisodeFilesAndTurnsFileNamedRowsIntoTMDBEpisodes) {
  pellucine::testsupport::TempDir dir;
  pellucine::testsupport::FakeTMDB tmdb;
  const fs::path tv = dir / "tv";
  pellucine::testsupport::ClipOptions opts;
  opts.seconds = 0.4;
  // A short clip copied under every episode name, so each file is a playable video.
  const fs::path clip = pellucine::testsupport::MakeClip(dir.path(), "clip.mkv", opts);
  pellucine::testsupport::PlaceCopies(
      clip, tv,
      {"Quarry Bay/Season 1/Quarry Bay S01E01.mkv", "Quarry Bay/Season 1/Quarry Bay S01E02E03.mkv",
       "Quarry Bay/Season 1/Quarry Bay S01E05.mkv", "Quarry Bay/Season 2019/Quarry Bay E01.mkv",
       "Night Desk/Night.Desk.2021.03.04.mkv", "Lantern Hill/Season 4/Lantern Hill S04E01.mkv"});
  const fs::path db_path = dir / "data" / "pellucine.db";
  // Points the TV library at the tv folder and all TMDB calls at the fake; the same environment is
  // used again for the second start.
  const std::vector<std::string> env = {"PELLUCINE_TV_PATH=" + tv.string(), "PELLUCINE_SCAN_STABLE_FOR=0s",
                                        "PELLUCINE_TMDB_BASE_URL=" + tmdb.BaseURL(),
                                        "PELLUCINE_TMDB_API_KEY=tv-match-key-1c9e"};
  {
    ServerProcess s((dir / "data").string(), FreePort(), env);
    // The finish line is then searched only from the start line on, so an earlier line can't
    // satisfy that wait.
    size_t started = s.WaitForLine({"matching started", "files=6"}, 0, 30s);
    ASSERT_NE(started, std::string::npos) << s.output();
    // matched=4 is E01, E02E03, the Night Desk date and the Season 2019 file; unmatched=2 is E05
    // and Lantern Hill's season 4.
    ASSERT_NE(s.WaitForLine({"matching finished", "matched=4", "unmatched=2", "failed=0"}, started, 30s),
              std::string::npos)
        << s.output();
    // Stopped cleanly before the checks, so the database is read with the server gone.
    EXPECT_EQ(s.Stop(), 0) << s.output();
  }

  auto links = Links(db_path);
  auto find = [&](const std::string& file) {
    std::vector<Link> out;
    for (const auto& l : links)
      if (l.file == file) out.push_back(l);
    return out;
  };
  EXPECT_EQ(CountOf(db_path, "SELECT COUNT(*) FROM shows"), 3);
  // Quarry Bay's two season folders still give one show, and three shows in all.
  EXPECT_EQ(CountOf(db_path, "SELECT COUNT(*) FROM shows WHERE title = 'Quarry Bay'"), 1);
  auto e1 = find("Quarry Bay S01E01.mkv");
  ASSERT_EQ(e1.size(), 1u);
  EXPECT_EQ(e1[0].title, "The Breakwater");
  auto e23 = find("Quarry Bay S01E02E03.mkv");
  // Two rows, episode 2 first, from the ORDER BY in Links.
  ASSERT_EQ(e23.size(), 2u);
  EXPECT_EQ(e23[0].title, "Low Water");
  EXPECT_EQ(e23[1].title, "Salt Rows");
  auto daily = find("Night.Desk.2021.03.04.mkv");
  ASSERT_EQ(daily.size(), 1u);
  EXPECT_EQ(daily[0].title, "Guest Alma Reyes");
  auto year = find("Quarry Bay E01.mkv");
  ASSERT_EQ(year.size(), 1u);
  // The folder named Season 2019 is linked to season 2 of the show.
  EXPECT_EQ(year[0].season, 2);
  EXPECT_EQ(year[0].title, "Harbour Lights Out");

  // Left unmatched, yet the file is still linked below to an episode row named after the file.
  EXPECT_EQ(Status(db_path, "Quarry Bay S01E05.mkv"),
            R"(unmatched: season 1 of "Quarry Bay" has no episode [5] on TMDB)");
  auto e5 = find("Quarry Bay S01E05.mkv");
  ASSERT_EQ(e5.size(), 1u);
  EXPECT_EQ(e5[0].episode, 5);
  EXPECT_EQ(e5[0].file_named, 1);
  EXPECT_EQ(e5[0].title, "Quarry Bay S01E05");
  EXPECT_EQ(Status(db_path, "Lantern Hill S04E01.mkv"), R"(unmatched: "Lantern Hill" has no season 4 on TMDB)");
  auto s4 = find("Lantern Hill S04E01.mkv");
  ASSERT_EQ(s4.size(), 1u);
  EXPECT_EQ(s4[0].file_named, 1);
  // Lantern Hill's missing season is stored as a season row made from the folder's name.
  EXPECT_EQ(CountOf(db_path, "SELECT COUNT(*) FROM seasons WHERE name = 'Season 4' AND number = 4 AND file_named = 1"),
            1);

  // TMDB lists episode 5 now: a restart and a rematch make the same row TMDB's.
  tmdb.SetVersion(2);
  {
    const int port = FreePort();
    ServerProcess s((dir / "data").string(), port, env);
    // Only "listening" is awaited here.
    ASSERT_NE(s.WaitForLine({"listening"}, 0, 30s), std::string::npos) << s.output();
    // No account was made in the first run, so the first admin is set up now; /api/setup answers
    // 201 with a session cookie.
    auto setup = Do(port, "POST", "/api/setup", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
    ASSERT_EQ(setup.status, 201) << setup.body;
    const std::string admin = CookieOf(setup);
    auto listed = Do(port, "GET", "/api/libraries", "", {admin});
    ASSERT_EQ(listed.status, 200) << listed.body;
    // Uses the first library of the listing as the TV library the first run matched.
    const std::string self = "/api/libraries/" + std::to_string(listed.JSON()["items"][0]["id"].get<int64_t>());
    // A position in the output, so lines from startup can't satisfy the wait below.
    size_t from = s.output().size();
    auto again = Do(port, "POST", self + "/match?rematch=true", "", {admin});
    EXPECT_EQ(again.status, 202) << again.body;
    // E05 now matches episode 5, while Lantern Hill's season 4 is still unknown to the fake.
    ASSERT_NE(s.WaitForLine({"matching finished", "matched=1", "unmatched=1"}, from, 30s), std::string::npos)
        << s.output();
    EXPECT_EQ(s.Stop(), 0) << s.output();
  }
  EXPECT_EQ(Status(db_path, "Quarry Bay S01E05.mkv"), "matched: ");
  auto after = Links(db_path);
  bool seen = false;
  for (const auto& l : after) {
    if (l.file != "Quarry Bay S01E05.mkv") continue;
    seen = true;
    // The same episode ID proves the file-named row was turned into TMDB's episode in place rather
    // than replaced by a new row.
    EXPECT_EQ(l.episode_id, e5[0].episode_id);
    EXPECT_EQ(l.file_named, 0);
    EXPECT_EQ(l.title, "The Ferryman");
  }
  EXPECT_TRUE(seen);
}

}  // namespace
