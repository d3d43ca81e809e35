// List rows on Home against the built binary: films, an imported list, a
// watchlist, a library list, a list none of whose titles the library holds
// and a due MDBList list are written into the data directory's database
// before the server starts. Home arranged shows each list that has a title
// in the library as a row of poster cards with its line; showing the due
// MDBList list wakes the refresh loop, which fetches it from the fake.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "db/db.h"
#include "db/queries_library.h"
#include "db/queries_media_lists.h"
#include "db/queries_settings.h"
#include "db/queries_title.h"
#include "db/queries_watchlists.h"
#include "db/stmt.h"
#include "support/fake_mdblist.h"
#include "support/must.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using pellucine::core::Context;
using pellucine::testsupport::CookieOf;
using pellucine::testsupport::Do;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::Must;
using pellucine::testsupport::ServerProcess;
namespace db = pellucine::db;

using Queries = db::Domains<db::LibraryQueries, db::TitleQueries, db::MediaListQueries, db::WatchlistQueries,
                            db::SettingsQueries>;

// Finds the row whose id is "list:" followed by the list's id. It returns nullptr when there is
// none, and the pointer refers into home, so it is valid only while home lives.
const json* RowOf(const json& home, int64_t list) {
  for (const auto& r : home["rows"])
    if (r["id"] == "list:" + std::to_string(list)) return &r;
  return nullptr;
}

// Collects each item's tmdbId in row order. get<int64_t>() throws if an item has no integer
// tmdbId.
std::vector<int64_t> TMDBIDs(const json& row) {
  std::vector<int64_t> out;
  for (const auto& item : row["items"]) out.push_back(item["tmdbId"].get<int64_t>());
  return out;
}

// Seeds lists of several kinds into the database with the server stopped, then checks which lists
// the arranged Home shows as rows, their lines, and the later MDBList fetch.
TEST(ListRowsServe, HomeShowsListsAsRowsAndFetchesADueMDBListListItShows) {
  pellucine::testsupport::TempDir dir;
  const fs::path data = dir / "data";
  fs::create_directories(dir / "films");
  const int port = FreePort();
  pellucine::testsupport::FakeMDBList mdblist;

  {
    // The first start creates the database and the first account through setup. It stops before
    // the next block writes the database directly.
    ServerProcess s(data.string(), port);
    ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
    auto setup = Do(port, "POST", "/api/setup", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
    ASSERT_EQ(setup.status, 201) << setup.body;
    ASSERT_EQ(s.Stop(), 0) << s.output();
  }

  // The ids are set inside the seeding block and read by the checks after it.
  int64_t lib = 0, imported = 0, watchlist = 0, library_list = 0, absent = 0, outside = 0;
  {
    auto handle = db::Open((data / "pellucine.db").string());
    ASSERT_TRUE(handle) << handle.error().message();
    Queries q(**handle);
    Context ctx;
    const int64_t ann = Must(db::One<int64_t>(**handle, ctx, "SELECT id FROM users WHERE name = 'ann'"));
    lib = Must(q.CreateLibrary(ctx, "movie", "Films", (dir / "films").string())).ID;
    // These three films get matched files, so they count as held. 1002 is in no seeded list; it
    // appears only once the fake's list has been fetched.
    for (auto [tmdb, title] : std::vector<std::pair<int64_t, std::string>>{
             {603, "The Matrix"}, {550, "Fight Night"}, {1002, "The Lantern Keeper Returns"}}) {
      db::UpsertMovieParams p;
      p.LibraryID = lib;
      p.TmdbID = tmdb;
      p.Title = title;
      p.Genres = "[]";
      p.Credits = "[]";
      p.Trailers = "[]";
      const int64_t movie = Must(q.UpsertMovie(ctx, p)).ID;
      // Each film gets a present, matched media file in the library, which the library list row
      // below counts as three titles.
      Must(db::Exec(**handle, ctx,
                    "INSERT INTO media_files (library_id, path, size, mtime, added_at, movie_id, status, "
                    "match_status) VALUES (?, ?, 1, 'x', '2024-01-02T00:00:00.000Z', ?, 'present', 'matched')",
                    {lib, (dir / "films" / (std::to_string(tmdb) + ".mkv")).string(), movie}));
    }

    // Creates a home list owned by the first account. Entries are ranked 1, 2, … in the order
    // given, and a nullopt entry has no TMDB id. next is set only for the list that should be due.
    auto list = [&](const char* kind, const char* name, const std::string& params,
                    std::vector<std::optional<int64_t>> tmdb_ids, std::optional<std::string> next = std::nullopt) {
      db::CreateMediaListParams p;
      p.OwnerID = ann;
      p.CreatedBy = ann;
      p.Screen = "home";
      p.Name = name;
      p.SourceKind = kind;
      p.Params = params;
      p.MediaType = "all";
      p.EntryLimit = 50;
      p.FetchedAt = "2024-01-05T00:00:00.000Z";
      p.NextFetchAt = std::move(next);
      const int64_t id = Must(q.CreateMediaList(ctx, p)).ID;
      int64_t rank = 0;
      // The pre-increment makes the first entry rank 1.
      for (auto tmdb : tmdb_ids) {
        Must(q.InsertMediaListEntry(ctx, {id, ++rank, "movie", tmdb, std::nullopt, "A title", std::nullopt,
                                          std::nullopt}));
      }
      return id;
    };
    // Of 550, 603, 777 and the entry without an id, only 550 and 603 are held. That gives "2 of 4"
    // and, by rank, 550 before 603.
    imported = list("import", "Imported", R"({"format":"lines"})", {550, 603, 777, std::nullopt});
    // No entries are stored; the params name the library, and its row shows all three films.
    library_list = list("library", "All films", R"({"libraryId":)" + std::to_string(lib) + "}", {});
    // 999 is not in the library, so this list gets no row at all.
    absent = list("tmdb", "Elsewhere", R"({"chart":"popular"})", {999});
    // A next-fetch time in the past makes the list due. Its one seeded entry, 550, is held, which
    // gives "1 of 1" before any fetch.
    outside = list("mdblist", "Quiet", R"({"ref":"12345"})", {550}, "2020-01-01T00:00:00.000Z");
    watchlist = Must(q.CreateWatchlist(ctx, ann, "Watchlist", 500, 1, "2024-01-01T00:00:00.000Z")).ID;
    int64_t rank = 0;
    // Ranks go -1 then -2. 888 is not held, so the row shows only 603 as "1 of 2 in your library".
    for (int64_t tmdb : {603, 888}) {
      Must(q.InsertWatchlistEntry(ctx, {watchlist, --rank, "movie", tmdb, std::nullopt, "Saved", std::nullopt,
                                        std::nullopt, "2024-01-01T00:00:00.000Z"}));
    }
    // With an API key stored, the server has what it needs to fetch MDBList lists.
    Must(q.SetSetting(ctx, "lists.mdblist.api_key", "mdb-key"));
    (*handle)->Close();
  }

  // The second start sends MDBList requests to the fake.
  ServerProcess s(data.string(), port, {"PELLUCINE_MDBLIST_BASE_URL=" + mdblist.BaseURL()});
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  auto login = Do(port, "POST", "/api/auth/login", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string me = CookieOf(login);

  auto fixed = Do(port, "GET", "/api/home", "", {me});
  ASSERT_EQ(fixed.status, 200) << fixed.body;
  const auto fixed_body = json::parse(fixed.body);
  EXPECT_TRUE(fixed_body.contains("recentlyAddedMovies")) << fixed.body;
  // Without arranged=true, Home returns its fixed sections and no list rows.
  EXPECT_TRUE(!fixed_body.contains("rows") || fixed_body["rows"].empty()) << fixed.body;

  auto reply = Do(port, "GET", "/api/home?arranged=true", "", {me});
  ASSERT_EQ(reply.status, 200) << reply.body;
  const auto home = json::parse(reply.body);

  const json* imp = RowOf(home, imported);
  // On failure, the row arrangement from /api/me/rows/home is printed as well, to help diagnose.
  ASSERT_TRUE(imp) << reply.body << Do(port, "GET", "/api/me/rows/home", "", {me}).body;
  EXPECT_EQ((*imp)["style"], "poster");
  EXPECT_EQ((*imp)["title"], "Imported");
  EXPECT_EQ((*imp)["listId"], imported);
  EXPECT_EQ(TMDBIDs(*imp), (std::vector<int64_t>{550, 603})) << "rank order";
  EXPECT_EQ((*imp)["subtitle"], "2 of 4 \u00b7 From your list");
  EXPECT_EQ((*imp)["source"], (json{{"kind", "import"}, {"name", "your list"}}));
  EXPECT_EQ((*imp)["seeAll"], (json{{"kind", "list"}, {"listId", imported}}));

  const json* wl = RowOf(home, watchlist);
  ASSERT_TRUE(wl) << reply.body;
  EXPECT_EQ((*wl)["subtitle"], "1 of 2 in your library");
  EXPECT_FALSE(wl->contains("source"));
  EXPECT_EQ(TMDBIDs(*wl), (std::vector<int64_t>{603}));

  const json* all = RowOf(home, library_list);
  ASSERT_TRUE(all) << reply.body;
  // A library list shows a title count rather than "x of y".
  EXPECT_EQ((*all)["subtitle"], "3 titles \u00b7 From your library");
  EXPECT_EQ((*all)["items"].size(), 3u);

  EXPECT_FALSE(RowOf(home, absent)) << "none of its titles is in the library";

  const json* quiet = RowOf(home, outside);
  ASSERT_TRUE(quiet) << reply.body;
  EXPECT_EQ((*quiet)["subtitle"], "1 of 1 \u00b7 From MDBList");

  // Shown while due: the refresh loop fetched it at once, long before its first pass.
  json fetched;
  // Polls every 100 ms for up to 20 s until the row holds two items, which shows the fetched list
  // has replaced the single seeded entry.
  for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
    auto again = Do(port, "GET", "/api/home?arranged=true", "", {me});
    ASSERT_EQ(again.status, 200) << again.body;
    auto body = json::parse(again.body);
    if (const json* r = RowOf(body, outside); r && TMDBIDs(*r).size() == 2) {
      fetched = *r;
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(fetched.is_null()) << s.output();
  // After the fetch, the row follows the fetched list's order, with 1002 before 550.
  EXPECT_EQ(TMDBIDs(fetched), (std::vector<int64_t>{1002, 550}));
  const std::string line = fetched["subtitle"];
  EXPECT_TRUE(line.ends_with(" \u00b7 From MDBList")) << line;
  // Only the start and end of the line are checked, since the total after "of" depends on what the
  // fake serves.
  EXPECT_TRUE(line.starts_with("2 of ")) << line;
  // At least one request, because the refresh loop may ask the fake more than once.
  EXPECT_GE(mdblist.Count("/lists/12345/items"), 1);
  ASSERT_EQ(s.Stop(), 0) << s.output();
}

}  // namespace
