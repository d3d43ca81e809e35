// Black-box tests of direct play in `pellucine serve`: a scanned library
// file streamed with byte ranges and conditional requests, its access rules,
// and its subtitle tracks without a conversion cache.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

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

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileStream, DirectPlayWithRangesConditionsAndAccess) {
  pellucine::testsupport::TempDir dir;
  const fs::path movies = dir / "movies";
  pellucine::testsupport::ClipOptions opts;
  opts.seconds = 2;
  opts.audio = {pellucine::testsupport::AudioTrack{}};
  fs::create_directories(movies / "Heat (1995)");
  fs::create_directories(movies / "Alien (1979)");
  const fs::path heat = pellucine::testsupport::MakeClip(movies / "Heat (1995)", "Heat (1995).mp4", opts);
  // Alien is one second long so its size differs from Heat's, which lets the HEAD loop tell the
  // two files apart by Content-Length.
  opts.seconds = 1;
  const fs::path alien = pellucine::testsupport::MakeClip(movies / "Alien (1979)", "Alien (1979).mp4", opts);
  const std::string bytes = ReadAll(heat);
  ASSERT_GT(bytes.size(), 1000u);
  ASSERT_NE(bytes.size(), fs::file_size(alien));

  int port = FreePort();
  // The movies path points the scanner at the two folders created above.
  ServerProcess s((dir / "data").string(), port,
                  {"PELLUCINE_MOVIES_PATH=" + movies.string(), "PELLUCINE_SCAN_STABLE_FOR=1s"});
  // Waits for one line holding both "scan finished" and "added=2". Its position is kept so the
  // later wait reads on from there.
  size_t scanned = s.WaitForLine({"scan finished", "added=2"});
  ASSERT_NE(scanned, std::string::npos) << s.output();
  auto setup = Do(port, "POST", "/api/setup", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
  ASSERT_EQ(setup.status, 201) << setup.body;
  const std::string cookie = CookieOf(setup);

  // The files' ids, told apart by their sizes.
  std::string heat_url, alien_url;
  // Takes the two scanned files to be ids 1 and 2; each HEAD's Content-Length decides which URL
  // variable gets that id.
  for (int id = 1; id <= 2; ++id) {
    std::string url = "/api/files/" + std::to_string(id) + "/stream";
    auto head = Do(port, "HEAD", url, "", {cookie});
    ASSERT_EQ(head.status, 200) << head.body;
    (head.Header("content-length") == std::to_string(bytes.size()) ? heat_url : alien_url) = url;
  }
  ASSERT_FALSE(heat_url.empty());
  ASSERT_FALSE(alien_url.empty());

  // HEAD: the headers and no body.
  auto head = Do(port, "HEAD", heat_url, "", {cookie});
  EXPECT_EQ(head.Header("content-type"), "video/mp4");
  EXPECT_EQ(head.Header("accept-ranges"), "bytes");
  EXPECT_EQ(head.Header("cache-control"), "private, max-age=3600");
  EXPECT_EQ(head.Header("content-length"), std::to_string(bytes.size()));
  EXPECT_TRUE(head.body.empty());
  // Kept for the If-Modified-Since request below.
  const std::string modified = head.Header("last-modified");
  ASSERT_FALSE(modified.empty());

  auto whole = Do(port, "GET", heat_url, "", {cookie});
  EXPECT_EQ(whole.status, 200);
  EXPECT_TRUE(whole.body == bytes) << whole.body.size();

  // A suffix range: the last 100 bytes of an N-byte file, reported as "bytes (N-100)-(N-1)/N".
  auto last = Do(port, "GET", heat_url, "", {cookie, "Range: bytes=-100"});
  EXPECT_EQ(last.status, 206);
  EXPECT_EQ(last.body, bytes.substr(bytes.size() - 100));
  EXPECT_EQ(last.Header("content-range"),
            "bytes " + std::to_string(bytes.size() - 100) + "-" + std::to_string(bytes.size() - 1) + "/" +
                std::to_string(bytes.size()));

  // Sending back the same Last-Modified date yields 304 with no body.
  auto not_modified = Do(port, "GET", heat_url, "", {cookie, "If-Modified-Since: " + modified});
  EXPECT_EQ(not_modified.status, 304);
  EXPECT_TRUE(not_modified.body.empty());

  // Two ranges come as one multipart body, each part with its bytes and its own Content-Range.
  auto two = Do(port, "GET", heat_url, "", {cookie, "Range: bytes=0-9,20-29"});
  EXPECT_EQ(two.status, 206);
  EXPECT_TRUE(two.Header("content-type").starts_with("multipart/byteranges; boundary=")) << two.Header("content-type");
  EXPECT_NE(two.body.find(bytes.substr(0, 10)), std::string::npos);
  EXPECT_NE(two.body.find(bytes.substr(20, 10)), std::string::npos);
  EXPECT_NE(two.body.find("Content-Range: bytes 20-29/" + std::to_string(bytes.size())), std::string::npos);

  auto unsatisfiable = Do(port, "GET", heat_url, "", {cookie, "Range: bytes=" + std::to_string(bytes.size()) + "-"});
  EXPECT_EQ(unsatisfiable.status, 416);
  EXPECT_EQ(unsatisfiable.Header("content-range"), "bytes */" + std::to_string(bytes.size()));

  // A media token in the URL stands in for the session; nothing at all does not.
  auto token = Do(port, "POST", "/api/auth/media-token", "", {cookie});
  ASSERT_EQ(token.status, 200) << token.body;
  // The token goes in the query and no cookie is sent.
  auto with_token = Do(port, "GET", heat_url + "?access_token=" + token.JSON()["token"].get<std::string>());
  EXPECT_EQ(with_token.status, 200);
  EXPECT_TRUE(with_token.body == bytes);
  EXPECT_EQ(Do(port, "GET", heat_url).status, 401);
  // A made-up token is refused like no credentials at all.
  EXPECT_EQ(Do(port, "GET", heat_url + "?access_token=m1.forged").status, 401);

  // Without a subtitle conversion cache a subtitle track is absent.
  std::string subtitles = heat_url.substr(0, heat_url.size() - 6) + "subtitles/s0.vtt";
  auto subtitle = Do(port, "GET", subtitles, "", {cookie});
  EXPECT_EQ(subtitle.status, 404);
  // The body is the plain-text not-found reply, not a JSON error.
  EXPECT_EQ(subtitle.body, "404 page not found\n");
  // The token is taken on subtitle files too: absent, not refused.
  EXPECT_EQ(Do(port, "GET", subtitles + "?access_token=" + token.JSON()["token"].get<std::string>()).status, 404);
  EXPECT_EQ(Do(port, "GET", subtitles).status, 401);

  // A file the scanner marked missing.
  fs::remove(alien);
  // Deleting the file shows up in a later scan. The wait starts past the first scan's line and
  // allows 30 seconds.
  ASSERT_NE(s.WaitForLine({"scan finished", "missing=1"}, scanned, 30s), std::string::npos) << s.output();
  EXPECT_EQ(Do(port, "GET", alien_url, "", {cookie}).status, 404);
  // An id that was never scanned is 404 too.
  EXPECT_EQ(Do(port, "GET", "/api/files/99/stream", "", {cookie}).status, 404);

  // A clean stop exits with 0.
  EXPECT_EQ(s.Stop(), 0) << s.output();
}

}  // namespace
