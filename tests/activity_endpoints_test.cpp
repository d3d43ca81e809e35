// What is playing now and stopping a play, against the built binary: every
// signed-in person sees the live view, only admins see the upload and cache
// figures, and only admins may stop a play.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/seeded.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pellucine::testsupport::Do;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::Reply;
using pellucine::testsupport::ServerProcess;

// The first answer may wait for the transcoder detection; a client that
// gave up early (status 0) asks again.
Reply Activity(int port, const std::string& cookie) {
  // Status 0 means no reply. Up to six tries are made, and the last reply is returned even if it
  // is still 0.
  Reply r;
  for (int i = 0; i < 6 && r.status == 0; ++i) r = Do(port, "GET", "/api/activity", "", {cookie});
  return r;
}

TEST(ActivityEndpoints, LiveViewAndStopFollowTheViewersRights) {
  pellucine::testsupport::TempDir dir;
  const int port = FreePort();
  // The session cap set here shows up as transcoder max.
  ServerProcess s((dir / "data").string(), port, {"PELLUCINE_TRANSCODE_MAX_SESSIONS=3"});
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  pellucine::testsupport::AnnAndBob people;
  // Sign-up gives an admin cookie and a member cookie.
  ASSERT_TRUE(pellucine::testsupport::SignUpAnnAndBob(port, people));
  const std::string admin = people.admin;
  const std::string member = people.member;

  struct Case {
    const char* who;
    std::string cookie;
    bool admin;
  };
  // Both viewers see the same empty live view. Only the admin also gets the cache and upload
  // figures.
  for (const auto& c : {Case{"admin", admin, true}, Case{"member", member, false}}) {
    SCOPED_TRACE(c.who);
    auto r = Activity(port, c.cookie);
    ASSERT_EQ(r.status, 200) << r.body;
    auto body = r.JSON();
    EXPECT_EQ(body["plays"], json::array()) << r.body;
    EXPECT_EQ(body["summary"]["streams"], 0) << r.body;
    EXPECT_EQ(body["summary"]["bandwidth"]["remote"], 0) << r.body;
    ASSERT_TRUE(body.contains("transcoder")) << r.body;
    EXPECT_EQ(body["transcoder"]["max"], 3);
    EXPECT_EQ(body["transcoder"]["sessions"], 0);
    EXPECT_EQ(body["transcoder"].contains("cache"), c.admin) << r.body;
    EXPECT_EQ(body.contains("upload"), c.admin) << r.body;
  }
  // A request with no cookie is refused with 401.
  EXPECT_EQ(Do(port, "GET", "/api/activity").status, 401);

  struct Stop {
    const char* name;
    std::string cookie, id;
    int want;
    std::string detail;
  };
  // Only an admin with a well-formed 16-character id gets as far as the lookup (404). A non-hex
  // character or a short id gives 422, a member gets 403 and no session gets 401.
  const Stop stops[] = {
      {"no such play", admin, "0123456789abcdef", 404, "that play is not running"},
      {"a member", member, "0123456789abcdef", 403, ""},
      {"malformed id", admin, "0123456789abcdeg", 422, ""},
      {"short id", admin, "0123", 422, ""},
      {"signed out", "", "0123456789abcdef", 401, ""},
  };
  for (const auto& c : stops) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> headers;
    if (!c.cookie.empty()) headers.push_back(c.cookie);
    auto r = Do(port, "POST", "/api/activity/" + c.id + "/stop", json{{"message", "bye"}}.dump(), headers);
    EXPECT_EQ(r.status, c.want) << r.body;
    // The detail is checked only for rows that give one.
    if (!c.detail.empty()) {
      EXPECT_EQ(r.JSON()["detail"], c.detail) << r.body;
    }
  }
  ASSERT_EQ(s.Stop(), 0) << s.output();
}

}  // namespace
