#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "artwork/store.h"
#include "core/context.h"
#include "support/fake_http.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "test_pictures.h"

namespace pellucine::artwork {
namespace {

namespace fs = std::filesystem;
using core::Context;
using testsupport::FakeHttpServer;
using testsupport::FakeRequest;
using testsupport::FakeResponse;

// A fake image host: /p.jpg, /p.png and /p.webp are pictures; /r<n> redirects
// n times before answering /p.jpg; /to/<where> redirects to where; /big is
// one byte over the limit; anything else is 404.
class ImageHost {
 public:
  ImageHost()
      : jpeg_(testpictures::Encode(testpictures::Fill(30, 45, {200, 0, 0}), "jpeg")),
        png_(testpictures::Encode(testpictures::Fill(30, 45, {0, 200, 0}), "png")),
        webp_(testpictures::Encode(testpictures::Fill(30, 45, {0, 0, 200}), "webp")),
        server_([this](const FakeRequest& r) { return Reply(r); }) {}

  std::string URL(std::string_view path) const { return server_.URL(path); }
  int port() const { return server_.port(); }
  int Requests() const { return server_.RequestCount(); }
  std::string accept() const {
    std::lock_guard lock(mu_);
    return accept_;
  }
  std::string redirect_to_other;  // set before use

 private:
  FakeResponse Reply(const FakeRequest& r) {
    {
      std::lock_guard lock(mu_);
      accept_ = r.Header("Accept").value_or("");
    }
    std::string path = r.target.substr(0, r.target.find('?'));
    if (path == "/p.jpg") return {200, {{"Content-Type", "image/jpeg"}}, jpeg_};
    if (path == "/p.png") return {200, {{"Content-Type", "image/png"}}, png_};
    if (path == "/p.webp") return {200, {{"Content-Type", "image/webp"}}, webp_};
    if (path == "/big") return {200, {}, std::string(kMaxBytes + 1, 'x')};
    if (path.starts_with("/r")) {
      int n = std::stoi(path.substr(2));
      return {302, {{"Location", n <= 1 ? "/p.jpg" : "/r" + std::to_string(n - 1)}}, ""};
    }
    if (path == "/to/ftp") return {302, {{"Location", "ftp://127.0.0.1/p.jpg"}}, ""};
    if (path == "/to/file") return {302, {{"Location", "file:///etc/passwd"}}, ""};
    if (path == "/to/other") return {302, {{"Location", redirect_to_other}}, ""};
    return {404, {}, "nope"};
  }

  std::string jpeg_, png_, webp_;
  mutable std::mutex mu_;
  std::string accept_;
  FakeHttpServer server_;
};

class FetchTest : public ::testing::Test {
 protected:
  testsupport::TempDir tmp;
  ImageHost host;
  // Only the fake host's own port is admitted.
  Store store{(tmp / "artwork").string(),
              [port = host.port()](const std::string& ip, int p) { return ip == "127.0.0.1" && p == port; }};
};

TEST_F(FetchTest, PicturesAreSaved) {
  for (const char* path : {"/p.jpg", "/p.png", "/p.webp"}) {
    auto name = store.Fetch(Context::Background(), host.URL(path));
    ASSERT_TRUE(name) << path << ": " << name.error().message();
    EXPECT_TRUE(Store::IsName(*name));
    EXPECT_TRUE(fs::exists(tmp / "artwork" / *name)) << path;
  }
  EXPECT_EQ(host.accept(), "image/jpeg, image/png, image/webp");
  // Three redirects are followed.
  auto redirected = store.Fetch(Context::Background(), host.URL("/r3"));
  ASSERT_TRUE(redirected) << redirected.error().message();
}

TEST_F(FetchTest, Failures) {
  FakeHttpServer other([](const FakeRequest&) { return FakeResponse{200, {}, "x"}; });
  host.redirect_to_other = other.URL("/p.jpg");
  struct Case {
    std::string link;
    bool blocked;
    std::string cause;  // a part of the message
  } cases[] = {
      {host.URL("/missing.jpg"), false, "could not get the picture: the host answered 404 Not Found"},
      {host.URL("/r4"), false, "too many redirects"},
      {host.URL("/to/ftp"), false, "redirect to another scheme"},
      {host.URL("/to/file"), false, "redirect to another scheme"},
      {host.URL("/to/other"), true, "the link points to this network"},
      {"ftp://127.0.0.1/p.jpg", false, "the link must start with http:// or https://"},
      {"127.0.0.1/p.jpg", false, "the link must start with http:// or https://"},
      {"http:///p.jpg", false, "the link must start with http:// or https://"},
  };
  for (const auto& c : cases) {
    auto r = store.Fetch(Context::Background(), c.link);
    ASSERT_FALSE(r) << c.link;
    const FetchError* fe = r.error().As<FetchError>();
    ASSERT_NE(fe, nullptr) << c.link << ": " << r.error().message();
    EXPECT_EQ(fe->Blocked, c.blocked) << c.link;
    EXPECT_NE(r.error().message().find(c.cause), std::string::npos) << c.link << ": " << r.error().message();
  }
  EXPECT_EQ(other.RequestCount(), 0);
  EXPECT_FALSE(fs::exists(tmp / "artwork"));
}

TEST_F(FetchTest, OversizedBodyIsTooLarge) {
  auto r = store.Fetch(Context::Background(), host.URL("/big"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrPictureTooLarge)) << r.error().message();
}

TEST_F(FetchTest, ErrorsHideUserInfoQueryAndFragment) {
  // An admitted port where nothing listens: the connection itself fails.
  int closed = testsupport::FreePort();
  Store s((tmp / "artwork").string(), [closed](const std::string&, int p) { return p == closed; });
  std::string link = "http://ann:s3cret@127.0.0.1:" + std::to_string(closed) + "/p.jpg?token=k3y#frag";
  auto r = s.Fetch(Context::Background(), link);
  ASSERT_FALSE(r);
  const std::string msg = r.error().message();
  ASSERT_NE(r.error().As<FetchError>(), nullptr) << msg;
  EXPECT_NE(msg.find("127.0.0.1"), std::string::npos) << msg;
  for (const char* secret : {"ann", "s3cret", "token", "k3y", "frag"}) {
    EXPECT_EQ(msg.find(secret), std::string::npos) << secret << " in " << msg;
  }
}

TEST_F(FetchTest, RealRuleBlocksLoopbackBeforeSending) {
  auto real = Store::New((tmp / "real").string());
  auto r = real->Fetch(Context::Background(), host.URL("/p.jpg"));
  ASSERT_FALSE(r);
  const FetchError* fe = r.error().As<FetchError>();
  ASSERT_NE(fe, nullptr) << r.error().message();
  EXPECT_TRUE(fe->Blocked);
  EXPECT_EQ(r.error().message(), "the link points to this network");
  EXPECT_EQ(host.Requests(), 0);
}

TEST(PublicAddrTest, OnlyPublicAddressesPass) {
  struct Case {
    const char* ip;
    bool allowed;
  } cases[] = {
      {"127.0.0.1", false},       {"10.0.0.5", false},        {"192.168.1.2", false},
      {"172.16.4.4", false},      {"169.254.1.1", false},     {"::1", false},
      {"fd00::1", false},         {"fe80::1", false},         {"::ffff:10.0.0.5", false},
      {"100.100.1.1", false},     {"fd7a:115c:a1e0::1", false}, {"64:ff9b::a00:5", false},
      {"2002:a00:5::1", false},   {"0.0.0.0", false},         {"::", false},
      {"224.0.0.1", false},       {"ff02::1", false},         {"255.255.255.255", false},
      {"example.com", false},     {"", false},
      {"8.8.8.8", true},          {"2001:4860:4860::8888", true}, {"::ffff:8.8.8.8", true},
      {"64:ff9b::808:808", true},
  };
  for (const auto& c : cases) EXPECT_EQ(publicAddr(c.ip, 443), c.allowed) << c.ip;
}

}  // namespace
}  // namespace pellucine::artwork
