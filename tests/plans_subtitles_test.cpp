// Black-box tests of how files would play before anyone presses play, and
// of online subtitles against a fake OpenSubtitles: search, download, the
// quota and sign-in failures, who may download and remove, and the checks
// of the automatic download that run before any attempt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/context.h"
#include "db/db.h"
#include "db/migrate.h"
#include "settings/store.h"
#include "support/fake_opensubtitles.h"
#include "support/fake_process.h"
#include "support/media.h"
#include "support/seeded.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pellucine::testsupport::CookieOf;
using pellucine::testsupport::Do;
using pellucine::testsupport::FakeOpenSubtitles;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::Reply;
using pellucine::testsupport::ServerProcess;

// Builds the name and password body used by setup and login.
json Creds(const std::string& name, const std::string& password) { return json{{"name", name}, {"password", password}}; }

// File ids 101 to 103 are all English hash matches; the tests refer to them by those ids written
// as strings.
std::vector<FakeOpenSubtitles::Sub> ThreeResults() {
  std::vector<FakeOpenSubtitles::Sub> out;
  for (int64_t id = 101; id <= 103; ++id) {
    out.push_back({.file_id = id, .language = "en", .release = "Heat." + std::to_string(id), .hash_match = true});
  }
  return out;
}

// A film folder with an H.264/AAC MP4 and an English SRT beside it, and an
// H.264/AAC MKV, served by a running server with two people: ann, the
// admin, and bob.
class MediaServe : public ::testing::Test {
 protected:
  // env is taken by value and extended with the movies path and scan settle time. Setup waits for
  // the scan to add exactly 2 files, so the SRT is not counted as a media file.
  void Start(std::vector<std::string> env) {
    const fs::path folder = dir_ / "movies" / "Heat (1995)";
    fs::create_directories(folder);
    pellucine::testsupport::ClipOptions opts;
    opts.seconds = 1;
    pellucine::testsupport::AudioTrack english;
    english.language = "eng";
    opts.audio = {english};
    pellucine::testsupport::MakeClip(folder, "Heat (1995).mp4", opts);
    pellucine::testsupport::MakeClip(folder, "Heat (1995).mkv", opts);
    std::ofstream(folder / "Heat (1995).en.srt") << "1\n00:00:00,000 --> 00:00:01,000\nHello\n";

    port_ = FreePort();
    env.push_back("PELLUCINE_MOVIES_PATH=" + (dir_ / "movies").string());
    env.push_back("PELLUCINE_SCAN_STABLE_FOR=1s");
    server_ = std::make_unique<ServerProcess>((dir_ / "data").string(), port_, env);
    ASSERT_NE(server_->WaitForLine({"scan finished", "added=2"}), std::string::npos) << server_->output();
    pellucine::testsupport::AnnAndBob people;
    ASSERT_TRUE(pellucine::testsupport::SignUpAnnAndBob(port_, people));
    ann_ = people.admin;
    bob_ = people.member;

    auto libs = Call("GET", "/api/libraries", ann_);
    ASSERT_EQ(libs.status, 200) << libs.body;
    const auto lib = libs.JSON()["items"][0]["id"].get<int64_t>();
    // The two files' ids are read from the library listing and kept by extension for the tests.
    auto files = Call("GET", "/api/libraries/" + std::to_string(lib) + "/files", ann_);
    ASSERT_EQ(files.status, 200) << files.body;
    const json listed = files.JSON();
    for (const auto& f : listed["items"]) {
      const std::string path = f["path"].get<std::string>();
      (path.ends_with(".mp4") ? mp4_ : mkv_) = f["id"].get<int64_t>();
    }
    ASSERT_GT(mp4_, 0) << files.body;
    ASSERT_GT(mkv_, 0);
  }
  void TearDown() override {
    if (server_) {
      EXPECT_EQ(server_->Stop(), 0) << server_->output();
    }
  }
  // The cookie is appended as one more header to the by-value list, so a caller's extra headers
  // are sent alongside it.
  Reply Call(const std::string& method, const std::string& path, const std::string& cookie,
             const json& body = nullptr, std::vector<std::string> headers = {}) {
    headers.push_back(cookie);
    return Do(port_, method, path, body.is_null() ? "" : body.dump(), headers);
  }
  std::string Files(int64_t id, const std::string& rest) { return "/api/files/" + std::to_string(id) + rest; }
  // Sets a server setting through the database while the server runs.
  void Setting(const std::string& key, const std::string& value) {
    // The settings store is written directly while the server is still running.
    auto handle = pellucine::db::Open((dir_ / "data" / "pellucine.db").string());
    ASSERT_TRUE(handle) << handle.error().message();
    pellucine::settings::Store store{pellucine::db::SettingsQueries(**handle)};
    ASSERT_TRUE(store.Set(pellucine::core::Context::Background(), key, value));
    (*handle)->Close();
  }

  pellucine::testsupport::TempDir dir_;
  int port_ = 0;
  std::unique_ptr<ServerProcess> server_;
  std::string ann_, bob_;
  int64_t mp4_ = 0, mkv_ = 0;
};

// A client that plays MP4 with H.264 video and AAC audio, so the MP4 clip fits it and the MKV only
// by its container does not.
const json kProfile = {{"containers", {"mp4"}}, {"videoCodecs", {"h264"}}, {"audioCodecs", {"aac"}}};

TEST_F(MediaServe, PlansInTheOrderAskedWithTracksOnRequest) {
  Start({});
  // The request repeats the MP4 and names an id with no file, yet two plans come back: the
  // duplicate is dropped, the unknown id is skipped, and the remaining order is the order asked.
  auto plans = Call("POST", "/api/playback/plans", bob_,
                    {{"profile", kProfile}, {"fileIds", {mp4_, mp4_, mkv_, 999999}}});
  ASSERT_EQ(plans.status, 200) << plans.body;
  const json items = plans.JSON()["items"];
  ASSERT_EQ(items.size(), 2u) << plans.body;
  EXPECT_EQ(items[0]["fileId"], mp4_);
  EXPECT_EQ(items[0]["mode"], "direct");
  EXPECT_EQ(items[0]["protocol"], "file");
  EXPECT_EQ(items[1]["fileId"], mkv_);
  EXPECT_EQ(items[1]["protocol"], "hls");
  for (const auto& plan : items) {
    EXPECT_TRUE(plan["reasons"].is_array());
    // Without "tracks", plans leave out audio tracks and subtitles.
    EXPECT_FALSE(plan.contains("audioTracks")) << plan;
    EXPECT_FALSE(plan.contains("subtitles")) << plan;
  }

  auto tracks = Call("POST", "/api/playback/plans", bob_, {{"profile", kProfile}, {"fileIds", {mp4_}}, {"tracks", true}});
  ASSERT_EQ(tracks.status, 200) << tracks.body;
  const json plan = tracks.JSON()["items"][0];
  ASSERT_EQ(plan["audioTracks"].size(), 1u) << plan;
  EXPECT_EQ(plan["audioTracks"][0]["codec"], "aac");
  ASSERT_EQ(plan["subtitles"].size(), 1u) << plan;
  // The SRT beside the MP4 appears as subtitle x0, with its language taken from the .en in its
  // name, and the plan gives no URL for it.
  EXPECT_EQ(plan["subtitles"][0]["id"], "x0");
  EXPECT_EQ(plan["subtitles"][0]["language"], "en");
  EXPECT_FALSE(plan["subtitles"][0].contains("url")) << plan;

  // 101 ids, an empty list, a profile that is not an object, and a call without a cookie are each
  // refused.
  std::vector<int64_t> many(101, mp4_);
  EXPECT_EQ(Call("POST", "/api/playback/plans", bob_, {{"profile", kProfile}, {"fileIds", many}}).status, 422);
  EXPECT_EQ(Call("POST", "/api/playback/plans", bob_, {{"profile", kProfile}, {"fileIds", json::array()}}).status,
            422);
  EXPECT_EQ(Call("POST", "/api/playback/plans", bob_, {{"profile", "mp4"}, {"fileIds", {mp4_}}}).status, 422);
  EXPECT_EQ(Do(port_, "POST", "/api/playback/plans", json{{"profile", kProfile}, {"fileIds", {mp4_}}}.dump()).status,
            401);
}

TEST_F(MediaServe, OnlineSubtitlesSearchDownloadAndRemove) {
  FakeOpenSubtitles fake;
  fake.SetResults(ThreeResults());
  Start({"PELLUCINE_OPENSUBTITLES_API_KEY=test-key", "PELLUCINE_OPENSUBTITLES_BASE_URL=" + fake.BaseURL(),
         "PELLUCINE_TRUSTED_PROXIES=127.0.0.1/32"});

  auto search = Call("GET", Files(mp4_, "/subtitles/search?languages=en"), bob_);
  ASSERT_EQ(search.status, 200) << search.body;
  EXPECT_EQ(search.JSON()["available"], true);
  EXPECT_EQ(search.JSON()["provider"], "opensubtitles");
  EXPECT_EQ(search.JSON()["attribution"], "Subtitles provided by opensubtitles.com");
  EXPECT_EQ(search.JSON()["results"].size(), 3u);
  EXPECT_EQ(search.JSON()["canDownload"], true);

  const std::string download = Files(mp4_, "/subtitles/download");
  // Spaces around the id are accepted. Asking for 101 again returns the same track, and the fake
  // saw a single download, so the stored file is reused.
  auto first = Call("POST", download, ann_, {{"resultId", " 101 "}});
  ASSERT_EQ(first.status, 200) << first.body;
  const std::string track = first.JSON()["id"].get<std::string>();
  ASSERT_TRUE(track.starts_with("d")) << first.body;
  EXPECT_EQ(first.JSON()["url"], Files(mp4_, "/subtitles/" + track + ".vtt"));
  EXPECT_EQ(first.JSON()["source"], "opensubtitles");
  auto again = Call("POST", download, ann_, {{"resultId", "101"}});
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.JSON()["id"], track);
  EXPECT_EQ(fake.Count("/download"), 1);
  // An id not among the search results is refused with a prompt to search again.
  auto unknown = Call("POST", download, ann_, {{"resultId", "999"}});
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.JSON()["detail"], "subtitles: no such result; search again");

  // Removal: whoever downloaded it, or an admin; anything but d<n> is no download.
  auto not_bobs = Call("DELETE", Files(mp4_, "/subtitles/" + track), bob_);
  EXPECT_EQ(not_bobs.status, 403);
  EXPECT_EQ(not_bobs.JSON()["detail"], "only admins or whoever downloaded it can remove it");
  // A malformed name, a bare d, non-digits, and a well-formed d99 with no download behind it all
  // get the same 404 and detail.
  for (const char* name : {"12%0A", "dx", "d", "d99"}) {
    auto none = Call("DELETE", Files(mp4_, std::string("/subtitles/") + name), bob_);
    EXPECT_EQ(none.status, 404) << name;
    EXPECT_EQ(none.JSON()["detail"], "no such downloaded subtitle") << name;
  }
  EXPECT_EQ(Call("DELETE", Files(mp4_, "/subtitles/" + track), ann_).status, 204);
  // A second removal of the same track finds nothing.
  auto gone = Call("DELETE", Files(mp4_, "/subtitles/" + track), ann_);
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.JSON()["detail"], "no such downloaded subtitle");

  // The day's quota, with and without the time it comes back.
  fake.SetRemaining(0);
  auto used_up = Call("POST", download, ann_, {{"resultId", "102"}});
  EXPECT_EQ(used_up.status, 429);
  EXPECT_EQ(used_up.JSON()["detail"], "No subtitle downloads left today; they resume at 00:00 UTC.");
  fake.SetQuotaReset("");
  auto no_reset = Call("POST", download, ann_, {{"resultId", "103"}});
  EXPECT_EQ(no_reset.status, 429);
  EXPECT_EQ(no_reset.JSON()["detail"], "No subtitle downloads left today.");

  // Downloads kept to admins: bob still searches; an admin away from home can't download.
  Setting("subtitles.downloads", "admins");
  auto bobs = Call("GET", Files(mp4_, "/subtitles/search?languages=en"), bob_);
  EXPECT_EQ(bobs.JSON()["results"].size(), 3u) << bobs.body;
  EXPECT_EQ(bobs.JSON()["canDownload"], false);
  auto refused = Call("POST", download, bob_, {{"resultId", "102"}});
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.JSON()["detail"], "only admins can download subtitles on this server");
  // Plain HTTP from away: no admin actions on that network.
  const std::vector<std::string> away = {"X-Forwarded-For: 203.0.113.7"};
  // The forwarded header marks ann's request as coming from away, and the download is refused for
  // her too; her plain call just after still reports canDownload true.
  EXPECT_EQ(Call("POST", download, ann_, {{"resultId", "102"}}, away).status, 403);
  EXPECT_EQ(Call("GET", Files(mp4_, "/subtitles/search?languages=en"), ann_).JSON()["canDownload"], true);

  // No languages asked: the person's subtitle languages in the provider's form.
  ASSERT_EQ(Call("PUT", "/api/me/preferences", bob_, {{"subtitles", {{"languages", {"pt-BR", "en-GB"}}}}}).status,
            200);
  auto theirs = Call("GET", Files(mp4_, "/subtitles/search"), bob_);
  EXPECT_EQ(theirs.JSON()["languages"], (json{"pt-br", "en"})) << theirs.body;

  // A file id with no file answers 404; no cookie answers 401.
  EXPECT_EQ(Call("GET", "/api/files/999999/subtitles/search", bob_).status, 404);
  EXPECT_EQ(Do(port_, "GET", Files(mp4_, "/subtitles/search")).status, 401);

  // The automatic download checks its play before anything else.
  const std::string automatic = Files(mp4_, "/subtitles/automatic");
  // A well-formed play id that is not active gets 409. Uppercase hex, too short, one too long, or
  // a path each get 422, so only 16 lowercase hex characters pass the form check.
  auto inactive = Call("POST", automatic, bob_, {{"playId", "0123456789abcdef"}});
  EXPECT_EQ(inactive.status, 409);
  EXPECT_EQ(inactive.JSON()["detail"], "this play is no longer active");
  for (const char* id : {"0123456789ABCDEF", "0123", "0123456789abcdef0", "../../etc/passwd"}) {
    EXPECT_EQ(Call("POST", automatic, bob_, {{"playId", id}}).status, 422) << id;
  }
  EXPECT_EQ(Do(port_, "POST", automatic, json{{"playId", "0123456789abcdef"}}.dump()).status, 401);
}

TEST(OnlineSubtitlesUnavailable, WithoutAKeyOrWithARefusedAccount) {
  // The sign-in-refusing fake is a separate program found through this environment variable; its
  // first output line is the address it serves on.
  const char* bin = std::getenv("PELLUCINE_FAKE_OPENSUBTITLES");
  ASSERT_NE(bin, nullptr) << "PELLUCINE_FAKE_OPENSUBTITLES is not set";
  pellucine::testsupport::FakeProcess refusing(bin, {"refuse-sign-in"});
  ASSERT_TRUE(refusing.FirstLine().starts_with("http://127.0.0.1:")) << refusing.FirstLine();
  struct Case {
    const char* name;
    std::vector<std::string> env;
    bool available;
    int status;
    const char* detail;
  };
  // Without a key, search reports unavailable and download gives 503. With a key, search still
  // reports available, but download gives 502 because the fake refuses the stored account.
  const Case cases[] = {
      {"no key", {"PELLUCINE_OPENSUBTITLES_BASE_URL=" + refusing.FirstLine()}, false, 503,
       "online subtitles are not available on this server"},
      {"refused account",
       {"PELLUCINE_OPENSUBTITLES_API_KEY=test-key", "PELLUCINE_OPENSUBTITLES_BASE_URL=" + refusing.FirstLine()}, true, 502,
       "OpenSubtitles refused the server's account; an admin can fix it in Settings › Subtitles."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pellucine::testsupport::TempDir dir;
    const fs::path folder = dir / "movies" / "Heat (1995)";
    fs::create_directories(folder);
    fs::create_directories(dir / "data");
    pellucine::testsupport::ClipOptions opts;
    opts.seconds = 1;
    pellucine::testsupport::MakeClip(folder, "Heat (1995).mp4", opts);
    {
      // The wrong password is stored before start so the server loads it as its account.
      auto handle = pellucine::db::Open((dir / "data" / "pellucine.db").string());
      ASSERT_TRUE(handle) << handle.error().message();
      auto ctx = pellucine::core::Context::Background();
      ASSERT_TRUE(pellucine::db::Migrate(ctx, **handle));
      pellucine::settings::Store store{pellucine::db::SettingsQueries(**handle)};
      ASSERT_TRUE(store.Set(ctx, "subtitles.opensubtitles.username", "pellucine"));
      ASSERT_TRUE(store.Set(ctx, "subtitles.opensubtitles.password", "wrong-password"));
      (*handle)->Close();
    }
    std::vector<std::string> env = c.env;
    env.push_back("PELLUCINE_MOVIES_PATH=" + (dir / "movies").string());
    env.push_back("PELLUCINE_SCAN_STABLE_FOR=1s");
    const int port = FreePort();
    ServerProcess s((dir / "data").string(), port, env);
    ASSERT_NE(s.WaitForLine({"scan finished", "added=1"}), std::string::npos) << s.output();
    auto setup = Do(port, "POST", "/api/setup", Creds("ann", "first-Pa55word").dump());
    ASSERT_EQ(setup.status, 201) << setup.body;
    const std::string ann = CookieOf(setup);

    // The one clip scanned into a fresh database is expected to have file id 1.
    auto search = Do(port, "GET", "/api/files/1/subtitles/search?languages=en", "", {ann});
    ASSERT_EQ(search.status, 200) << search.body;
    EXPECT_EQ(search.JSON()["available"], c.available);
    EXPECT_EQ(search.JSON()["results"].size(), c.available ? 3u : 0u);
    auto download = Do(port, "POST", "/api/files/1/subtitles/download", json{{"resultId", "101"}}.dump(), {ann});
    EXPECT_EQ(download.status, c.status) << download.body;
    EXPECT_EQ(download.JSON()["detail"], c.detail);
    EXPECT_EQ(s.Stop(), 0) << s.output();
    // The stored password must not appear anywhere in the server's output.
    EXPECT_EQ(s.output().find("wrong-password"), std::string::npos);
  }
}

}  // namespace
