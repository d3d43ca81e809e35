/*
 * Exercises the assembled API over real HTTP. Each test builds it through New with a chosen Deps,
 * adds a few test operations and plain routes on top of what New registers, and sends requests to
 * a running test server. The log is captured as parsed JSON lines, so a test can check what a
 * request logged as well as what it answered. APITest::Start tears down the running server before
 * rebuilding, so a test may call it again with other Deps. Two plain tests check schemaName and
 * constToEnum on their own.
 */
#include "api/api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <mutex>

#include "api/limiter_pacer.h"
#include "httpd/test_server.h"
#include "upload/limiter.h"
#include "httptest/client.h"

namespace pellucine::api {
namespace {

using httpd::Header;

// Holds every line the API's logger writes, parsed as JSON. The mutex is needed because the server
// logs from its request handling while the test thread reads with Find.
struct Lines {
  std::mutex mu;
  std::vector<Json> lines;
  // Debug level, so that DEBUG lines such as media successes are kept too. The sink captures this,
  // so the Lines must outlive the logger; as the fixture's first member, lines_ is destroyed after
  // assembly_ and server_.
  core::Logger Logger() {
    return core::Logger(core::level::kDebug, core::Logger::Format::kJSON, [this](std::string_view l) {
      std::lock_guard lock(mu);
      lines.push_back(Json::parse(l));
    });
  }
  // Returns the first line whose msg matches. With a key, the field's JSON dump is compared with
  // value as a JSON string, so only string fields can match; a missing field dumps as null and
  // never matches. For example, Find("http", "req_id", "req-42") compares the dumps "\"req-42\"".
  std::optional<Json> Find(const std::string& msg, const std::string& key = "", const std::string& value = "") {
    std::lock_guard lock(mu);
    for (const auto& l : lines) {
      if (l.value("msg", "") == msg && (key.empty() || l.value(key, Json()).dump() == Json(value).dump())) return l;
    }
    return std::nullopt;
  }
};

// A test record. Its password is secret, so validation errors leave out its value. It is also
// omit_empty, so the cleared password vanishes from answers.
struct Person {
  std::string name;
  int age = 0;
  std::string password;
};
void Describe(Record<Person>& r) {
  r.Name("Person");
  r.Field("name", &Person::name, {.min_length = 1});
  r.Field("age", &Person::age, {.minimum = 0});
  r.Field("password", &Person::password, {.omit_empty = true, .secret = true, .min_length = 8});
}

// The create operation's input: id from the path, limit from the query (at most 100, default 10)
// and a Person as the JSON body.
struct CreateIn {
  std::string id;
  int limit = 0;
  Person body;
};
void Describe(Record<CreateIn>& r) {
  r.Path("id", &CreateIn::id);
  r.Query("limit", &CreateIn::limit, {.maximum = 100, .default_json = "10"});
  r.Body(&CreateIn::body);
}

// status is left at zero by the handler, and the answer then uses the operation's default_status
// of 201.
struct CreateOut {
  std::string location;
  int status = 0;
  Person body;
};
void Describe(Record<CreateOut>& r) {
  r.Header("Location", &CreateOut::location);
  r.Status(&CreateOut::status);
  r.Body(&CreateOut::body);
}

// The body of GET /api/home, used by the ETag test.
struct Home {
  std::vector<std::string> rows;
};
void Describe(Record<Home>& r) {
  r.Name("Home");
  r.Field("rows", &Home::rows);
}
struct HomeOut {
  Home body;
};
void Describe(Record<HomeOut>& r) { r.Body(&HomeOut::body); }

class APITest : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }

  // server_ is reset first, so the old server stops before the assembly it serves is replaced.
  // Version and Cast are copied into System here, so callers set them only at the top level of
  // Deps.
  void Start(Deps deps) {
    server_.reset();
    deps.Version = "v9.9.9";
    deps.System.Version = deps.Version;
    deps.System.Cast = deps.Cast;
    deps.Log = lines_.Logger();
    assembly_ = New(std::move(deps));
    API& a = *assembly_->api;
    // max_body_bytes of 256 drives the 413 case. A name of "boom" gives a plain error and so a
    // 500. A name of "slow" gives a 429 with a 30 second retry. Any other name echoes the body
    // back.
    Register<CreateIn, CreateOut>(
        a, {.method = "POST", .path = "/api/people/{id}", .operation_id = "createPerson", .summary = "Create", .tags = {"people"}, .default_status = 201, .max_body_bytes = 256},
        [](httpd::Request&, CreateIn& in) -> core::Result<CreateOut> {
          if (in.body.name == "boom") return core::Fail("database is locked");
          if (in.body.name == "slow") return core::Fail(TooManyRequests("too many attempts", std::chrono::seconds(30)));
          CreateOut out;
          out.location = "/api/people/" + in.id;
          out.body = in.body;
          // age is replaced by limit, so the answer shows which query value the handler received;
          // with no limit in the query, that is the default of 10.
          out.body.age = in.limit;
          // Cleared so that omit_empty drops it, and the password is never sent back.
          out.body.password.clear();
          return out;
        });
    Register<Empty, HomeOut>(a, {.method = "GET", .path = "/api/home", .operation_id = "getHome", .summary = "Home", .tags = {"home"}},
                             [](httpd::Request&, Empty&) -> core::Result<HomeOut> { return HomeOut{{{"a", "b"}}}; });
    // This operation's middleware answers 403 and never calls next, so neither input decoding nor
    // the handler runs.
    Operation admin{.method = "POST", .path = "/api/admin/{id}", .operation_id = "adminThing", .summary = "Admin", .tags = {"x"}};
    admin.middlewares.push_back([](httpd::ResponseWriter& w, httpd::Request&, const std::function<void()>&) {
      WriteProblem(w, APIError{403, "admin only", "", {}, {}});
    });
    Register<CreateIn, CreateOut>(a, admin, [](httpd::Request&, CreateIn&) -> core::Result<CreateOut> { return CreateOut{}; });
    // Serves an HTML page for any other GET path, so the web client's security policy can be
    // checked.
    assembly_->router->Handle("GET", "/*", [](httpd::ResponseWriter& w, httpd::Request&) {
      w.header().Set("Content-Type", "text/html; charset=utf-8");
      (void)w.Write("<html>client</html>");
    });
    // An image route on the router itself, outside the operations, with a 2000 byte JPEG body. It
    // is used by the compression, CORS, logging and pacing tests.
    assembly_->router->Handle("GET", "/api/images/{size}/{file}", [](httpd::ResponseWriter& w, httpd::Request&) {
      w.header().Set("Content-Type", "image/jpeg");
      (void)w.Write(std::string(2000, 'j'));
    });
    // The server is built only after every route is added to the router.
    server_ = std::make_unique<httpd::testing::RunningServer>(assembly_->router->AsHandler());
  }

  // A transport failure fails the test. An empty Response is returned so the test can go on
  // without dereferencing an error.
  httptest::Response Do(const std::string& method, const std::string& target, Header h = {}, const std::string& body = "") {
    auto r = httptest::Do(server_->addr(), method, target, h, body);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? *r : httptest::Response{};
  }

  Lines lines_;
  std::unique_ptr<Assembly> assembly_;
  std::unique_ptr<httpd::testing::RunningServer> server_;
};

Header H(std::initializer_list<std::pair<std::string, std::string>> kv) {
  Header h;
  for (const auto& [k, v] : kv) h.Set(k, v);
  return h;
}

// The token in the query must not reach the log line: its path is checked to be the bare
// /api/health. No Content-Security-Policy is sent on API answers, and no HSTS header is sent since
// Deps.HSTS is false. tmdbConfigured is false because TMDBConfigured is left empty.
TEST_F(APITest, HealthAnswersWithSecurityHeadersAndALogLine) {
  auto r = Do("GET", "/api/health?access_token=secret", H({{"X-Request-Id", "req-42"}}));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header.Get("Content-Type"), "application/json");
  auto body = Json::parse(r.body);
  EXPECT_EQ(body["status"], "ok");
  EXPECT_EQ(body["version"], "v9.9.9");
  EXPECT_TRUE(body["time"].get<std::string>().ends_with("Z"));
  EXPECT_EQ(body["tmdbConfigured"], false);
  EXPECT_EQ(r.header.Get("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(r.header.Get("X-Frame-Options"), "DENY");
  EXPECT_EQ(r.header.Get("Referrer-Policy"), "same-origin");
  EXPECT_EQ(r.header.Get("Cross-Origin-Opener-Policy"), "same-origin");
  EXPECT_EQ(r.header.Get("Permissions-Policy"), "camera=(), microphone=(), geolocation=(), payment=()");
  EXPECT_FALSE(r.header.Has("Content-Security-Policy"));
  EXPECT_FALSE(r.header.Has("Strict-Transport-Security"));
  auto line = lines_.Find("http", "req_id", "req-42");
  ASSERT_TRUE(line);
  EXPECT_EQ((*line)["path"], "/api/health");
  EXPECT_EQ((*line)["method"], "GET");
  EXPECT_EQ((*line)["status"], 200);
  EXPECT_EQ((*line)["level"], "INFO");
  EXPECT_GT((*line)["bytes"].get<int>(), 0);
  EXPECT_TRUE((*line)["ip"].get<std::string>().starts_with("127.0.0.1:"));
  EXPECT_TRUE(line->contains("dur"));
}

TEST_F(APITest, WebClientPagesGetThePolicy) {
  auto r = Do("GET", "/library/1");
  EXPECT_EQ(r.body, "<html>client</html>");
  // With no cast, trailer or other options given, pages get the policy built from all empty inputs
  // and both flags false.
  EXPECT_EQ(r.header.Get("Content-Security-Policy"), contentSecurityPolicy({}, {}, {}, false, false));
}

// gzip wins when both encodings are offered, and Vary names Accept-Encoding. Images are never
// compressed, and they keep their full 2000 bytes. A gzip q of zero refuses gzip, so the answer
// falls back to deflate.
TEST_F(APITest, CompressesJSONButNotImages) {
  auto r = Do("GET", "/api/openapi.json", H({{"Accept-Encoding", "gzip, deflate"}}));
  EXPECT_EQ(r.header.Get("Content-Encoding"), "gzip");
  EXPECT_THAT(r.header.Values("Vary"), ::testing::Contains("Accept-Encoding"));
  auto plain = httptest::Gunzip(r.body);
  ASSERT_TRUE(plain);
  EXPECT_EQ(Json::parse(*plain)["openapi"], "3.1.0");
  auto img = Do("GET", "/api/images/w500/p.jpg", H({{"Accept-Encoding", "gzip"}}));
  EXPECT_FALSE(img.header.Has("Content-Encoding"));
  EXPECT_EQ(img.body.size(), 2000u);
  auto deflate = Do("GET", "/api/health", H({{"Accept-Encoding", "gzip;q=0, deflate"}}));
  EXPECT_EQ(deflate.header.Get("Content-Encoding"), "deflate");
  EXPECT_TRUE(httptest::Gunzip(deflate.body));
}

// The ETag is "W/" plus two quotes around 32 characters, 36 in all. It is the same with and
// without gzip, so the tag does not depend on the encoding. An exact match, "*", and the tag
// without its W/ prefix all give a bodiless 304. A Range request gets neither an ETag nor
// compression.
TEST_F(APITest, ETagsRevalidate) {
  auto a = Do("GET", "/api/home");
  auto b = Do("GET", "/api/home", H({{"Accept-Encoding", "gzip"}}));
  std::string etag = a.header.Get("ETag");
  ASSERT_EQ(etag.size(), 2 + 2 + 32u);
  EXPECT_TRUE(etag.starts_with("W/\""));
  EXPECT_EQ(b.header.Get("ETag"), etag);
  EXPECT_EQ(a.header.Get("Cache-Control"), "private, no-cache");
  for (std::string inm : {etag, std::string("*"), etag.substr(2)}) {
    auto c = Do("GET", "/api/home", H({{"If-None-Match", inm}}));
    EXPECT_EQ(c.status, 304) << inm;
    EXPECT_EQ(c.body, "");
    EXPECT_FALSE(c.header.Has("Content-Type"));
  }
  auto ranged = Do("GET", "/api/home", H({{"Range", "bytes=0-3"}, {"Accept-Encoding", "gzip"}}));
  EXPECT_FALSE(ranged.header.Has("ETag"));
  EXPECT_FALSE(ranged.header.Has("Content-Encoding"));
}

// Five faults in one request: limit 500 is over its maximum, name is missing, age is the wrong
// type (its value is echoed), password is too short (its value is withheld as secret), and extra
// is an unknown property. Each fault is keyed by its location.
TEST_F(APITest, ValidationFailuresAreLocated) {
  auto r = Do("POST", "/api/people/p1?limit=500", H({{"Content-Type", "application/json"}}),
              R"({"age":"old","password":"short","extra":true})");
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(r.header.Get("Content-Type"), "application/problem+json");
  auto p = Json::parse(r.body);
  EXPECT_EQ(p["title"], "Unprocessable Entity");
  EXPECT_EQ(p["status"], 422);
  EXPECT_EQ(p["detail"], "validation failed");
  EXPECT_FALSE(p.contains("type"));
  std::map<std::string, Json> by_loc;
  for (const auto& e : p["errors"]) by_loc[e["location"]] = e;
  ASSERT_EQ(by_loc.size(), 5u) << r.body;
  EXPECT_EQ(by_loc["query.limit"]["message"], "expected number <= 100");
  EXPECT_EQ(by_loc["body.name"]["message"], "expected required property name to be present");
  EXPECT_EQ(by_loc["body.age"]["value"], "old");
  EXPECT_FALSE(by_loc["body.password"].contains("value"));
  EXPECT_EQ(by_loc["body.extra"]["message"], "unexpected property");
}

// The body's age of 3 comes back as 10, the query default, and the password is left out.
TEST_F(APITest, TypedAnswersCarryStatusHeadersAndDefaults) {
  auto r = Do("POST", "/api/people/p7", {}, R"({"name":"Ada","age":3,"password":"longenough"})");
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.header.Get("Location"), "/api/people/p7");
  EXPECT_EQ(r.body, R"({"name":"Ada","age":10})");
}

// 400 x's push the body past the 256 byte limit, so the answer is 413. Broken JSON gives a 400
// located at "body" that never echoes the input. An empty body gives a 422 "required".
TEST_F(APITest, BodyLimitsAndBrokenJSON) {
  auto big = Do("POST", "/api/people/p1", {}, R"({"name":")" + std::string(400, 'x') + "\"}");
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(Json::parse(big.body)["detail"], "request body is too large limit=256 bytes");
  auto broken = Do("POST", "/api/people/p1", {}, R"({"name":"secret-pass)");
  EXPECT_EQ(broken.status, 400);
  EXPECT_EQ(Json::parse(broken.body)["errors"][0]["location"], "body");
  EXPECT_EQ(broken.body.find("secret-pass"), std::string::npos);
  auto none = Do("POST", "/api/people/p1");
  EXPECT_EQ(none.status, 422);
  EXPECT_EQ(Json::parse(none.body)["errors"][0]["message"], "request body is required");
}

// A plain error reaches the client only as the generic 500 text. The real message is logged at
// ERROR with the request id and path.
TEST_F(APITest, InternalErrorsStayInTheLog) {
  auto r = Do("POST", "/api/people/p1", H({{"X-Request-Id", "r-500"}}), R"({"name":"boom","age":1})");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, R"({"title":"Internal Server Error","status":500,"detail":"unexpected error occurred"})");
  auto line = lines_.Find("request failed");
  ASSERT_TRUE(line);
  EXPECT_EQ((*line)["err"], "database is locked");
  EXPECT_EQ((*line)["req_id"], "r-500");
  EXPECT_EQ((*line)["path"], "/api/people/p1");
  EXPECT_EQ((*line)["level"], "ERROR");
}

// The duration given to TooManyRequests becomes Retry-After in whole seconds: 30.
TEST_F(APITest, ThrottlingCarriesRetryAfter) {
  auto r = Do("POST", "/api/people/p1", {}, R"({"name":"slow","age":1})");
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.header.Get("Retry-After"), "30");
  EXPECT_EQ(Json::parse(r.body)["detail"], "too many attempts");
}

TEST_F(APITest, OperationMiddlewaresRunBeforeInputValidation) {
  auto r = Do("POST", "/api/admin/1", {}, "not json at all");
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Json::parse(r.body)["detail"], "admin only");
}

// A cross-site write is refused unless it carries a bearer token, or its path is pairing. When
// there is no fetch metadata, the Origin header decides instead.
TEST_F(APITest, CrossSiteWritesAreRefused) {
  struct Case {
    const char* name;
    std::string path;
    Header h;
    int status;
  };
  std::vector<Case> cases = {
      {"cross-site form post", "/api/people/p1", H({{"Sec-Fetch-Site", "cross-site"}}), 403},
      {"with a bearer token", "/api/people/p1", H({{"Sec-Fetch-Site", "cross-site"}, {"Authorization", "Bearer t0k"}}), 201},
      {"pairing (passes the check, then finds no route here)", "/api/auth/pair", H({{"Sec-Fetch-Site", "cross-site"}}), 405},
      {"same origin", "/api/people/p1", H({{"Sec-Fetch-Site", "same-origin"}}), 201},
      {"foreign origin without fetch metadata", "/api/people/p1", H({{"Origin", "https://evil.example"}}), 403},
      {"own origin without fetch metadata", "/api/people/p1", H({{"Origin", "http://test.local"}}), 201},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto r = Do("POST", tc.path, tc.h, R"({"name":"Ada","age":1})");
    EXPECT_EQ(r.status, tc.status);
    if (tc.status == 403) {
      // Unlike the other problem bodies compared whole, this one ends in a newline.
      EXPECT_EQ(r.body, "{\"title\":\"Forbidden\",\"status\":403,\"detail\":\"cross-origin request refused\"}\n");
    }
  }
}

// "not an origin" is logged and dropped, while the valid receiver origin gets a 204 preflight with
// the listed methods and headers, a 600 second max age and no frame header. With cast on, media
// answers any origin with "*". A cross-site POST from the receiver origin is let through.
TEST_F(APITest, CORSForCastReceiversAndMedia) {
  Deps d;
  d.Cast.Enabled = true;
  d.Cast.AppID = "ABCD";
  d.Cast.ReceiverOrigins = {"https://cast.example", "not an origin"};
  Start(d);
  EXPECT_TRUE(lines_.Find("cast receiver origin ignored", "origin", "not an origin"));
  auto pre = Do("OPTIONS", "/api/people/p1",
                H({{"Origin", "https://cast.example"}, {"Access-Control-Request-Method", "POST"}}));
  EXPECT_EQ(pre.status, 204);
  EXPECT_EQ(pre.header.Get("Access-Control-Allow-Origin"), "https://cast.example");
  EXPECT_EQ(pre.header.Get("Access-Control-Allow-Methods"), "GET, HEAD, POST, PUT, DELETE");
  EXPECT_EQ(pre.header.Get("Access-Control-Allow-Headers"), "Authorization, Content-Type, Range");
  EXPECT_EQ(pre.header.Get("Access-Control-Max-Age"), "600");
  EXPECT_FALSE(pre.header.Has("X-Frame-Options"));
  auto media = Do("GET", "/api/images/w500/p.jpg", H({{"Origin", "https://other.example"}}));
  EXPECT_EQ(media.header.Get("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(media.header.Get("Timing-Allow-Origin"), "*");
  auto cast_post = Do("POST", "/api/people/p1", H({{"Origin", "https://cast.example"}, {"Sec-Fetch-Site", "cross-site"}}),
                      R"({"name":"Ada","age":1})");
  EXPECT_EQ(cast_post.status, 201);

  Start({});
  auto off = Do("GET", "/api/images/w500/p.jpg", H({{"Origin", "https://other.example"}}));
  EXPECT_FALSE(off.header.Has("Access-Control-Allow-Origin"));
  EXPECT_FALSE(off.header.Has("Timing-Allow-Origin"));
  EXPECT_EQ(off.header.Get("Vary"), "Origin");
  auto file = Do("OPTIONS", "/api/people/p1", H({{"Origin", "file://"}, {"Access-Control-Request-Method", "PATCH"}}));
  EXPECT_EQ(file.header.Get("Access-Control-Allow-Methods"), "GET, POST, PUT, PATCH, DELETE");
}

// Successful media answers are logged at DEBUG, not INFO.
TEST_F(APITest, MediaSuccessesAreLoggedAtDebug) {
  Do("GET", "/api/images/w500/p.jpg", H({{"X-Request-Id", "img"}}));
  auto line = lines_.Find("http", "req_id", "img");
  ASSERT_TRUE(line);
  EXPECT_EQ((*line)["level"], "DEBUG");
}

// The operations' parameters list the path id first, so limit is at index 1, with its default
// parsed from default_json. The 3.0 document holds no "const" anywhere; Health's status becomes a
// one-element enum. Unknown schema names get 404, and the docs page loads nothing over https.
TEST_F(APITest, DocumentRoutes) {
  auto doc = Json::parse(Do("GET", "/api/openapi.json").body);
  EXPECT_EQ(doc["info"]["title"], "Pellucine API");
  EXPECT_EQ(doc["info"]["version"], "v9.9.9");
  EXPECT_EQ(doc["paths"]["/api/health"]["get"]["operationId"], "getHealth");
  EXPECT_EQ(doc["components"]["schemas"]["Health"]["properties"]["status"]["const"], "ok");
  auto create = doc["paths"]["/api/people/{id}"]["post"];
  EXPECT_TRUE(create["responses"].contains("201"));
  EXPECT_EQ(create["parameters"][1]["name"], "limit");
  EXPECT_EQ(create["parameters"][1]["schema"]["default"], 10);

  auto v30 = Do("GET", "/api/openapi-3.0.json");
  EXPECT_EQ(v30.body.find("\"const\""), std::string::npos);
  auto d30 = Json::parse(v30.body);
  EXPECT_EQ(d30["openapi"], "3.0.3");
  EXPECT_EQ(d30["components"]["schemas"]["Health"]["properties"]["status"]["enum"], Json::array({"ok"}));

  auto yaml = YAML::Load(Do("GET", "/api/openapi.yaml").body);
  EXPECT_EQ(yaml["paths"]["/api/health"]["get"]["operationId"].as<std::string>(), "getHealth");
  EXPECT_EQ(yaml["info"]["version"].as<std::string>(), "v9.9.9");

  auto schema = Do("GET", "/api/schemas/Health");
  EXPECT_EQ(Json::parse(schema.body)["type"], "object");
  EXPECT_EQ(Do("GET", "/api/schemas/Nope").status, 404);
  auto page = Do("GET", "/api/docs");
  EXPECT_NE(page.body.find("/api/openapi.json"), std::string::npos);
  EXPECT_EQ(page.body.find("https://"), std::string::npos);  // nothing from outside
}

// dvr names gain a LiveTVRecording prefix, and a leading Update moves to the end. A name that
// already starts with its package's word is kept. Unlisted names, and the api package, pass
// through unchanged.
TEST(SchemaNameTest, PackageRules) {
  struct Case {
    const char* name;
    const char* package;
    const char* want;
  };
  for (const auto& tc : std::vector<Case>{{"Recording", "dvr", "LiveTVRecording"},
                                          {"Settings", "dvr", "LiveTVRecordingSettings"},
                                          {"UpdateRule", "dvr", "LiveTVRecordingRuleUpdate"},
                                          {"Tuner", "hdhomerun", "LiveTVTuner"},
                                          {"Programme", "guide", "LiveTVGuideProgramme"},
                                          {"Item", "activity", "ActivityItem"},
                                          {"ActivitySummary", "activity", "ActivitySummary"},
                                          {"Status", "trickplay", "TrickplayStatus"},
                                          {"Status", "integrations", "IntegrationStatus"},
                                          {"Other", "integrations", "Other"},
                                          {"Movie", "api", "Movie"}}) {
    EXPECT_EQ(schemaName(tc.name, tc.package), tc.want) << tc.name << " " << tc.package;
  }
}

// An existing enum is overwritten by the const's value. Objects inside arrays are reached too.
TEST(ConstToEnumTest, ReplacesAtAnyDepth) {
  auto j = Json::parse(R"({"a":{"const":"ok","enum":["x","y"]},"b":[{"c":{"const":3}}]})");
  constToEnum(j);
  EXPECT_EQ(j.dump(), R"({"a":{"enum":["ok"]},"b":[{"c":{"enum":[3]}}]})");
}

// Records each paced flow's key, with " download" added for downloads. It passes writes straight
// through and counts the finish callbacks.
class FakePacer : public UploadPacer {
 public:
  Paced Wrap(httpd::ResponseWriter& w, const core::Context&, const std::string& key, bool download) override {
    keys.push_back(key + (download ? " download" : ""));
    return {std::make_unique<httpd::WrappedWriter>(w), [this] { ++finished; }};
  }
  std::vector<std::string> keys;
  int finished = 0;
};

// Only the remote GET and HEAD are paced. The request the hook calls local is not, and neither is
// the POST. Each key is "address:" plus the client's ip:port plus the path, and each paced flow
// finishes exactly once.
TEST_F(APITest, RemoteMediaIsPacedPerFlow) {
  auto pacer = std::make_shared<FakePacer>();
  Deps d;
  d.Upload = pacer;
  d.UploadInfo.remote = [](const httpd::Request& r) { return r.header.Get("X-Test-Local") != "1"; };
  Start(d);
  Do("GET", "/api/images/w500/p.jpg");
  Do("HEAD", "/api/images/w500/p.jpg");
  Do("GET", "/api/images/w500/p.jpg", H({{"X-Test-Local", "1"}}));
  Do("POST", "/api/images/w500/p.jpg");
  ASSERT_EQ(pacer->keys.size(), 2u);
  EXPECT_TRUE(pacer->keys[0].starts_with("address:127.0.0.1:"));
  EXPECT_TRUE(pacer->keys[0].ends_with(":/api/images/w500/p.jpg download"));
  EXPECT_EQ(pacer->finished, 2);
}

// Through the real limiter, the whole 2000 byte body still arrives intact, and the limiter counts
// every byte as delivered.
TEST_F(APITest, TheLimiterPacesWholeBodies) {
  auto limiter = std::make_shared<upload::Limiter>(0, true);
  Deps d;
  d.Upload = LimiterPacer(limiter);
  Start(d);
  auto r = Do("GET", "/api/images/w500/p.jpg");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header.Get("Content-Type"), "image/jpeg");
  EXPECT_EQ(r.body, std::string(2000, 'j'));
  EXPECT_EQ(limiter->Snapshot().DeliveredBytes, 2000);
}

}  // namespace
}  // namespace pellucine::api
