// Black-box tests of the image route: the built binary with its image service
// pointed at a fake image host that counts what it is asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_image_host.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using pellucine::testsupport::CookieOf;
using pellucine::testsupport::Do;
using pellucine::testsupport::FakeImageHost;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::Reply;
using pellucine::testsupport::ServerProcess;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts the server with its image service pointed at the fake host, then covers sign-in, the disk
// copy, headers, ranges, media tokens, ten concurrent requests and the OpenAPI document in one
// run.
TEST(ImagesTest, FetchedOnceKeptOnDiskAndServedWithRanges) {
  pellucine::testsupport::TempDir dir;
  FakeImageHost host;
  const fs::path data = dir / "data";
  int port = FreePort();
  // A slash is appended to the fake's base URL; the fake counts requests by path, so the server is
  // expected to ask it for "/w500/abc.jpg".
  ServerProcess s(data.string(), port, {"PELLUCINE_TMDB_IMAGE_BASE_URL=" + host.BaseURL() + "/"});
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  auto setup = Do(port, "POST", "/api/setup", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
  ASSERT_EQ(setup.status, 201) << setup.body;
  const std::string cookie = CookieOf(setup);

  // Signed out: refused, and nothing is fetched.
  EXPECT_EQ(Do(port, "GET", "/api/images/w500/abc.jpg").status, 401);
  // The 401 is given before any fetch, so the host has still not been asked for anything.
  EXPECT_EQ(host.Total(), 0);

  const std::string bytes = FakeImageHost::ImageBytes("/w500/abc.jpg");
  auto first = Do(port, "GET", "/api/images/w500/abc.jpg", "", {cookie});
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body, bytes);
  // The first authorised request fetches the image once and stores it under data/images, in
  // folders that follow the route's path.
  EXPECT_EQ(host.Count("/w500/abc.jpg"), 1);
  EXPECT_TRUE(fs::exists(data / "images" / "w500" / "abc.jpg"));

  // The client offers gzip, yet Content-Encoding stays empty, so the image goes out as stored. The
  // host count stays at 1, so this reply comes from the disk copy.
  auto second = Do(port, "GET", "/api/images/w500/abc.jpg", "", {cookie, "Accept-Encoding: gzip"});
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, bytes);
  // 31536000 seconds is 365 days, and "immutable" lets clients skip revalidating for that long.
  EXPECT_EQ(second.Header("Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(second.Header("Content-Type"), "image/jpeg");
  EXPECT_EQ(second.Header("Content-Encoding"), "");
  EXPECT_EQ(host.Count("/w500/abc.jpg"), 1);

  // HTTP ranges include both ends, so 4-13 is 10 bytes: substr(4, 10). Content-Range still reports
  // the full size after the slash.
  auto range = Do(port, "GET", "/api/images/w500/abc.jpg", "", {cookie, "Range: bytes=4-13"});
  EXPECT_EQ(range.status, 206);
  EXPECT_EQ(range.body, bytes.substr(4, 10));
  EXPECT_EQ(range.Header("Content-Range"), "bytes 4-13/" + std::to_string(bytes.size()));
  // Sending back the earlier reply's Last-Modified as If-Modified-Since gets a 304 with no body.
  auto unchanged = Do(port, "GET", "/api/images/w500/abc.jpg", "",
                      {cookie, "If-Modified-Since: " + second.Header("Last-Modified")});
  EXPECT_EQ(unchanged.status, 304);

  // A media token in the address is enough on this route.
  auto token = Do(port, "POST", "/api/auth/media-token", "{}", {cookie});
  ASSERT_EQ(token.status, 200) << token.body;
  const std::string t = token.JSON()["token"].get<std::string>();
  // No cookie is sent here, so the access_token query parameter alone decides: a valid token gets
  // 200 and an unknown one gets 401.
  EXPECT_EQ(Do(port, "GET", "/api/images/w500/abc.jpg?access_token=" + t).status, 200);
  EXPECT_EQ(Do(port, "GET", "/api/images/w500/abc.jpg?access_token=nope").status, 401);

  // Ten requests for one new image while the host takes its time: one fetch.
  host.SetDelay(400ms);
  std::vector<Reply> replies(10);
  {
    // Each thread writes only its own slot in replies. The jthreads join when this vector is
    // destroyed at the closing brace, so every reply is filled before the checks below.
    std::vector<std::jthread> clients;
    for (auto& r : replies) {
      clients.emplace_back([&r, port, cookie] { r = Do(port, "GET", "/api/images/w185/many.png", "", {cookie}); });
    }
  }
  for (const auto& r : replies) {
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, FakeImageHost::ImageBytes("/w185/many.png"));
  }
  // All ten replies carry the right bytes, yet the host was asked only once.
  EXPECT_EQ(host.Count("/w185/many.png"), 1);

  // The route is outside the API's document.
  auto doc = Do(port, "GET", "/api/openapi.json").JSON();
  // Checks that no path in the OpenAPI document begins with /api/images.
  for (const auto& [path, item] : doc["paths"].items()) EXPECT_FALSE(path.starts_with("/api/images")) << path;
}

}  // namespace
