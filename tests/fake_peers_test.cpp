// The fake-tmdb, fake-mdblist and fake-opensubtitles executables on their own, as a manual run
// or a black-box test would start them.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fake_process.h"
#include "support/server_process.h"
#include "support/shell.h"

namespace pellucine::testsupport {
namespace {

// The port of the base address the fake printed first.
int PortOf(const std::string& line) {
  const std::string prefix = "http://127.0.0.1:";
  if (!line.starts_with(prefix)) return -1;
  return std::stoi(line.substr(prefix.size()));
}

TEST(FakeTMDBBinary, ServesFixturesAndRefusesMissingKeys) {
  const char* bin = std::getenv("PELLUCINE_FAKE_TMDB");
  ASSERT_NE(bin, nullptr) << "PELLUCINE_FAKE_TMDB is not set";
  FakeProcess fake(bin);
  const int port = PortOf(fake.FirstLine());
  ASSERT_GT(port, 0) << fake.FirstLine();

  // An api_key query parameter counts as a key.
  Reply ok = Do(port, "GET", "/configuration?api_key=k");
  EXPECT_EQ(ok.status, 200);
  EXPECT_TRUE(ok.JSON().contains("images")) << ok.body;

  // A bearer token in the header is taken in place of the query key.
  Reply token = Do(port, "GET", "/movie/1001", "", {"Authorization: Bearer eyJ.k"});
  EXPECT_EQ(token.status, 200);
  EXPECT_EQ(token.JSON().value("title", ""), "The Lantern Keeper");

  // With no key at all, the fake answers 401 with status_code 7 in its JSON.
  Reply none = Do(port, "GET", "/configuration");
  EXPECT_EQ(none.status, 401);
  EXPECT_EQ(none.JSON().value("status_code", 0), 7);

  // An id with no fixture is 404 even with a key.
  Reply missing = Do(port, "GET", "/movie/424242?api_key=k");
  EXPECT_EQ(missing.status, 404);
}

TEST(FakeMDBListBinary, ServesAListToCurl) {
  const char* bin = std::getenv("PELLUCINE_FAKE_MDBLIST");
  ASSERT_NE(bin, nullptr) << "PELLUCINE_FAKE_MDBLIST is not set";
  FakeProcess fake(bin);
  const std::string base = fake.FirstLine();
  ASSERT_GT(PortOf(base), 0) << base;
  // The body, then the status on a line of its own.
  auto curl = [&](const std::string& path) {
    // -w appends a newline and the HTTP status after the body. The split at the last newline
    // parses the body with exceptions off, so a non-JSON body gives a discarded value instead of
    // throwing.
    auto [out, rc] = Shell("curl -sS --max-time 10 -w '\\n%{http_code}' '" + base + path + "'");
    EXPECT_EQ(rc, 0) << out;
    size_t nl = out.rfind('\n');
    return std::pair{nlohmann::json::parse(out.substr(0, nl), nullptr, false), out.substr(nl + 1)};
  };

  // The list's details come as a one-element array.
  auto [info, info_status] = curl("/lists/12345?apikey=k");
  EXPECT_EQ(info_status, "200");
  ASSERT_TRUE(info.is_array() && info.size() == 1) << info;
  EXPECT_EQ(info[0].value("name", ""), "Quiet Evenings");
  EXPECT_EQ(info[0].value("description", ""), "Small films and shows for a slow night in.");

  auto [items, items_status] = curl("/lists/12345/items?apikey=k");
  EXPECT_EQ(items_status, "200");
  ASSERT_TRUE(items.is_array()) << items;
  EXPECT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].value("rank", 0), 1);

  // Without apikey the fake answers 401 with an "error" field.
  auto [refused, refused_status] = curl("/lists/12345");
  EXPECT_EQ(refused_status, "401");
  EXPECT_TRUE(refused.contains("error")) << refused;
}

TEST(FakeOpenSubtitlesBinary, ModesOfQuotaAndSignIn) {
  const char* bin = std::getenv("PELLUCINE_FAKE_OPENSUBTITLES");
  ASSERT_NE(bin, nullptr) << "PELLUCINE_FAKE_OPENSUBTITLES is not set";
  struct Case {
    std::string mode;
    int login;           // the status of a sign-in with the known account
    std::string link;    // "" when the quota is used up, else "file" for a link
    std::string reset;   // the quota reply's reset time
  };
  // The reset time is empty only in "quota-no-reset". The link is empty in both quota modes, and
  // sign-in fails only in "refuse-sign-in".
  const Case cases[] = {
      {"", 200, "file", "2030-01-02T00:00:00.000Z"},
      {"quota", 200, "", "2030-01-02T00:00:00.000Z"},
      {"quota-no-reset", 200, "", ""},
      {"refuse-sign-in", 401, "file", "2030-01-02T00:00:00.000Z"},
  };
  const std::vector<std::string> key = {"Api-Key: k", "Content-Type: application/json"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The default mode is started with no argument at all.
    FakeProcess fake(bin, c.mode.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.mode});
    const int port = PortOf(fake.FirstLine());
    ASSERT_GT(port, 0) << fake.FirstLine();
    // The base address ends in /api/v1, the prefix every path below repeats.
    EXPECT_TRUE(fake.FirstLine().ends_with("/api/v1")) << fake.FirstLine();

    // Search answers the three results in every mode, even when sign-in is refused.
    Reply search = Do(port, "GET", "/api/v1/subtitles?languages=en", "", key);
    EXPECT_EQ(search.status, 200);
    EXPECT_EQ(search.JSON()["data"].size(), 3u) << search.body;
    Reply login = Do(port, "POST", "/api/v1/login", R"({"username":"pellucine","password":"pellucine"})", key);
    EXPECT_EQ(login.status, c.login) << login.body;
    // A download answers 200 even with the quota used up; only the link's presence tells the cases
    // apart.
    Reply download = Do(port, "POST", "/api/v1/download", R"({"file_id":101})", key);
    ASSERT_EQ(download.status, 200) << download.body;
    const auto reply = download.JSON();
    EXPECT_EQ(reply.value("link", "").empty(), c.link.empty()) << download.body;
    EXPECT_EQ(reply.value("reset_time_utc", ""), c.reset) << download.body;
  }
  FakeProcess wrong(bin, {"no-such-mode"});
  // An unknown mode prints only its usage to stderr, so the first stdout line is empty.
  EXPECT_EQ(wrong.FirstLine(), "");
}

}  // namespace
}  // namespace pellucine::testsupport
