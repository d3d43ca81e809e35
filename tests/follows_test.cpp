// Black-box tests of followed shows against the built binary: following and
// unfollowing with the event a person's screens hear, the limit of follows,
// the list that outlives a show's removal, and the feed's cursor checks. The
// TV library and its shows are written into the server's database directly.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/context.h"
#include "db/db.h"
#include "db/queries_arrival.h"
#include "db/queries_follows.h"
#include "db/queries_library.h"
#include "db/queries_title.h"
#include "support/event_stream.h"
#include "support/seeded.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using pellucine::testsupport::Do;
using pellucine::testsupport::EventStream;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::ServerProcess;
namespace db = pellucine::db;
using Queries = db::Domains<db::LibraryQueries, db::TitleQueries, db::ArrivalQueries, db::FollowQueries>;

// Counts the times what occurs in text. The search restarts one character past each hit, so
// overlapping hits count too. The tests use it to count events in a stream's text.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each test gets its own server, data folder, admin ann and member bob. The fixture also opens the
// server's own database and writes a TV library and shows into it directly, because no scan makes
// them here.
class FollowsServe : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "series");
    port_ = FreePort();
    server_ = std::make_unique<ServerProcess>((dir_ / "data").string(), port_);
    ASSERT_TRUE(server_->WaitFor("server listening")) << server_->output();
    pellucine::testsupport::AnnAndBob people;
    ASSERT_TRUE(pellucine::testsupport::SignUpAnnAndBob(port_, people));
    ann_ = people.admin;
    bob_ = people.member;
    // Bob's numeric id is needed to write follows for him straight into the database.
    bob_id_ = Call("GET", "/api/auth/me", bob_).JSON()["id"].get<int64_t>();

    // The file lies in the data folder the server was given, so rows written through this handle
    // are the ones the server reads.
    auto handle = db::Open((dir_ / "data" / "pellucine.db").string());
    ASSERT_TRUE(handle) << handle.error().message();
    db_ = std::move(*handle);
    // The library is created in the database only, so no scan runs over the empty series folder.
    auto lib = q().CreateLibrary(ctx_, "tv", "Series", (dir_ / "series").string());
    ASSERT_TRUE(lib) << lib.error().message();
    library_ = lib->ID;
  }
  void TearDown() override {
    // If SetUp failed before the server was made, there is nothing to stop.
    if (server_) {
      EXPECT_EQ(server_->Stop(), 0) << server_->output();
    }
  }
  // Builds a fresh query set over the one open handle on each call.
  Queries q() { return Queries(*db_); }
  // The poster path follows from the TMDB id, so 1399 gives "/p1399.jpg", as the list test
  // expects. On failure it records the error and returns an empty Show, so the test goes on.
  db::Show AddShow(int64_t tmdb_id, const std::string& title) {
    db::UpsertShowParams p;
    p.LibraryID = library_;
    p.TmdbID = tmdb_id;
    p.Title = title;
    p.PosterPath = "/p" + std::to_string(tmdb_id) + ".jpg";
    p.Genres = "[]";
    p.Credits = "[]";
    auto show = q().UpsertShow(ctx_, p);
    EXPECT_TRUE(show) << show.error().message();
    return show ? *show : db::Show{};
  }
  pellucine::testsupport::Reply Call(const std::string& method, const std::string& path, const std::string& cookie) {
    return Do(port_, method, path, "", {cookie});
  }
  static std::string FollowPath(int64_t show_id) { return "/api/shows/" + std::to_string(show_id) + "/follow"; }

  pellucine::testsupport::TempDir dir_;
  int port_ = 0;
  std::unique_ptr<ServerProcess> server_;
  std::string ann_, bob_;
  int64_t bob_id_ = 0;
  std::unique_ptr<db::DB> db_;
  pellucine::core::Context ctx_;
  int64_t library_ = 0;
};

TEST_F(FollowsServe, FollowingIsAnnouncedToThePersonOnceAndLimited) {
  const auto show = AddShow(1399, "The Show");
  const auto other = AddShow(1400, "Other Show");
  EventStream bobs(port_, bob_);
  EventStream anns(port_, ann_);
  // Reading up to the first ping makes sure both streams are connected before anything is
  // followed.
  bobs.ReadUntil("event: ping", 5s);
  anns.ReadUntil("event: ping", 5s);

  auto follow = Call("PUT", FollowPath(show.ID), bob_);
  ASSERT_EQ(follow.status, 204) << follow.body;
  const auto& heard = bobs.ReadUntil("event: follows.changed", 5s);
  ASSERT_EQ(Count(heard, "event: follows.changed"), 1u) << heard;
  // The event names the show by its TMDB id, not by the library's show id.
  EXPECT_NE(heard.find(R"({"following":true,"tmdbId":1399})"), std::string::npos) << heard;
  // Ann's stream must stay silent for a whole second.
  EXPECT_EQ(Count(anns.ReadUntil("event: follows.changed", 1s), "event: follows.changed"), 0u);

  // Following again changes nothing and says nothing.
  EXPECT_EQ(Call("PUT", FollowPath(show.ID), bob_).status, 204);
  // ReadUntil returns all the text the stream has heard so far, so a count still at one means the
  // repeated follow added no event. Waiting for text that never comes lets the full second pass.
  EXPECT_EQ(Count(bobs.ReadUntil("never sent", 1s), "event: follows.changed"), 1u);

  auto unknown = Call("PUT", FollowPath(999999), bob_);
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.JSON()["detail"], "show not found");
  EXPECT_EQ(Call("DELETE", FollowPath(999999), bob_).status, 404);
  // A follow with no cookie is refused before the show is looked up.
  EXPECT_EQ(Do(port_, "PUT", FollowPath(show.ID), "").status, 401);

  // 499 more make 500: the next is refused until one goes.
  for (int64_t tmdb = 5000; tmdb < 5499; ++tmdb) {
    ASSERT_EQ(q().InsertShowFollow(ctx_, bob_id_, tmdb, "Old " + std::to_string(tmdb), 0, "2024-01-01T00:00:00.000Z").value(),
              1);
  }
  auto over = Call("PUT", FollowPath(other.ID), bob_);
  EXPECT_EQ(over.status, 409) << over.body;
  EXPECT_EQ(over.JSON()["detail"],
            "you follow 500 shows, the most one person may; stop following one to follow another");
  // Unfollowing by TMDB id succeeds twice: the second call finds nothing to remove and still
  // answers 204.
  EXPECT_EQ(Call("DELETE", "/api/me/follows/5000", bob_).status, 204);
  EXPECT_EQ(Call("DELETE", "/api/me/follows/5000", bob_).status, 204);
  // Removing 5000 left 499, so this follow fits and brings the count back to 500.
  EXPECT_EQ(Call("PUT", FollowPath(other.ID), bob_).status, 204);
  EXPECT_EQ(q().CountShowFollows(ctx_, bob_id_).value(), 500);
  // Ann's follows are her own.
  EXPECT_EQ(Call("PUT", FollowPath(other.ID), ann_).status, 204);

  // Unfollowing by the show is heard with following false; only bob's
  // removal of a follow he had (5000 once) made an event.
  EXPECT_EQ(Call("DELETE", FollowPath(show.ID), bob_).status, 204);
  const auto& all = bobs.ReadUntil(R"({"following":false,"tmdbId":1399})", 5s);
  EXPECT_NE(all.find(R"({"following":false,"tmdbId":1399})"), std::string::npos) << all;
  // 5000 is announced once, though it was deleted twice, and the follows written straight to the
  // database were never announced as made.
  EXPECT_EQ(Count(all, R"({"following":false,"tmdbId":5000})"), 1u) << all;
  // The one 1400 event is bob's own follow. Ann's follow of the same show went only to her.
  EXPECT_EQ(Count(all, R"("tmdbId":1400)"), 1u) << all;
}

TEST_F(FollowsServe, TheListKeepsAShowThatLeftEveryLibrary) {
  const auto show = AddShow(1399, "The Show");
  const auto gone = AddShow(1400, "Gone Show");
  ASSERT_EQ(Call("PUT", FollowPath(gone.ID), bob_).status, 204);
  // An episode of the gone show arrived before it left.
  auto season = q().UpsertSeason(ctx_, gone.ID, 2, "Season 2", "", std::nullopt, std::nullopt, 0);
  ASSERT_TRUE(season) << season.error().message();
  db::UpsertEpisodeParams ep;
  ep.SeasonID = season->ID;
  ep.ShowID = gone.ID;
  ep.Number = 4;
  ep.Title = "Fourth";
  auto episode = q().UpsertEpisode(ctx_, ep);
  ASSERT_TRUE(episode) << episode.error().message();
  ASSERT_TRUE(q().RecordEpisodeArrival(ctx_, "2025-03-01T10:00:00.000Z", 0, episode->ID));
  // Followed after that arrival, so it sorts first even within one millisecond.
  ASSERT_EQ(Call("PUT", FollowPath(show.ID), bob_).status, 204);
  // Deleting the show removes its library rows, but the follow is kept by TMDB id with the title
  // stored when it was made.
  ASSERT_TRUE(q().DeleteShow(ctx_, gone.ID));

  auto list = Call("GET", "/api/me/follows", bob_);
  ASSERT_EQ(list.status, 200) << list.body;
  const json follows = list.JSON()["follows"];
  ASSERT_EQ(follows.size(), 2u) << list.body;
  // Newest follow first.
  EXPECT_EQ(follows[0]["show"], (json{{"id", show.ID}, {"title", "The Show"}, {"posterPath", "/p1399.jpg"}}));
  EXPECT_FALSE(follows[0].contains("latest"));
  EXPECT_TRUE(follows[0]["followedAt"].is_string());
  // With no show row left, the entry falls back to the TMDB id and the title stored with the
  // follow.
  EXPECT_EQ(follows[1]["tmdbId"], 1400);
  EXPECT_EQ(follows[1]["title"], "Gone Show");
  EXPECT_FALSE(follows[1].contains("show"));
  // Its episode row went with it: the arrival stays, without a title.
  EXPECT_EQ(follows[1]["latest"], (json{{"season", 2}, {"number", 4}, {"arrivedAt", "2025-03-01T10:00:00Z"}}));
  // Ann follows nothing, so her list is empty, not missing.
  EXPECT_EQ(Call("GET", "/api/me/follows", ann_).JSON(), (json{{"follows", json::array()}}));

  // A show no library holds can still be let go.
  EXPECT_EQ(Call("DELETE", "/api/me/follows/1400", bob_).status, 204);
  EXPECT_EQ(Call("GET", "/api/me/follows", bob_).JSON()["follows"].size(), 1u);
}

TEST_F(FollowsServe, TheFeedTakesOnlyItsOwnCursors) {
  auto start = Call("GET", "/api/me/new-episodes", bob_);
  ASSERT_EQ(start.status, 200) << start.body;
  // A feed with nothing in it starts at cursor "0", and asking after "0" gives the same reply.
  EXPECT_EQ(start.JSON(), (json{{"cursor", "0"}, {"shows", json::array()}}));
  EXPECT_EQ(Call("GET", "/api/me/new-episodes?after=0", bob_).JSON(), start.JSON());
  // Letters, a sign, an exponent and a leading encoded space are all refused. Only plain digits
  // pass.
  for (const std::string bad : {"x", "-1", "1e3", "%201"}) {
    auto reply = Call("GET", "/api/me/new-episodes?after=" + bad, bob_);
    EXPECT_EQ(reply.status, 422) << bad;
    EXPECT_EQ(reply.JSON()["detail"], "after is a cursor from an earlier reply") << bad;
  }
  // 21 digits exceed even an unsigned 64-bit number, so the cursor is refused.
  EXPECT_EQ(Call("GET", "/api/me/new-episodes?after=" + std::string(21, '1'), bob_).status, 422);
  EXPECT_EQ(Do(port_, "GET", "/api/me/new-episodes").status, 401);
}

}  // namespace
