/*
 * Runs the poster routes against a live test server with a real artwork store, whose fetches are
 * admitted only to the fake picture host's port. One test checks that a link is stored as a file,
 * written to the film's row, renewed once in history and announced once for its library. Another
 * checks that each failing link gets its own status and message and leaves no picture and no
 * announcement. The last holds the first upload inside the history hook to show that a second
 * change waits for it, and that the sweep after the second change removes the first picture.
 */
#include "api/posters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <latch>
#include <mutex>

#include "api/api.h"
#include "api/testing_links.h"
#include "artwork/store.h"
#include "artwork/testing_png.h"
#include "db/testing_fixture.h"
#include "httpd/test_server.h"
#include "httptest/client.h"
#include "support/fake_image_host.h"
#include "support/temp_dir.h"

namespace pellucine::api {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using httpd::Header;

// A film over the fixture's database, its poster changed through the routes;
// the artwork store's fetches reach the fake picture host's port only.
class PostersAPI : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = f_.AddLibrary("movie", "Films", "/m");
    film_ = f_.AddMovie(lib_.ID, 603, "Heat", 1995);
    auto deps = std::make_shared<PosterDeps>(f_.q());
    const int port = std::stoi(host_.BaseURL().substr(host_.BaseURL().rfind(':') + 1));
    deps->Artwork = std::make_shared<artwork::Store>(
        (tmp_ / "artwork").string(), [port](const std::string& ip, int p) { return ip == "127.0.0.1" && p == port; });
    deps->ImagesDir = (tmp_ / "images").string();
    deps->Bus = bus_;
    // History calls go to the fixture's member function, which records them and can hold the first
    // one.
    deps->History = [this](const core::Context& ctx, std::string_view kind, int64_t id,
                           const std::string& path) -> core::Status { return History(ctx, kind, id, path); };
    deps_ = deps;
    Deps all;
    all.Posters = deps;
    all.Net = FakeNet();
    all.Auth = FakeAuth();
    assembly_ = New(std::move(all));
    server_ = std::make_unique<httpd::testing::RunningServer>(assembly_->router->AsHandler());
  }

  // The stand-in of history's copy: records the paths it was given; while
  // hold is set the first call waits for release.
  core::Status History(const core::Context&, std::string_view kind, int64_t id, const std::string& path) {
    // Counts the callers inside the hook; a second caller arriving while one is inside sets
    // overlapped_.
    if (inside_.fetch_add(1) != 0) overlapped_ = true;
    {
      std::lock_guard l(mu_);
      renewed_.push_back(std::string(kind) + " " + std::to_string(id) + " " + path);
    }
    // exchange clears hold_, so only the first call after hold_ is set blocks. It signals entered_
    // and waits up to 5 s for release_.
    if (hold_.exchange(false)) {
      entered_.set_value();
      release_.get_future().wait_for(5s);
    }
    inside_.fetch_sub(1);
    return {};
  }

  httptest::Response Do(const std::string& method, const std::string& target, const std::string& body = "",
                        const std::string& type = "application/json") {
    Header h;
    h.Set("X-Who", "admin");
    if (!body.empty()) h.Set("Content-Type", type);
    auto r = httptest::Do(server_->addr(), method, target, h, body);
    // A transport failure fails the test and returns an empty response, so the checks that follow
    // don't crash.
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? *r : httptest::Response{};
  }
  // Parses without throwing; a body that isn't JSON gives a discarded value instead.
  static Json J(const httptest::Response& r) { return Json::parse(r.body, nullptr, false); }
  std::string Poster() { return "/api/movies/" + std::to_string(film_.ID) + "/poster"; }
  httptest::Response Link(const std::string& url) { return Do("PUT", Poster(), Json{{"url", url}}.dump()); }
  std::vector<int64_t> Changed() {
    std::vector<int64_t> out;
    // Empties the subscription's queue and keeps only the library ids of library.changed events.
    while (auto e = events_.queue->TryReceive()) {
      if (e->Type == "library.changed") out.push_back(e->Data->at("libraryId").get<int64_t>());
    }
    return out;
  }

  testsupport::TempDir tmp_;
  testsupport::FakeImageHost host_;
  db::CatalogueFixture f_;
  db::Library lib_;
  db::Movie film_;
  std::shared_ptr<PosterDeps> deps_;
  std::shared_ptr<events::Bus> bus_ = std::make_shared<events::Bus>();
  events::Subscription events_ = bus_->Subscribe();
  std::unique_ptr<Assembly> assembly_;
  std::unique_ptr<httpd::testing::RunningServer> server_;

  std::mutex mu_;
  std::vector<std::string> renewed_;
  std::atomic<int> inside_{0};
  std::atomic<bool> overlapped_{false};
  std::atomic<bool> hold_{false};
  std::promise<void> entered_, release_;
};

TEST_F(PostersAPI, ALinkThroughTheAdmittedHostIsStoredAndAnnounced) {
  host_.Set("/poster.png", {.status = 200, .body = artwork::testpng::Grey(40, 60)});
  auto r = Link(host_.BaseURL() + "/poster.png");
  ASSERT_EQ(r.status, 200) << r.body;
  auto body = J(r);
  EXPECT_EQ(body["posterSource"], "url");
  const std::string path = body["posterPath"];
  ASSERT_TRUE(artwork::Store::IsName(path.substr(1))) << path;
  EXPECT_TRUE(fs::exists(tmp_ / "artwork" / path.substr(1)));
  // Exactly one announcement, for the film's library.
  EXPECT_EQ(Changed(), std::vector<int64_t>{lib_.ID});
  {
    std::lock_guard l(mu_);
    EXPECT_EQ(renewed_, std::vector<std::string>{"movie " + std::to_string(film_.ID) + " " + path});
  }
  auto row = f_.q().GetMovie(f_.ctx(), film_.ID);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->PosterPath, path);
}

TEST_F(PostersAPI, PictureFailuresAnswerInTheirOrder) {
  // A second host on another loopback port, which the admit rule refuses.
  auto other = std::make_unique<testsupport::FakeImageHost>();  // another loopback port: not admitted
  host_.Set("/away.png", {.status = 302, .location = other->BaseURL() + "/p.png"});
  host_.Set("/gone.png", {.status = 404, .body = "nope"});
  host_.Set("/huge.png", {.status = 200, .body = artwork::testpng::HugeHeader()});
  host_.Set("/text.png", {.status = 200, .body = "just words"});
  // The link carries credentials, a query and a fragment, and the 502 detail checked below must
  // repeat none of them.
  const std::string gone = "http://someone:secret@" + host_.BaseURL().substr(7) + "/gone.png?token=abc#frag";
  struct Case {
    std::string name;
    std::string url;
    int status;
    std::string detail;
  };
  for (const auto& c : std::vector<Case>{
           {"redirect elsewhere", host_.BaseURL() + "/away.png", 422,
            "That link points to this network, which isn't allowed. Upload the picture instead."},
           {"not found", gone, 502, "We couldn't get a picture from that link."},
           {"too many pixels", host_.BaseURL() + "/huge.png", 422, "That picture is too large (20 MB at most)."},
           {"no picture", host_.BaseURL() + "/text.png", 422,
            "That file isn't a picture we can use (JPEG, PNG or WebP)."},
       }) {
    SCOPED_TRACE(c.name);
    auto r = Link(c.url);
    EXPECT_EQ(r.status, c.status) << r.body;
    auto body = J(r);
    EXPECT_EQ(body.value("detail", ""), c.detail);
    if (c.status == 502) {
      ASSERT_EQ(body["errors"].size(), 1u) << r.body;
      const std::string said = body["errors"][0].value("message", "");
      EXPECT_TRUE(said.starts_with("could not get the picture: ")) << said;
      // The fetch's message may say what went wrong but must not leak any part of the link's user,
      // password, query or fragment.
      for (const char* hidden : {"secret", "someone", "token", "frag"}) EXPECT_EQ(said.find(hidden), std::string::npos) << said;
    }
  }
  // The redirect was refused before any request reached the other host.
  EXPECT_EQ(other->Total(), 0);
  EXPECT_TRUE(Changed().empty());
  // After all the failures, the store directory is either absent or empty.
  EXPECT_FALSE(fs::exists(tmp_ / "artwork") && !fs::is_empty(tmp_ / "artwork"));
}

TEST_F(PostersAPI, ChangesRunOneAtATime) {
  const std::string picture = artwork::testpng::Grey(20, 30, 10);
  // The first upload's history call will block while holding the service's lock.
  hold_ = true;
  auto first = std::async(std::launch::async, [&] {
    return Do("POST", Poster() + "/upload", picture, "application/octet-stream");
  });
  // Once entered_ fires, the first change is inside apply and holds the mutex.
  ASSERT_EQ(entered_.get_future().wait_for(5s), std::future_status::ready);
  // The second change waits for the first one's lock.
  auto second = std::async(std::launch::async, [&] {
    return Do("POST", Poster() + "/upload", artwork::testpng::Grey(20, 30, 200), "application/octet-stream");
  });
  // After 300 ms the second upload is still waiting on the lock.
  EXPECT_EQ(second.wait_for(300ms), std::future_status::timeout);
  release_.set_value();
  EXPECT_EQ(first.get().status, 200);
  auto done = second.get();
  EXPECT_EQ(done.status, 200) << done.body;
  // The two history calls never ran at the same time.
  EXPECT_FALSE(overlapped_);
  // The first upload's picture went with the sweep after the second.
  size_t kept = 0;
  // Only files named like stored pictures are counted; the second upload's picture is the only one
  // left.
  for (const auto& e : fs::directory_iterator(tmp_ / "artwork")) kept += artwork::Store::IsName(e.path().filename().string());
  EXPECT_EQ(kept, 1u);
}

}  // namespace
}  // namespace pellucine::api
