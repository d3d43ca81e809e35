/*
 * Tests the image cache through a real HTTP server against a fake image host: which sizes and
 * names are refused, how each upstream answer is served and stored, that a client leaving
 * mid-fetch does not stop the fetch, and that custom pictures come from the store, never upstream.
 * Served wraps the handler, binds the route parameters itself and records whether each request was
 * answered; HasDownloadLeftovers checks that no ".download-" temporary file is left behind.
 */
#include "images/cache.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/os_error.h"
#include "httpd/test_server.h"
#include "httptest/client.h"
#include "support/fake_image_host.h"
#include "support/temp_dir.h"

namespace pellucine::images {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::FakeImageHost;

// The cache's handler behind a real server, with the route's parameters bound
// as the API's router binds them; records whether a request got any answer.
class Served {
 public:
  explicit Served(std::shared_ptr<Cache> cache)
      : cache_(std::move(cache)),
        server_([h = cache_->Handler(), this](httpd::ResponseWriter& w, httpd::Request& r) {
          // The part after "/api/images/" splits at its first "/": "w500/abc.jpg" gives size
          // "w500" and file "abc.jpg".
          std::string rest = r.path.substr(std::string_view("/api/images/").size());
          r.params = {{"size", rest.substr(0, rest.find('/'))}, {"file", rest.substr(rest.find('/') + 1)}};
          httpd::StatusRecorder rec(w);
          h(rec, r);
          std::lock_guard lock(mu_);
          // Recorded after the handler returns, so Answered lists requests in the order they
          // finished.
          answered_.push_back(rec.wrote());
        }) {}

  httptest::Response Get(const std::string& target, const httpd::Header& header = {}) {
    auto r = httptest::Do(server_.addr(), "GET", target, header);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    // A failed request gives an empty response so the test goes on with its other checks.
    return r ? *r : httptest::Response{};
  }
  std::string addr() const { return server_.addr(); }
  // Whether each finished request got an answer, in order of finishing.
  std::vector<bool> Answered() {
    std::lock_guard lock(mu_);
    return answered_;
  }

 private:
  std::shared_ptr<Cache> cache_;
  std::mutex mu_;
  std::vector<bool> answered_;
  // Declared last, so the server is destroyed first, before the mutex and list its handler writes
  // to.
  httpd::testing::RunningServer server_;
};

bool HasDownloadLeftovers(const fs::path& dir) {
  if (!fs::exists(dir)) return false;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().filename().string().starts_with(".download-")) return true;
  }
  return false;
}

TEST(ImageCache, BaseURL) {
  struct Case {
    std::string given, want;
  };
  for (const auto& c : std::vector<Case>{{"", "https://image.tmdb.org/t/p"},
                                         {"http://127.0.0.1:9/t/p/", "http://127.0.0.1:9/t/p"},
                                         {"http://images.example//", "http://images.example"}}) {
    EXPECT_EQ(Cache::New("/tmp/x", c.given)->BaseURL(), c.want) << c.given;
  }
}

TEST(ImageCache, RefusedSizesAndNamesNeverReachUpstream) {
  testsupport::TempDir dir;
  FakeImageHost host;
  Served s(Cache::New((dir / "images").string(), host.BaseURL()));
  // Each is refused: w200 is not a served size, W500 differs in case, gif and upper-case JPG are
  // not allowed extensions, a%20b.jpg holds characters the pattern refuses, and 65 characters are
  // one too many.
  for (const std::string& target : std::vector<std::string>{"/api/images/w200/abc.jpg", "/api/images/W500/abc.jpg", "/api/images/w500/a.gif",
                                   "/api/images/w500/a.JPG", "/api/images/w500/a%20b.jpg",
                                   "/api/images/w500/" + std::string(65, 'a') + ".jpg"}) {
    auto r = s.Get(target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body, "404 page not found\n") << target;
  }
  EXPECT_EQ(host.Total(), 0);
  // Refusal comes before ensure, so not even the cache folder is created.
  EXPECT_FALSE(fs::exists(dir / "images"));
  // The longest name allowed passes.
  const std::string longest = std::string(64, 'a') + ".webp";
  EXPECT_EQ(s.Get("/api/images/original/" + longest).status, 200);
  EXPECT_EQ(host.Count("/original/" + longest), 1);
}

TEST(ImageCache, UpstreamOutcomes) {
  struct Case {
    std::string name;
    FakeImageHost::Answer answer;
    int status;
    std::string body;  // the answer's body, or its start for long error texts
    bool stored;
  };
  // The cases run in order against one cache, each under its own name: exactly kMaxBytes is
  // stored, one byte more is a 502 that stores nothing.
  const std::vector<Case> cases = {
      {"ok.jpg", {.status = 200, .body = "jpeg bytes"}, 200, "jpeg bytes", true},
      {"empty.png", {.status = 200, .body = ""}, 200, "", true},
      {"gone.jpg", {.status = 404, .body = "{\"status_code\":34}"}, 404, "404 page not found\n", false},
      {"broken.jpg", {.status = 500, .body = "oops"}, 502, "image unavailable: upstream returned 500", false},
      {"busy.jpg", {.status = 503}, 502, "image unavailable: upstream returned 503", false},
      {"limit.jpg", {.status = 200, .body_bytes = kMaxBytes}, 200, std::string(kMaxBytes, 'x'), true},
      {"over.jpg", {.status = 200, .body_bytes = kMaxBytes + 1}, 502,
       "image unavailable: the reply is larger than allowed", false},
  };
  testsupport::TempDir dir;
  FakeImageHost host;
  Served s(Cache::New((dir / "images").string(), host.BaseURL()));
  for (const auto& c : cases) {
    host.Set("/w780/" + c.name, c.answer);
    auto r = s.Get("/api/images/w780/" + c.name);
    EXPECT_EQ(r.status, c.status) << c.name;
    // Only 502 bodies may run on past the expected text; every other body must match it in full.
    EXPECT_TRUE(r.body.starts_with(c.body) && (c.status == 502 || r.body.size() == c.body.size()))
        << c.name << ": " << r.body.substr(0, 200);
    const fs::path file = dir / "images" / "w780" / c.name;
    EXPECT_EQ(fs::exists(file), c.stored) << c.name;
    EXPECT_FALSE(HasDownloadLeftovers(dir / "images")) << c.name;
    if (c.stored) {
      EXPECT_EQ(r.header.Get("Cache-Control"), "public, max-age=31536000, immutable") << c.name;
      EXPECT_EQ(fs::file_size(file), c.body.size()) << c.name;
    }
    // Stored images are served from disk; failures are not remembered.
    EXPECT_EQ(s.Get("/api/images/w780/" + c.name).status, c.status) << c.name;
    // One upstream request per Get for failures, so 2, but 1 for a stored image.
    EXPECT_EQ(host.Count("/w780/" + c.name), c.stored ? 1 : 2) << c.name;
  }
}

TEST(ImageCache, AClientThatLeavesGetsNothingAndTheFetchGoesOn) {
  testsupport::TempDir dir;
  FakeImageHost host;
  // The upstream answer takes 600ms, so the client below is gone before the fetch can finish.
  host.SetDelay(600ms);
  Served s(Cache::New((dir / "images").string(), host.BaseURL()));
  {
    auto conn = httptest::Conn::Dial(s.addr());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->Send("GET", "/api/images/w342/left.jpg"));
    // The 150ms let the request reach the handler and start the flight before the connection goes.
    std::this_thread::sleep_for(150ms);
    linger hard{1, 0};  // gone with a reset, as a closed tab goes
    ::setsockopt(conn->fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    conn->Close();
  }
  const fs::path file = dir / "images" / "w342" / "left.jpg";
  // Waits up to 100 rounds of 50ms, five seconds in all, for both the stored file and the
  // handler's finish.
  for (int i = 0; i < 100 && (!fs::exists(file) || s.Answered().empty()); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(fs::exists(file));
  // One request finished, and the handler wrote nothing for it because its context was done.
  EXPECT_EQ(s.Answered(), std::vector<bool>{false});
  auto r = s.Get("/api/images/w342/left.jpg");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, FakeImageHost::ImageBytes("/w342/left.jpg"));
  // The later request is served from the file the detached fetch stored, with no second upstream
  // request.
  EXPECT_EQ(host.Count("/w342/left.jpg"), 1);
}

// A store of custom pictures that holds one and records what it was asked.
class FakePictures : public CustomPictures {
 public:
  struct Call {
    std::string name;
    int width;
  };
  core::Status Scaled(const std::string& name, int width, const std::string& target) override {
    {
      std::lock_guard lock(mu_);
      calls_.push_back({name, width});
    }
    // A picture it does not hold fails as a file open would, with an ENOENT path error that the
    // cache treats as not-exist.
    if (name != kHeld) return core::Fail(core::PathError("open", "artwork/" + name, ENOENT));
    fs::create_directories(fs::path(target).parent_path());
    std::ofstream(target) << "picture at " << width;
    return {};
  }
  std::vector<Call> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  // "c-", 24 hex digits and ".jpg", so it passes both of the cache's name patterns.
  static constexpr const char* kHeld = "c-0123456789abcdef01234567.jpg";

 private:
  std::mutex mu_;
  std::vector<Call> calls_;
};

TEST(ImageCache, CustomPicturesNeverReachUpstream) {
  const std::string held = FakePictures::kHeld;
  const std::string missing = "c-ffffffffffffffffffffffff.jpg";
  testsupport::TempDir dir;
  FakeImageHost host;
  {
    Served without(Cache::New((dir / "a").string(), host.BaseURL()));
    // Without a store, a custom name is a 404 even though it passes the name check.
    EXPECT_EQ(without.Get("/api/images/w342/" + held).status, 404);
  }
  auto store = std::make_shared<FakePictures>();
  Served with(Cache::New((dir / "b").string(), host.BaseURL())->WithCustom(store));
  struct Case {
    std::string size, name;
    int status, width;
    std::string body;
  };
  for (const auto& c : std::vector<Case>{{"w342", held, 200, 342, "picture at 342"},
                                         {"original", held, 200, 0, "picture at 0"},
                                         {"w92", missing, 404, 92, "404 page not found\n"}}) {
    auto r = with.Get("/api/images/" + c.size + "/" + c.name);
    EXPECT_EQ(r.status, c.status) << c.size;
    EXPECT_EQ(r.body, c.body) << c.size;
    ASSERT_FALSE(store->Calls().empty());
    EXPECT_EQ(store->Calls().back().name, c.name);
    EXPECT_EQ(store->Calls().back().width, c.width) << c.size;
  }
  // Neither cache sent the fake host a single request.
  EXPECT_EQ(host.Total(), 0);
}

}  // namespace
}  // namespace pellucine::images
