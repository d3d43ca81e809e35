/*
 * Tests the library HTTP endpoints from end to end. Each test starts a real server over a fresh
 * catalogue database and a temporary media folder, sends requests through Do, and then checks
 * status codes, JSON bodies and the database. FakeScanner stands in for the scanner: it records
 * scan requests and reports a scan in progress for any library ID a test puts in its running set,
 * which is how the busy paths get exercised. Do names the caller in X-Who, where an empty name
 * sends no caller at all and gets 401, and it sets X-Away for the away-from-home confirmation
 * cases.
 */
#include "api/libraries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

#include "api/access.h"
#include "api/api.h"
#include "api/testing_links.h"
#include "auth/middleware.h"
#include "netguard/guard.h"
#include "db/stmt.h"
#include "db/testing_fixture.h"
#include "httpd/test_server.h"
#include "httptest/client.h"

namespace pellucine::api {
namespace {

namespace fs = std::filesystem;
using httpd::Header;

// Scanner double: Request only records IDs, Progress answers only for IDs in running, and both
// watch calls return fixed states. The mutex matters because the concurrent test calls Request
// from several server threads at once.
class FakeScanner : public LibraryScanner {
 public:
  void Request(int64_t id) override {
    std::lock_guard l(mu);
    requested.push_back(id);
  }
  std::optional<ScanProgress> Progress(int64_t id) const override {
    std::lock_guard l(mu);
    // A running library reports 1 file scanned of 3, which ListCountsFilesPerLibraryAndFolder
    // reads back as scan.scanned == 1.
    if (running.contains(id)) return ScanProgress{id, 1, 3, "a.mkv"};
    return std::nullopt;
  }
  // Fixed states mean every library and folder reply carries "watching", as the create test
  // expects.
  WatchStatus LibraryWatch(int64_t) const override { return {"watching", 2, 0}; }
  WatchStatus FolderWatch(std::string_view) const override { return {"watching", 1, 0}; }
  // Returns a copy taken under the lock, so a test can compare it while server threads may still
  // be appending.
  std::vector<int64_t> Requested() {
    std::lock_guard l(mu);
    return requested;
  }
  // mutable so that the const Progress can still lock it.
  mutable std::mutex mu;
  std::vector<int64_t> requested;
  // Tests insert and clear IDs here directly to make busy checks answer 409 and then succeed.
  std::set<int64_t> running;
};

class LibrariesAPI : public ::testing::Test {
 protected:
  // Order matters: the media root exists before any Dir or File call, the scanner and
  // DeleteSetting hook are set on LibraryDeps before New builds the router, and the server starts
  // last over that router.
  void SetUp() override {
    root_ = fs::path(tmp_.path()) / "media";
    fs::create_directories(root_);
    auto lib = std::make_shared<LibraryDeps>(f_.q());
    lib->Scanner = scanner_;
    // Records the key instead of deleting anything, so UpdateAndDelete can check exactly which
    // setting a library deletion clears.
    lib->DeleteSetting = [this](const core::Context&, const std::string& key) -> core::Status {
      deleted_settings_.push_back(key);
      return {};
    };
    Deps deps;
    lib->Bus = std::make_shared<events::Bus>();
    deps.Libraries = lib;
    deps.Net = FakeNet();
    deps.Auth = FakeAuth();
    assembly_ = New(std::move(deps));
    server_ = std::make_unique<httpd::testing::RunningServer>(assembly_->router->AsHandler());
  }

  // Creates the folder, and any parents, under the media root and returns its absolute path with
  // no trailing slash.
  std::string Dir(const std::string& rel) {
    auto p = root_ / rel;
    fs::create_directories(p);
    return p.string();
  }
  // Creates the parent folders, then writes the single byte "x", so the file exists and is not
  // empty.
  std::string File(const std::string& rel) {
    auto p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p.string();
  }

  // A transport failure is recorded as a test failure and yields a default Response, so the
  // caller's status checks fail instead of dereferencing an empty result.
  httptest::Response Do(const std::string& method, const std::string& target, const std::string& body = "",
                        const std::string& who = "admin", bool away = false) {
    Header h;
    if (!who.empty()) h.Set("X-Who", who);
    if (away) h.Set("X-Away", "1");
    if (!body.empty()) h.Set("Content-Type", "application/json");
    auto r = httptest::Do(server_->addr(), method, target, h, body);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? *r : httptest::Response{};
  }
  // The third argument turns off parse exceptions, so an empty or non-JSON body gives a discarded
  // value and the checks fail rather than throw.
  static Json J(const httptest::Response& r) { return Json::parse(r.body, nullptr, false); }

  httptest::Response Create(const std::string& type, const std::string& name, const std::string& path,
                            const std::string& who = "admin", bool away = false) {
    return Do("POST", "/api/libraries", Json{{"type", type}, {"name", name}, {"path", path}}.dump(), who, away);
  }

  // Members are destroyed in reverse order, so server_ stops first, before the assembly, the
  // catalogue fixture and the temporary folder go away.
  testsupport::TempDir tmp_;
  fs::path root_;
  db::CatalogueFixture f_;
  std::shared_ptr<FakeScanner> scanner_ = std::make_shared<FakeScanner>();
  std::vector<std::string> deleted_settings_;
  std::unique_ptr<Assembly> assembly_;
  std::unique_ptr<httpd::testing::RunningServer> server_;
};

// Creation trims the name and cleans the path, answers with the full library, queues exactly one
// scan for the new ID, and sets the libraries.seeded setting to "1".
TEST_F(LibrariesAPI, CreateStoresTheCleanedPathAndQueuesAScan) {
  auto films = Dir("films");
  // For example, ".../media/films//./" is stored and returned as ".../media/films", and "  Films "
  // comes back as "Films".
  auto r = Create("movie", "  Films ", films + "//./");
  ASSERT_EQ(r.status, 201) << r.body;
  auto body = J(r);
  EXPECT_EQ(body["name"], "Films");
  EXPECT_EQ(body["path"], films);
  EXPECT_EQ(body["type"], "movie");
  EXPECT_EQ(body["fileCount"], 0);
  ASSERT_EQ(body["folders"].size(), 1u);
  EXPECT_EQ(body["folders"][0]["path"], films);
  // Without folderCounts=true, folders carry no per-folder fileCount.
  EXPECT_FALSE(body["folders"][0].contains("fileCount"));
  EXPECT_EQ(body["watch"]["state"], "watching");
  EXPECT_FALSE(body.contains("lastScannedAt"));
  EXPECT_EQ(scanner_->Requested(), std::vector<int64_t>{body["id"].get<int64_t>()});
  EXPECT_EQ(*f_.q().GetSetting(f_.ctx(), "libraries.seeded"), "1");
}

// Once Films exists, six paths are tried as a tv library. Each is refused with its own status and
// detail, and afterwards the catalogue still holds one library.
TEST_F(LibrariesAPI, CreateRefusesBadAndOverlappingFolders) {
  auto films = Dir("films");
  ASSERT_EQ(Create("movie", "Films", films).status, 201);
  auto file = File("notes.txt");
  struct Case {
    std::string path;
    int status;
    std::string detail;
  };
  // A relative path fails before any disk check. A missing folder is named without its trailing
  // slash. A file is rejected as not a folder. The three overlap forms, same folder, inside and
  // holding, all give 409 even though the library types differ.
  for (const auto& c : std::vector<Case>{
           {"films", 422, "path must be absolute"},
           {root_.string() + "/missing/", 422, "folder not found: " + root_.string() + "/missing"},
           {file, 422, "not a folder: " + file},
           {films + "/", 409, "a library already uses that folder"},
           {Dir("films/inner"), 409, "that folder is inside the \"Films\" library (" + films + ")"},
           {root_.string(), 409, "that folder holds the \"Films\" library (" + films + ")"},
       }) {
    SCOPED_TRACE(c.path);
    auto r = Create("tv", "Other", c.path);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(J(r).value("detail", ""), c.detail);
  }
  EXPECT_EQ(f_.q().ListLibraries(f_.ctx())->size(), 1u);
}

// Creating a library and the settings and scan endpoints are admin-only (403 "admin only").
// Listing needs some caller (401 without one) but any user may list.
TEST_F(LibrariesAPI, AccessLevels) {
  auto films = Dir("films");
  auto r = Create("movie", "Films", films, "user");
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(J(r)["detail"], "admin only");
  EXPECT_EQ(Do("GET", "/api/libraries", "", "").status, 401);
  EXPECT_EQ(Do("GET", "/api/libraries", "", "user").status, 200);
  EXPECT_EQ(Do("POST", "/api/settings/check-path", Json{{"path", films}}.dump(), "user").status, 403);
  EXPECT_EQ(Do("GET", "/api/settings/browse?path=/", "", "user").status, 403);
  EXPECT_EQ(Do("POST", "/api/libraries/1/scan", "", "user").status, 403);

  // An admin away from home is refused with the confirm-password problem type, and nothing is
  // created.
  auto away = Create("movie", "Films", films, "admin", true);
  EXPECT_EQ(away.status, 403);
  EXPECT_EQ(J(away)["type"], "https://pellucine.app/problems/confirm-password");
  EXPECT_TRUE(f_.q().ListLibraries(f_.ctx())->empty());
}

// Eight creates race behind one latch. Exactly one may succeed, which holds only if the overlap
// check and the insert are atomic.
TEST_F(LibrariesAPI, ConcurrentOverlappingCreatesLetOneThrough) {
  // Each folder lies inside the one before, and two are the same folder:
  // every pair overlaps.
  std::vector<std::string> paths;
  std::string rel = "shared";
  // i=0 gives "shared", i=1 "shared/sub", and so on up to i=5 with five "/sub" levels, so each
  // path is nested inside the one before it.
  for (int i = 0; i < 6; ++i, rel += "/sub") paths.push_back(Dir(rel));
  paths.push_back(paths[2]);
  paths.push_back(paths[4] + "/");
  std::vector<int> statuses(paths.size());
  // The latch count equals the thread count, so no request is sent until every thread has arrived.
  std::latch start(static_cast<std::ptrdiff_t>(paths.size()));
  {
    // jthreads join when this block ends, so every status is written before the counts below.
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < paths.size(); ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        statuses[i] = Create("movie", "L" + std::to_string(i), paths[i]).status;
      });
    }
  }
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 201), 1);
  // With 8 paths, 7 must get 409, whether from the overlap check or from the same-folder clash.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), static_cast<long>(paths.size() - 1));
  EXPECT_EQ(f_.q().ListFolders(f_.ctx())->size(), 1u);
}

// Films has three folders, five files, a trailer and a mix of match states. Series has one folder
// with one file. The list reports per-state totals and per-folder counts.
TEST_F(LibrariesAPI, ListCountsFilesPerLibraryAndFolder) {
  EXPECT_EQ(J(Do("GET", "/api/libraries", "", "user"))["items"], Json::array());

  auto lib = f_.AddLibrary("movie", "Films", "/m/a");
  auto second = f_.AddFolder(lib.ID, "/m/b");
  f_.AddFolder(lib.ID, "/m/c");
  auto other = f_.AddLibrary("tv", "Series", "/m/tv");
  auto pending = f_.AddFile(lib.ID, "/m/a/1.mkv");
  auto unmatched = f_.AddFile(lib.ID, "/m/a/2.mkv");
  auto failed = f_.AddFile(lib.ID, "/m/b/3.mkv");
  auto ignored = f_.AddFile(lib.ID, "/m/b/4.mkv");
  auto missing = f_.AddFile(lib.ID, "/m/b/5.mkv");
  f_.AddTrailer(lib.ID, "/m/a/t.mkv");
  f_.AddFile(other.ID, "/m/tv/e.mkv");
  (void)pending;
  f_.SetMatchStatus(unmatched.ID, "unmatched");
  f_.SetMatchStatus(failed.ID, "failed");
  f_.SetMatchStatus(ignored.ID, "unmatched");
  ASSERT_TRUE(f_.q().SetMediaFileIgnored(f_.ctx(), 1, ignored.ID));
  // One file in /m/b is marked ignored and one missing. /m/b then counts 2 of its 3 files and the
  // library counts 4 of 5.
  ASSERT_TRUE(f_.q().MarkMediaFilesMissing(f_.ctx(), {missing.ID}));
  f_.SetMatchStatus(missing.ID, "unmatched");

  // /m/a holds two files and a trailer yet counts 2, so trailers are left out of file counts.
  auto body = J(Do("GET", "/api/libraries?folderCounts=true", "", "user"));
  ASSERT_EQ(body["items"].size(), 2u);
  auto films = body["items"][0];
  EXPECT_EQ(films["name"], "Films");  // movie libraries first
  EXPECT_EQ(films["fileCount"], 4);
  EXPECT_EQ(films["missingCount"], 1);
  EXPECT_EQ(films["pendingCount"], 1);
  EXPECT_EQ(films["unmatchedCount"], 2);
  ASSERT_EQ(films["folders"].size(), 3u);
  EXPECT_EQ(films["folders"][0]["fileCount"], 2);
  EXPECT_EQ(films["folders"][1]["id"], second.ID);
  EXPECT_EQ(films["folders"][1]["fileCount"], 2);
  EXPECT_EQ(films["folders"][2]["fileCount"], 0);
  EXPECT_EQ(body["items"][1]["folders"][0]["fileCount"], 1);  // one folder: the library's count

  auto plain = J(Do("GET", "/api/libraries", "", "user"));
  EXPECT_FALSE(plain["items"][0]["folders"][0].contains("fileCount"));

  // Marks Films as scanning in the fake, so only its single-library reply gains a scan object.
  scanner_->running.insert(lib.ID);
  auto one = J(Do("GET", "/api/libraries/" + std::to_string(lib.ID), "", "user"));
  EXPECT_EQ(one["scan"]["scanned"], 1);
  EXPECT_FALSE(J(Do("GET", "/api/libraries/" + std::to_string(other.ID), "", "user")).contains("scan"));
  auto missing_lib = Do("GET", "/api/libraries/999", "", "user");
  EXPECT_EQ(missing_lib.status, 404);
  EXPECT_EQ(J(missing_lib)["detail"], "library not found");
}

// Scan requests are not merged at this level: two POSTs give two 202s and two scanner requests.
// Matching answers 503 because this fixture configures no API key.
TEST_F(LibrariesAPI, ScanAndMatchNow) {
  auto lib = f_.AddLibrary("movie", "Films", "/m/a");
  auto path = "/api/libraries/" + std::to_string(lib.ID);
  for (int i = 0; i < 2; ++i) {
    auto r = Do("POST", path + "/scan");
    EXPECT_EQ(r.status, 202);
    EXPECT_EQ(J(r)["queued"], true);
  }
  EXPECT_EQ(scanner_->Requested().size(), 2u);
  EXPECT_EQ(Do("POST", "/api/libraries/999/scan").status, 404);
  auto match = Do("POST", path + "/match?rematch=true");
  EXPECT_EQ(match.status, 503);
  EXPECT_EQ(J(match)["detail"], "TMDB API key not configured");
}

TEST_F(LibrariesAPI, UpdateAndDelete) {
  auto films = Dir("films");
  auto moved = Dir("moved");
  auto created = J(Create("movie", "Films", films));
  auto path = "/api/libraries/" + std::to_string(created["id"].get<int64_t>());

  // A rename needs no confirmation, even away from home, and still scans.
  auto renamed = Do("PUT", path, Json{{"name", "Movies"}, {"path", films + "/"}}.dump(), "admin", true);
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(J(renamed)["name"], "Movies");
  // Two requests: one from the create and one from the rename.
  EXPECT_EQ(scanner_->Requested().size(), 2u);

  // Changing the path, unlike renaming, needs confirmation away from home.
  EXPECT_EQ(Do("PUT", path, Json{{"name", "Movies"}, {"path", moved}}.dump(), "admin", true).status, 403);
  auto r = Do("PUT", path, Json{{"name", "Movies"}, {"path", moved}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(J(r)["folders"][0]["path"], moved);  // the first folder moves along

  // Attaches a saved row layout and a media list to the library, so the deletion's cleanup can be
  // observed.
  auto user = f_.AddUser("ann");
  auto id = created["id"].get<int64_t>();
  ASSERT_TRUE(f_.q().UpsertUserPreference(f_.ctx(), user, "rows.library." + std::to_string(id), "[]"));
  ASSERT_TRUE(db::Exec(f_.db(), f_.ctx(),
                       "INSERT INTO media_lists (owner_id, screen, name, source_kind, media_type) "
                       "VALUES (?, ?, 'l', 'tmdb', 'movie')",
                       {user, "library-" + std::to_string(id)}));
  EXPECT_EQ(Do("DELETE", path).status, 204);
  // A second delete finds nothing and answers 404.
  EXPECT_EQ(Do("DELETE", path).status, 404);
  EXPECT_EQ(*f_.q().CountUserPreferencesByKey(f_.ctx(), "rows.library." + std::to_string(id)), 0);
  // The list is kept but moved to the "home" screen rather than deleted.
  EXPECT_EQ(*db::One<std::string>(f_.db(), f_.ctx(), "SELECT screen FROM media_lists"), "home");
  EXPECT_EQ(deleted_settings_, std::vector<std::string>{"rows.default.library." + std::to_string(id)});
}

// check-path counts video files only to a limited depth. It skips dot entries and @eaDir for
// counting, yet lists every non-dot top-level name in the sample.
TEST_F(LibrariesAPI, CheckPath) {
  auto show = Dir("check");
  File("check/Show/Season 1/e1.mkv");
  File("check/Show/Season 1/Deeper/e2.mkv");  // level four: not counted
  File("check/.hidden.mkv");
  File("check/a.mp4");
  File("check/b.txt");
  File("check/@eaDir/c.mkv");
  Dir("check/.git");
  auto r = J(Do("POST", "/api/settings/check-path", Json{{"path", show + "/"}}.dump()));
  EXPECT_EQ(r["path"], show);
  EXPECT_EQ(r["exists"], true);
  EXPECT_EQ(r["readable"], true);
  // Only Show/Season 1/e1.mkv and a.mp4 count; .hidden.mkv, @eaDir/c.mkv, the deeper e2.mkv and
  // b.txt do not.
  EXPECT_EQ(r["videoFiles"], 2);
  // The sample is sorted by byte: '@' sorts before 'S', and 'S' sorts before lowercase.
  EXPECT_EQ(r["sample"], Json({"@eaDir", "Show", "a.mp4", "b.txt"}));
  EXPECT_FALSE(r.contains("truncated"));

  // A path naming a file reports exists false with an empty sample.
  auto file = J(Do("POST", "/api/settings/check-path", Json{{"path", show + "/a.mp4"}}.dump()));
  EXPECT_EQ(file["exists"], false);
  EXPECT_EQ(file["sample"], Json::array());

  // Root ignores permission bits, so the unreadable case is only testable for other users.
  if (::geteuid() != 0) {
    auto closed = Dir("closed");
    ::chmod(closed.c_str(), 0);
    // Asks about a path below a folder with mode 0. The reply still says exists, but not readable.
    auto c = J(Do("POST", "/api/settings/check-path", Json{{"path", closed + "/inner"}}.dump()));
    EXPECT_EQ(c["exists"], true);
    EXPECT_EQ(c["readable"], false);
    ::chmod(closed.c_str(), 0700);
  }
}

// 1200 folders, d0000 to d1199, each hold one video file. The walk stops early, reports truncated,
// and counts 999 files.
TEST_F(LibrariesAPI, CheckPathStopsAfterAThousandFolders) {
  auto big = Dir("big");
  for (int i = 0; i < 1200; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "d%04d", i);
    fs::create_directory(fs::path(big) / name);
    std::ofstream(fs::path(big) / name / "v.mkv") << "x";
  }
  auto r = J(Do("POST", "/api/settings/check-path", Json{{"path", big}}.dump()));
  EXPECT_EQ(r["truncated"], true);
  EXPECT_EQ(r["videoFiles"], 999);
}

// browse lists only visible, real subfolders in sorted order. It leaves out the file, the dot and
// underscore folders, and the symlink.
TEST_F(LibrariesAPI, BrowseFolders) {
  auto base = Dir("browse");
  Dir("browse/beta");
  Dir("browse/Alpha");
  Dir("browse/.hidden");
  Dir("browse/_skip");
  File("browse/file.mkv");
  fs::create_directory_symlink(base + "/beta", base + "/link");
  auto r = J(Do("GET", "/api/settings/browse?path=" + base + "/"));
  // The trailing slash is dropped, and parent is the folder above.
  EXPECT_EQ(r["path"], base);
  EXPECT_EQ(r["parent"], fs::path(base).parent_path().string());
  ASSERT_EQ(r["entries"].size(), 2u);
  EXPECT_EQ(r["entries"][0]["name"], "Alpha");
  EXPECT_EQ(r["entries"][1]["path"], base + "/beta");

  // "/" has no parent, and with no path the reply is the list of roots, starting with "/".
  auto top = J(Do("GET", "/api/settings/browse?path=/"));
  EXPECT_FALSE(top.contains("parent"));
  auto roots = J(Do("GET", "/api/settings/browse"));
  EXPECT_EQ(roots["path"], "");
  EXPECT_EQ(roots["entries"][0], Json({{"name", "/"}, {"path", "/"}}));
  // A missing folder and a relative path both give an empty entries list rather than an error.
  auto gone = J(Do("GET", "/api/settings/browse?path=" + base + "/nothing"));
  EXPECT_EQ(gone["entries"], Json::array());
  auto relative = J(Do("GET", "/api/settings/browse?path=media"));
  EXPECT_EQ(relative["entries"], Json::array());
}

// Walks the folder endpoints: add, refuse a duplicate and a relative path, plan a removal, refuse
// while scanning, remove, and finally refuse to remove the last folder.
TEST_F(LibrariesAPI, FolderOperations) {
  auto films = Dir("films");
  auto more = Dir("more");
  auto lib = J(Create("movie", "Films", films))["id"].get<int64_t>();
  auto path = "/api/libraries/" + std::to_string(lib);

  auto add = Do("POST", path + "/folders", Json{{"path", more}}.dump());
  ASSERT_EQ(add.status, 201) << add.body;
  auto folders = J(add)["folders"];
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(J(Do("POST", path + "/folders", Json{{"path", more}}.dump()))["detail"],
            "a library already uses that folder");
  EXPECT_EQ(Do("POST", path + "/folders", Json{{"path", "rel"}}.dump()).status, 422);

  auto second = std::to_string(folders[1]["id"].get<int64_t>());
  auto plan = Do("GET", path + "/folders/" + second + "/removal");
  ASSERT_EQ(plan.status, 200) << plan.body;
  EXPECT_EQ(J(plan)["files"], 0);
  // The folder exists, but library 999 does not own it, so the answer is 404.
  EXPECT_EQ(Do("GET", "/api/libraries/999/folders/" + second + "/removal").status, 404);

  scanner_->running.insert(lib);
  auto busy = Do("DELETE", path + "/folders/" + second);
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(J(busy)["detail"], "a library involved is being scanned; try again when the scan ends");
  scanner_->running.clear();
  EXPECT_EQ(Do("DELETE", path + "/folders/" + second).status, 204);
  auto first = std::to_string(folders[0]["id"].get<int64_t>());
  auto only = Do("DELETE", path + "/folders/" + first);
  EXPECT_EQ(only.status, 409);
  EXPECT_EQ(J(only)["detail"], "this is the library's only folder; remove the library instead");
}

// More has two folders. Moving one of them alone into a movie library of the same type is refused
// as a split. Moving both empties More and removes it, and Films is queued for a scan.
TEST_F(LibrariesAPI, MoveFolders) {
  auto a = J(Create("movie", "Films", Dir("a")))["id"].get<int64_t>();
  auto b = J(Create("movie", "More", Dir("b")))["id"].get<int64_t>();
  auto extra = J(Do("POST", "/api/libraries/" + std::to_string(b) + "/folders", Json{{"path", Dir("b2")}}.dump()));
  auto b1 = extra["folders"][0]["id"].get<int64_t>();
  auto b2 = extra["folders"][1]["id"].get<int64_t>();
  auto target = "/api/libraries/" + std::to_string(a) + "/folders/move";

  auto split = Do("GET", target + "?folders=" + std::to_string(b1));
  EXPECT_EQ(split.status, 409);
  EXPECT_EQ(J(split)["detail"], Dir("b") + " can't be moved on its own: More has other folders, and a title with "
                                            "files in both would have to be split. Move all of its folders together.");
  EXPECT_EQ(J(Do("GET", target + "?folders=999"))["detail"], "folder or library not found");
  // With no folders query the required list is missing, so the answer is 422.
  EXPECT_EQ(Do("GET", target).status, 422);

  scanner_->running.insert(b);
  auto both = "?folders=" + std::to_string(b1) + "," + std::to_string(b2);
  // The plan endpoint has no busy check, while the move itself does.
  EXPECT_EQ(Do("GET", target + both).status, 200);  // the plan still answers
  auto body = Json{{"folders", {b1, b2}}}.dump();
  EXPECT_EQ(Do("POST", target, body).status, 409);
  scanner_->running.clear();

  auto r = Do("POST", target, body);
  ASSERT_EQ(r.status, 200) << r.body;
  auto moved = J(r);
  EXPECT_EQ(moved["library"], Json({{"id", a}, {"name", "Films"}, {"type", "movie"}}));
  EXPECT_EQ(moved["folders"], Json({Dir("b"), Dir("b2")}));
  ASSERT_EQ(moved["removed"].size(), 1u);
  EXPECT_EQ(moved["removed"][0]["id"], b);
  // reread stays false because both libraries are of the movie type.
  EXPECT_EQ(moved["reread"], false);
  EXPECT_EQ(scanner_->Requested().back(), a);
  EXPECT_EQ(Do("GET", "/api/libraries/" + std::to_string(b), "", "user").status, 404);
  EXPECT_EQ(J(Do("GET", target + "?folders=" + std::to_string(b1)))["detail"],
            "the folder is already in that library");
}

}  // namespace
}  // namespace pellucine::api
