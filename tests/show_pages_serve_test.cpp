// The show and season pages, a cast member's page and the related rows
// against the built binary: a TV library and two film libraries of clips made
// by ffmpeg, with their titles, credits and episode links written into the
// data directory's database before the server starts (each row with its
// clip's size and time, so the start-up scan finds the files as they were
// stored), then read over HTTP.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "db/db.h"
#include "db/queries_cast.h"
#include "db/queries_library.h"
#include "db/queries_match.h"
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

using Queries =
    db::Domains<db::LibraryQueries, db::MediaFileQueries, db::TitleQueries, db::MatchQueries, db::CastQueries>;

// The one person id used in every cast row below, so the person page has to gather billings from
// both film libraries and the show.
constexpr int64_t kPerson = 4242;

// The file's modification time at the stored millisecond precision.
std::string StoredMtime(const fs::path& p) {
  struct stat st {};
  // A failed stat gives an empty time instead of throwing.
  if (::stat(p.c_str(), &st) != 0) return "";
  // Whole seconds and nanoseconds are joined into one time point before flooring: 10 s and
  // 123456789 ns become 10.123 s, the same millisecond value a stored time can hold.
  auto t = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec)) +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  return db::FormatTime(std::chrono::floor<std::chrono::milliseconds>(t));
}

// Takes one integer field from each object of a JSON array, in array order, so a whole list of
// season or episode numbers can be compared in one assertion.
std::vector<int64_t> Numbers(const json& list, const char* key = "number") {
  std::vector<int64_t> out;
  for (const auto& e : list) out.push_back(e[key].get<int64_t>());
  return out;
}

// Writes every row straight into the database, closes it, starts the server on the same data
// directory, signs in, and then checks the show, season, person and related pages and their
// refusals.
TEST(ShowPagesServe, ShowsSeasonsAndPeopleOverHTTP) {
  pellucine::testsupport::TempDir dir;
  const fs::path data = dir / "data";
  const fs::path tv_dir = dir / "tv";
  const fs::path first_dir = dir / "films";
  const fs::path second_dir = dir / "more";
  // The TV library's root holds a Show folder, so episode files get relative paths such as
  // Show/Show.S01E01-E02.mp4.
  for (const auto& d : {tv_dir / "Show", first_dir, second_dir}) fs::create_directories(d);
  pellucine::testsupport::ClipOptions opts;
  opts.seconds = 0.5;
  // One half-second clip is made once and copied for every file row, so every file has the same
  // size and totalSize can be checked as a multiple of it.
  const fs::path clip = pellucine::testsupport::MakeClip(dir.path(), "clip.mp4", opts);
  const int port = FreePort();
  ASSERT_TRUE(pellucine::testsupport::WithFirstAdmin(data.string(), port));

  int64_t show = 0, twice_first = 0, lonely = 0, special = 0, e1 = 0, e2 = 0, e3 = 0, e4 = 0, two_episode_file = 0;
  int64_t clip_size = static_cast<int64_t>(fs::file_size(clip));
  {
    // The handle is closed at the end of this block, before the server process starts, so the
    // server reads every row inserted here.
    auto handle = db::Open((data / "pellucine.db").string());
    ASSERT_TRUE(handle) << handle.error().message();
    Queries q(**handle);
    Context ctx;
    const int64_t tv = Must(q.CreateLibrary(ctx, "tv", "Series", tv_dir.string())).ID;
    const int64_t first = Must(q.CreateLibrary(ctx, "movie", "Films", first_dir.string())).ID;
    const int64_t second = Must(q.CreateLibrary(ctx, "movie", "More Films", second_dir.string())).ID;
    // Copies the clip to path and stores a row with the copy's real size and millisecond mtime, so
    // the start-up scan finds the file as stored. Gives the media file id.
    auto file = [&](int64_t library, const fs::path& path) {
      fs::copy_file(clip, path);
      db::UpsertMediaFileParams f;
      f.LibraryID = library;
      f.Path = path.string();
      f.Size = static_cast<int64_t>(fs::file_size(path));
      f.Mtime = StoredMtime(path);
      f.Parsed = "{}";
      // Every file gets the same small height, which the show page reports as quality SD.
      f.Height = 36;
      f.LastSeenAt = f.Mtime;
      f.SeenInScan = 1;
      f.AddedAt = "2024-01-01T00:00:00.000Z";
      return Must(q.UpsertMediaFile(ctx, f)).ID;
    };
    // Stores a movie, a file named after its tmdb id in the given folder, and a matched link from
    // that file to the movie. Gives the movie id.
    auto film = [&](int64_t library, const fs::path& folder, int64_t tmdb, const std::string& title) {
      db::UpsertMovieParams m;
      m.LibraryID = library;
      m.TmdbID = tmdb;
      m.Title = title;
      m.Genres = "[]";
      m.Credits = "[]";
      m.Trailers = "[]";
      const int64_t id = Must(q.UpsertMovie(ctx, m)).ID;
      const int64_t f = file(library, folder / (std::to_string(tmdb) + ".mp4"));
      Must(q.SetMediaFileMatch(ctx, "matched", id, std::nullopt, std::nullopt, "2024-01-01T00:00:00.000Z", 0, f));
      return id;
    };
    // The same film in both film libraries, billing the person twice in the
    // first library's copy; a film nothing relates to.
    const int64_t twice_second = film(second, second_dir, 77, "Twice");
    twice_first = film(first, first_dir, 77, "Twice");
    lonely = film(first, first_dir, 78, "Lonely");
    // Two billings of the same person in one film, in positions 0 and 1; the person page must list
    // this film once, with the character of position 0.
    Must(q.InsertMovieCast(ctx, twice_first, 0, kPerson, "Pat", "Self", std::string("/pat.jpg")));
    Must(q.InsertMovieCast(ctx, twice_first, 1, kPerson, "Pat", "self", std::nullopt));
    Must(q.InsertMovieCast(ctx, twice_second, 0, kPerson, "Pat", "Someone else", std::nullopt));

    db::UpsertShowParams s;
    s.LibraryID = tv;
    s.TmdbID = 1399;
    s.Title = "Show";
    s.Genres = "[]";
    s.Credits = "[]";
    show = Must(q.UpsertShow(ctx, s)).ID;
    Must(q.InsertShowCast(ctx, show, 0, kPerson, "Pat", "Host", std::nullopt));
    // Season 1 is stored before the specials: the page orders them by number.
    auto s1 = Must(q.UpsertSeason(ctx, show, 1, "Season 1", "", std::nullopt, std::nullopt, 3));
    auto s0 = Must(q.UpsertSeason(ctx, show, 0, "Specials", "", std::nullopt, std::nullopt, 1));
    auto episode = [&](const db::Season& season, int64_t number, std::optional<std::string> aired) {
      db::UpsertEpisodeParams e;
      e.SeasonID = season.ID;
      e.ShowID = show;
      e.Number = number;
      e.Title = "Episode " + std::to_string(number);
      e.AirDate = std::move(aired);
      return Must(q.UpsertEpisode(ctx, e)).ID;
    };
    // The special aired earliest, yet the next episode must come from season 1.
    special = episode(s0, 1, "1999-12-01");
    // Episode 3 is stored before 1 and 2 and has a far-future air date and no file, so it shows
    // the ordering by number, the unaired flag and an empty files list.
    e3 = episode(s1, 3, "2999-01-01");
    e1 = episode(s1, 1, "2000-01-01");
    e2 = episode(s1, 2, "2000-01-08");
    // Episode 4 is created from a file name and has no air date, yet the season page reports it as
    // aired.
    Must(q.InsertFileNamedEpisode(ctx, s1.ID, show, 4, "Show.S01E04"));
    e4 = Must(q.GetEpisodeByNumber(ctx, s1.ID, 4)).ID;
    // One file covers episodes 1 and 2 and is linked to both, so it adds one to fileCount and one
    // clip to totalSize.
    two_episode_file = file(tv, tv_dir / "Show" / "Show.S01E01-E02.mp4");
    Must(q.InsertEpisodeFile(ctx, e1, two_episode_file));
    Must(q.InsertEpisodeFile(ctx, e2, two_episode_file));
    Must(q.InsertEpisodeFile(ctx, e4, file(tv, tv_dir / "Show" / "Show.S01E04.mp4")));
    Must(q.InsertEpisodeFile(ctx, special, file(tv, tv_dir / "Show" / "Show.S00E01.mp4")));
    (*handle)->Close();
  }

  ServerProcess server(data.string(), port);
  ASSERT_TRUE(server.WaitFor("server listening")) << server.output();
  // Signs in as the admin account set up earlier; the cookie is sent with each request below.
  auto login = Do(port, "POST", "/api/auth/login", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string me = CookieOf(login);
  const std::string shows = "/api/shows/" + std::to_string(show);

  auto page = Do(port, "GET", shows, "", {me});
  ASSERT_EQ(page.status, 200) << page.body;
  auto p = page.JSON();
  EXPECT_EQ(p["title"], "Show");
  // The seasons come back as 0 then 1, even though season 1 was stored first.
  EXPECT_EQ(Numbers(p["seasons"]), (std::vector<int64_t>{0, 1})) << p;
  ASSERT_EQ(p["seasons"].size(), 2u);
  // Season 1 has episodes 1 to 4, and 1, 2 and 4 have files. totalEpisodes also counts the special
  // (5), fileCount counts three distinct files, and the top-level episodeCount is 4.
  EXPECT_EQ(p["seasons"][1]["episodeCount"], 4) << "three TMDB lists and one named after a file";
  EXPECT_EQ(p["seasons"][1]["availableCount"], 3);
  EXPECT_EQ(p["totalEpisodes"], 5);
  EXPECT_EQ(p["fileCount"], 3);
  EXPECT_EQ(p["totalSize"], 3 * clip_size) << "the two-episode file counts once";
  EXPECT_EQ(p["episodeCount"], 4);
  EXPECT_EQ(p["following"], false);
  EXPECT_EQ(p["watchlists"], json::array());
  EXPECT_EQ(p["quality"], "SD");
  // Episode 1 is the next one, and it plays the shared two-episode file.
  EXPECT_EQ(p["nextEpisode"]["episodeId"], e1) << "never the special";
  EXPECT_EQ(p["nextEpisode"]["fileId"], two_episode_file);
  EXPECT_FALSE(p.contains("managedBy"));

  auto season = Do(port, "GET", shows + "/seasons/1", "", {me});
  ASSERT_EQ(season.status, 200) << season.body;
  auto s = season.JSON();
  EXPECT_EQ(s["number"], 1);
  EXPECT_EQ(s["episodeCount"], 4);
  EXPECT_EQ(s["show"]["id"], show);
  ASSERT_EQ(Numbers(s["episodes"]), (std::vector<int64_t>{1, 2, 3, 4})) << s;
  // Episodes 1 and 2 each list the same single file, with its path relative to the library root.
  for (int i : {0, 1}) {
    ASSERT_EQ(s["episodes"][i]["files"].size(), 1u) << i;
    EXPECT_EQ(s["episodes"][i]["files"][0]["id"], two_episode_file) << i;
    EXPECT_EQ(s["episodes"][i]["files"][0]["relativePath"], "Show/Show.S01E01-E02.mp4") << i;
  }
  EXPECT_EQ(s["episodes"][0]["aired"], true);
  EXPECT_EQ(s["episodes"][2]["id"], e3);
  EXPECT_EQ(s["episodes"][2]["aired"], false) << "2999";
  EXPECT_EQ(s["episodes"][2]["files"], json::array());
  EXPECT_EQ(s["episodes"][2]["hasFile"], false);
  EXPECT_EQ(s["episodes"][3]["aired"], true) << "named after a file";
  EXPECT_EQ(s["episodes"][3]["id"], e4);
  // The specials season is reachable as number 0, and its first episode is the special.
  EXPECT_EQ(Do(port, "GET", shows + "/seasons/0", "", {me}).JSON()["episodes"][0]["id"], special);

  auto person = Do(port, "GET", "/api/people/" + std::to_string(kPerson), "", {me});
  ASSERT_EQ(person.status, 200) << person.body;
  auto who = person.JSON();
  EXPECT_EQ(who["name"], "Pat");
  EXPECT_EQ(who["profilePath"], "/pat.jpg");
  ASSERT_EQ(who["movies"].size(), 1u) << who;
  // Only one of the two copies of the film appears, and with the character billed first.
  EXPECT_EQ(who["movies"][0]["id"], twice_first) << "the copy of the lower library";
  EXPECT_EQ(who["movies"][0]["character"], "Self");
  ASSERT_EQ(who["shows"].size(), 1u) << who;
  EXPECT_EQ(who["shows"][0]["id"], show);
  EXPECT_EQ(who["shows"][0]["character"], "Host");

  // Lonely shares nothing with another film, and the only show has nothing to relate to, so both
  // answers are an empty rows array rather than an error.
  for (const auto& path : {"/api/movies/" + std::to_string(lonely) + "/related", shows + "/related"}) {
    auto related = Do(port, "GET", path, "", {me});
    ASSERT_EQ(related.status, 200) << path << ": " << related.body;
    EXPECT_EQ(related.JSON(), (json{{"rows", json::array()}})) << path;
  }

  // An empty detail means only the status is checked.
  struct Refusal {
    std::string path;
    int status;
    std::string detail;
  };
  // Missing show, season, person or movie ids give 404 with a detail text; a negative season and
  // person 0 give 422.
  for (const auto& r : std::vector<Refusal>{
           {"/api/shows/999999", 404, "show not found"},
           {"/api/shows/999999/seasons/1", 404, "show not found"},
           {shows + "/seasons/7", 404, "season not found"},
           {"/api/people/999999", 404, "no title in the library has this person"},
           {"/api/movies/999999/related", 404, "movie not found"},
           {"/api/shows/999999/related", 404, "show not found"},
           {shows + "/seasons/-1", 422, ""},
           {"/api/people/0", 422, ""},
       }) {
    auto got = Do(port, "GET", r.path, "", {me});
    EXPECT_EQ(got.status, r.status) << r.path << ": " << got.body;
    if (!r.detail.empty()) {
      EXPECT_EQ(got.JSON()["detail"], r.detail) << r.path;
    }
  }
  // The same show page without the session cookie is refused with 401.
  EXPECT_EQ(Do(port, "GET", shows, "").status, 401);
}

}  // namespace
