/*
 * Exercises the provider client against an in-process fake of the API that records each request
 * and can be scripted per path. The tests cover the movie hash's size limits and value, how a
 * SearchQuery becomes a query string, result filtering and order, the choice of error message,
 * size caps, the two-step download and its quota errors, which links get fetched, the signed-in
 * root, token caching and refusal, redaction and the limiter's pace. Token age and limiter waits
 * run on a manual clock, so no test sleeps.
 */
#include "opensubtitles/client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "core/time_text.h"
#include "httpx/helpers.h"
#include "support/fake_opensubtitles.h"
#include "support/temp_dir.h"

namespace pellucine::opensubtitles {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeOpenSubtitles;
using testsupport::FakeResponse;
using Sub = FakeOpenSubtitles::Sub;

// A client of the fake with a bucket that never makes a test wait.
std::shared_ptr<Client> ClientOf(const FakeOpenSubtitles& fake, std::string key = "key",
                                 const core::WaitClock* clock = nullptr) {
  // The trailing "/" checks that NewWith trims it; the huge limiter never makes a test wait.
  return NewWith(key, "Pellucine v1.2.3", fake.BaseURL() + "/", std::make_shared<httpx::Limiter>(1e6, 1000), clock);
}

std::string WriteFile(const testsupport::TempDir& dir, const std::string& name, const std::string& bytes) {
  std::string path = (dir.path() / name).string();
  // Writes in binary mode; the temporary stream closes at the end of the statement, before Hash
  // reads the file.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A scripted reply with no extra headers.
FakeResponse Reply(int status, std::string body) { return FakeResponse{status, {}, std::move(body)}; }

TEST(Hash, EdgeSizes) {
  testsupport::TempDir dir;
  struct Case {
    const char* name;
    int64_t size;
    bool empty;
  };
  // The cases sit on both sides of each limit: 131072 is exactly two 64 KiB blocks and gets no
  // hash, while 9,000,000,000 is the first size refused.
  for (const Case& c : {Case{"exact", 131072, true}, Case{"one over", 131073, false},
                        Case{"sparse 9e9", 9000000000, true}, Case{"just under 9e9", 8999999999, false}}) {
    std::string path = (dir.path() / c.name).string();
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate makes a sparse file, so even the 9e9 case writes no data.
    ASSERT_EQ(::ftruncate(fd, c.size), 0);  // sparse: all zero bytes
    ::close(fd);
    auto h = Hash(path);
    ASSERT_TRUE(h) << h.error().message();
    if (c.empty) {
      EXPECT_EQ(*h, "") << c.name;
    } else {
      // All zeros: the sum is the size alone.
      char want[17];
      // With all-zero blocks only the size adds to the sum; e.g. 131073 gives "0000000000020001".
      std::snprintf(want, sizeof want, "%016llx", static_cast<unsigned long long>(c.size));
      EXPECT_EQ(*h, want) << c.name;
    }
  }
}

TEST(Hash, KnownPatternAndMissingFile) {
  testsupport::TempDir dir;
  std::string bytes(200000, '\0');
  // A repeating byte pattern makes the first and last blocks differ, so the expected value pins
  // the byte order and the block positions.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 256);
  auto h = Hash(WriteFile(dir, "pattern", bytes));
  ASSERT_TRUE(h) << h.error().message();
  EXPECT_EQ(*h, "60a0df1f5fa2cd40");
  // A missing file fails at open instead of giving an empty hash.
  EXPECT_FALSE(Hash((dir.path() / "missing").string()));
}

TEST(Client, NoKeyFailsEveryNetworkCall) {
  FakeOpenSubtitles fake;
  // A key of blanks trims to empty.
  auto c = ClientOf(fake, "  ");
  core::Context ctx;
  EXPECT_FALSE(c->Configured());
  EXPECT_TRUE(c->Search(ctx, {}).error().Is(kErrProviderNoKey));
  EXPECT_TRUE(c->Download(ctx, 1).error().Is(kErrProviderNoKey));
  EXPECT_TRUE(c->Status(ctx).error().Is(kErrProviderNoKey));
  EXPECT_TRUE(c->Verify(ctx, "u", "p").error().Is(kErrProviderNoKey));
  // Each call fails before a request, so the fake sees none.
  EXPECT_EQ(fake.APICount(), 0);
  EXPECT_EQ(std::string(kErrProviderNoKey.text), "opensubtitles: no API key in this build");
}

TEST(Client, SearchQueries) {
  FakeOpenSubtitles fake;
  auto c = ClientOf(fake);
  core::Context ctx;
  struct Case {
    const char* name;
    SearchQuery q;
    std::string want;
  };
  // Each expected query also shows the keys in ascending order and the commas left literal.
  const Case cases[] = {
      {"languages sorted, hash lower-cased", {.TMDBID = 603, .MovieHash = "ABCDEF0123456789", .Languages = {"fr", "en"}},
       "languages=en,fr&moviehash=abcdef0123456789&tmdb_id=603&type=movie"},
      {"episode ignores the rest",
       {.TMDBID = 1, .IMDbID = "tt1", .ParentTMDBID = 1399, .Season = 2, .Episode = 3, .Query = "x"},
       "episode_number=3&parent_tmdb_id=1399&season_number=2&type=episode"},
      {"episode without numbers", {.ParentTMDBID = 1399}, "parent_tmdb_id=1399&type=episode"},
      {"imdb without zeros", {.IMDbID = "TT0012345"}, "imdb_id=12345"},
      {"imdb of zeros sends nothing", {.IMDbID = "tt0000000"}, ""},
      {"query lower-cased, blanks as plus",
       {.Season = 1, .Query = "Der Große Film, Teil 2", .Year = 1999},
       "query=der+gro%C3%9Fe+film,+teil+2&season_number=1&year=1999"},
  };
  for (const Case& tc : cases) {
    // Without an account, each search makes exactly one request, so the last one belongs to this
    // case.
    ASSERT_TRUE(c->Search(ctx, tc.q)) << tc.name;
    auto last = fake.Requests().back();
    EXPECT_EQ(last.method, "GET") << tc.name;
    EXPECT_EQ(last.path, "/subtitles") << tc.name;
    EXPECT_EQ(last.query, tc.want) << tc.name;
  }
  auto last = fake.Requests().back();
  // The final request's headers hold for every search: key and user agent always, no token without
  // an account, and no body type for a GET.
  EXPECT_EQ(last.Header("Api-Key"), "key");
  EXPECT_EQ(last.Header("User-Agent"), "Pellucine v1.2.3");
  EXPECT_EQ(last.Header("Accept"), "application/json");
  EXPECT_FALSE(last.Header("Authorization"));  // no account
  EXPECT_FALSE(last.Header("Content-Type"));    // no body
}

TEST(Client, SearchFiltersAndOrdersResults) {
  FakeOpenSubtitles fake;
  // Entries 2 (two files) and 4 (machine-translated) are dropped. 7 leads as the only kept hash
  // match and 5 follows as trusted. Next come the non-AI entries by downloads: 8 with 20, then 1
  // and 9 with 10 in listed order. 6 comes last despite its 1000 downloads.
  fake.SetResults({
      Sub{.file_id = 1, .release = "plain", .downloads = 10},
      Sub{.file_id = 2, .release = "two files", .hash_match = true, .files = 2},
      Sub{.file_id = 4, .release = "machine", .hash_match = true, .machine_translated = true},
      Sub{.file_id = 5, .file_name = "from-file-name.srt", .trusted = true, .downloads = 1},
      Sub{.file_id = 6, .release = "ai", .ai_translated = true, .downloads = 1000},
      Sub{.file_id = 7, .release = "hash", .hash_match = true, .hearing_impaired = true, .foreign_parts_only = true},
      Sub{.file_id = 8, .release = "plain more", .downloads = 20},
      Sub{.file_id = 9, .release = "plain same", .downloads = 10},
  });
  auto c = ClientOf(fake);
  auto r = c->Search(core::Context(), {.Query = "x"});
  ASSERT_TRUE(r) << r.error().message();
  std::vector<int64_t> ids;
  for (const auto& x : *r) ids.push_back(x.FileID);
  EXPECT_EQ(ids, (std::vector<int64_t>{7, 5, 8, 1, 9, 6}));
  const Result& hash = (*r)[0];
  EXPECT_TRUE(hash.HashMatch && hash.HearingImpaired && hash.ForeignPartsOnly);
  EXPECT_EQ(hash.Release, "hash");
  // Language, fps and upload date are the fake's defaults for every entry.
  EXPECT_EQ(hash.Language, "en");
  EXPECT_DOUBLE_EQ(hash.FPS, 23.976);
  EXPECT_EQ(hash.Uploaded, core::ParseRFC3339("2024-05-01T10:00:00Z").value());
  // Entry 5 has no release, so its file name is used.
  EXPECT_EQ((*r)[1].Release, "from-file-name.srt");
  EXPECT_TRUE((*r)[1].Trusted);
  EXPECT_TRUE((*r)[5].AITranslated);
  EXPECT_EQ((*r)[5].Downloads, 1000);
}

TEST(Client, ErrorReplies) {
  FakeOpenSubtitles fake;
  auto c = ClientOf(fake);
  core::Context ctx;
  std::string long_body(300, 'x');
  struct Case {
    FakeResponse reply;
    std::string want;
  };
  // One case per step of message selection: "message" beats "errors"; an empty "message" falls to
  // the joined errors; a non-JSON body is trimmed; a long body is cut to 200 bytes; a 302 is an
  // error, since only statuses below 300 succeed.
  const Case cases[] = {
      {Reply(500, R"({"message":"boom","errors":["a"]})"), "opensubtitles: HTTP 500: boom"},
      {Reply(400, R"({"message":"","errors":["first","second"]})"), "opensubtitles: HTTP 400: first; second"},
      {Reply(502, "  <html>bad gateway</html>\n"), "opensubtitles: HTTP 502: <html>bad gateway</html>"},
      {Reply(503, "  " + long_body), "opensubtitles: HTTP 503: " + long_body.substr(0, 200)},
      {Reply(302, "{}"), "opensubtitles: HTTP 302: {}"},
  };
  for (const Case& tc : cases) {
    // Scripting the path replaces the fake's normal reply for the next search.
    fake.Script("/subtitles", {tc.reply});
    auto r = c->Search(ctx, {.Query = "x"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), tc.want);
  }
}

TEST(Client, RepliesAndFilesAreCapped) {
  FakeOpenSubtitles fake;
  auto c = ClientOf(fake);
  core::Context ctx;
  // The padding alone is kMaxReply bytes, so the whole body is over the cap.
  std::string big = R"({"data":[],"pad":")" + std::string(kMaxReply, 'x') + "\"}";
  fake.Script("/subtitles", {Reply(200, big)});
  auto r = c->Search(ctx, {.Query = "x"});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(httpx::kErrReplyTooLarge)) << r.error().message();

  // A file of exactly kMaxFile bytes is accepted, and one byte more is refused.
  fake.SetFile(1, std::string(kMaxFile, 'a'));
  fake.SetFile(2, std::string(kMaxFile + 1, 'a'));
  auto ok = c->Download(ctx, 1);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->Bytes.size(), static_cast<size_t>(kMaxFile));
  auto over = c->Download(ctx, 2);
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().Is(httpx::kErrReplyTooLarge)) << over.error().message();
}

TEST(Client, DownloadWithoutAccountAndItsQuota) {
  FakeOpenSubtitles fake;
  auto c = ClientOf(fake);
  core::Context ctx;
  // No account is set, so the download is anonymous.
  auto d = c->Download(ctx, 42);
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(d->Bytes, FakeOpenSubtitles::FileText(42));
  EXPECT_EQ(d->FileName, "file-42.srt");
  EXPECT_EQ(d->Remaining, 99);
  EXPECT_EQ(d->ResetAt, core::ParseRFC3339("2030-01-02T00:00:00Z").value());
  auto reqs = fake.Requests();
  // One POST to the API for the link, and one GET of the link itself.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, R"({"file_id":42})");
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  EXPECT_FALSE(reqs[0].Header("Authorization"));
  // The file fetch carries the User-Agent and nothing of the key.
  EXPECT_EQ(reqs[1].path, "/files/42.srt");
  EXPECT_EQ(reqs[1].Header("User-Agent"), "Pellucine v1.2.3");
  EXPECT_FALSE(reqs[1].Header("Api-Key"));
  EXPECT_FALSE(reqs[1].Header("Authorization"));

  // An empty link: the quota is used up.
  fake.SetRemaining(0, "You have downloaded your allowed 5 subtitles");
  // The message keeps the provider's words after the package prefix, and the reset time comes from
  // the reply that had the empty link.
  auto used = c->Download(ctx, 43);
  ASSERT_FALSE(used);
  EXPECT_TRUE(used.error().Is(kErrQuotaUsedUp));
  EXPECT_EQ(used.error().message(), "opensubtitles: You have downloaded your allowed 5 subtitles");
  ASSERT_TRUE(used.error().As<QuotaError>());
  EXPECT_EQ(used.error().As<QuotaError>()->ResetAt, core::ParseRFC3339("2030-01-02T00:00:00Z").value());

  // A 406 too.
  fake.Script("/download", {Reply(406, R"({"message":"quota reached","reset_time_utc":"2031-01-01T00:00:00Z"})")});
  // The 406 body's message and reset time carry into the QuotaError.
  auto refused = c->Download(ctx, 44);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(kErrQuotaUsedUp));
  EXPECT_EQ(refused.error().message(), "opensubtitles: quota reached");
  EXPECT_EQ(refused.error().As<QuotaError>()->ResetAt, core::ParseRFC3339("2031-01-01T00:00:00Z").value());
  // Neither refusal fetches a file.
  EXPECT_EQ(fake.Count("/files/43.srt") + fake.Count("/files/44.srt"), 0);
}

TEST(Client, DownloadLinksOnlyToSafeAddresses) {
  FakeOpenSubtitles fake;
  auto c = ClientOf(fake);
  core::Context ctx;
  // The ftp and file schemes and a link with user information are all refused before any fetch.
  for (std::string link : {std::string("ftp://127.0.0.1/x.srt"), std::string("file:///etc/passwd"),
                           fake.URL("/files/5.srt").replace(0, 7, "http://user:pw@")}) {
    fake.SetLink(link);
    auto d = c->Download(ctx, 5);
    ASSERT_FALSE(d) << link;
    EXPECT_EQ(d.error().message(), "opensubtitles: download link refused");
  }
  EXPECT_EQ(fake.Count("/files/5.srt"), 0);
  fake.SetLink(fake.URL("/files/5.srt"));
  // A link that passes the rules but answers 404 reports that status.
  fake.Script("/files/5.srt", {Reply(404, "gone")});
  auto gone = c->Download(ctx, 5);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "opensubtitles: download link: HTTP 404");
  // A redirect away from the fake to another scheme is not followed.
  fake.Script("/files/5.srt", {FakeResponse{302, {{"Location", "ftp://127.0.0.1/x"}}, ""}});
  // The redirect policy refuses the ftp target, so the download fails.
  EXPECT_FALSE(c->Download(ctx, 5));

  struct Case {
    const char* link;
    bool http_ok;
    bool want;
  };
  // LinkAllowed on its own: http passes only with http_ok, and user information with or without a
  // password is refused. A missing host, a relative path or a non-URL scheme fail in every case.
  for (const Case& tc : {Case{"https://dl.example.org/f/1", false, true}, Case{"http://dl.example.org/f/1", false, false},
                         Case{"http://dl.example.org/f/1", true, true}, Case{"https://u:p@dl.example.org/", false, false},
                         Case{"https://u@dl.example.org/", false, false}, Case{"https:///nohost", false, false},
                         Case{"/relative", true, false}, Case{"javascript:alert(1)", true, false}}) {
    EXPECT_EQ(LinkAllowed(tc.link, tc.http_ok), tc.want) << tc.link;
  }
}

TEST(Client, SignedInBaseTakesOnlyABareHostUnderTheProvidersOrigin) {
  const std::string def(kDefaultBaseURL);
  struct Case {
    std::string base, reply, want;
  };
  // The reply may name a bare host, with an https prefix, a trailing slash or a port. Anything
  // with a path, "@", a query, the http scheme or an over-long port keeps the default. The last
  // case has a custom http root, which ignores the reply.
  const Case cases[] = {
      {def, "vip-api.opensubtitles.com", "https://vip-api.opensubtitles.com/api/v1"},
      {def, "https://vip-api.opensubtitles.com/", "https://vip-api.opensubtitles.com/api/v1"},
      {def, "api.example.org:8443", "https://api.example.org:8443/api/v1"},
      {def, "", def},
      {def, "evil.example.org/path", def},
      {def, "user@evil.example.org", def},
      {def, "evil.example.org?x=1", def},
      {def, "http://evil.example.org", def},
      {def, "evil.example.org:99999999", def},
      {"http://127.0.0.1:5/api/v1", "vip-api.opensubtitles.com", "http://127.0.0.1:5/api/v1"},
  };
  for (const Case& tc : cases) EXPECT_EQ(SignedInBase(tc.base, tc.reply), tc.want) << tc.reply;
}

TEST(Client, SignInOnceThenReuseTheTokenAndRetryA401Once) {
  FakeOpenSubtitles fake;
  fake.AddAccount("ann", "s3cret");
  core::ManualClock clock;
  auto c = ClientOf(fake, "key", &clock);
  // The user name is trimmed; the password is taken as given.
  c->SetCredentials("  ann ", "s3cret");
  EXPECT_EQ(c->Username(), "ann");
  core::Context ctx;
  ASSERT_TRUE(c->Search(ctx, {.Query = "x"}));
  ASSERT_TRUE(c->Search(ctx, {.Query = "y"}));
  // The second search reuses the first token.
  EXPECT_EQ(fake.Count("/login"), 1);
  auto reqs = fake.Requests();
  // The body's keys come out in nlohmann's sorted order, so password precedes username.
  EXPECT_EQ(reqs[0].body, R"({"password":"s3cret","username":"ann"})");
  EXPECT_FALSE(reqs[0].Header("Authorization"));
  // token-1 is the fake's first token, sent as a bearer token.
  EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer token-1");
  auto account = c->Cached();
  ASSERT_TRUE(account);
  EXPECT_EQ(account->Level, "Sub leecher");
  EXPECT_EQ(account->AllowedDownloads, 20);
  // The sign-in reply carries no remaining count, so it stays -1.
  EXPECT_EQ(account->RemainingDownload, -1);

  // The token is refused: one new sign-in within the same call.
  fake.ExpireTokens();
  // The fake refuses the old token; do_ signs in again and repeats the search within one call.
  ASSERT_TRUE(c->Search(ctx, {.Query = "z"}));
  EXPECT_EQ(fake.Count("/login"), 2);
  EXPECT_EQ(fake.Requests().back().Header("Authorization"), "Bearer token-2");

  // A 401 on the retried request is returned.
  fake.Script("/subtitles", {Reply(401, R"({"message":"no"})"), Reply(401, R"({"message":"still no"})")});
  // The first 401 leads to the one retry with a new sign-in; the second 401 is returned as is.
  auto r = c->Search(ctx, {.Query = "z"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "opensubtitles: HTTP 401: still no");
  EXPECT_EQ(fake.Count("/login"), 3);

  // After 23 hours the token is signed in again.
  int logins = fake.Count("/login");
  // The token from the third sign-in is 22 hours old here and still reused. One more hour makes
  // its age exactly kTokenLife, which no longer counts as younger, so a new sign-in follows.
  clock.Advance(22h);
  ASSERT_TRUE(c->Search(ctx, {.Query = "z"}));
  EXPECT_EQ(fake.Count("/login"), logins);
  clock.Advance(1h);
  ASSERT_TRUE(c->Search(ctx, {.Query = "z"}));
  EXPECT_EQ(fake.Count("/login"), logins + 1);

  // Without a token a 401 is returned at once.
  c->SetCredentials("", "");
  // Clearing the account drops the token and the known account; the anonymous 401 comes back after
  // one request, with no retry.
  fake.Script("/subtitles", {Reply(401, R"({"message":"no"})")});
  int before = fake.Count("/subtitles");
  EXPECT_FALSE(c->Search(ctx, {.Query = "z"}));
  EXPECT_EQ(fake.Count("/subtitles"), before + 1);
  EXPECT_FALSE(c->Cached());
}

TEST(Client, RefusedSignInIsRecordedUntilTheAccountChanges) {
  FakeOpenSubtitles fake;
  fake.AddAccount("ann", "right");
  auto c = ClientOf(fake);
  core::Context ctx;
  // The fake refuses the wrong password on the first Download.
  c->SetCredentials("ann", "wrong-password");
  for (int i = 0; i < 2; ++i) {
    auto d = c->Download(ctx, 1);
    ASSERT_FALSE(d);
    EXPECT_TRUE(d.error().Is(kErrSignInFailed));
    EXPECT_EQ(d.error().message(), "opensubtitles: sign-in failed: Error, invalid username/password");
    EXPECT_EQ(d.error().message().find("wrong-password"), std::string::npos);
    // Status is strict too, and it sees the recorded refusal without a new sign-in.
    EXPECT_TRUE(c->Status(ctx).error().Is(kErrSignInFailed));
  }
  // Four strict calls made one sign-in between them, and no download request was sent.
  EXPECT_EQ(fake.Count("/login"), 1);
  EXPECT_EQ(fake.Count("/download"), 0);
  // A search goes on without an account.
  ASSERT_TRUE(c->Search(ctx, {.Query = "x"}));
  EXPECT_FALSE(fake.Requests().back().Header("Authorization"));
  // The search did not try to sign in again.
  EXPECT_EQ(fake.Count("/login"), 1);

  c->SetCredentials("ann", "wrong-password");  // the same: still refused
  EXPECT_FALSE(c->Download(ctx, 1));
  EXPECT_EQ(fake.Count("/login"), 1);
  // A new password clears the refusal, so the next download signs in.
  c->SetCredentials("ann", "right");
  auto d = c->Download(ctx, 1);
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(fake.Count("/login"), 2);
  // Download wrote the reply's remaining count into the account learnt at sign-in.
  EXPECT_EQ(c->Cached()->RemainingDownload, 99);

  // Status asks the provider and replaces the known account.
  auto st = c->Status(ctx);
  ASSERT_TRUE(st && *st);
  EXPECT_EQ((*st)->RemainingDownload, 99);
  EXPECT_EQ((*st)->ResetAt, core::ParseRFC3339("2030-01-02T00:00:00Z").value());

  // A reply without a token is refused too, but not recorded.
  fake.Script("/login", {Reply(200, R"({"user":{}})")});
  // Verify signs in through its own probe. The scripted reply without a token fails it, and the
  // next Verify succeeds against the fake's normal reply.
  EXPECT_EQ(c->Verify(ctx, "ann", "right").error().message(), "opensubtitles: sign-in failed: no token");
  EXPECT_TRUE(c->Verify(ctx, "ann", "right"));
  // An account the fake does not know is refused.
  EXPECT_TRUE(c->Verify(ctx, "bob", "x").error().Is(kErrSignInFailed));
  // Verify leaves the client's own sign-in alone.
  int logins = fake.Count("/login");
  // No sign-in follows, since this client's own token survived the probes.
  ASSERT_TRUE(c->Search(ctx, {.Query = "x"}));
  EXPECT_EQ(fake.Count("/login"), logins);
}

TEST(Client, TransportErrorsHideTheAddressQuery) {
  FakeOpenSubtitles fake;
  std::string closed;
  {
    // The inner fake is destroyed at the end of the block, leaving an address where nothing
    // listens.
    FakeOpenSubtitles gone;
    closed = gone.BaseURL();
  }
  // Built directly, so that its base is the closed address.
  auto c = NewWith("key", "ua", closed, std::make_shared<httpx::Limiter>(1e6, 1000));
  auto r = c->Search(core::Context(), {.Query = "secret title"});
  ASSERT_FALSE(r);
  // The query's words must not appear in the transport error, while the path does.
  EXPECT_EQ(r.error().message().find("secret"), std::string::npos) << r.error().message();
  EXPECT_NE(r.error().message().find("/subtitles"), std::string::npos) << r.error().message();
}

TEST(Client, BurstOfFourThenFourASecond) {
  FakeOpenSubtitles fake;
  core::ManualClock clock;
  // No limiter is given, so NewWith makes the default one on the manual clock.
  auto c = NewWith("key", "ua", fake.BaseURL(), nullptr, &clock);
  core::Context ctx;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(c->Search(ctx, {.Query = "x"}));
  EXPECT_EQ(fake.Count("/subtitles"), 4);
  // The fifth search must wait for a token, so it runs on its own thread.
  std::jthread fifth([&] { EXPECT_TRUE(c->Search(ctx, {.Query = "x"})); });
  // Waits until that thread is asleep in the limiter.
  clock.WaitForSleepers(1);
  EXPECT_EQ(fake.Count("/subtitles"), 4);
  // At four a second a new token takes 250 ms, so 249 ms is not enough.
  clock.Advance(249ms);
  EXPECT_EQ(fake.Count("/subtitles"), 4);
  clock.Advance(1ms);
  fifth.join();
  EXPECT_EQ(fake.Count("/subtitles"), 5);

  // A waiting caller whose context ends gives up.
  auto [short_ctx, cancel] = core::Context::WithCancel(ctx);
  std::jthread sixth([&, sctx = short_ctx] { EXPECT_TRUE(c->Search(sctx, {.Query = "x"}).error().Is(core::kCanceled)); });
  clock.WaitForSleepers(1);
  cancel();
  sixth.join();
  // The canceled search never reached the fake.
  EXPECT_EQ(fake.Count("/subtitles"), 5);
}

}  // namespace
}  // namespace pellucine::opensubtitles
