/*
 * Tests the subtitle service against a fake OpenSubtitles server, a migrated test database and a
 * fake clock. Each test builds an Env, which wires a settings store, a provider client pointed at
 * the fake and the service, then drives the public methods and checks three things: the returned
 * values, the JSON the API layer makes of them, and the fake's request counts. The counts show
 * when a search or download is shared or reused instead of asked again. Hold, WaitHeld and Release
 * on the fake pause a provider route so two callers can overlap in a known order.
 */
#include "subtitles/service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "api/record.h"
#include "db/testing_fixture.h"
#include "support/fake_opensubtitles.h"
#include "support/temp_dir.h"

namespace pellucine::subtitles {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeOpenSubtitles;
using testsupport::FakeResponse;
using Sub = FakeOpenSubtitles::Sub;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A migrated database with one film library, the fake provider, and the
// service over them.
struct Env {
  // Members are built in declaration order, so the fixture's database and the temp directory exist
  // before the constructor body uses them.
  db::CatalogueFixture f;
  testsupport::TempDir dir;
  FakeOpenSubtitles fake;
  // The fake clock moves only when a test calls Advance, so the age of a kept search is exactly
  // what the test sets.
  core::FakeClock clock{core::TimePoint{} + 24h * 365 * 30};
  std::shared_ptr<settings::Store> store;
  std::shared_ptr<opensubtitles::Client> client;
  std::unique_ptr<Service> svc;
  core::Context ctx;
  int64_t lib = 0;

  // An empty key builds a client with no provider key, which the no-key test uses to check that
  // nothing reaches the fake.
  explicit Env(std::string key = "key") {
    store = std::make_shared<settings::Store>(db::SettingsQueries(f.db()));
    client = opensubtitles::NewWith(key, "Pellucine vtest", fake.BaseURL(),
                                    std::make_shared<httpx::Limiter>(1e6, 1000));
    svc = std::make_unique<Service>(db::SubtitleQueries(f.db()), store, client, Dir(), core::Logger(), &clock);
    lib = f.AddLibrary("movie", "Films", "/m").ID;
    // The default results: 11 is an English hash match and 12 is a trusted Brazilian Portuguese
    // one with foreign_parts_only, which the download test expects to become Forced.
    fake.SetResults({Sub{.file_id = 11, .language = "en", .release = "Film.2001.1080p", .hash_match = true,
                         .downloads = 5},
                     Sub{.file_id = 12, .language = "pt-br", .release = "Film.2001.720p", .trusted = true,
                         .foreign_parts_only = true}});
  }
  std::string Dir() const { return (dir.path() / "subtitles-downloaded").string(); }
  int64_t File(const std::string& path) { return f.AddFile(lib, path).ID; }
  // "<absent>" means the key is unset and "<error>" means the read failed, so the two never look
  // like a stored value.
  std::string Setting(const std::string& key) { return store->Get(ctx, key, "<absent>").value_or("<error>"); }
};

// The result ids in the order the search returned them.
std::vector<std::string> IDs(const SubtitleSearch& s) {
  std::vector<std::string> out;
  for (const auto& r : s.Results) out.push_back(r.ID);
  return out;
}

TEST(ParseLanguages, KeepsValidCodesOnceInFirstOrder) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  };
  // Cases in order: upper case is lowered and the second "en" is dropped; an empty list and a list
  // of only commas give nothing; three-letter "eng" and "zh-CN" are kept while "e", "english",
  // "pt-brr", "de-", "-de" and "d1" are dropped.
  const Case cases[] = {
      {"EN, fr,pt-BR, en,xx_yy", {"en", "fr", "pt-br"}},
      {"", {}},
      {" , ,", {}},
      {"eng,e,english,zh-CN,pt-brr,de-,-de,d1", {"eng", "zh-cn"}},
  };
  for (const Case& tc : cases) EXPECT_EQ(ParseLanguages(tc.text), tc.want) << tc.text;
}

TEST(Service, LanguagesAndStatusFromSettings) {
  Env e;
  EXPECT_EQ(e.svc->Languages(e.ctx), std::vector<std::string>{"en"});
  // A list with no valid code falls back to "en", the same as no setting.
  ASSERT_TRUE(e.store->Set(e.ctx, "subtitles.languages", "x_y,123"));
  EXPECT_EQ(e.svc->Languages(e.ctx), std::vector<std::string>{"en"});
  ASSERT_TRUE(e.store->Set(e.ctx, "subtitles.languages", "fr,de"));
  EXPECT_EQ(e.svc->Languages(e.ctx), (std::vector<std::string>{"fr", "de"}));

  // Only the exact lower-case "admins" limits downloads; any other spelling, including the empty
  // string, reads as "everyone".
  for (auto [value, want] : {std::pair{"admins", "admins"}, std::pair{"Admins", "everyone"},
                             std::pair{"ADMINS", "everyone"}, std::pair{"", "everyone"}}) {
    ASSERT_TRUE(e.store->Set(e.ctx, "subtitles.downloads", value));
    EXPECT_EQ(e.svc->Status(e.ctx).Downloads, want) << value;
  }
  // No account: the provider is not asked.
  auto st = e.svc->Status(e.ctx);
  EXPECT_TRUE(st.Available);
  EXPECT_FALSE(st.Account);
  EXPECT_EQ(e.fake.APICount(), 0);
  // With no account the JSON has no username or account fields.
  EXPECT_EQ(api::ToJSON(st), R"({"available":true,"languages":["fr","de"],"downloads":"everyone"})");
}

TEST(Service, AccountIsCheckedStoredAndForgotten) {
  Env e;
  e.fake.AddAccount("ann", "pa55word");
  // A rejected sign-in returns the provider's error unchanged and stores nothing.
  auto bad = e.svc->SetAccount(e.ctx, "ann", "wrong");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Is(opensubtitles::kErrSignInFailed));
  EXPECT_EQ(e.Setting("subtitles.opensubtitles.username"), "<absent>");

  // The name is trimmed before it is checked and stored: " ann " is saved as "ann".
  ASSERT_TRUE(e.svc->SetAccount(e.ctx, " ann ", "pa55word"));
  EXPECT_EQ(e.Setting("subtitles.opensubtitles.username"), "ann");
  EXPECT_EQ(e.Setting("subtitles.opensubtitles.password"), "pa55word");
  EXPECT_EQ(e.client->Username(), "ann");
  auto st = e.svc->Status(e.ctx);
  EXPECT_EQ(st.Username, "ann");
  ASSERT_TRUE(st.Account);
  EXPECT_EQ(st.Account->RemainingDownload, 100);
  EXPECT_EQ(st.Error, "");
  // The stored password must never appear in the status JSON.
  std::string json = api::ToJSON(st);
  EXPECT_EQ(json.find("pa55word"), std::string::npos);
  EXPECT_EQ(json,
            R"({"available":true,"username":"ann","account":{"level":"Sub leecher","vip":false,"allowedDownloads":20,)"
            R"("remainingDownloads":100,"resetAt":"2030-01-02T00:00:00Z"},"languages":["en"],"downloads":"everyone"})");

  // A new service loads the stored account.
  auto client2 = opensubtitles::NewWith("key", "ua", e.fake.BaseURL(), nullptr);
  // A second client with no account shows that Load is what hands the stored account over.
  Service loaded(db::SubtitleQueries(e.f.db()), e.store, client2, e.Dir(), core::Logger(), &e.clock);
  loaded.Load(e.ctx);
  EXPECT_EQ(client2->Username(), "ann");

  // An empty name deletes both settings without asking the provider.
  int before = e.fake.APICount();
  // A name of only spaces counts as empty once trimmed, so the account is forgotten and the
  // password argument is ignored.
  ASSERT_TRUE(e.svc->SetAccount(e.ctx, "  ", "ignored"));
  EXPECT_EQ(e.fake.APICount(), before);
  EXPECT_EQ(e.Setting("subtitles.opensubtitles.username"), "<absent>");
  EXPECT_EQ(e.Setting("subtitles.opensubtitles.password"), "<absent>");
  EXPECT_EQ(e.client->Username(), "");
}

TEST(Service, WithoutAKeyNothingIsAsked) {
  // An empty key means no provider: each method answers locally and the fake sees zero API calls.
  Env e("");
  int64_t film = e.File("/m/Film.mkv");
  EXPECT_FALSE(e.svc->Available());
  // Without a provider, Search reports Available false and no error instead of failing.
  auto s = e.svc->Search(e.ctx, film, {});
  EXPECT_FALSE(s.Available);
  EXPECT_TRUE(s.Results.empty());
  EXPECT_EQ(s.Error, "");
  EXPECT_TRUE(e.svc->Download(e.ctx, film, "11", 0).error().Is(kErrNoOnlineProvider));
  EXPECT_FALSE(e.svc->Status(e.ctx).Available);
  EXPECT_TRUE(e.svc->SetAccount(e.ctx, "ann", "x").error().Is(opensubtitles::kErrProviderNoKey));
  EXPECT_EQ(e.fake.APICount(), 0);
}

TEST(Service, SearchesAreSharedForADayPerFileAndLanguageOrder) {
  Env e;
  int64_t film = e.File("/m/Film.mkv");
  // The searches kept by the service are keyed by file and by the language list in its given
  // order.
  auto first = e.svc->Search(e.ctx, film, {"en", "pt-br"});
  EXPECT_EQ(first.Error, "");
  EXPECT_EQ(IDs(first), (std::vector<std::string>{"11", "12"}));
  EXPECT_EQ(e.fake.Count("/subtitles"), 1);
  EXPECT_EQ(e.svc->Search(e.ctx, film, {"en", "pt-br"}).Results.size(), 2u);
  EXPECT_EQ(e.fake.Count("/subtitles"), 1);
  // The same languages in another order are a different key, so the provider is asked a second
  // time.
  e.svc->Search(e.ctx, film, {"pt-br", "en"});
  EXPECT_EQ(e.fake.Count("/subtitles"), 2);
  // A search exactly 24 hours old is still served, while one second later it has expired and is
  // asked again.
  e.clock.Advance(24h);
  e.svc->Search(e.ctx, film, {"en", "pt-br"});
  EXPECT_EQ(e.fake.Count("/subtitles"), 2);
  e.clock.Advance(1s);
  e.svc->Search(e.ctx, film, {"en", "pt-br"});
  EXPECT_EQ(e.fake.Count("/subtitles"), 3);
  // No languages given: the configured ones.
  auto configured = e.svc->Search(e.ctx, film, {});
  EXPECT_EQ(configured.Languages, std::vector<std::string>{"en"});
  // The configured list, here the default "en", opens the request's query string.
  EXPECT_EQ(e.fake.Requests().back().query.find("languages=en&"), 0u);
}

TEST(Service, AFailedSearchRunsAgain) {
  Env e;
  int64_t film = e.File("/m/Film.mkv");
  // One scripted 500 reply, after which the fake answers normally again.
  e.fake.Script("/subtitles", {FakeResponse{500, {}, R"({"message":"down for maintenance"})"}});
  auto failed = e.svc->Search(e.ctx, film, {"en"});
  EXPECT_EQ(failed.Error, "opensubtitles: HTTP 500: down for maintenance");
  EXPECT_TRUE(failed.Results.empty());
  // A failed answer still has the full shape: empty results, canDownload false, and a quota of -1
  // for a client that is not signed in.
  EXPECT_EQ(api::ToJSON(failed),
            R"({"available":true,"provider":"opensubtitles","attribution":"Subtitles provided by opensubtitles.com",)"
            R"("languages":["en"],"results":[],"canDownload":false,"quota":{"signedIn":false,"remaining":-1},)"
            R"("error":"opensubtitles: HTTP 500: down for maintenance"})");
  // A failed search is not kept, so the next call asks the provider again and succeeds.
  auto again = e.svc->Search(e.ctx, film, {"en"});
  EXPECT_EQ(again.Error, "");
  EXPECT_EQ(again.Results.size(), 2u);
  EXPECT_EQ(e.fake.Count("/subtitles"), 2);
}

TEST(Service, ACallerWhoLeavesEarlyStillFillsTheSearch) {
  Env e;
  int64_t film = e.File("/m/Film.mkv");
  // The fake holds the search request so the first caller can be canceled while the request is
  // still running.
  e.fake.Hold("/subtitles");
  auto [early, leave] = core::Context::WithCancel(e.ctx);
  SubtitleSearch left;
  std::jthread caller([&, c = early] { left = e.svc->Search(c, film, {"en"}); });
  e.fake.WaitHeld("/subtitles", 1);
  leave();
  caller.join();
  // The canceled caller gets the context's error, but the running query is not abandoned.
  EXPECT_EQ(left.Error, "context canceled");
  e.fake.Release("/subtitles");
  // The later caller is served by the request started for the canceled one: the fake counts one
  // search in total.
  auto later = e.svc->Search(e.ctx, film, {"en"});
  EXPECT_EQ(later.Error, "");
  EXPECT_EQ(later.Results.size(), 2u);
  EXPECT_EQ(e.fake.Count("/subtitles"), 1);
}

TEST(Service, SearchTargetsOfFilmsEpisodesAndUnmatchedFiles) {
  Env e;
  // An unmatched file on disk, large enough to have a hash.
  std::string path = (e.dir.path() / "Some Film.2001.MKV").string();
  // A file of 200000 zero bytes, on disk and matched to no title, so the search falls back to a
  // file hash and a name query.
  std::ofstream(path, std::ios::binary) << std::string(200000, '\0');
  int64_t loose = e.File(path);
  e.svc->Search(e.ctx, loose, {"en"});
  // The name query is lower-cased and loses its extension: "Some Film.2001.MKV" becomes "some
  // film.2001".
  EXPECT_EQ(e.fake.Requests().back().query, "languages=en&moviehash=0000000000030d40&query=some+film.2001");

  int64_t film = e.File("/m/Film (1999).mkv");
  e.f.MatchMovie(film, e.f.AddMovie(e.lib, 603, "Film", 1999).ID);
  e.svc->Search(e.ctx, film, {"en"});
  // A file matched to a film is searched by its TMDB id alone, with no hash or name.
  EXPECT_EQ(e.fake.Requests().back().query, "languages=en&tmdb_id=603&type=movie");

  auto tv = e.f.AddLibrary("tv", "Shows", "/t");
  int64_t ep = e.f.AddFile(tv.ID, "/t/Show/S02E04.mkv").ID;
  auto show = e.f.AddShow(tv.ID, 1399, "Show");
  e.f.LinkEpisode(e.f.AddEpisode(e.f.AddSeason(show.ID, 2), 4).ID, ep);
  e.svc->Search(e.ctx, ep, {"en"});
  // An episode is searched by its show's TMDB id plus its season and episode numbers.
  EXPECT_EQ(e.fake.Requests().back().query,
            "episode_number=4&languages=en&parent_tmdb_id=1399&season_number=2&type=episode");

  // A file that does not exist: the search fails with the query's error.
  EXPECT_EQ(e.svc->Search(e.ctx, ep + 100, {"en"}).Error, std::string(db::kErrNoRows.text));
}

TEST(Service, AtMostThirtyResults) {
  Env e;
  std::vector<Sub> many;
  // The 35 results have ids 100 to 134 and falling download counts.
  for (int i = 0; i < 35; ++i) many.push_back(Sub{.file_id = 100 + i, .downloads = 100 - i});
  e.fake.SetResults(many);
  auto s = e.svc->Search(e.ctx, e.File("/m/Film.mkv"), {"en"});
  ASSERT_EQ(s.Results.size(), 30u);
  // The first 30 are kept in order, ids 100 to 129, so the last kept id is "129".
  EXPECT_EQ(s.Results.back().ID, "129");
}

TEST(Service, DownloadOnlyResultsOfThisFilesSearches) {
  Env e;
  int64_t a = e.File("/m/A.mkv");
  int64_t b = e.File("/m/B.mkv");
  // Before any search of file a, no result id is known.
  EXPECT_TRUE(e.svc->Download(e.ctx, a, "11", 0).error().Is(kErrNoSuchResult));
  e.svc->Search(e.ctx, a, {"en"});
  // Results are only looked up in the downloading file's own searches, so a's result 11 is unknown
  // to b.
  EXPECT_TRUE(e.svc->Download(e.ctx, b, "11", 0).error().Is(kErrNoSuchResult));
  EXPECT_TRUE(e.svc->Download(e.ctx, a, "99", 0).error().Is(kErrNoSuchResult));
  // None of the rejected ids reached the provider's download route.
  EXPECT_EQ(e.fake.Count("/download"), 0);
  EXPECT_EQ(std::string(kErrNoSuchResult.text), "subtitles: no such result; search again");
}

TEST(Service, ADownloadIsStoredReusedAndFetchedAgainWhenItsFileIsGone) {
  Env e;
  int64_t film = e.File("/m/Film.mkv");
  int64_t user = e.f.AddUser("ann");
  e.svc->Search(e.ctx, film, {"en"});
  auto row = e.svc->Download(e.ctx, film, "12", user);
  ASSERT_TRUE(row) << row.error().message();
  std::string want_path = e.Dir() + "/" + std::to_string(film) + "/opensubtitles-12.pt-br.srt";
  EXPECT_EQ(row->Path, want_path);
  EXPECT_EQ(ReadFile(want_path), FakeOpenSubtitles::FileText(12));
  EXPECT_EQ(row->Provider, "opensubtitles");
  EXPECT_EQ(row->ProviderFileID, "12");
  EXPECT_EQ(row->Language, "pt-br");
  EXPECT_EQ(row->Release, "Film.2001.720p");
  EXPECT_EQ(row->Forced, 1);
  EXPECT_EQ(row->HashMatch, 0);
  EXPECT_EQ(row->DownloadedBy, user);
  EXPECT_EQ(e.fake.Count("/download"), 1);

  // A stored row whose file still exists is returned as it is, without a second provider download,
  // even when called with a different user.
  auto again = e.svc->Download(e.ctx, film, "12", 0);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ID, row->ID);
  EXPECT_EQ(e.fake.Count("/download"), 1);

  // The search now names the track of the download.
  auto s = e.svc->Search(e.ctx, film, {"en"});
  ASSERT_EQ(s.Results.size(), 2u);
  // A result that has a stored download names its track as "d" followed by the row id; result 11
  // has no download and no track.
  EXPECT_EQ(s.Results[1].TrackID, "d" + std::to_string(row->ID));
  EXPECT_EQ(s.Results[0].TrackID, "");
  EXPECT_EQ(api::ToJSON(s.Results[1]),
            R"({"id":"12","language":"pt-br","release":"Film.2001.720p","hashMatch":false,"hearingImpaired":false,)"
            R"("forced":true,"trusted":true,"aiTranslated":false,"downloads":0,"trackId":"d)" +
                std::to_string(row->ID) + R"("})");

  // Removing the file on disk makes the next Download fetch it again.
  std::filesystem::remove(want_path);
  auto fresh = e.svc->Download(e.ctx, film, "12", 0);
  ASSERT_TRUE(fresh) << fresh.error().message();
  // The fetched-again row records no user because this call passed user 0.
  EXPECT_EQ(fresh->DownloadedBy, std::nullopt);
  EXPECT_EQ(e.fake.Count("/download"), 2);
  EXPECT_EQ(ReadFile(want_path), FakeOpenSubtitles::FileText(12));
  // Fetching again leaves one row for the file, not two.
  EXPECT_EQ(e.svc->List(e.ctx, film).size(), 1u);

  // Delete: the row and its file go; another file's id is not found.
  EXPECT_TRUE(e.svc->Get(e.ctx, film + 1, fresh->ID).error().Is(db::kErrNoRows));
  EXPECT_TRUE(e.svc->Delete(e.ctx, film + 1, fresh->ID).error().Is(db::kErrNoRows));
  ASSERT_TRUE(e.svc->Delete(e.ctx, film, fresh->ID));
  EXPECT_FALSE(std::filesystem::exists(want_path));
  EXPECT_TRUE(e.svc->List(e.ctx, film).empty());
}

TEST(Service, SimultaneousDownloadsShareOneProviderDownload) {
  Env e;
  int64_t film = e.File("/m/Film.mkv");
  e.svc->Search(e.ctx, film, {"en"});
  // Holding the download route keeps the first call running while the second one starts.
  e.fake.Hold("/download");
  core::Result<db::DownloadedSubtitle> r1 = core::Fail("unset"), r2 = core::Fail("unset");
  std::jthread t1([&] { r1 = e.svc->Download(e.ctx, film, "11", 0); });
  e.fake.WaitHeld("/download", 1);
  std::jthread t2([&] { r2 = e.svc->Download(e.ctx, film, "11", 0); });
  // Both callers get the same row, made from a single provider download.
  e.fake.Release("/download");
  t1.join();
  t2.join();
  ASSERT_TRUE(r1) << r1.error().message();
  ASSERT_TRUE(r2) << r2.error().message();
  EXPECT_EQ(r1->ID, r2->ID);
  EXPECT_EQ(e.fake.Count("/download"), 1);
  EXPECT_EQ(e.svc->List(e.ctx, film).size(), 1u);
}

TEST(Service, ProviderErrorsAndUnsafeNamesOfADownload) {
  Env e;
  int64_t film = e.File("/m/Film.mkv");
  // The language of result 13 is "../x y", used to check how the file name is built.
  e.fake.SetResults({Sub{.file_id = 13, .language = "../x y"}, Sub{.file_id = 14}});
  e.svc->Search(e.ctx, film, {"en"});
  auto odd = e.svc->Download(e.ctx, film, "13", 0);
  ASSERT_TRUE(odd) << odd.error().message();
  // Each '.', '/' and space in the language becomes '_': "../x y" becomes "___x_y", so the file
  // stays inside the file's directory.
  EXPECT_EQ(odd->Path, e.Dir() + "/" + std::to_string(film) + "/opensubtitles-13.___x_y.srt");
  EXPECT_TRUE(std::filesystem::exists(odd->Path));

  // A link to another scheme is not fetched.
  e.fake.SetLink("file:///etc/passwd");
  auto refused = e.svc->Download(e.ctx, film, "14", 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "opensubtitles: download link refused");
  e.fake.SetLink("");

  // A reply with no remaining downloads fails with the quota error and carries the provider's own
  // message.
  e.fake.SetRemaining(0, "quota used");
  auto quota = e.svc->Download(e.ctx, film, "14", 0);
  ASSERT_FALSE(quota);
  EXPECT_TRUE(quota.error().Is(opensubtitles::kErrQuotaUsedUp));
  EXPECT_EQ(quota.error().message(), "opensubtitles: quota used");
  // The refused and quota-failed downloads add no rows; only result 13's remains.
  EXPECT_EQ(e.svc->List(e.ctx, film).size(), 1u);
}

}  // namespace
}  // namespace pellucine::subtitles
