// Black-box test of the library endpoints: the built binary on a free
// loopback port, a movies folder holding a generated clip, driven over HTTP
// by the first admin and by an ordinary account.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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

json Library(const std::string& name, const std::string& path) {
  return json{{"type", "movie"}, {"name", name}, {"path", path}};
}

TEST(LibrariesTest, CreateScanListRefuseAndDelete) {
  pellucine::testsupport::TempDir dir;
  const fs::path movies = dir / "movies";
  const fs::path heat = movies / "Heat (1995)";
  fs::create_directories(heat);
  pellucine::testsupport::ClipOptions opts;
  opts.seconds = 0.4;
  const fs::path clip = pellucine::testsupport::MakeClip(heat, "Heat (1995).mkv", opts);

  const int port = FreePort();
  // The clip was written a moment ago: let the scan take it at once.
  ServerProcess s((dir / "data").string(), port, {"PELLUCINE_SCAN_STABLE_FOR=0s"});
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  auto setup = Do(port, "POST", "/api/setup", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
  ASSERT_EQ(setup.status, 201) << setup.body;
  const std::string admin = CookieOf(setup);

  auto created = Do(port, "POST", "/api/libraries", Library("Films", movies.string() + "/").dump(), {admin});
  ASSERT_EQ(created.status, 201) << created.body;
  const auto id = created.JSON()["id"].get<int64_t>();
  EXPECT_EQ(created.JSON()["path"], movies.string());
  EXPECT_EQ(created.JSON()["type"], "movie");
  const std::string self = "/api/libraries/" + std::to_string(id);

  // Creating the library queued its first scan; once it is done the clip is
  // counted for the library and for its one folder.
  ASSERT_NE(s.WaitForLine({"scan finished", "partial=false", "added=1", "failed=0"}, 0, 10s), std::string::npos)
      << s.output();
  auto listed = Do(port, "GET", "/api/libraries?folderCounts=true", "", {admin});
  ASSERT_EQ(listed.status, 200) << listed.body;
  auto items = listed.JSON()["items"];
  ASSERT_EQ(items.size(), 1u) << items;
  EXPECT_EQ(items[0]["id"], id);
  EXPECT_EQ(items[0]["name"], "Films");
  EXPECT_EQ(items[0]["fileCount"], 1) << items[0];
  ASSERT_EQ(items[0]["folders"].size(), 1u) << items[0];
  EXPECT_EQ(items[0]["folders"][0]["path"], movies.string());
  EXPECT_EQ(items[0]["folders"][0]["fileCount"], 1) << items[0];
  auto one = Do(port, "GET", self, "", {admin});
  ASSERT_EQ(one.status, 200) << one.body;
  EXPECT_EQ(one.JSON()["fileCount"], 1) << one.body;
  EXPECT_TRUE(one.JSON().contains("lastScannedAt")) << one.body;

  // Folders that overlap the library, a relative path and a missing folder.
  struct Case {
    std::string path;
    int status;
    std::string detail;
  };
  const std::string missing = (dir / "missing").string();
  for (const auto& c : std::vector<Case>{
           {heat.string(), 409, "that folder is inside the \"Films\" library (" + movies.string() + ")"},
           {dir.path().string(), 409, "that folder holds the \"Films\" library (" + movies.string() + ")"},
           {"movies", 422, "path must be absolute"},
           {missing, 422, "folder not found: " + missing},
       }) {
    SCOPED_TRACE(c.path);
    auto r = Do(port, "POST", "/api/libraries", Library("Other", c.path).dump(), {admin});
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.JSON().value("detail", ""), c.detail) << r.body;
  }

  // An ordinary account sees the library but may not add one.
  ASSERT_EQ(
      Do(port, "POST", "/api/users", json{{"name", "bob"}, {"password", "bob-Pa55word"}}.dump(), {admin}).status,
      201);
  auto bob_login = Do(port, "POST", "/api/auth/login", json{{"name", "bob"}, {"password", "bob-Pa55word"}}.dump());
  ASSERT_EQ(bob_login.status, 200) << bob_login.body;
  const std::string bob = CookieOf(bob_login);
  EXPECT_EQ(Do(port, "GET", "/api/libraries", "", {bob}).JSON()["items"].size(), 1u);
  auto refused = Do(port, "POST", "/api/libraries", Library("Mine", (dir / "data").string()).dump(), {bob});
  EXPECT_EQ(refused.status, 403) << refused.body;
  EXPECT_EQ(refused.JSON()["detail"], "admin only");
  EXPECT_EQ(Do(port, "DELETE", self, "", {bob}).status, 403);

  // Removing the library leaves the files on disk.
  EXPECT_EQ(Do(port, "DELETE", self, "", {admin}).status, 204);
  auto gone = Do(port, "GET", self, "", {admin});
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.JSON()["detail"], "library not found");
  EXPECT_EQ(Do(port, "GET", "/api/libraries", "", {admin}).JSON()["items"], json::array());
  EXPECT_TRUE(fs::exists(clip));

  EXPECT_EQ(s.Stop(), 0) << s.output();
}

// A folder that exists but that the server cannot list is no library and no
// library folder: refused with the reason the folder check gives. Root reads
// every folder, so as root the server runs without the privileges that let it.
TEST(LibrariesTest, RefusesAFolderTheServerCannotRead) {
  pellucine::testsupport::TempDir dir;
  const fs::path movies = dir / "movies";
  const fs::path locked = dir / "locked";
  fs::create_directories(movies);
  fs::create_directories(locked / "inner");
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  struct Unlock {
    fs::path p;
    ~Unlock() { ::chmod(p.c_str(), 0700); }
  } unlock{locked};
  std::vector<std::string> launcher;
  if (::geteuid() == 0) launcher = {"setpriv", "--bounding-set=-dac_override,-dac_read_search"};

  const int port = FreePort();
  ServerProcess s((dir / "data").string(), port, {}, launcher);
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  auto setup = Do(port, "POST", "/api/setup", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
  ASSERT_EQ(setup.status, 201) << setup.body;
  const std::string admin = CookieOf(setup);
  auto created = Do(port, "POST", "/api/libraries", Library("Films", movies.string()).dump(), {admin});
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string self = "/api/libraries/" + std::to_string(created.JSON()["id"].get<int64_t>());

  // The folder itself cannot be listed, or a folder in it cannot be reached.
  for (const fs::path& path : {locked, locked / "inner"}) {
    SCOPED_TRACE(path);
    auto check = Do(port, "POST", "/api/settings/check-path", json{{"path", path.string()}}.dump(), {admin});
    ASSERT_EQ(check.status, 200) << check.body;
    EXPECT_EQ(check.JSON()["exists"], true) << check.body;
    EXPECT_EQ(check.JSON()["readable"], false) << check.body;

    const std::string reason = "folder not readable: " + path.string();
    struct Case {
      std::string method, target, body;
    };
    for (const auto& c : std::vector<Case>{
             {"POST", "/api/libraries", Library("Other", path.string()).dump()},
             {"POST", self + "/folders", json{{"path", path.string()}}.dump()},
             {"PUT", self, json{{"name", "Films"}, {"path", path.string()}}.dump()},
         }) {
      SCOPED_TRACE(c.method + " " + c.target);
      auto r = Do(port, c.method, c.target, c.body, {admin});
      EXPECT_EQ(r.status, 422) << r.body;
      EXPECT_EQ(r.JSON().value("detail", ""), reason) << r.body;
    }
  }
  auto listed = Do(port, "GET", "/api/libraries", "", {admin}).JSON()["items"];
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_EQ(listed[0]["path"], movies.string());
  EXPECT_EQ(listed[0]["folders"].size(), 1u) << listed;

  EXPECT_EQ(s.Stop(), 0) << s.output();
}

}  // namespace
