// The list endpoints against the built binary, with the fake TMDB on
// 127.0.0.1 counting requests: a film library, a TV library named Shows and
// a member's watchlist are written into the database before the server
// starts. People make, read, change, share, refresh and delete lists, hear
// of them on their event streams, and run into the limits.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "db/db.h"
#include "db/queries_library.h"
#include "db/queries_watchlists.h"
#include "db/stmt.h"
#include "support/event_stream.h"
#include "db/queries_settings.h"
#include "support/fake_mdblist.h"
#include "support/fake_tmdb.h"
#include "support/must.h"
#include "support/seeded.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using pellucine::core::Context;
using pellucine::testsupport::CookieOf;
using pellucine::testsupport::Do;
using pellucine::testsupport::EventStream;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::Must;
using pellucine::testsupport::Reply;
using pellucine::testsupport::ItemTitles;
using pellucine::testsupport::ServerProcess;
namespace db = pellucine::db;

using Queries = db::Domains<db::LibraryQueries, db::WatchlistQueries>;

// Builds the request body for a personal list over TMDB's popular film chart on the home screen.
// The name can be changed so that several lists, or a blank name, can be made from it.
json Popular(const std::string& name = "Popular") {
  return json{{"name", name},
              {"mediaType", "movie"},
              {"source", {{"kind", "tmdb"}, {"chart", "popular"}}},
              {"screen", "home"}};
}

// SetUp runs the server twice. The first run only creates ann and bob; with it stopped, two
// libraries and a watchlist for bob are written into the database; the second run adds the fake
// TMDB and stays up for the test. Each test gets a fresh folder, database and port.
class MediaListsServe : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = dir_ / "data";
    fs::create_directories(dir_ / "films");
    fs::create_directories(dir_ / "shows");
    port_ = FreePort();
    {
      // This first run has no TMDB settings and is stopped before its scope ends.
      ServerProcess s(data_.string(), port_);
      ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
      pellucine::testsupport::AnnAndBob people;
      ASSERT_TRUE(pellucine::testsupport::SignUpAnnAndBob(port_, people));
      // The server must be stopped before the database is written directly below.
      ASSERT_EQ(s.Stop(), 0) << s.output();
    }
    {
      auto handle = db::Open((data_ / "pellucine.db").string());
      ASSERT_TRUE(handle) << handle.error().message();
      Queries q(**handle);
      Context ctx;
      // The watchlist belongs to bob, so his id is looked up by name.
      const int64_t bob = Must(db::One<int64_t>(**handle, ctx, "SELECT id FROM users WHERE name = 'bob'"));
      films_ = Must(q.CreateLibrary(ctx, "movie", "Films", (dir_ / "films").string())).ID;
      shows_ = Must(q.CreateLibrary(ctx, "tv", "Shows", (dir_ / "shows").string())).ID;
      watchlist_ = Must(q.CreateWatchlist(ctx, bob, "Watchlist", 500, 1, "2024-01-01T00:00:00.000Z")).ID;
      int64_t rank = 0;
      // rank counts down, giving apple -1, The Zebra -2 and Mango -3. Their saved times (apple Jan
      // 3, The Zebra Jan 2, Mango Jan 4) differ from that order, which lets the watchlist page
      // test tell the orders apart.
      for (const auto& [tmdb, title, saved] : std::vector<std::tuple<int64_t, std::string, std::string>>{
               {9001, "apple", "2024-01-03T00:00:00.000Z"},
               {9002, "The Zebra", "2024-01-02T00:00:00.000Z"},
               {9003, "Mango", "2024-01-04T00:00:00.000Z"}}) {
        Must(q.InsertWatchlistEntry(
            ctx, {watchlist_, --rank, "movie", tmdb, std::nullopt, title, std::nullopt, std::nullopt, saved}));
      }
      (*handle)->Close();
    }
    // The second run points TMDB calls at the in-process fake, so each chart and genre request is
    // recorded and can be counted.
    server_ = std::make_unique<ServerProcess>(
        data_.string(), port_,
        std::vector<std::string>{"PELLUCINE_TMDB_BASE_URL=" + tmdb_.BaseURL(), "PELLUCINE_TMDB_API_KEY=lists-key"});
    ASSERT_TRUE(server_->WaitFor("server listening")) << server_->output();
    // These passwords must be the ones SignUpAnnAndBob used, or Login's 200 check fails.
    ann_ = Login("ann", "first-Pa55word");
    bob_ = Login("bob", "bob-Pa55word");
  }
  // The server is stopped only if SetUp got as far as starting it; a nonzero exit status fails the
  // test.
  void TearDown() override {
    if (server_) {
      EXPECT_EQ(server_->Stop(), 0) << server_->output();
    }
  }

  std::string Login(const std::string& name, const std::string& password) {
    auto r = Do(port_, "POST", "/api/auth/login", json{{"name", name}, {"password", password}}.dump());
    EXPECT_EQ(r.status, 200) << r.body;
    return CookieOf(r);
  }
  // A null body is sent as an empty body, which is how the refresh and delete calls go out.
  Reply Call(const std::string& who, const std::string& method, const std::string& path, const json& body = nullptr) {
    return Do(port_, method, path, body.is_null() ? "" : body.dump(), {who});
  }
  std::string Path(int64_t id, const std::string& rest = "") { return "/api/lists/" + std::to_string(id) + rest; }
  // Counts the fake's recorded requests for the popular film chart. Tests compare this count
  // before and after a call to show whether the server fetched the chart again or used what it
  // already had.
  int PopularFetches() {
    int n = 0;
    for (const auto& r : tmdb_.Requests())
      if (r.path.find("/movie/popular") != std::string::npos) ++n;
    return n;
  }

  pellucine::testsupport::TempDir dir_;
  fs::path data_;
  int port_ = 0;
  pellucine::testsupport::FakeTMDB tmdb_;
  std::unique_ptr<ServerProcess> server_;
  int64_t films_ = 0, shows_ = 0, watchlist_ = 0;
  std::string ann_, bob_;
};

TEST_F(MediaListsServe, MakingSharingAndChangingLists) {
  // Each stream waits for its first ping, which comes only once the stream is subscribed, so no
  // event from the calls below is lost.
  EventStream anns(port_, ann_), bobs(port_, bob_);
  anns.ReadUntil("event: ping", 5s);
  bobs.ReadUntil("event: ping", 5s);

  // A member's list: fetched once, announced to the member alone.
  auto made = Call(bob_, "POST", "/api/lists", Popular());
  ASSERT_EQ(made.status, 201) << made.body;
  auto list = json::parse(made.body);
  const int64_t mine = list["id"];
  EXPECT_GT(list["entries"].get<int>(), 0);
  EXPECT_TRUE(list.contains("nextFetchAt"));
  EXPECT_EQ(list["owner"], "me");
  EXPECT_EQ(list["canEdit"], true);
  EXPECT_EQ(list["sourceName"], "TMDB");
  const int fetched = PopularFetches();  // the chart's pages
  EXPECT_GT(fetched, 0);
  // The event payload is matched as exact text, for example {"listId":7} for list 7.
  const std::string payload = "{\"listId\":" + std::to_string(mine) + "}";
  EXPECT_NE(bobs.ReadUntil(payload, 10s).find(payload), std::string::npos);
  // The short one-second read bounds how long the test waits to show that ann's stream never gets
  // bob's event.
  EXPECT_EQ(anns.ReadUntil(payload, 1s).find(payload), std::string::npos);

  // Renaming and the same limit fetch nothing; a new limit fetches once.
  ASSERT_EQ(Call(bob_, "PATCH", Path(mine), json{{"name", "Renamed"}}).status, 200);
  ASSERT_EQ(Call(bob_, "PATCH", Path(mine), json{{"limit", 50}}).status, 200);
  EXPECT_EQ(PopularFetches(), fetched);
  // Only a limit different from the one in force makes the server fetch the chart again.
  ASSERT_EQ(Call(bob_, "PATCH", Path(mine), json{{"limit", 10}}).status, 200);
  EXPECT_GT(PopularFetches(), fetched);

  // A second refresh within ten minutes is held back.
  ASSERT_EQ(Call(bob_, "POST", Path(mine, "/refresh")).status, 200);
  // The first refresh goes through and the second, right after it, is refused with 429 and a
  // Retry-After header saying when to try again.
  auto again = Call(bob_, "POST", Path(mine, "/refresh"));
  EXPECT_EQ(again.status, 429) << again.body;
  EXPECT_FALSE(again.Header("Retry-After").empty());

  // Another person's list is not there, whatever is asked of it.
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", Path(mine)}, {"PATCH", Path(mine)}, {"DELETE", Path(mine)}, {"POST", Path(mine, "/refresh")}}) {
    // PATCH carries a valid rename so that its 404 can only come from the list being someone
    // else's. Every method gets the same 404 and message that an id with no list at all would get.
    auto r = Call(ann_, method, path, method == "PATCH" ? json{{"name", "x"}} : json(nullptr));
    EXPECT_EQ(r.status, 404) << method << " " << r.body;
    EXPECT_NE(r.body.find("list not found"), std::string::npos) << method;
  }

  // A household list reaches everyone; a member may not change it.
  auto shared_body = Popular("Ours");
  // Setting shared makes a household list, which ann, the admin, may create.
  shared_body["shared"] = true;
  auto shared = Call(ann_, "POST", "/api/lists", shared_body);
  ASSERT_EQ(shared.status, 201) << shared.body;
  const int64_t ours = json::parse(shared.body)["id"];
  const std::string ours_payload = "{\"listId\":" + std::to_string(ours) + "}";
  // The new household list is announced on both people's streams, unlike bob's own list earlier.
  EXPECT_NE(bobs.ReadUntil(ours_payload, 10s).find(ours_payload), std::string::npos);
  EXPECT_NE(anns.ReadUntil(ours_payload, 10s).find(ours_payload), std::string::npos);
  auto seen = json::parse(Call(bob_, "GET", Path(ours)).body);
  EXPECT_EQ(seen["owner"], "everyone");
  EXPECT_EQ(seen["canEdit"], false);
  EXPECT_EQ(Call(bob_, "PATCH", Path(ours), json{{"name", "Mine now"}}).status, 403);
  EXPECT_EQ(Call(bob_, "DELETE", Path(ours)).status, 403);
  EXPECT_EQ(Call(bob_, "POST", Path(ours, "/refresh")).status, 403);
  auto members_share = Popular("Not mine to share");
  members_share["shared"] = true;
  // A member cannot create a household list either: 403.
  EXPECT_EQ(Call(bob_, "POST", "/api/lists", members_share).status, 403);
}

TEST_F(MediaListsServe, MediaTypesNamesWatchlistsAndRoom) {
  // mediaType "all" over a film library comes back as "movie", taken from the library.
  json by_library{{"name", "All films"},
                  {"mediaType", "all"},
                  {"source", {{"kind", "library"}, {"libraryId", films_}}},
                  {"screen", "home"}};
  auto lib = Call(bob_, "POST", "/api/lists", by_library);
  ASSERT_EQ(lib.status, 201) << lib.body;
  EXPECT_EQ(json::parse(lib.body)["mediaType"], "movie");
  const int64_t library_list = json::parse(lib.body)["id"];
  auto refresh = Call(bob_, "POST", Path(library_list, "/refresh"));
  // A library list has nothing to fetch, so a refresh is refused with 422.
  EXPECT_EQ(refresh.status, 422);
  EXPECT_NE(refresh.body.find("imports and library lists are not fetched"), std::string::npos);

  auto on_shows = Popular();
  // "library-" plus an id puts the list on that library's screen. A film chart on the TV library
  // Shows is refused, and the message names the library.
  on_shows["screen"] = "library-" + std::to_string(shows_);
  auto wrong = Call(bob_, "POST", "/api/lists", on_shows);
  EXPECT_EQ(wrong.status, 422);
  EXPECT_NE(wrong.body.find("a list on the Shows library's screen holds TV shows"), std::string::npos) << wrong.body;

  // A name of only spaces counts as no name at all.
  auto blank = Call(bob_, "POST", "/api/lists", Popular("   "));
  EXPECT_EQ(blank.status, 422);
  EXPECT_NE(blank.body.find("give the list a name"), std::string::npos) << blank.body;

  // A watchlist is changed from its own page, but may be deleted here.
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"PATCH", Path(watchlist_)}, {"POST", Path(watchlist_, "/refresh")}}) {
    auto r = Call(bob_, method, path, method == "PATCH" ? json{{"name", "x"}} : json(nullptr));
    EXPECT_EQ(r.status, 422) << method;
    EXPECT_NE(r.body.find("A watchlist is changed from its own page."), std::string::npos) << r.body;
  }

  // Room: 25 personal lists a person, watchlists aside; household lists still go.
  auto lists = json::parse(Call(bob_, "GET", "/api/lists").body)["items"];
  int own = 0;
  for (const auto& l : lists)
    if (l["owner"] == "me" && l["source"]["kind"] != "watchlist") ++own;
  EXPECT_EQ(own, 1);
  // Starting at own=1, the loop makes 24 more lists, bringing bob to exactly 25, so the next
  // request is the 26th.
  for (int i = own; i < 25; ++i) {
    auto r = Call(bob_, "POST", "/api/lists", by_library);
    ASSERT_EQ(r.status, 201) << i << " " << r.body;
  }
  auto full = Call(bob_, "POST", "/api/lists", by_library);
  // The 26th personal list is refused with 409 Conflict.
  EXPECT_EQ(full.status, 409);
  EXPECT_NE(full.body.find("you have 25 lists, the most one person may make"), std::string::npos) << full.body;
  auto household = by_library;
  household["shared"] = true;
  // While bob is at his limit, ann can still add a household list.
  EXPECT_EQ(Call(ann_, "POST", "/api/lists", household).status, 201);

  // Deleting the watchlist through the list endpoint works; afterwards it is gone.
  EXPECT_EQ(Call(bob_, "DELETE", Path(watchlist_)).status, 204);
  EXPECT_EQ(Call(bob_, "GET", Path(watchlist_)).status, 404);
}


// Collects each item's rank in reply order, for comparing whole pages at once.
std::vector<int64_t> Ranks(const json& body) {
  std::vector<int64_t> out;
  for (const auto& item : body["items"]) out.push_back(item["rank"].get<int64_t>());
  return out;
}

TEST_F(MediaListsServe, PreviewsSourcesAndAWatchlistsPage) {
  // A chart previewed twice within five minutes is fetched once.
  json form{{"mediaType", "movie"}, {"source", {{"kind", "tmdb"}, {"chart", "popular"}}}};
  auto first = Call(bob_, "POST", "/api/lists/preview", form);
  ASSERT_EQ(first.status, 200) << first.body;
  const int fetched = PopularFetches();
  EXPECT_GT(fetched, 0);
  EXPECT_GT(json::parse(first.body)["total"].get<int>(), 0);
  auto second = Call(bob_, "POST", "/api/lists/preview", form);
  ASSERT_EQ(second.status, 200) << second.body;
  // The second preview is identical to the first and costs no new fetch, so the chart came from
  // the server's store.
  EXPECT_EQ(json::parse(second.body), json::parse(first.body));
  EXPECT_EQ(PopularFetches(), fetched);
  form["limit"] = 250;
  auto big = Call(bob_, "POST", "/api/lists/preview", form);
  ASSERT_EQ(big.status, 200) << big.body;
  const auto big_body = json::parse(big.body);
  // At a limit of 250, one page holds at most 50 items, while total reports every entry up to the
  // limit.
  EXPECT_LE(big_body["items"].size(), 50u);
  EXPECT_GE(big_body["total"].get<size_t>(), big_body["items"].size());
  EXPECT_LE(big_body["total"].get<int>(), 250);

  // The sources, with TMDB's genres read once.
  auto sources = Call(bob_, "GET", "/api/list-sources");
  ASSERT_EQ(sources.status, 200) << sources.body;
  auto src = json::parse(sources.body);
  // The four sources always come in this order.
  ASSERT_EQ(src["sources"].size(), 4u);
  std::vector<std::string> kinds;
  for (const auto& k : src["sources"]) kinds.push_back(k["kind"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"tmdb", "mdblist", "library", "import"}));
  EXPECT_EQ(src["sources"][0]["name"], "TMDB");
  EXPECT_EQ(src["sources"][0]["ready"], true);
  EXPECT_EQ(src["sources"][0]["charts"].size(), 11u);
  EXPECT_EQ(src["sources"][0]["charts"][0], "trending-day");
  // No MDBList key is set in this fixture, so that source is not ready and says why.
  EXPECT_EQ(src["sources"][1]["ready"], false);
  EXPECT_FALSE(src["sources"][1]["reason"].get<std::string>().empty());
  EXPECT_EQ(src["sources"][2]["ready"], true);
  EXPECT_EQ(src["sources"][3]["name"], "An import");
  EXPECT_EQ(src["movieGenres"][0], (json{{"id", 12}, {"name", "Adventure"}}));
  EXPECT_FALSE(src["tvGenres"].empty());
  // bob has no personal lists yet; his watchlist is not counted. maxLists is the 25 the room test
  // runs into.
  EXPECT_EQ(src["lists"], 0);
  EXPECT_EQ(src["maxLists"], 25);
  // Counts requests for the film genre list. It stays at 1 across two source calls, so the genres
  // are read once and then reused.
  auto genre_reads = [&] {
    int n = 0;
    for (const auto& r : tmdb_.Requests())
      if (r.path.ends_with("/genre/movie/list")) ++n;
    return n;
  };
  EXPECT_EQ(genre_reads(), 1);
  ASSERT_EQ(Call(bob_, "GET", "/api/list-sources").status, 200);
  EXPECT_EQ(genre_reads(), 1);

  // A watchlist's page: its saved order by default, or by title, renumbered.
  const auto page = Path(watchlist_, "/entries");
  auto saved = Call(bob_, "GET", page);
  ASSERT_EQ(saved.status, 200) << saved.body;
  // By default the items follow their saved times, newest first: Mango (Jan 4), apple (Jan 3), The
  // Zebra (Jan 2), ranked 1 to 3 whatever their stored ranks were.
  EXPECT_EQ(ItemTitles(json::parse(saved.body)), (std::vector<std::string>{"Mango", "apple", "The Zebra"}));
  EXPECT_EQ(Ranks(json::parse(saved.body)), (std::vector<int64_t>{1, 2, 3}));
  auto by_title = json::parse(Call(bob_, "GET", page + "?sort=title").body);
  // Sorting by title ignores case: a plain byte order would put the lowercase apple after The
  // Zebra.
  EXPECT_EQ(ItemTitles(by_title), (std::vector<std::string>{"apple", "Mango", "The Zebra"}));
  EXPECT_EQ(Ranks(by_title), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(by_title["total"], 3);
  for (const auto& item : by_title["items"]) EXPECT_EQ(item["watchlisted"], true);
  auto past = Call(bob_, "GET", page + "?offset=10&limit=5");
  ASSERT_EQ(past.status, 200) << past.body;
  // An offset past the end gives no items, but the reply still reports the total of 3 and echoes
  // the limit and offset. inLibrary is 0 because no library holds any files.
  EXPECT_EQ(json::parse(past.body), (json{{"items", json::array()}, {"total", 3}, {"inLibrary", 0}, {"limit", 5}, {"offset", 10}}));
  // An unsupported sort name is refused with 422 instead of being ignored.
  EXPECT_EQ(Call(bob_, "GET", page + "?sort=newest").status, 422);
  auto others = Call(ann_, "GET", page);
  EXPECT_EQ(others.status, 404);
  EXPECT_NE(others.body.find("list not found"), std::string::npos);
  // Without a cookie the page answers 401.
  EXPECT_EQ(Do(port_, "GET", page).status, 401);
}

// The server starts with a TMDB address but no key and no library, so TMDB and library sources are
// not ready and the import source is.
TEST(MediaListSourcesServe, WithoutATMDBKeyOrALibrary) {
  pellucine::testsupport::TempDir dir;
  const int port = FreePort();
  pellucine::testsupport::FakeTMDB tmdb;
  ServerProcess s((dir / "data").string(), port, {"PELLUCINE_TMDB_BASE_URL=" + tmdb.BaseURL()});
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  auto setup = Do(port, "POST", "/api/setup", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
  ASSERT_EQ(setup.status, 201) << setup.body;
  auto r = Do(port, "GET", "/api/list-sources", "", {CookieOf(setup)});
  ASSERT_EQ(r.status, 200) << r.body;
  auto body = json::parse(r.body);
  EXPECT_EQ(body["sources"][0]["kind"], "tmdb");
  EXPECT_EQ(body["sources"][0]["ready"], false);
  EXPECT_FALSE(body["sources"][0]["reason"].get<std::string>().empty());
  EXPECT_EQ(body["sources"][2]["kind"], "library");
  EXPECT_EQ(body["sources"][2]["ready"], false);
  EXPECT_EQ(body["sources"][2]["reason"], "Add a library first");
  EXPECT_EQ(body["sources"][3]["ready"], true);
  EXPECT_EQ(body["movieGenres"], json::array());
  EXPECT_EQ(body["tvGenres"], json::array());
  // Without a key the server never calls TMDB, not even for the genre lists, which come back
  // empty.
  EXPECT_TRUE(tmdb.Requests().empty());
  EXPECT_EQ(s.Stop(), 0) << s.output();
}

// The MDBList key goes into the settings table between the first-admin run and the server start,
// so this server starts with MDBList ready.
TEST(MediaListPreviewServe, ACachedMDBListPreviewCostsNoAllowance) {
  pellucine::testsupport::TempDir dir;
  const fs::path data = dir / "data";
  const int port = FreePort();
  pellucine::testsupport::FakeMDBList mdblist;
  ASSERT_TRUE(pellucine::testsupport::WithFirstAdmin(data.string(), port));
  {
    auto handle = db::Open((data / "pellucine.db").string());
    ASSERT_TRUE(handle) << handle.error().message();
    db::SettingsQueries q(**handle);
    Must(q.SetSetting(Context{}, "lists.mdblist.api_key", "mdb-key"));
    (*handle)->Close();
  }
  ServerProcess s(data.string(), port, {"PELLUCINE_MDBLIST_BASE_URL=" + mdblist.BaseURL()});
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  auto ann = Do(port, "POST", "/api/auth/login", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
  ASSERT_EQ(ann.status, 200) << ann.body;
  // ann, the admin, creates bob, and the previews are then made with bob's member cookie.
  ASSERT_EQ(Do(port, "POST", "/api/users", json{{"name", "bob"}, {"password", "bob-Pa55word"}}.dump(), {CookieOf(ann)}).status, 201);
  auto bob = Do(port, "POST", "/api/auth/login", json{{"name", "bob"}, {"password", "bob-Pa55word"}}.dump());
  ASSERT_EQ(bob.status, 200) << bob.body;
  const std::string member = CookieOf(bob);

  json form{{"mediaType", "all"}, {"source", {{"kind", "mdblist"}, {"ref", "12345"}}}, {"limit", 50}};
  // 25 identical previews in a row all succeed, and the fake sees only one items request, so the
  // later ones are served from the stored result.
  for (int i = 0; i < 25; ++i) {
    auto r = Do(port, "POST", "/api/lists/preview", form.dump(), {member});
    ASSERT_EQ(r.status, 200) << i << ": " << r.body;
  }
  EXPECT_EQ(mdblist.Count("/lists/12345/items"), 1);
  // A different limit makes a different preview, which costs one more fetch.
  form["limit"] = 100;
  auto other = Do(port, "POST", "/api/lists/preview", form.dump(), {member});
  ASSERT_EQ(other.status, 200) << other.body;
  EXPECT_EQ(mdblist.Count("/lists/12345/items"), 2);
  EXPECT_EQ(s.Stop(), 0) << s.output();
}

}  // namespace
