// Black-box tests of Home, a library's rows and the row layouts against the
// built binary: a film library holding one clip nobody matched is scanned,
// then an admin and a member read their screens, arrange them, and hear
// "rows.changed" on their event streams.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/event_stream.h"
#include "support/media.h"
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
using pellucine::testsupport::Reply;
using pellucine::testsupport::ServerProcess;

// Counts the times what occurs in text, overlapping hits included. The tests use it to count
// rows.changed events in a stream's text.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Turns rows into their ids and marks hidden ones, so {"id":"continue","hidden":true} becomes
// "continue (hidden)". A row without a hidden field counts as shown.
std::vector<std::string> RowIDs(const json& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r["id"].get<std::string>() + (r.value("hidden", false) ? " (hidden)" : ""));
  return out;
}

// Each test gets its own server and data folder. Ann is the admin, bob the member, and there is
// one film library holding a single clip.
class HomeRowsServe : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path films = dir_ / "films";
    fs::create_directories(films / "Clip");
    pellucine::testsupport::ClipOptions opts;
    opts.seconds = 0.4;
    // The clip is never matched to a movie, so it shows up as an unmatched item and counts as a
    // file but not as a movie.
    pellucine::testsupport::MakeClip(films / "Clip", "clip.mkv", opts);

    port_ = FreePort();
    server_ = std::make_unique<ServerProcess>((dir_ / "data").string(), port_,
                                              std::vector<std::string>{"PELLUCINE_SCAN_STABLE_FOR=0s"});
    ASSERT_TRUE(server_->WaitFor("server listening")) << server_->output();
    pellucine::testsupport::AnnAndBob people;
    ASSERT_TRUE(pellucine::testsupport::SignUpAnnAndBob(port_, people));
    ann_ = people.admin;
    bob_ = people.member;

    auto created = Do(port_, "POST", "/api/libraries",
                      json{{"type", "movie"}, {"name", "Films"}, {"path", films.string()}}.dump(), {ann_});
    ASSERT_EQ(created.status, 201) << created.body;
    library_ = created.JSON()["id"].get<int64_t>();
    // Waiting for the scan makes the clip appear in the totals and rows read below. Unlike the
    // files test, this wait does not check partial.
    ASSERT_NE(server_->WaitForLine({"scan finished", "path=" + films.string()}, 0, 20s), std::string::npos)
        << server_->output();
  }
  void TearDown() override {
    if (server_) {
      EXPECT_EQ(server_->Stop(), 0) << server_->output();
    }
  }
  Reply Call(const std::string& method, const std::string& path, const std::string& cookie,
             const std::string& body = "") {
    return Do(port_, method, path, body, {cookie});
  }

  pellucine::testsupport::TempDir dir_;
  int port_ = 0;
  std::unique_ptr<ServerProcess> server_;
  std::string ann_, bob_;
  int64_t library_ = 0;
};

TEST_F(HomeRowsServe, FixedRowsOfHomeAndTheLibrary) {
  auto home = Call("GET", "/api/home", bob_);
  ASSERT_EQ(home.status, 200) << home.body;
  auto body = home.JSON();
  // Each fixed list is present as an array, even when it is empty.
  for (const char* list : {"continueWatching", "recentlyAddedShows", "recentlyAired", "recentlyAddedMovies",
                           "recentlyReleased"})
    EXPECT_TRUE(body[list].is_array()) << list << " " << home.body;
  EXPECT_EQ(body["movieLibraryId"], library_);
  // The clip counts as a file, but with no match there is no movie to count.
  EXPECT_EQ(body["totals"]["files"], 1) << home.body;
  EXPECT_EQ(body["totals"]["movies"], 0);
  EXPECT_TRUE(body.contains("lastScannedAt")) << home.body;
  // Without arranged=true the reply has no rows field.
  EXPECT_FALSE(body.contains("rows"));
  EXPECT_FALSE(body.contains("hero")) << "a clip nobody matched never leads";
  EXPECT_EQ(Do(port_, "GET", "/api/home").status, 401);

  const std::string rows = "/api/libraries/" + std::to_string(library_) + "/rows";
  auto lib = Call("GET", rows, bob_);
  ASSERT_EQ(lib.status, 200) << lib.body;
  body = lib.JSON();
  ASSERT_EQ(body["recentlyAdded"].size(), 1u) << lib.body;
  EXPECT_EQ(body["recentlyAdded"][0]["kind"], "unmatched");
  EXPECT_EQ(body["recentlyReleased"], json::array());

  // Arranged, the items move into rows and the fixed recentlyAdded list is left empty. The empty
  // recentlyReleased row is left out, leaving one row.
  auto arranged = Call("GET", rows + "?arranged=true", bob_);
  ASSERT_EQ(arranged.status, 200) << arranged.body;
  body = arranged.JSON();
  EXPECT_EQ(body["recentlyAdded"], json::array());
  ASSERT_EQ(body["rows"].size(), 1u) << arranged.body;
  EXPECT_EQ(body["rows"][0]["id"], "recentlyAdded");
  EXPECT_EQ(body["rows"][0]["items"][0]["kind"], "unmatched");
  // seeAll says where the row's full list lives: this library, sorted by date added.
  EXPECT_EQ(body["rows"][0]["seeAll"], (json{{"kind", "library"}, {"libraryId", library_}, {"sort", "added"}}));

  auto missing = Call("GET", "/api/libraries/999999/rows", bob_);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.JSON()["detail"], "library not found");
}

TEST_F(HomeRowsServe, APersonArrangesHomeAndHearsItAlone) {
  EventStream bobs(port_, bob_);
  EventStream anns(port_, ann_);
  bobs.ReadUntil("event: ping", 5s);
  anns.ReadUntil("event: ping", 5s);

  // Rows the body does not name follow the named ones. The default order is continue,
  // recentlyAddedMovies, recentlyReleased, so placing recentlyReleased and continue first leaves
  // recentlyAddedMovies third.
  auto put = Call("PUT", "/api/me/rows/home", bob_,
                  R"({"rows":[{"id":"recentlyReleased"},{"id":"continue","hidden":true}]})");
  ASSERT_EQ(put.status, 200) << put.body;
  auto layout = put.JSON();
  EXPECT_EQ(layout["screen"], "home");
  EXPECT_EQ(layout["customized"], true);
  EXPECT_EQ(RowIDs(layout["rows"]),
            (std::vector<std::string>{"recentlyReleased", "continue (hidden)", "recentlyAddedMovies"}));
  EXPECT_EQ(layout["rows"][0]["shown"], true);
  // The event payload names the screen that changed.
  const auto& heard = bobs.ReadUntil(R"({"screen":"home"})", 5s);
  EXPECT_EQ(Count(heard, "event: rows.changed"), 1u) << heard;
  // Only the person who changed a layout hears about it.
  EXPECT_EQ(Count(anns.ReadUntil("never sent", 1s), "event: rows.changed"), 0u);

  // emptyRows=true keeps the empty recentlyReleased row, without an items field, but the hidden
  // continue row is still left out.
  auto home = Call("GET", "/api/home?arranged=true&emptyRows=true", bob_);
  ASSERT_EQ(home.status, 200) << home.body;
  auto body = home.JSON();
  EXPECT_EQ(RowIDs(body["rows"]), (std::vector<std::string>{"recentlyReleased", "recentlyAddedMovies"})) << home.body;
  EXPECT_EQ(body["rows"][0]["title"], "Recently released \u00b7 Movies");
  EXPECT_FALSE(body["rows"][0].contains("items"));
  // Arranged, the fixed lists are still sent, as empty arrays.
  EXPECT_EQ(body["continueWatching"], json::array());
  EXPECT_TRUE(body.contains("totals"));
  // Without emptyRows a row with nothing in it stays out.
  EXPECT_EQ(RowIDs(Call("GET", "/api/home?arranged=true", bob_).JSON()["rows"]),
            (std::vector<std::string>{"recentlyAddedMovies"}));

  // Deleting bob's layout returns the default order, with customized false.
  auto reset = Call("DELETE", "/api/me/rows/home", bob_);
  ASSERT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(reset.JSON()["customized"], false);
  EXPECT_EQ(RowIDs(reset.JSON()["rows"]),
            (std::vector<std::string>{"continue", "recentlyAddedMovies", "recentlyReleased"}));
  // Two events in all, because the stream's text holds the one from the earlier PUT as well as the
  // reset's.
  EXPECT_EQ(Count(bobs.ReadUntil("never sent", 1s), "event: rows.changed"), 2u);
}

TEST_F(HomeRowsServe, TheHouseholdDefaultReachesEveryoneButOwnLayoutsStay) {
  // Bob's own layout is stored before the streams open, so its event is not in the counts below.
  ASSERT_EQ(Call("PUT", "/api/me/rows/home", bob_,
                 R"({"rows":[{"id":"recentlyReleased"},{"id":"continue","hidden":true}]})")
                .status,
            200);
  EventStream bobs(port_, bob_);
  EventStream anns(port_, ann_);
  bobs.ReadUntil("event: ping", 5s);
  anns.ReadUntil("event: ping", 5s);

  // Changing the household default is announced to everyone, including bob, whose own layout does
  // not change.
  auto put = Call("PUT", "/api/rows/defaults/home", ann_, R"({"rows":[{"id":"recentlyAddedMovies","hidden":true}]})");
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(put.JSON()["customized"], true);
  EXPECT_EQ(Count(bobs.ReadUntil("event: rows.changed", 5s), "event: rows.changed"), 1u);
  EXPECT_EQ(Count(anns.ReadUntil("event: rows.changed", 5s), "event: rows.changed"), 1u);

  auto anns_layout = Call("GET", "/api/me/rows/home", ann_).JSON();
  // Ann has no layout of her own, so she reads the default, with recentlyAddedMovies hidden.
  // customized tells only whether she has her own.
  EXPECT_EQ(anns_layout["customized"], false);
  EXPECT_EQ(RowIDs(anns_layout["rows"]),
            (std::vector<std::string>{"continue", "recentlyAddedMovies (hidden)", "recentlyReleased"}));
  auto bobs_layout = Call("GET", "/api/me/rows/home", bob_).JSON();
  EXPECT_EQ(bobs_layout["customized"], true);
  // Bob's stored layout overrides the new default.
  EXPECT_EQ(RowIDs(bobs_layout["rows"]),
            (std::vector<std::string>{"recentlyReleased", "continue (hidden)", "recentlyAddedMovies"}));

  // A member may neither read nor change the household default.
  auto member = Call("GET", "/api/rows/defaults/home", bob_);
  EXPECT_EQ(member.status, 403) << member.body;
  EXPECT_EQ(Call("PUT", "/api/rows/defaults/home", bob_, R"({"rows":[]})").status, 403);
  auto reset = Call("DELETE", "/api/rows/defaults/home", ann_);
  ASSERT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(reset.JSON()["customized"], false);
}

TEST_F(HomeRowsServe, LayoutsRefuseWhatIsNotOnTheScreen) {
  struct Case {
    std::string method, path, body;
    int status;
    std::string detail;  // "": not checked
  };
  // Library screens are named library-<id>. The cases below refuse leading zeros, a plus sign and
  // a capital letter in a screen name.
  const std::string lib = "library-" + std::to_string(library_);
  std::string many = R"({"rows":[)";
  // 101 entries for the same row. The case checks only the status, not the detail.
  for (int i = 0; i < 101; ++i) many += std::string(i ? "," : "") + R"({"id":"continue"})";
  many += "]}";
  for (const auto& c : std::vector<Case>{
           {"GET", "/api/me/rows/library-007", "", 422, "a screen is home or library-<id>"},
           {"GET", "/api/me/rows/library-+5", "", 422, ""},
           {"GET", "/api/me/rows/Home", "", 422, ""},
           {"GET", "/api/me/rows/library-999999", "", 404, "library not found"},
           {"PUT", "/api/me/rows/home", many, 422, ""},
           {"PUT", "/api/me/rows/home", R"({"rows":[{"id":")" + std::string(65, 'x') + R"("}]})", 422, ""},
           {"PUT", "/api/me/rows/home", R"({"rows":null})", 422, ""},
           {"PUT", "/api/me/rows/home", R"({"rows":[{"id":"live"}]})", 422, R"(this screen has no row "live")"},
           {"PUT", "/api/me/rows/" + lib, R"({"rows":[{"id":"recentlyAired"}]})", 422,
            R"(this screen has no row "recentlyAired")"},
           {"PUT", "/api/me/rows/home", R"({"rows":[{"id":"continue"},{"id":"continue"}]})", 422,
            R"(row "continue" is placed twice)"},
       }) {
    // Every case runs as the member bob, whose stored layouts are checked afterwards.
    auto r = Call(c.method, c.path, bob_, c.body);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << r.body;
    if (!c.detail.empty()) {
      EXPECT_EQ(r.JSON()["detail"], c.detail) << c.path;
    }
  }
  // Nothing refused was stored.
  EXPECT_EQ(Call("GET", "/api/me/rows/home", bob_).JSON()["customized"], false);
  // The library screen's default rows are recentlyAdded then recentlyReleased, with no show rows
  // such as recentlyAired.
  auto ok = Call("GET", "/api/me/rows/" + lib, bob_);
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(RowIDs(ok.JSON()["rows"]), (std::vector<std::string>{"recentlyAdded", "recentlyReleased"}));
}

}  // namespace
