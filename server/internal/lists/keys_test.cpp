// Every failure of the list sources with both services' keys set: neither
// key may reach an error text, a sentence shown to people or a log line.
#include <gtest/gtest.h>

#include "core/log.h"
#include "lists/importer.h"
#include "lists/testing_env.h"
#include "lists/tmdb.h"

namespace pellucine::lists {
namespace {

using testing::MDBListEnv;
using testsupport::FakeMDBList;
using testsupport::FakeTMDB;

TEST(ListKeys, NoFailureCarriesAKey) {
  MDBListEnv env(testing::kMDBListKey, std::chrono::milliseconds(300));
  const std::string tmdb_key = tmdb::testing::kKey, mdblist_key = testing::kMDBListKey;
  std::vector<std::string> log_lines;
  core::Logger log(core::level::kDebug, core::Logger::Format::kText,
                   [&](std::string_view line) { log_lines.emplace_back(line); });
  std::vector<core::Error> errors;
  auto failed = [&](const auto& r, const std::string& what) {
    if (r) {
      ADD_FAILURE() << what << " did not fail";
      return;
    }
    errors.push_back(r.error());
    log.Warn("list fetch failed", {{"what", what}, {"err", r.error()}});
  };
  core::Context ctx;
  TMDB tmdb_source(env.tmdb.client);
  Importer importer(std::nullopt, env.tmdb.client, env.find, 2);
  auto fetch = [&](Source& src, Request req) { return env.Drive([&] { return src.Fetch(ctx, req); }); };
  auto req = [](std::string chart, std::string ref, std::string type = "movie") {
    Request r;
    r.Params.Chart = std::move(chart);
    r.Params.Ref = std::move(ref);
    r.MediaType = std::move(type);
    r.Limit = 20;
    return r;
  };
  Request mdb = req("", "12345");

  // TMDB: a refused key, a missing list, a failing page, a stall, an oversized
  // reply, an unreadable one.
  env.tmdb.fake.SetBadKey(true);
  failed(fetch(tmdb_source, req("popular", "")), "tmdb bad key");
  env.tmdb.fake.SetBadKey(false);
  failed(fetch(tmdb_source, req("list", "5999")), "tmdb missing list");
  env.tmdb.fake.Script("/movie/popular", {{.status = 500}, {.status = 500}, {.status = 500}});
  failed(fetch(tmdb_source, req("popular", "")), "tmdb server error");
  env.tmdb.fake.Script("/movie/popular", {{.stall = std::chrono::seconds(3)}, {.stall = std::chrono::seconds(3)}});
  failed(fetch(tmdb_source, req("popular", "")), "tmdb stall");
  env.tmdb.fake.Script("/movie/popular", {{.body_bytes = tmdb::kMaxReply + 1}});
  failed(fetch(tmdb_source, req("popular", "")), "tmdb oversized");
  env.tmdb.fake.Script("/movie/popular", {{.body = "{nope"}});
  failed(fetch(tmdb_source, req("popular", "")), "tmdb undecodable");
  auto closed_tmdb = tmdb::NewWith(tmdb_key, FakeTMDB::ClosedURL(), nullptr, std::chrono::milliseconds(1), nullptr);
  TMDB closed_source(closed_tmdb);
  failed(fetch(closed_source, req("popular", "")), "tmdb unreachable");

  // MDBList: every status the client maps, a reply that repeats the key, a
  // stall, an oversized and an unreadable reply, an unreachable host and a
  // redirect to another host that carries the query along.
  env.fake.SetBadKey(true);
  failed(fetch(env.source, mdb), "mdblist bad key");
  env.fake.SetBadKey(false);
  failed(fetch(env.source, req("", "99999")), "mdblist missing list");
  for (FakeMDBList::Fault fault : std::vector<FakeMDBList::Fault>{
           {.status = 429, .retry_after = "60"},
           {.status = 500, .body = R"({"error":"bad key )" + mdblist_key + R"(","detail":")" + mdblist_key + "\"}"},
           {.status = 503},
           {.stall = std::chrono::seconds(3)},
           {.body_bytes = kMDBListMaxReply + 1},
           {.body = "[1,"},
       }) {
    env.fake.Script("/lists/12345", {fault});
    failed(fetch(env.source, mdb), "mdblist fault " + std::to_string(fault.status));
  }
  env.fake.Script("/lists/12345/items", {{.body = R"({"movies":"nope"})"}});
  failed(fetch(env.source, mdb), "mdblist undecodable items");
  MDBListSource closed_mdb(NewMDBList(mdblist_key, FakeTMDB::ClosedURL()), env.find);
  failed(fetch(closed_mdb, mdb), "mdblist unreachable");
  std::unique_ptr<testsupport::FakeHttpServer> other;
  testsupport::FakeHttpServer redirecting([&](const testsupport::FakeRequest& r) {
    return testsupport::FakeResponse{302, {{"Location", other->URL(r.target)}}, ""};
  });
  other = std::make_unique<testsupport::FakeHttpServer>(
      [](const testsupport::FakeRequest&) { return testsupport::FakeResponse{404, {}, ""}; });
  MDBListSource redirected(NewMDBList(mdblist_key, redirecting.URL()), env.find);
  failed(fetch(redirected, mdb), "mdblist redirect");
  // The default client follows redirects only on the API's own host.
  EXPECT_NE(errors.back().message().find("the app redirected to another address (127.0.0.1:" +
                                         std::to_string(other->port()) + ")"),
            std::string::npos)
      << errors.back().message();
  EXPECT_EQ(other->RequestCount(), 0);
  failed(env.Drive([&] { return env.client->Verify(ctx, "  "); }), "mdblist blank key");

  // Imports: a refresh with a refused key; a cancelled import.
  env.tmdb.fake.SetBadKey(true);
  std::vector<Entry> stored{{.Rank = 1, .MediaType = "movie", .TMDBID = 1001, .Title = "x"}};
  failed(env.Drive([&] { return importer.Refresh(ctx, stored); }), "import refresh bad key");
  env.tmdb.fake.SetBadKey(false);
  auto [cancelled, cancel] = core::Context::WithCancel(ctx);
  cancel();
  failed(env.Drive([&] { return importer.Resolve(cancelled, {{.IMDbID = "tt1234567"}}, "all"); }), "import cancelled");

  ASSERT_GE(errors.size(), 20u);
  for (const auto& e : errors) {
    for (const auto& text : {e.message(), Describe(e)}) {
      EXPECT_EQ(text.find(tmdb_key), std::string::npos) << text;
      EXPECT_EQ(text.find(mdblist_key), std::string::npos) << text;
    }
  }
  ASSERT_EQ(log_lines.size(), errors.size());
  for (const auto& line : log_lines) {
    EXPECT_EQ(line.find(tmdb_key), std::string::npos) << line;
    EXPECT_EQ(line.find(mdblist_key), std::string::npos) << line;
  }
  // The requests did carry the keys: the checks above looked at real failures.
  EXPECT_NE(env.fake.Requests().front().query.find(mdblist_key), std::string::npos);
  EXPECT_NE(env.tmdb.fake.Requests().front().query.find(tmdb_key), std::string::npos);
}

}  // namespace
}  // namespace pellucine::lists
