/*
 * Exercises the update checker against a local fake HTTP server. The tests cover version ranking
 * and the choice of the newest suitable release for each install kind. They also cover filtering
 * out pre-releases, yanked releases and off-site assets, and how failed checks keep the last good
 * result. ReleaseList lets a test change the served body between checks and read back the last
 * request.
 */
#include "updates/updates.h"

#include <gtest/gtest.h>

#include <mutex>

#include "support/fake_http.h"

namespace pellucine::updates {
namespace {

using testsupport::FakeHttpServer;
using testsupport::FakeRequest;
using testsupport::FakeResponse;

// A release list served on 127.0.0.1; the body can change between checks.
class ReleaseList {
 public:
  ReleaseList()
      : server_([this](const FakeRequest& req) {
          // The handler and the test share reply_ and last_ through mu_.
          std::lock_guard lock(mu_);
          last_ = req;
          return reply_;
        }) {}
  void Set(int status, std::string body) {
    std::lock_guard lock(mu_);
    reply_ = FakeResponse{status, {{"Content-Type", "application/json"}}, std::move(body)};
  }
  FakeRequest Last() {
    std::lock_guard lock(mu_);
    return last_;
  }
  std::string URL() const { return server_.URL("/releases.json"); }
  std::string Host() const { return "127.0.0.1:" + std::to_string(server_.port()); }

 private:
  std::mutex mu_;
  FakeResponse reply_;
  FakeRequest last_;
  // Declared last, the server is constructed after, and destroyed before, the state its handler
  // touches.
  FakeHttpServer server_;
};

// Asset links point at site: the list's own address makes them same-site, any other port makes
// them foreign. The macos asset is always on another host, and "extra" checks that unknown members
// are ignored.
std::string Releases(const std::string& site) {
  return R"({"releases":[
    {"version":"2.5.1","date":"2026-01-01","notes":"- old"},
    {"version":"v2.6.0","date":"2026-02-01","notes":"- new","extra":1,
     "assets":{"linux-amd64":{"url":")" + site + R"(/pellucine-linux","size":123},
               "macos":{"url":"https://elsewhere.example/mac.zip","size":5},
               "deb-amd64":{"url":")" + site + R"(/p.deb","size":9}}},
    {"version":"2.7.0-beta.1","date":"2026-03-01","notes":"- beta"}]})";
}

TEST(UpdatesRank, Versions) {
  // Ranks follow M*10000000 + m*100000 + p*100 + suffix: a bare rc adds 60, rc.2 adds 62, alpha1
  // adds 1 and beta.29 adds 59. rc.30, 210, 100 and 1000 exceed their caps, and the 20-digit major
  // overflows int64_t.
  struct Case {
    std::string v;
    std::optional<int64_t> rank;
    bool pre;
  } cases[] = {
      {"v2.5.1", 20500199, false},   {"2.5.1", 20500199, false},     {"1.2.3-rc", 10200360, true},
      {"1.2.3-rc.2", 10200362, true}, {"1.2.3-alpha1", 10200301, true}, {"1.2.3-beta.29", 10200359, true},
      {"1.2.3-rc.30", std::nullopt, true}, {"210.0.0", std::nullopt, false}, {"1.100.0", std::nullopt, false},
      {"1.2.1000", std::nullopt, false},   {"dev", std::nullopt, false},     {"1.2", std::nullopt, false},
      {"99999999999999999999.0.0", std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Rank(c.v), c.rank) << c.v;
    EXPECT_EQ(IsPrerelease(c.v), c.pre) << c.v;
  }
  // The stable suffix 99 beats the highest rc suffix 89.
  EXPECT_GT(*Rank("1.2.3"), *Rank("1.2.3-rc.29"));
}

TEST(UpdatesCheck, OffersTheNewestStableRelease) {
  ReleaseList list;
  // Assets point at port 1, not the list's port, so none of them is same-site.
  list.Set(200, Releases("http://127.0.0.1:1"));
  core::FakeClock clock(core::TimePoint(std::chrono::seconds(1800000000)));
  // The beta is skipped because v2.5.1 is stable.
  Checker c(list.URL(), "v2.5.1", "binary", clock, "linux-amd64");

  // Before any check only the fields Base fills are set.
  auto before = c.Status();
  EXPECT_EQ(before.Current, "v2.5.1");
  EXPECT_FALSE(before.Development);
  EXPECT_EQ(before.Source, list.Host());
  EXPECT_FALSE(before.Checked);

  auto s = c.Check(core::Context());
  EXPECT_EQ(s.Error, "");
  EXPECT_EQ(s.Latest, "2.6.0");
  EXPECT_TRUE(s.UpdateAvailable);
  EXPECT_EQ(s.Date, "2026-02-01");
  EXPECT_EQ(s.Notes, "- new");
  EXPECT_EQ(s.Checked, clock.Now());
  // The binary's asset lies on another site than the list, so it is not offered.
  EXPECT_FALSE(s.Download);
  auto req = list.Last();
  EXPECT_EQ(req.Header("User-Agent"), "Pellucine/v2.5.1");
  EXPECT_EQ(req.Header("Accept"), "application/json");
}

TEST(UpdatesCheck, InstallKindsAndDownloads) {
  ReleaseList list;
  // Assets share the list's host and port, so the same-site rule passes.
  std::string site = "http://" + list.Host();
  list.Set(200, Releases(site));
  // rpm needs rpm-amd64, which no release carries, so nothing qualifies; deb finds deb-amd64 but
  // gets no link; docker needs no asset and gets none.
  struct Case {
    std::string install, want_install, latest, download;
  } cases[] = {
      {"binary", "binary", "2.6.0", site + "/pellucine-linux"},
      {"snap", "binary", "2.6.0", site + "/pellucine-linux"},
      {"macos-app", "macos-app", "2.6.0", ""},  // its asset is on another host
      {"deb", "deb", "2.6.0", ""},              // apt updates it
      {"rpm", "rpm", "", ""},                   // no release carries an rpm
      {"docker", "docker", "2.6.0", ""},
  };
  for (const auto& k : cases) {
    Checker c(list.URL(), "v2.5.1", k.install, core::SystemClock::Instance(), "linux-amd64");
    auto s = c.Check(core::Context());
    EXPECT_EQ(s.Install, k.want_install) << k.install;
    EXPECT_EQ(s.Latest, k.latest) << k.install;
    EXPECT_EQ(s.Download ? s.Download->URL : "", k.download) << k.install;
    if (s.Download) {
      // Only the linux-amd64 asset can be offered, and its size is 123.
      EXPECT_EQ(s.Download->Size, 123);
    }
  }
}

TEST(UpdatesCheck, PrereleasesYankedAndDevelopmentBuilds) {
  ReleaseList list;
  list.Set(200, Releases("http://127.0.0.1:1"));
  {
    // A beta build sees betas: 2.7.0-beta.1 outranks 2.6.0 but equals the running version, so
    // there is no update. Binary installs need no asset, so the build's own platform does not
    // affect Latest.
    Checker c(list.URL(), "v2.7.0-beta.1", "binary");
    auto s = c.Check(core::Context());
    EXPECT_EQ(s.Latest, "2.7.0-beta.1");
    EXPECT_FALSE(s.UpdateAvailable);
  }
  {
    // dev-abc has no rank, so it is a development build that still sees Latest.
    Checker c(list.URL(), "dev-abc", "binary");
    auto s = c.Check(core::Context());
    EXPECT_TRUE(s.Development);
    EXPECT_EQ(s.Latest, "2.6.0");
    EXPECT_FALSE(s.UpdateAvailable);
  }
  // The yanked 2.6.0 and the rc, since the build is stable, drop out and leave 2.5.9.
  list.Set(200, R"({"releases":[{"version":"2.5.9"},{"version":"2.6.0","yanked":true},{"version":"2.6.0-rc.1"}]})");
  Checker c(list.URL(), "v2.5.1", "binary");
  auto s = c.Check(core::Context());
  EXPECT_EQ(s.Latest, "2.5.9");
  EXPECT_TRUE(s.UpdateAvailable);
}

TEST(UpdatesCheck, FailuresKeepTheLastGoodResult) {
  ReleaseList list;
  list.Set(200, Releases("http://127.0.0.1:1"));
  Checker c(list.URL(), "v2.5.1", "binary");
  auto good = c.Check(core::Context());
  ASSERT_EQ(good.Latest, "2.6.0");

  // In order: HTTP 404, invalid JSON, releases not an array, a non-string version, and a body one
  // byte past kMaxListBytes.
  struct Case {
    int status;
    std::string body;
    std::string error;
  } cases[] = {
      {404, "nope", "could not reach the release list at " + list.Host() + " (HTTP 404)"},
      {200, "not json", "the release list at " + list.Host() + " could not be read"},
      {200, R"({"releases":{"version":"3.0.0"}})", "the release list at " + list.Host() + " could not be read"},
      {200, R"({"releases":[{"version":3}]})", "the release list at " + list.Host() + " could not be read"},
      {200, std::string(kMaxListBytes + 1, ' '), "the release list at " + list.Host() + " could not be read"},
  };
  for (const auto& k : cases) {
    list.Set(k.status, k.body);
    auto s = c.Check(core::Context());
    EXPECT_EQ(s.Error, k.error);
    // The fields of the first, successful check stay; only Error changes.
    EXPECT_EQ(s.Latest, "2.6.0");
    EXPECT_EQ(s.Checked, good.Checked);
    EXPECT_EQ(c.Status().Error, k.error);
  }
  list.Set(200, Releases("http://127.0.0.1:1"));
  // A later good check clears Error.
  EXPECT_EQ(c.Check(core::Context()).Error, "");
}

TEST(UpdatesCheck, UnreachableList) {
  // A port that nothing listens on: the server is started and stopped.
  std::string url;
  std::string host;
  {
    // Leaving the block stops the server, so nothing answers on its port.
    FakeHttpServer gone([](const FakeRequest&) { return FakeResponse{}; });
    url = gone.URL("/releases.json");
    host = "127.0.0.1:" + std::to_string(gone.port());
  }
  Checker c(url, "v2.5.1", "binary");
  auto s = c.Check(core::Context());
  EXPECT_EQ(s.Error, "could not reach the release list at " + host);
  // No check ever worked, so Checked stays unset.
  EXPECT_FALSE(s.Checked);
}

}  // namespace
}  // namespace pellucine::updates
