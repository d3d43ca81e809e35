// The watchlist endpoints against the built binary, with the fake TMDB on
// 127.0.0.1 counting requests: an admin, a member and a film library for a
// household list. The member saves
// with one press, meets the several-watchlists conflict, renames, and hears
// of each change on their own event stream only; other people's lists are
// not found.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/event_stream.h"
#include "support/fake_tmdb.h"
#include "support/seeded.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using pellucine::testsupport::AnnAndBob;
using pellucine::testsupport::Do;
using pellucine::testsupport::EventStream;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::Reply;
using pellucine::testsupport::ServerProcess;
using pellucine::testsupport::SignUpAnnAndBob;

// How often needle occurs in text.
int Count(const std::string& text, const std::string& needle) {
  // Searching again from at + 1 counts overlapping matches: "aa" in "aaa" counts 2.
  int n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Each test gets a fresh temporary directory, port and fake TMDB, a server pointed at that fake
// through environment variables, ann as admin, bob as member, and a film library made by ann.
// server_ is declared after tmdb_ and dir_, so it is destroyed before them.
class WatchlistsServe : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "films");
    port_ = FreePort();
    server_ = std::make_unique<ServerProcess>(
        (dir_ / "data").string(), port_,
        std::vector<std::string>{"PELLUCINE_TMDB_BASE_URL=" + tmdb_.BaseURL(), "PELLUCINE_TMDB_API_KEY=lists-key"});
    ASSERT_TRUE(server_->WaitFor("server listening")) << server_->output();
    AnnAndBob people;
    ASSERT_TRUE(SignUpAnnAndBob(port_, people));
    ann_ = people.admin;
    bob_ = people.member;
    auto films = Call(ann_, "POST", "/api/libraries",
                      json{{"type", "movie"}, {"name", "Films"}, {"path", (dir_ / "films").string()}});
    ASSERT_EQ(films.status, 201) << films.body;
    films_ = json::parse(films.body)["id"];
  }
  void TearDown() override {
    // SetUp can stop before server_ is made, so TearDown only stops a server that exists. It
    // expects exit code 0.
    if (server_) {
      EXPECT_EQ(server_->Stop(), 0) << server_->output();
    }
  }

  // who is sent as the cookie header; a null body is sent as an empty string.
  Reply Call(const std::string& who, const std::string& method, const std::string& path, const json& body = nullptr) {
    return Do(port_, method, path, body.is_null() ? "" : body.dump(), {who});
  }
  // Path to one of the caller's own watchlists by id, with rest appended for title routes.
  static std::string Own(int64_t id, const std::string& rest = "") {
    return "/api/me/watchlists/" + std::to_string(id) + rest;
  }
  // The one-press route, which names no watchlist and lets the server pick one.
  static std::string Only(int64_t tmdb_id) { return "/api/me/watchlist/titles/movie/" + std::to_string(tmdb_id); }
  // Title details sent with a save; the poster path shows up in the list's posters.
  static json Film(const std::string& title) { return json{{"title", title}, {"year", 1999}, {"posterPath", "/p.jpg"}}; }

  pellucine::testsupport::TempDir dir_;
  int port_ = 0;
  pellucine::testsupport::FakeTMDB tmdb_;
  std::unique_ptr<ServerProcess> server_;
  int64_t films_ = 0;
  std::string ann_, bob_;
};

TEST_F(WatchlistsServe, OnePressSavesTheConflictAndNames) {
  // Both streams are read up to their first ping, so later reads see only events sent after this
  // point.
  EventStream anns(port_, ann_), bobs(port_, bob_);
  anns.ReadUntil("event: ping", 5s);
  bobs.ReadUntil("event: ping", 5s);

  auto none = Call(bob_, "GET", "/api/me/watchlists");
  ASSERT_EQ(none.status, 200) << none.body;
  // A member with no watchlists gets an empty list plus the limits of 25 watchlists and 500
  // titles.
  EXPECT_EQ(json::parse(none.body), (json{{"items", json::array()}, {"max", 25}, {"maxTitles", 500}}));

  // The first press makes "Watchlist" and tells the member's screens alone.
  auto first = Call(bob_, "PUT", Only(603), Film("The Matrix"));
  ASSERT_EQ(first.status, 200) << first.body;
  auto change = json::parse(first.body);
  EXPECT_EQ(change["created"], true);
  const int64_t watchlist = change["watchlist"]["id"];
  EXPECT_EQ(change["watchlist"]["name"], "Watchlist");
  EXPECT_EQ(change["watchlist"]["removeWatched"], true);
  EXPECT_EQ(change["watchlist"]["titles"], 1);
  EXPECT_EQ(change["watchlist"]["posters"], json::array({"/p.jpg"}));
  EXPECT_EQ(change["watchlists"], json::array({watchlist}));
  EXPECT_FALSE(change.contains("removed"));
  const std::string listed = "{\"listId\":" + std::to_string(watchlist) + "}";
  // Only bob's stream receives rows.changed carrying the list id; ann's stream shows none within a
  // second.
  EXPECT_NE(bobs.ReadUntil(listed, 10s).find("event: rows.changed"), std::string::npos);
  EXPECT_EQ(anns.ReadUntil("event: rows.changed", 1s).find("event: rows.changed"), std::string::npos);

  // A title already there changes nothing and announces nothing: the next
  // real save's event is the only one that follows.
  const int before = Count(bobs.ReadUntil("never", 200ms), listed);
  // Saving a title already on the list, even without details, answers 200 without "created".
  auto again = Call(bob_, "PUT", Only(603));
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_FALSE(json::parse(again.body).contains("created"));
  ASSERT_EQ(Call(bob_, "PUT", Only(604), Film("The Matrix Reloaded")).status, 200);
  bobs.ReadUntil("never", 1500ms);
  EXPECT_EQ(Count(bobs.ReadUntil("never", 200ms), listed), before + 1);

  // A title the server has never seen, sent without details, is refused with 422.
  auto unknown = Call(bob_, "PUT", Only(605));
  EXPECT_EQ(unknown.status, 422) << unknown.body;
  EXPECT_EQ(json::parse(unknown.body)["detail"], "Say which title this is: the server has no record of it.");

  // With a second watchlist the press saves nothing and asks which one.
  auto made = Call(bob_, "POST", "/api/me/watchlists", json{{"name", "Films"}, {"removeWatched", false}});
  ASSERT_EQ(made.status, 201) << made.body;
  const int64_t second = json::parse(made.body)["id"];
  EXPECT_EQ(json::parse(made.body)["removeWatched"], false);
  // With two watchlists, both a saved title (603) and a new one (606) get 409. The problem lists
  // both watchlists in creation order with a contains flag for the title.
  for (int64_t tmdb_id : {603, 606}) {
    auto conflict = Call(bob_, "PUT", Only(tmdb_id), Film("Another"));
    ASSERT_EQ(conflict.status, 409) << conflict.body;
    EXPECT_EQ(conflict.Header("Content-Type"), "application/problem+json");
    auto problem = json::parse(conflict.body);
    EXPECT_EQ(problem["title"], "Conflict");
    EXPECT_EQ(problem["detail"], "You have 2 watchlists. Choose one to save to.");
    ASSERT_EQ(problem["watchlists"].size(), 2u) << conflict.body;
    EXPECT_EQ(problem["watchlists"][0]["id"], watchlist);
    EXPECT_EQ(problem["watchlists"][0]["contains"], tmdb_id == 603);
    EXPECT_EQ(problem["watchlists"][1]["id"], second);
    EXPECT_EQ(problem["watchlists"][1]["contains"], false);
  }
  // 606 is on no list after the conflict, and the first list still has its two titles, 603 and
  // 604.
  auto holding = json::parse(Call(bob_, "GET", "/api/me/watchlists?mediaType=movie&tmdbId=606").body);
  for (const auto& w : holding["items"]) EXPECT_EQ(w["contains"], false) << "nothing saved on the conflict";
  EXPECT_EQ(holding["items"][0]["titles"], 2);

  // Names differ whatever the case, but a watchlist may change its own case.
  auto recased = Call(bob_, "PATCH", Own(second), json{{"name", "films"}});
  ASSERT_EQ(recased.status, 200) << recased.body;
  EXPECT_EQ(json::parse(recased.body)["name"], "films");
  auto taken = Call(bob_, "PATCH", Own(second), json{{"name", "WATCHLIST"}});
  EXPECT_EQ(taken.status, 422) << taken.body;
  EXPECT_EQ(json::parse(taken.body)["detail"], "You already have a watchlist called Watchlist.");
  auto twice = Call(bob_, "POST", "/api/me/watchlists", json{{"name", " watchList "}});
  EXPECT_EQ(twice.status, 422) << twice.body;

  // Saved to a chosen watchlist, taken off every one.
  auto chosen = Call(bob_, "PUT", Own(second, "/titles/movie/603"), Film("The Matrix"));
  ASSERT_EQ(chosen.status, 200) << chosen.body;
  EXPECT_EQ(json::parse(chosen.body)["watchlists"], json::array({watchlist, second}));
  auto off = Call(bob_, "DELETE", Only(603));
  ASSERT_EQ(off.status, 200) << off.body;
  EXPECT_EQ(json::parse(off.body)["removed"], json::array({watchlist, second}));
  EXPECT_EQ(json::parse(off.body)["watchlists"], json::array());
  // Removing a title that is on no list still answers 200, without "removed".
  auto off_again = Call(bob_, "DELETE", Only(603));
  ASSERT_EQ(off_again.status, 200);
  EXPECT_FALSE(json::parse(off_again.body).contains("removed"));

  EXPECT_EQ(Call(bob_, "DELETE", Own(second)).status, 204);
  auto left = json::parse(Call(bob_, "GET", "/api/me/watchlists").body);
  ASSERT_EQ(left["items"].size(), 1u);
  EXPECT_EQ(left["items"][0]["id"], watchlist);
}

// The /api/me/watchlists routes reach only the caller's own watchlists.
TEST_F(WatchlistsServe, OtherListsAreNotFoundForAdminsToo) {
  auto saved = Call(bob_, "PUT", Only(603), Film("The Matrix"));
  ASSERT_EQ(saved.status, 200) << saved.body;
  const int64_t bobs = json::parse(saved.body)["watchlist"]["id"];
  // A list built from the film library: bob makes a private one and ann a shared one.
  json by_library{{"name", "All films"},
                  {"mediaType", "movie"},
                  {"source", {{"kind", "library"}, {"libraryId", films_}}},
                  {"screen", "home"}};
  auto own_list = Call(bob_, "POST", "/api/lists", by_library);
  ASSERT_EQ(own_list.status, 201) << own_list.body;
  by_library["shared"] = true;
  auto shared = Call(ann_, "POST", "/api/lists", by_library);
  ASSERT_EQ(shared.status, 201) << shared.body;
  const int64_t household = json::parse(shared.body)["id"];
  const int64_t bobs_list = json::parse(own_list.body)["id"];

  struct asked {
    std::string who;
    int64_t id;
  };
  // Ann on bob's watchlist, either user on the shared household list, bob on his own library list,
  // and an unknown id all get 404 "watchlist not found" for each of the four methods.
  for (const auto& [who, id] : {asked{ann_, bobs}, asked{ann_, household}, asked{bob_, household},
                                asked{bob_, bobs_list}, asked{bob_, 999999}}) {
    for (const auto& [method, rest] : std::vector<std::pair<std::string, std::string>>{
             {"PATCH", ""}, {"DELETE", ""}, {"PUT", "/titles/movie/603"}, {"DELETE", "/titles/movie/603"}}) {
      // Only PATCH carries a body, a new name.
      auto r = Call(who, method, Own(id, rest), method == "PATCH" ? json{{"name", "Mine"}} : json(nullptr));
      EXPECT_EQ(r.status, 404) << method << " " << id << " " << r.body;
      EXPECT_EQ(json::parse(r.body)["detail"], "watchlist not found") << method << " " << id;
    }
  }
  // None of the refused calls changed bob's watchlist.
  auto still = json::parse(Call(bob_, "GET", "/api/me/watchlists?mediaType=movie&tmdbId=603").body);
  ASSERT_EQ(still["items"].size(), 1u);
  EXPECT_EQ(still["items"][0]["name"], "Watchlist");
  EXPECT_EQ(still["items"][0]["contains"], true);
  // Compared as the exact serialized body: the admin has no watchlists of her own.
  EXPECT_EQ(Call(ann_, "GET", "/api/me/watchlists").body, "{\"items\":[],\"max\":25,\"maxTitles\":500}");
  EXPECT_EQ(Do(port_, "GET", "/api/me/watchlists", "").status, 401);
}

}  // namespace
