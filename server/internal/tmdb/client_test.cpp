/*
 * Tests of the TMDB client that run it against a fake TMDB server held by testing::Env, together
 * with a manual clock that Env also holds. Each test builds a fresh Env, scripts replies or faults
 * for a path, calls client methods, then checks the fake's request log, the clock time that passed
 * and the error text. Calls that may wait on the clock run inside env.Drive. Results pass through
 * Seen, and the error texts gathered in SeenErrors are checked at teardown by a global
 * environment. LimiterTest checks the token bucket on its own.
 */
#include "tmdb/client.h"

#include <ctime>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "tmdb/test_env.h"

namespace pellucine::tmdb {
namespace {

using namespace std::chrono_literals;
using core::Context;
using testing::Env;
using testing::kKey;
using testing::kToken;
using testing::Seen;
using Fault = testsupport::FakeTMDB::Fault;

// Formats a time point as an HTTP date in GMT, for use as a Retry-After value. gmtime_r fills a
// local tm, so no shared static result is touched, and the fixed-width format fits easily in 64
// bytes.
std::string HTTPDate(core::TimePoint t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

// A key is sent in one of two ways. kKey goes out as the api_key query parameter, and so does the
// same key padded with spaces and a newline, because it is trimmed first. kToken goes out as a
// Bearer Authorization header and leaves the query empty. The strings "eyj-lower" and "ey" are
// still sent as api_key.
TEST(ClientTest, KeyForms) {
  struct Case {
    std::string key;
    std::string bearer;  // the Authorization header expected, "" for none
    std::string query;   // the api_key expected in the query, "" for none
  } cases[] = {
      {kKey, "", kKey},
      {std::string("  ") + kKey + "\n", "", kKey},
      {kToken, std::string("Bearer ") + kToken, ""},
      {"eyj-lower", "", "eyj-lower"},
      {"ey", "", "ey"},
  };
  for (const auto& c : cases) {
    Env env(c.key);
    EXPECT_TRUE(env.client->Configured());
    auto r = Seen(env.client->GetMovieReleaseDates(Context::Background(), 1001));
    ASSERT_TRUE(r) << r.error().message();
    auto log = env.fake.Requests();
    ASSERT_EQ(log.size(), 1u);
    const auto& req = log[0];
    EXPECT_EQ(req.path, "/movie/1001/release_dates");
    // The release-dates call adds no parameters of its own, so with a Bearer token the target is
    // the bare path followed by "?".
    EXPECT_EQ(req.target, c.query.empty() ? "/movie/1001/release_dates?" : "/movie/1001/release_dates?api_key=" + c.query)
        << c.key;
    // Wraps the logged headers in a FakeRequest only to use its Header lookup; value_or("") turns
    // a missing header into the "" that cases with no bearer expect.
    testsupport::FakeRequest as_sent{.headers = req.headers};
    EXPECT_EQ(as_sent.Header("Authorization").value_or(""), c.bearer) << c.key;
    EXPECT_EQ(as_sent.Header("Accept").value_or(""), "application/json");
  }
}

// Parameters come out in key order (api_key, include_adult, query, year). The space becomes %20
// and "&" becomes %26, so the title cannot split the query.
TEST(ClientTest, QueryIsSortedAndEncoded) {
  Env env;
  auto r = Seen(env.client->SearchMovies(Context::Background(), "Harbor of Glass & co", 2021));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(env.fake.Requests().at(0).target,
            std::string("/search/movie?api_key=") + kKey + "&include_adult=false&query=Harbor%20of%20Glass%20%26%20co&year=2021");
}

// Empty, space-only and tab/newline keys all count as no key. Each kind of call fails with
// kErrTMDBNoKey, including Verify given the same blank key, and the fake receives zero requests.
TEST(ClientTest, NoKeySendsNothing) {
  for (std::string key : {"", "   ", "\t\n"}) {
    Env env(key);
    EXPECT_FALSE(env.client->Configured());
    auto ctx = Context::Background();
    auto status = [](const auto& r) { return testing::Status(Seen(r)); };
    std::vector<core::Status> results{
        status(env.client->SearchMovies(ctx, "x", 0)),
        status(env.client->GetMovie(ctx, 1001)),
        status(env.client->GetSeasonPosters(ctx, 2001, 1)),
        status(env.client->Trending(ctx, "all", "day", 1)),
        status(env.client->Verify(ctx, key)),
    };
    for (const auto& r : results) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().Is(kErrTMDBNoKey));
      EXPECT_EQ(r.error().message(), "tmdb: no API key configured");
    }
    EXPECT_EQ(env.fake.Requests().size(), 0u);
  }
  EXPECT_FALSE(Configured(nullptr));
  // A client built with no key starts working once SetAPIKey is given a key padded with spaces,
  // which is trimmed.
  Env later("");
  later.client->SetAPIKey(std::string(" ") + kKey + " ");
  EXPECT_TRUE(Configured(later.client.get()));
  EXPECT_TRUE(Seen(later.client->GetMovie(Context::Background(), 1001)));
}

// Each case scripts a single reply and expects exactly one request, so none of these outcomes is
// retried. A 204 counts as failure even though it is 2xx, a 301 is not followed, and the 418 error
// carries TMDB's message.
TEST(ClientTest, StatusesMapToErrors) {
  struct Case {
    std::string name;
    Fault fault;
    bool bad_key;
    const core::Code* code;
    std::string text;
  } cases[] = {
      {"refused key", {}, true, &kErrTMDBInvalidKey, "tmdb: invalid API key"},
      {"404", {.status = 404}, false, &kErrTMDBNotFound, "tmdb: not found"},
      {"204 is no success", {.status = 204}, false, nullptr, "tmdb: /movie/1001 returned 204: "},
      {"418 names TMDB's message", {.status = 418, .message = "I'm a teapot"}, false, nullptr,
       "tmdb: /movie/1001 returned 418: I'm a teapot"},
      {"redirects are not followed into success", {.status = 301, .message = "moved"}, false, nullptr,
       "tmdb: /movie/1001 returned 301: moved"},
      {"malformed JSON", {.body = "{\"id\": 10"}, false, nullptr, "tmdb: decode /movie/1001: "},
  };
  for (const auto& c : cases) {
    Env env;
    env.fake.SetBadKey(c.bad_key);
    env.fake.Script("/movie/1001", {c.fault});
    auto r = Seen(env.client->GetMovie(Context::Background(), 1001));
    ASSERT_FALSE(r) << c.name;
    // The check is a prefix match, so the decode case's text may continue after "decode
    // /movie/1001: ".
    EXPECT_TRUE(r.error().message().starts_with(c.text)) << c.name << ": " << r.error().message();
    if (c.code) {
      // Wrapping the error in an outer one must keep it matching its code, so callers can test
      // with Is after adding context.
      EXPECT_TRUE(core::Error::Wrap("outer", r.error()).Is(*c.code)) << c.name;
    }
    EXPECT_EQ(env.fake.Count("/movie/1001"), 1) << c.name;
  }
}

// A reply holding a byte that is not valid UTF-8 still decodes; the title keeps the rest of its
// text with that byte replaced.
TEST(ClientTest, InvalidUTF8DecodesWithReplacement) {
  Env env;
  env.fake.Script("/movie/1001", {{.body = "{\"id\":1001,\"title\":\"Lan\xfftern\"}"}});
  auto r = Seen(env.client->GetMovie(Context::Background(), 1001));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->Title, "Lan\xef\xbf\xbdtern");
}

// The HTTP date is 7 s past a separate Env's clock. Each case expects a 7 s wait, so it relies on
// every Env's clock starting at the same instant.
TEST(ClientTest, TooManyRequestsWaits) {
  Env probe;
  const std::string date = HTTPDate(probe.clock.Now() + 7s);
  struct Case {
    std::string name;
    std::vector<Fault> faults;
    std::chrono::nanoseconds waited;
    int requests;
    std::string error;  // "" for success
  } cases[] = {
      {"Retry-After capped at 30 s", {{.status = 429, .retry_after = "120"}}, 30s, 2, ""},
      {"Retry-After as an HTTP date", {{.status = 429, .retry_after = date}}, 7s, 2, ""},
      {"no Retry-After: twice the backoff", {{.status = 429}}, 2s, 2, ""},
      {"unreadable Retry-After: twice the backoff", {{.status = 429, .retry_after = "soon"}}, 2s, 2, ""},
      {"the fourth 429 is returned",
       {{.status = 429, .retry_after = "1"},
        {.status = 429, .retry_after = "1"},
        {.status = 429, .retry_after = "1"},
        {.status = 429, .retry_after = "1", .message = "slow down"}},
       3s,
       4,
       "tmdb: /search/movie returned 429: slow down"},
  };
  for (const auto& c : cases) {
    Env env;
    env.fake.Script("/search/movie", c.faults);
    auto r = env.Drive([&] { return Seen(env.client->SearchMovies(Context::Background(), "lantern", 0)); });
    EXPECT_EQ(env.Elapsed(), c.waited) << c.name;
    EXPECT_EQ(env.fake.Count("/search/movie"), c.requests) << c.name;
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().message();
      EXPECT_EQ(r->size(), 2u) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message(), c.error) << c.name;
    }
  }
}

// 5xx replies get at most three attempts in total. Two 503s followed by success take 3 requests;
// three failures return the third's message. The waits vary, so elapsed time is checked as a
// range.
TEST(ClientTest, ServerErrorsAreRetriedTwice) {
  struct Case {
    std::vector<Fault> faults;
    int requests;
    std::string error;
  } cases[] = {
      {{{.status = 503}, {.status = 503}}, 3, ""},
      {{{.status = 500}, {.status = 502}, {.status = 503, .message = "third"}},
       3,
       "tmdb: /search/movie returned 503: third"},
  };
  for (const auto& c : cases) {
    Env env;
    env.fake.Script("/search/movie", c.faults);
    auto r = env.Drive([&] { return Seen(env.client->SearchMovies(Context::Background(), "lantern", 0)); });
    EXPECT_EQ(env.fake.Count("/search/movie"), c.requests);
    // Two waits: 0.5-1.5 s after the first failure, 1-3 s after the second.
    EXPECT_GE(env.Elapsed(), 1500ms);
    EXPECT_LT(env.Elapsed(), 4500ms);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

// A body of exactly kMaxReply bytes (4 << 20 = 4194304) is accepted. One byte more fails with
// httpx::kErrReplyTooLarge, wrapped as "read /configuration", and is not retried.
TEST(ClientTest, ReplySizeLimit) {
  struct Case {
    int64_t bytes;
    bool ok;
  } cases[] = {{kMaxReply, true}, {kMaxReply + 1, false}};
  for (const auto& c : cases) {
    Env env;
    env.fake.Script("/configuration", {{.body_bytes = c.bytes}});
    auto r = Seen(env.client->Verify(Context::Background(), kKey));
    EXPECT_EQ(r.has_value(), c.ok) << c.bytes;
    if (!c.ok) {
      EXPECT_TRUE(r.error().message().starts_with("tmdb: read /configuration: ")) << r.error().message();
      EXPECT_TRUE(r.error().Is(httpx::kErrReplyTooLarge));
    }
    EXPECT_EQ(env.fake.Count("/configuration"), 1);
  }
}

// The 10 s stalls outlast the 1 s this Env is built with, so each stalled attempt fails by timing
// out. One stall is retried and then succeeds, in 2 requests. Two stalls end after 2 requests, so
// the third scripted reply is never used. A dropped connection is not retried at all.
TEST(ClientTest, TimeOutsAreRetriedOnceOnly) {
  struct Case {
    std::string name;
    std::vector<Fault> faults;
    int requests;
    bool ok;
  } cases[] = {
      {"stalled first attempt", {{.stall = 10s}}, 2, true},
      {"stalled twice", {{.stall = 10s}, {.stall = 10s}, {}}, 2, false},
      {"dropped connection", {{.close = true}, {}}, 1, false},
  };
  for (const auto& c : cases) {
    Env env(kKey, 1s);
    env.fake.Script("/tv/2001", c.faults);
    auto r = env.Drive([&] { return Seen(env.client->GetTV(Context::Background(), 2001)); });
    EXPECT_EQ(env.fake.Count("/tv/2001"), c.requests) << c.name;
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    if (!r) {
      EXPECT_TRUE(r.error().message().starts_with("tmdb: Get \"")) << r.error().message();
      // The failed request's URL appears in the text, so the check confirms the api_key parameter
      // is not part of it.
      EXPECT_EQ(r.error().message().find("api_key"), std::string::npos) << r.error().message();
    }
  }

  // A refused connection is returned at once, without a wait.
  Env refused(kKey, 20s, testsupport::FakeTMDB::ClosedURL());
  auto r = refused.Drive([&] { return Seen(refused.client->GetTV(Context::Background(), 2001)); });
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().Is(core::kDeadlineExceeded));
  EXPECT_EQ(refused.clock.SleepCalls(), 0);
}

// Each setup makes GetMovie block in a clock wait. Ten Waits drain the limiter's burst, or a 429
// asks for 20 s, or a 500 leads to a retry backoff. Cancelling must end the wait without sending
// another request and without the clock moving.
TEST(ClientTest, CancellingAnyWaitReturnsAtOnce) {
  struct Case {
    std::string name;
    std::function<void(Env&)> setup;
  } cases[] = {
      {"limiter", [](Env& env) {
         for (int i = 0; i < 10; ++i) ASSERT_TRUE(env.limiter->Wait(Context::Background()));
       }},
      {"429", [](Env& env) { env.fake.Script("/movie/1001", {{.status = 429, .retry_after = "20"}}); }},
      {"5xx", [](Env& env) { env.fake.Script("/movie/1001", {{.status = 500}}); }},
  };
  for (const auto& c : cases) {
    Env env;
    c.setup(env);
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    auto fut = std::async(std::launch::async, [&, ctx = ctx] { return Seen(env.client->GetMovie(ctx, 1001)); });
    // Cancelling before the call is parked in a wait would test a different path, so the test
    // waits until one sleeper is blocked.
    env.clock.WaitForSleepers(1);
    const int sent = env.fake.Count("/movie/1001");
    cancel();
    // A 5 s real-time bound makes a wait that ignores cancellation fail the test instead of
    // hanging it.
    ASSERT_EQ(fut.wait_for(5s), std::future_status::ready) << c.name;
    auto r = fut.get();
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().Is(core::kCanceled)) << c.name << ": " << r.error().message();
    EXPECT_EQ(env.fake.Count("/movie/1001"), sent) << c.name;
    EXPECT_EQ(env.clock.Now(), env.start) << c.name;
  }
}

TEST(ClientTest, LimiterSharedWithVerify) {
  // A burst of 10, then 20 a second: 60 requests take 2.5 s of clock time,
  // whether they come from the client or from the clients Verify makes.
  Env env;
  env.Drive([&] {
    // The ten Verify calls use up the burst, so each of the 50 GetMovie calls waits 50 ms: 50 × 50
    // ms = 2.5 s.
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(Seen(env.client->Verify(Context::Background(), "candidate")));
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(Seen(env.client->GetMovie(Context::Background(), 1001)));
    return 0;
  });
  EXPECT_EQ(env.Elapsed(), 2500ms);
  EXPECT_EQ(env.fake.Requests().size(), 60u);
}

// A rate of 20 a second with a burst of 10. Calls 1–10 pass at 0, call 11 at 50 ms (1/20 s), and
// call 13 at 150 ms.
TEST(LimiterTest, BurstThenRate) {
  core::ManualClock clock;
  const auto start = clock.Now();
  Limiter limiter(20, 10, &clock);
  std::vector<std::chrono::nanoseconds> at;
  auto fut = std::async(std::launch::async, [&] {
    for (int i = 0; i < 13; ++i) {
      EXPECT_TRUE(limiter.Wait(Context::Background()));
      at.push_back(clock.Now() - start);
    }
  });
  while (fut.wait_for(1ms) != std::future_status::ready) clock.AdvanceToNextDeadline();
  ASSERT_EQ(at.size(), 13u);
  EXPECT_EQ(at[9], 0ns);
  EXPECT_EQ(at[10], 50ms);
  EXPECT_EQ(at[12], 150ms);
  // A second of rest fills the bucket again, to 10 and no more.
  clock.Advance(10s);
  const auto rested = clock.Now();
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(limiter.Wait(Context::Background()));
  EXPECT_EQ(clock.Now(), rested);
  EXPECT_EQ(clock.SleepCalls(), 3);
}

// Verify trims its candidate, so " good-key " is sent as api_key=good-key, and it leaves the
// client without a key.
TEST(ClientTest, Verify) {
  Env env("");
  EXPECT_TRUE(Seen(env.client->Verify(Context::Background(), " good-key ")));
  EXPECT_FALSE(env.client->Configured());  // a verified key is not stored
  auto log = env.fake.Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].target, "/configuration?api_key=good-key");

  auto empty = Seen(env.client->Verify(Context::Background(), "  "));
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().Is(kErrTMDBNoKey));

  env.fake.SetBadKey(true);
  auto refused = Seen(env.client->Verify(Context::Background(), "bad-key"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(kErrTMDBInvalidKey));
  // Only good-key and bad-key reached the fake; the blank candidate failed before any request.
  EXPECT_EQ(env.fake.Requests().size(), 2u);

  Env down("", 20s, testsupport::FakeTMDB::ClosedURL());
  auto unreachable = Seen(down.client->Verify(Context::Background(), "good-key"));
  ASSERT_FALSE(unreachable);
  // An unreachable server must not be reported as a refused or missing key, so callers can tell a
  // bad key from an outage.
  EXPECT_FALSE(unreachable.error().Is(kErrTMDBInvalidKey));
  EXPECT_FALSE(unreachable.error().Is(kErrTMDBNoKey));
}

// NewWith with no limiter, no HTTP client and a 0 ns backoff still works. Both trailing slashes
// are cut from the base URL, since the request path is the plain "/movie/1001/videos".
TEST(ClientTest, NewWithDefaults) {
  Env env;
  auto c = NewWith(kKey, env.fake.BaseURL() + "//", nullptr, 0ns, nullptr);
  EXPECT_TRUE(Seen(c->GetMovieVideos(Context::Background(), 1001)));
  EXPECT_EQ(env.fake.Requests().at(0).path, "/movie/1001/videos");
  EXPECT_FALSE(New("", "")->Configured());
}

void RequestMethods(Env& env) {
  auto ctx = Context::Background();
  auto& c = *env.client;
  auto last = [&] { return env.fake.Requests().back(); };
  // Drops the first parameter, the api_key, by cutting through the first "&"; with no "&" the
  // result is empty.
  auto query = [&] {
    std::string q = last().query;
    return q.substr(q.find('&') == std::string::npos ? q.size() : q.find('&') + 1);  // past api_key
  };

  auto movies = Seen(c.SearchMovies(ctx, "harbor of glass", 0));
  ASSERT_TRUE(movies);
  EXPECT_EQ(movies->size(), 2u);
  // Year 0 returns two results. Year 2021 narrows the search to one, and the query shows
  // year=2021.
  movies = Seen(c.SearchMovies(ctx, "harbor of glass", 2021));
  ASSERT_TRUE(movies);
  ASSERT_EQ(movies->size(), 1u);
  EXPECT_EQ(movies->at(0).ID, 1004);
  EXPECT_EQ(movies->at(0).OriginalTitle, "Port de verre");
  EXPECT_EQ(query(), "include_adult=false&query=harbor%20of%20glass&year=2021");

  auto shows = Seen(c.SearchTV(ctx, "saltmarsh", 2018));
  ASSERT_TRUE(shows);
  ASSERT_EQ(shows->size(), 1u);
  EXPECT_EQ(shows->at(0).OriginCountry, std::vector<std::string>{"GB"});
  // For shows the year is sent as first_air_date_year, which sorts ahead of the other keys.
  EXPECT_EQ(query(), "first_air_date_year=2018&include_adult=false&query=saltmarsh");

  auto movie = Seen(c.GetMovie(ctx, 1001));
  ASSERT_TRUE(movie);
  EXPECT_EQ(last().path, "/movie/1001");
  // One GetMovie request appends five sub-resources, with commas encoded as %2C. That is why
  // credits, release dates, keywords, recommendations and videos are all filled from a single
  // reply.
  EXPECT_EQ(query(), "append_to_response=credits%2Crelease_dates%2Cvideos%2Ckeywords%2Crecommendations"
                     "&include_video_language=en%2Cnull");
  EXPECT_EQ(movie->Title, "The Lantern Keeper");
  EXPECT_EQ(movie->Runtime, 104);
  EXPECT_EQ(movie->Credits.Cast.size(), 2u);
  EXPECT_EQ(movie->Credits.Crew.at(0).Job, "Director");
  EXPECT_EQ(movie->ReleaseDates.Certification("US"), "PG-13");
  ASSERT_TRUE(movie->Collection);
  EXPECT_EQ(movie->Collection->ID, 3001);
  EXPECT_EQ(movie->Keywords.Keywords.size(), 2u);
  EXPECT_EQ(movie->Recommendations.IDs(), (std::vector<int64_t>{1004, 1002}));
  EXPECT_EQ(movie->Videos.Results.size(), 2u);
  EXPECT_EQ(Year(movie->ReleaseDate), 2019);

  auto videos = Seen(c.GetMovieVideos(ctx, 1001));
  ASSERT_TRUE(videos);
  EXPECT_TRUE(videos->Results.at(0).Official);
  EXPECT_EQ(query(), "include_video_language=en%2Cnull");

  auto tv = Seen(c.GetTV(ctx, 2001));
  ASSERT_TRUE(tv);
  EXPECT_EQ(query(), "append_to_response=credits%2Ccontent_ratings%2Ckeywords%2Crecommendations");
  EXPECT_EQ(tv->ContentRatings.Certification("US"), "TV-14");
  EXPECT_EQ(tv->Keywords.Results.size(), 2u);
  ASSERT_TRUE(tv->NextEpisode);
  EXPECT_EQ(tv->NextEpisode->Name, "Return to the Fen");
  EXPECT_EQ(tv->Seasons.size(), 2u);
  EXPECT_EQ(tv->CreatedBy.at(0).Name, "Rowan Achterberg");

  auto rd = Seen(c.GetMovieReleaseDates(ctx, 1001));
  ASSERT_TRUE(rd);
  // Country codes are given in lower case here, yet they match the fake's certifications.
  EXPECT_EQ(rd->Certification("gb"), "12A");
  auto cr = Seen(c.GetTVContentRatings(ctx, 2001));
  ASSERT_TRUE(cr);
  EXPECT_EQ(cr->Certification("de"), "12");
  auto tvdb = Seen(c.TVDBID(ctx, 2001));
  ASSERT_TRUE(tvdb);
  EXPECT_EQ(*tvdb, 90001);

  auto found = Seen(c.Find(ctx, "tt9000001", "imdb_id"));
  ASSERT_TRUE(found);
  EXPECT_EQ(last().target, std::string("/find/tt9000001?api_key=") + kKey + "&external_source=imdb_id");
  ASSERT_EQ(found->MovieResults.size(), 1u);
  EXPECT_EQ(found->MovieResults[0].ID, 1001);
  found = Seen(c.Find(ctx, "90001", "tvdb_id"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->TVResults.at(0).ID, 2001);
  // The outside id is escaped in the path: "/" becomes %2F and the space becomes %20, so it stays
  // a single path segment.
  found = Seen(c.Find(ctx, "a/b c", "imdb_id"));
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->MovieResults.empty());
  EXPECT_EQ(last().path, "/find/a%2Fb%20c");

  auto season = Seen(c.GetSeason(ctx, 2001, 1));
  ASSERT_TRUE(season);
  EXPECT_EQ(season->Episodes.size(), 2u);
  // The fake starts serving a changed season, and the next GetSeason shows the third episode, so
  // each call sends its own request.
  env.fake.SetVersion(2);  // the season gains an episode
  season = Seen(c.GetSeason(ctx, 2001, 1));
  ASSERT_TRUE(season);
  ASSERT_EQ(season->Episodes.size(), 3u);
  EXPECT_EQ(season->Episodes[2].Name, "The Sluice Gate");

  auto groups = Seen(c.GetEpisodeGroups(ctx, 2001));
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 1u);
  auto group = Seen(c.GetEpisodeGroup(ctx, groups->at(0).ID));
  ASSERT_TRUE(group);
  EXPECT_EQ(last().path, "/tv/episode_group/6a01b2c3d4e5f60718293a4b");
  EXPECT_EQ(group->Groups.at(0).Episodes.at(0).EpisodeNumber, 2);

  struct Posters {
    std::function<core::Result<std::vector<Poster>>()> call;
    std::string path;
    size_t count;
  } posters[] = {
      {[&] { return c.GetMoviePosters(ctx, 1001); }, "/movie/1001/images", 2},
      {[&] { return c.GetTVPosters(ctx, 2001); }, "/tv/2001/images", 1},
      {[&] { return c.GetSeasonPosters(ctx, 2001, 1); }, "/tv/2001/season/1/images", 1},
  };
  for (const auto& p : posters) {
    auto r = Seen(p.call());
    ASSERT_TRUE(r) << p.path;
    EXPECT_EQ(r->size(), p.count) << p.path;
    EXPECT_EQ(last().path, p.path);
    EXPECT_FALSE(r->at(0).FilePath.empty());
  }

  // A show the fake does not know makes TVDBID fail with kErrTMDBNotFound.
  auto missing = Seen(c.TVDBID(ctx, 424242));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(kErrTMDBNotFound));
}

TEST(ClientTest, RequestMethods) {
  Env env;
  // The helper makes 22 calls, more than the limiter's burst of 10, so it runs under env.Drive to
  // advance the manual clock through the limiter waits.
  env.Drive([&] { RequestMethods(env); });
}

// Every error text the tests met, checked once they have all run: none may
// hold the key or the token.
class KeyNeverInErrors : public ::testing::Environment {
 public:
  // The check takes SeenErrorsMu because async test threads may also have added texts. Requiring
  // more than 20 texts makes sure the scan covered a real sample.
  void TearDown() override {
    std::lock_guard lock(testing::SeenErrorsMu());
    EXPECT_GT(testing::SeenErrors().size(), 20u);
    for (const auto& text : testing::SeenErrors()) {
      EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
      EXPECT_EQ(text.find(kKey), std::string::npos) << text;
      EXPECT_EQ(text.find("good-key"), std::string::npos) << text;
    }
  }
};
// A namespace-scope initializer registers the environment before the tests run; gtest takes
// ownership of the object.
const auto* const kKeyCheck = ::testing::AddGlobalTestEnvironment(new KeyNeverInErrors);

}  // namespace
}  // namespace pellucine::tmdb
