// Black-box test of the file endpoints: the built binary scans a film library
// of two folders holding clips made by ffmpeg (and one file ffprobe can't
// read), then lists and reads the files over HTTP.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/media.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using pellucine::testsupport::CookieOf;
using pellucine::testsupport::Do;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::ServerProcess;

// Every step shares one server and one library and depends on the ones before it: the first scan
// must finish before the second folder is added, and the listings below count the files of both
// folders.
TEST(FilesTest, ListsFiltersAndReadsScannedFiles) {
  pellucine::testsupport::TempDir dir;
  const fs::path movies = dir / "movies";
  const fs::path more = dir / "more";
  // Both clips in the movies folder carry the words foo and bar, one as folder then file name and
  // the other the reverse, and the search case below expects only x_bar to match.
  for (const auto& d : {movies / "Foo", movies / "bar", more / "Heat (1995)"}) fs::create_directories(d);
  pellucine::testsupport::ClipOptions opts;
  opts.seconds = 0.4;
  const fs::path x_bar = pellucine::testsupport::MakeClip(movies / "Foo", "x bar.mkv", opts);
  const fs::path foo = pellucine::testsupport::MakeClip(movies / "bar", "foo.mkv", opts);
  // Only the Heat clip gets an audio track, so it is the one whose detail can show an audio codec.
  opts.audio = {pellucine::testsupport::AudioTrack{}};
  const fs::path heat = pellucine::testsupport::MakeClip(more / "Heat (1995)", "Heat.mkv", opts);
  const fs::path broken = movies / "broken.mkv";
  // The file holds plain text that ffprobe cannot read, so it is the one file every listing
  // reports as unreadable and the only one the probe=failed filter returns.
  std::ofstream(broken) << "this is no video";

  const int port = FreePort();
  ServerProcess s((dir / "data").string(), port, {"PELLUCINE_SCAN_STABLE_FOR=0s"});
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  // The first account, made through setup, is the admin whose cookie drives the calls below.
  auto setup = Do(port, "POST", "/api/setup", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
  ASSERT_EQ(setup.status, 201) << setup.body;
  const std::string admin = CookieOf(setup);

  auto created = Do(port, "POST", "/api/libraries",
                    json{{"type", "movie"}, {"name", "Films"}, {"path", movies.string()}}.dump(), {admin});
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string lib = "/api/libraries/" + std::to_string(created.JSON()["id"].get<int64_t>());
  // The line must name this folder and say partial=false, so a cut-short scan does not count. The
  // returned position is where the next wait starts, so this first scan's line cannot satisfy the
  // wait for the second folder.
  size_t at = s.WaitForLine({"scan finished", "path=" + movies.string(), "partial=false"}, 0, 20s);
  ASSERT_NE(at, std::string::npos) << s.output();
  // Adding a folder starts its own scan, which is awaited next.
  auto added = Do(port, "POST", lib + "/folders", json{{"path", more.string()}}.dump(), {admin});
  ASSERT_EQ(added.status, 201) << added.body;
  ASSERT_NE(s.WaitForLine({"scan finished", "path=" + more.string(), "partial=false"}, at, 20s), std::string::npos)
      << s.output();

  // Keeps the paths in reply order, so each case checks the sort as well as the set.
  auto paths = [](const json& body) {
    std::vector<std::string> out;
    for (const auto& f : body["items"]) out.push_back(f["path"].get<std::string>());
    return out;
  };
  // total counts every file that passes the filters before paging, so the limit and offset cases
  // keep 4 while their items shrink.
  struct Case {
    std::string query;
    std::vector<std::string> paths;
    int64_t total;
  };
  // In byte order of the path.
  const std::vector<std::string> all = {heat, x_bar, foo, broken};
  // Paging picks from the sorted list: limit=2&offset=1 skips heat and returns x_bar and foo. An
  // offset past the end returns no items and still totals 4. A query of two spaces filters
  // nothing.
  for (const auto& c : std::vector<Case>{
           {"", all, 4},
           {"?status=present", all, 4},
           {"?status=missing", {}, 0},
           {"?match=pending", all, 4},
           {"?match=matched", {}, 0},
           {"?probe=failed", {broken}, 1},
           {"?q=foo%20bar", {x_bar}, 1},
           {"?q=%20%20", all, 4},
           {"?limit=2&offset=1", {x_bar, foo}, 4},
           {"?offset=100", {}, 4},
       }) {
    // Labels any failure inside this loop with the query that caused it.
    SCOPED_TRACE(c.query);
    auto r = Do(port, "GET", lib + "/files" + c.query, "", {admin});
    ASSERT_EQ(r.status, 200) << r.body;
    auto body = r.JSON();
    EXPECT_EQ(paths(body), c.paths);
    EXPECT_EQ(body["items"].is_array(), true);
    EXPECT_EQ(body["total"], c.total);
    // This stays 1 in every case, even status=missing with no items, so the count does not follow
    // the filters.
    EXPECT_EQ(body["unreadable"], 1);
  }

  // The file in the second folder reads relative to that folder; its detail
  // carries the probe of the real clip.
  auto listed = Do(port, "GET", lib + "/files?q=Heat", "", {admin}).JSON();
  // The search on Heat must find exactly one file, so item is the Heat clip.
  ASSERT_EQ(listed["items"].size(), 1u) << listed;
  const json item = listed["items"][0];
  // The path is relative to the more folder that holds it, not to the library's first folder.
  EXPECT_EQ(item["relativePath"], "Heat (1995)/Heat.mkv");
  EXPECT_EQ(item["parsed"]["kind"], "movie");
  EXPECT_EQ(item["parsed"]["title"], "Heat");
  EXPECT_EQ(item["status"], "present");
  EXPECT_EQ(item["matchStatus"], "pending");
  // The same file path is read again later by the member and by a caller with no cookie.
  const std::string file = "/api/files/" + std::to_string(item["id"].get<int64_t>());
  auto detail = Do(port, "GET", file, "", {admin});
  ASSERT_EQ(detail.status, 200) << detail.body;
  auto d = detail.JSON();
  EXPECT_EQ(d["relativePath"], "Heat (1995)/Heat.mkv");
  // The flat fields and the nested probe report the same container and codecs.
  EXPECT_EQ(d["container"], "matroska");
  EXPECT_EQ(d["videoCodec"], "h264");
  EXPECT_EQ(d["audioCodec"], "aac");
  EXPECT_EQ(d["width"], 64);
  EXPECT_EQ(d["probe"]["container"], "matroska");
  ASSERT_EQ(d["probe"]["video"].size(), 1u) << d;
  EXPECT_EQ(d["probe"]["video"][0]["codec"], "h264");
  ASSERT_EQ(d["probe"]["audio"].size(), 1u) << d;
  EXPECT_EQ(d["probe"]["audio"][0]["codec"], "aac");
  EXPECT_FALSE(d.contains("recording"));

  // Only the broken file fails its probe, so the first item is that file.
  auto unreadable = Do(port, "GET", lib + "/files?probe=failed", "", {admin}).JSON()["items"][0];
  EXPECT_FALSE(unreadable.value("probeError", "").empty()) << unreadable;
  auto broken_detail = Do(port, "GET", "/api/files/" + std::to_string(unreadable["id"].get<int64_t>()), "", {admin});
  ASSERT_EQ(broken_detail.status, 200) << broken_detail.body;
  // A failed probe still gives a detail reply, with no probe object in it.
  EXPECT_FALSE(broken_detail.JSON().contains("probe")) << broken_detail.body;

  // Refusals.
  struct Refusal {
    std::string target;
    int status;
    std::string detail;
  };
  // Only the two 404 cases check their detail. The others show the accepted ranges: limit 1 to
  // 500, offset 0 or more, known status and probe values, and a query of at most 200 characters.
  for (const auto& c : std::vector<Refusal>{
           {"/api/files/999999", 404, "file not found"},
           {"/api/libraries/999999/files", 404, "library not found"},
           {lib + "/files?limit=501", 422, ""},
           {lib + "/files?limit=0", 422, ""},
           {lib + "/files?offset=-1", 422, ""},
           {lib + "/files?status=gone", 422, ""},
           {lib + "/files?probe=ok", 422, ""},
           {lib + "/files?q=" + std::string(201, 'a'), 422, ""},
       }) {
    SCOPED_TRACE(c.target);
    auto r = Do(port, "GET", c.target, "", {admin});
    EXPECT_EQ(r.status, c.status) << r.body;
    if (!c.detail.empty()) {
      EXPECT_EQ(r.JSON().value("detail", ""), c.detail) << r.body;
    }
  }
  // 200 characters are accepted, while the 201 above were refused.
  EXPECT_EQ(Do(port, "GET", lib + "/files?q=" + std::string(200, 'a'), "", {admin}).status, 200);

  // A member who is not an admin may list and read; nobody signed in may not.
  ASSERT_EQ(
      Do(port, "POST", "/api/users", json{{"name", "bob"}, {"password", "bob-Pa55word"}}.dump(), {admin}).status,
      201);
  // Making the user returns no cookie for bob, so he signs in to get one.
  auto login = Do(port, "POST", "/api/auth/login", json{{"name", "bob"}, {"password", "bob-Pa55word"}}.dump());
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string bob = CookieOf(login);
  auto bob_list = Do(port, "GET", lib + "/files", "", {bob});
  EXPECT_EQ(bob_list.status, 200) << bob_list.body;
  // The member sees all 4 files, the same as the admin.
  EXPECT_EQ(bob_list.JSON()["total"], 4);
  EXPECT_EQ(Do(port, "GET", file, "", {bob}).status, 200);
  // With no cookie, both the detail and the list are refused.
  EXPECT_EQ(Do(port, "GET", file).status, 401);
  EXPECT_EQ(Do(port, "GET", lib + "/files").status, 401);

  // Stop returns the process's exit code, which must be 0.
  EXPECT_EQ(s.Stop(), 0) << s.output();
}

}  // namespace
