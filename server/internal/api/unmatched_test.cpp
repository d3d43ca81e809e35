/*
 * Tests for the unmatched-files area, partly through HTTP and partly by calling its helpers
 * directly. The UnmatchedAPI fixture serves the area over a catalogue fixture holding a series and
 * a film library, with a scripted FakeGroupMatcher in place of the real matcher. Each HTTP test
 * adds files, sends requests, then checks the status, the detail text, the matcher calls the fake
 * recorded (drained by Calls) and the library IDs Changed() reports. The direct tests for grouping
 * and ignoring send their SQL through a Recorder opened on the fixture database, so they can count
 * the statements sent.
 */
#include "api/unmatched.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <mutex>

#include "api/api.h"
#include "api/rematch.h"
#include "api/testing_area.h"
#include "db/stmt.h"
#include "db/testing_fixture.h"
#include "db/testing_recorder.h"
#include "httpd/test_server.h"
#include "httptest/client.h"

namespace pellucine::api {
namespace {

using db::CatalogueFixture;

// The matcher's group and line-up operations as scripted answers; it
// records the files it was handed.
class FakeGroupMatcher : public GroupMatcher {
 public:
  // Tests set ready to false to make the area act as if no TMDB key were configured; the handlers
  // then answer 503 before any matcher call.
  bool Ready() const override { return ready; }
  core::Result<metadata::LineUp> LineUp(const core::Context&, const std::vector<db::MediaFile>& files, int64_t tmdb_id,
                                        const db::Library& lib) override {
    // The call is noted before err is checked, so a scripted failure still shows up in Calls.
    Note("lineup", files, tmdb_id, lib);
    if (err) return core::Fail(*err);
    metadata::LineUp out;
    // Total echoes the file count so a reply shows how many files reached the matcher after
    // checking.
    out.Total = static_cast<int64_t>(files.size());
    return out;
  }
  std::pair<metadata::GroupResult, core::Status> ApplyGroup(const core::Context&,
                                                            const std::vector<db::MediaFile>& files, int64_t tmdb_id,
                                                            bool, const db::Library& lib) override {
    Note("match", files, tmdb_id, lib);
    if (err) return {{}, core::Fail(*err)};
    metadata::GroupResult out;
    // Matched echoes the file count, as Total does in LineUp.
    out.Matched = static_cast<int64_t>(files.size());
    return {out, {}};
  }
  core::Result<std::vector<metadata::SeasonLineUp>> SuggestSeasons(const core::Context&,
                                                                   const std::vector<db::MediaFile>& files,
                                                                   int64_t tmdb_id, const db::Library& lib) override {
    Note("suggest", files, tmdb_id, lib);
    if (err) return core::Fail(*err);
    return std::vector<metadata::SeasonLineUp>{};
  }
  core::Result<metadata::SeasonPreview> PreviewSeason(const core::Context&, const std::vector<db::MediaFile>& files,
                                                      const db::Library& lib,
                                                      const metadata::SeasonRule& rule) override {
    // PreviewSeason takes no separate TMDB id, so the rule's TMDBID is the one noted.
    Note("preview", files, rule.TMDBID, lib);
    if (err) return core::Fail(*err);
    return metadata::SeasonPreview{};
  }
  std::pair<metadata::GroupResult, core::Status> ApplySeasons(const core::Context&,
                                                              const std::vector<metadata::SeasonApply>& applies,
                                                              bool, const db::Library& lib) override {
    // One note per line-up, in request order; with err set, every line-up is still noted before
    // the failure is returned.
    for (const auto& a : applies) Note("seasons", a.Files, a.Rule.TMDBID, lib);
    if (err) return {{}, core::Fail(*err)};
    return {metadata::GroupResult{}, {}};
  }

  void Note(const std::string& what, const std::vector<db::MediaFile>& files, int64_t tmdb_id,
            const db::Library& lib) {
    std::vector<int64_t> ids;
    for (const auto& f : files) ids.push_back(f.ID);
    // The same mutex guards Calls, so a note and a drain never interleave.
    std::lock_guard l(mu);
    calls.push_back(fmt::format("{} {} {} {}", what, lib.ID, tmdb_id, fmt::join(ids, ",")));
  }
  std::vector<std::string> Calls() {
    std::lock_guard l(mu);
    // Draining leaves calls empty, so each check sees only the calls made since the previous one.
    return std::exchange(calls, {});
  }

  bool ready = true;
  // When set, every operation fails with this error.
  std::optional<core::Error> err;
  std::mutex mu;
  std::vector<std::string> calls;
};

class UnmatchedAPI : public AreaTest {
 protected:
  // The series library is added first; Lib falls back to it when no library ID is given.
  void SetUp() override {
    series_ = f_.AddLibrary("tv", "Series", "/m/tv");
    films_ = f_.AddLibrary("movie", "Films", "/m/films");
    Deps deps;
    // Only the unmatched area's dependencies are filled in; matcher_ and bus_ are shared with the
    // test, so the test can script the one and observe the other.
    deps.Unmatched = std::make_shared<UnmatchedDeps>(UnmatchedAreaQueries(f_.q()));
    deps.Unmatched->Matcher = matcher_;
    deps.Unmatched->Bus = bus_;
    Serve(std::move(deps));
  }

  // An id of 0 means the series library; for example, Lib("lineup") gives "/api/libraries/<series
  // id>/lineup".
  std::string Lib(const std::string& rest, int64_t id = 0) {
    return fmt::format("/api/libraries/{}/{}", id ? id : series_.ID, rest);
  }
  // Renders a JSON array; for example, {1,2} gives "[1,2]".
  static std::string IDs(const std::vector<int64_t>& ids) { return fmt::format("[{}]", fmt::join(ids, ",")); }

  CatalogueFixture f_;
  db::Library series_, films_;
  // Built with the fixture, so SetUp can hand it to the dependencies and each test can script it
  // beforehand.
  std::shared_ptr<FakeGroupMatcher> matcher_ = std::make_shared<FakeGroupMatcher>();
};

TEST_F(UnmatchedAPI, GroupRequestsAreChecked) {
  auto a = f_.AddFile(series_.ID, "/m/tv/Show/Season 1/a.mkv");
  auto b = f_.AddFile(series_.ID, "/m/tv/Show/Season 1/b.mkv");
  auto trailer = f_.AddTrailer(series_.ID, "/m/tv/Show/trailer.mkv");
  auto film = f_.AddFile(films_.ID, "/m/films/Heat (1995)/Heat.mkv");
  // One request and its expected answer; who is the role the request is sent as.
  struct Case {
    std::string name;
    std::string target;
    std::string body;
    std::string who;
    int status;
    std::string detail;  // or, for 200, the matcher's call
  };
  // The request sends b, a, b; the expected call lists b then a, so a repeat is dropped and
  // first-mention order is kept.
  const std::string ok_call = fmt::format("lineup {} 7 {},{}", series_.ID, b.ID, a.ID);
  // In both bad-ID cases the detail names the first offending ID in request order, whichever kind
  // of fault comes first. Five thousand and one copies of a single ID are refused even though they
  // name one file.
  const std::vector<Case> cases = {
      {"a repeated ID counts once, in first order", Lib("lineup"),
       fmt::format(R"({{"fileIds":[{},{},{}],"tmdbId":7}})", b.ID, a.ID, b.ID), "admin", 200, ok_call},
      {"an unknown ID", Lib("lineup"), fmt::format(R"({{"fileIds":[{},999999,{}],"tmdbId":7}})", a.ID, film.ID),
       "admin", 422, "file 999999 is not in this library"},
      {"another library's file", Lib("match-files"),
       fmt::format(R"({{"fileIds":[{},{},999999],"tmdbId":7}})", a.ID, film.ID), "admin", 422,
       fmt::format("file {} is not in this library", film.ID)},
      {"a trailer", Lib("season-lineups/suggest"), fmt::format(R"({{"fileIds":[{}],"tmdbId":7}})", trailer.ID),
       "admin", 422, fmt::format("file {} is a trailer, which goes with its movie and isn't matched", trailer.ID)},
      {"an unknown library", Lib("lineup", 999999), fmt::format(R"({{"fileIds":[{}],"tmdbId":7}})", a.ID), "admin",
       404, "library not found"},
      {"no IDs", Lib("lineup"), R"({"fileIds":[],"tmdbId":7})", "admin", 422, ""},
      {"too many IDs", Lib("match-files"), fmt::format(R"({{"fileIds":{},"tmdbId":7}})", IDs(std::vector<int64_t>(5001, a.ID))),
       "admin", 422, ""},
      {"no TMDB id", Lib("lineup"), fmt::format(R"({{"fileIds":[{}],"tmdbId":0}})", a.ID), "admin", 422, ""},
      {"a rule field below 1", Lib("season-lineups/preview"),
       fmt::format(R"({{"fileIds":[{}],"rule":{{"fromSeason":1,"fromEpisode":0,"tmdbId":7,"toSeason":1,"toEpisode":1}}}})",
                   a.ID),
       "admin", 422, ""},
      {"a member", Lib("lineup"), fmt::format(R"({{"fileIds":[{}],"tmdbId":7}})", a.ID), "user", 403, ""},
  };
  // For a refused request the matcher must never have been called; an empty detail means only the
  // status is checked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Do("POST", c.target, c.body, c.who);
    EXPECT_EQ(r.status, c.status) << r.body;
    auto calls = matcher_->Calls();
    if (c.status == 200) {
      EXPECT_EQ(calls, std::vector<std::string>{c.detail});
    } else {
      EXPECT_TRUE(calls.empty());
      if (!c.detail.empty()) {
        EXPECT_EQ(Detail(r), c.detail);
      }
    }
  }
}

// The second line-up names the film library's file. The whole request is refused before any
// line-up reaches the matcher, and no change is announced.
TEST_F(UnmatchedAPI, MatchSeasonsChecksEveryLineUpFirst) {
  auto a = f_.AddFile(series_.ID, "/m/tv/Show/Season 1/a.mkv");
  auto film = f_.AddFile(films_.ID, "/m/films/Heat (1995)/Heat.mkv");
  const std::string rule = R"({"fromSeason":1,"fromEpisode":1,"tmdbId":7,"toSeason":2,"toEpisode":1})";
  auto r = Do("POST", Lib("match-seasons"),
              fmt::format(R"({{"lineUps":[{{"fileIds":[{}],"rule":{}}},{{"fileIds":[{}],"rule":{}}}]}})", a.ID, rule,
                          film.ID, rule));
  EXPECT_EQ(r.status, 422) << r.body;
  EXPECT_EQ(Detail(r), fmt::format("file {} is not in this library", film.ID));
  EXPECT_TRUE(matcher_->Calls().empty());
  EXPECT_TRUE(Changed().empty());

  auto ok = Do("POST", Lib("match-seasons"),
               fmt::format(R"({{"lineUps":[{{"fileIds":[{}],"rule":{}}}],"remember":true}})", a.ID, rule));
  EXPECT_EQ(ok.status, 200) << ok.body;
  // The reply is the fake's empty GroupResult, so both counts are zero.
  EXPECT_EQ(ok.body, R"({"matched":0,"needEpisodes":0})");
  EXPECT_EQ(matcher_->Calls(), std::vector<std::string>{fmt::format("seasons {} 7 {}", series_.ID, a.ID)});
  // A successful match-seasons announces the series library once.
  EXPECT_EQ(Changed(), std::vector<int64_t>{series_.ID});
}

// Matcher errors pass through as 502 with their text unchanged. A matcher that is not ready gives
// 503, but the listing endpoints still answer 200, and the unmatched listing answers 200 for a
// member too.
TEST_F(UnmatchedAPI, MatcherFailuresAndAMissingKey) {
  auto a = f_.AddFile(series_.ID, "/m/tv/Show/Season 1/a.mkv");
  const std::string body = fmt::format(R"({{"fileIds":[{}],"tmdbId":7}})", a.ID);
  matcher_->err = core::Error("tmdb: the service answered 500");
  for (const std::string op : {"lineup", "match-files", "season-lineups/suggest"}) {
    SCOPED_TRACE(op);
    auto r = Do("POST", Lib(op), body);
    EXPECT_EQ(r.status, 502) << r.body;
    EXPECT_EQ(Detail(r), "tmdb: the service answered 500");
  }
  EXPECT_TRUE(Changed().empty());
  matcher_->err.reset();
  matcher_->ready = false;
  auto r = Do("POST", Lib("lineup"), body);
  EXPECT_EQ(r.status, 503) << r.body;
  EXPECT_EQ(Detail(r), "TMDB API key not configured");
  EXPECT_EQ(Do("GET", Lib("unmatched"), "", "user").status, 200);
  EXPECT_EQ(Do("GET", Lib("season-lineups")).status, 200);
}

TEST_F(UnmatchedAPI, IgnoringRefusesMatchedFilesAndChangesNothing) {
  auto a = f_.AddFile(series_.ID, "/m/tv/Show/Season 1/a.mkv");
  auto matched = f_.AddFile(series_.ID, "/m/tv/Show/Season 1/b.mkv");
  f_.SetMatchStatus(matched.ID, "matched");
  // Both setting and clearing the mark refuse the matched file. Afterwards a's MatchIgnored is
  // still 0, so the unmatched file in the same request is not written either.
  for (bool ignored : {true, false}) {
    auto r = Do("POST", Lib("ignore-files"),
                fmt::format(R"({{"fileIds":[{},{}],"ignored":{}}})", a.ID, matched.ID, ignored));
    EXPECT_EQ(r.status, 422) << r.body;
    EXPECT_EQ(Detail(r), fmt::format("file {} is matched; only unmatched files can be ignored", matched.ID));
  }
  EXPECT_EQ(CatalogueFixture::Must(f_.q().GetMediaFile(f_.ctx(), a.ID)).MatchIgnored, 0);
  // Naming a twice is accepted; the repeat is dropped and the answer is 204.
  auto r = Do("POST", Lib("ignore-files"), fmt::format(R"({{"fileIds":[{},{}],"ignored":true}})", a.ID, a.ID));
  EXPECT_EQ(r.status, 204) << r.body;
  EXPECT_EQ(CatalogueFixture::Must(f_.q().GetMediaFile(f_.ctx(), a.ID)).MatchIgnored, 1);
  EXPECT_EQ(Changed(), std::vector<int64_t>{series_.ID});
  EXPECT_EQ(Do("POST", Lib("ignore-files"), fmt::format(R"({{"fileIds":[{}],"ignored":true}})", a.ID), "user").status,
            403);
}

// The first remembered line-up belongs to a folder with a known show, so its item carries showId
// and showTitle. The second points at TMDB id 9999, which no show has, so those fields are left
// out. The arguments after the folder are fromSeason, fromEpisode, tmdbId, toSeason and toEpisode,
// as the listed rules show.
TEST_F(UnmatchedAPI, RememberedLineUpsListAndForget) {
  auto show = f_.AddShow(series_.ID, 2451, "Ferrow Point");
  CatalogueFixture::Must(f_.q().UpsertSeasonMap(f_.ctx(), series_.ID, "Ferrow Point", 1, 1, 2451, 2, 1));
  CatalogueFixture::Must(f_.q().UpsertSeasonMap(f_.ctx(), series_.ID, "Gone", 2, 1, 9999, 1, 1));
  auto list = Do("GET", Lib("season-lineups"));
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(list.body,
            fmt::format(R"({{"items":[{{"folder":"Ferrow Point","rule":{{"fromSeason":1,"fromEpisode":1,"tmdbId":2451,)"
                        R"("toSeason":2,"toEpisode":1}},"showId":{},"showTitle":"Ferrow Point"}},{{"folder":"Gone",)"
                        R"("rule":{{"fromSeason":2,"fromEpisode":1,"tmdbId":9999,"toSeason":1,"toEpisode":1}}}}]}})",
                        show.ID));
  // A line-up is forgotten by folder, fromSeason and fromEpisode. A second delete finds nothing
  // and answers 404, and an empty folder is refused with 422.
  const std::string forget = Lib("season-lineups?folder=Ferrow%20Point&fromSeason=1&fromEpisode=1");
  EXPECT_EQ(Do("DELETE", forget).status, 204);
  auto again = Do("DELETE", forget);
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(Detail(again), "no such season line-up");
  EXPECT_EQ(Do("DELETE", Lib("season-lineups?folder=&fromSeason=1&fromEpisode=1")).status, 422);
}

// Checks which group each file lands in and how the groups are ordered: all show groups, sorted by
// folder without regard to case, then episodes, then lookup, then ignored. The Recorder also shows
// that each folder's show is looked up at most once.
TEST(BuildUnmatchedGroups, KindsOverridesAndOneLookUpPerFolder) {
  CatalogueFixture f;
  auto lib = f.AddLibrary("tv", "Series", "/m/tv");
  // Each added file is parsed as season 1 of its folder's show with the given episode; "pending"
  // keeps the file's starting status.
  auto add = [&](const std::string& folder, int episode, const std::string& status) {
    auto p = CatalogueFixture::FileParams(lib.ID, fmt::format("/m/tv/{}/Season 1/e{:02}.mkv", folder, episode));
    p.Parsed = fmt::format(R"({{"kind":"episode","title":"{}","season":1,"episodes":[{}]}})", folder, episode);
    auto file = f.AddFile(p);
    if (status != "pending") f.SetMatchStatus(file.ID, status);
    return file;
  };
  // Alpha: a linked episode makes its unmatched files "episodes"; a pending one waits for its look-up.
  auto alpha = f.AddShow(lib.ID, 301, "Alpha Show");
  auto season = f.AddSeason(alpha.ID, 1);
  f.LinkEpisode(f.AddEpisode(season, 1).ID, add("Alpha", 1, "matched").ID);
  add("Alpha", 2, "unmatched");
  add("Alpha", 3, "unmatched");
  add("Alpha", 4, "pending");
  // Bravo: remembered as a show whose row is gone; the show its other file is linked to is not asked.
  auto other = f.AddShow(lib.ID, 302, "Other Show");
  f.LinkEpisode(f.AddEpisode(f.AddSeason(other.ID, 1), 1).ID, add("Bravo", 1, "matched").ID);
  add("Bravo", 2, "unmatched");
  CatalogueFixture::Must(f.q().UpsertMatchOverride(f.ctx(), lib.ID, "Bravo", 555));
  // charlie: no show at all; lower case sorts among the capitals.
  add("charlie", 1, "unmatched");
  // Delta: ignored while still pending.
  auto delta = add("Delta", 1, "pending");
  CatalogueFixture::Must(f.q().SetMediaFilesIgnored(f.ctx(), 1, lib.ID, {delta.ID}));

  // Rows and overrides are read straight from the fixture; only the grouping itself runs through
  // the Recorder, so the count below covers its reads alone.
  auto rows = CatalogueFixture::Must(f.q().ListFilesNeedingMatch(f.ctx(), lib.ID));
  auto overrides = CatalogueFixture::Must(f.q().ListMatchOverrides(f.ctx(), lib.ID));
  auto rec = CatalogueFixture::Must(db::testing::Recorder::Open(f.db().path()));
  auto groups = buildUnmatchedGroups(f.ctx(), UnmatchedQueries(*rec), rows, overrides, lib);
  ASSERT_TRUE(groups) << groups.error().message();
  std::vector<std::string> keys;
  for (const auto& g : *groups) keys.push_back(g.key + " " + std::to_string(g.files.size()));
  EXPECT_EQ(keys, (std::vector<std::string>{"show:Bravo 1", "show:charlie 1", "episodes:Alpha 2", "lookup:Alpha 1",
                                            "ignored:Delta 1"}));
  ASSERT_EQ(groups->size(), 5u);
  // Bravo's override points at TMDB id 555, which has no show row, so its group carries no show.
  EXPECT_FALSE((*groups)[0].show);
  ASSERT_TRUE((*groups)[2].show);
  EXPECT_EQ((*groups)[2].show->title, "Alpha Show");
  // An episodes group whose show is known gets a reason naming that show.
  EXPECT_EQ((*groups)[2].reason, "Alpha Show has no episodes with these numbers on TMDB.");
  int folder_lookups = 0;
  for (const auto& sql : rec->sent()) folder_lookups += sql.find("GetShowForFolder") != std::string::npos ? 1 : 0;
  // Bravo is not looked up because of its override, and the ignored Delta is not looked up either.
  // Alpha is looked up once, although its files form two groups.
  EXPECT_EQ(folder_lookups, 2);  // Alpha and charlie, once each
}

TEST(InChunks, SlicesInOrderAndStopsAtTheFirstError) {
  struct Case {
    size_t ids;
    int calls;
  };
  // With slices of 900, the counts come out as 0, 1, 2 and 6; for example, 5000 IDs give five
  // slices of 900 and a last slice of 500.
  for (const auto& c : std::vector<Case>{{0, 0}, {900, 1}, {901, 2}, {5000, 6}}) {
    std::vector<int64_t> ids(c.ids);
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int64_t>(i);
    std::vector<int64_t> seen;
    int calls = 0;
    ASSERT_TRUE(inChunks(ids, [&](const std::vector<int64_t>& chunk) -> core::Status {
      ++calls;
      EXPECT_LE(chunk.size(), 900u);
      seen.insert(seen.end(), chunk.begin(), chunk.end());
      return {};
    }));
    EXPECT_EQ(calls, c.calls) << c.ids;
    // The concatenated slices equal the input, so the order is kept and no ID is lost or repeated.
    EXPECT_EQ(seen, ids);
  }
  std::vector<int64_t> ids(5000, 1);
  int calls = 0;
  // Failing the second slice stops the loop there and returns that error unchanged.
  auto st = inChunks(ids, [&](const std::vector<int64_t>&) -> core::Status {
    if (++calls == 2) return core::Fail("disk I/O error");
    return {};
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "disk I/O error");
  EXPECT_EQ(calls, 2);
}

TEST(SetIgnored, WritesInChunksInOneTransaction) {
  CatalogueFixture f;
  auto lib = f.AddLibrary("tv", "Series", "/m/tv");
  std::vector<int64_t> ids;
  for (int i = 0; i < 901; ++i) ids.push_back(f.AddFile(lib.ID, fmt::format("/m/tv/Show/f{:04}.mkv", i)).ID);
  auto rec = CatalogueFixture::Must(db::testing::Recorder::Open(f.db().path()));
  // ignoreIn runs on the Recorder as the caller's DBTX. With 901 IDs it sends two UPDATE
  // statements, one for 900 files and one for the last file.
  auto st0 = ignoreIn(f.ctx(), *rec, lib.ID, ids, true);
  ASSERT_TRUE(st0) << st0.error().message();
  int updates = 0;
  for (const auto& sql : rec->sent()) updates += sql.find("UPDATE media_files") != std::string::npos ? 1 : 0;
  EXPECT_EQ(updates, 2);
  EXPECT_EQ(CatalogueFixture::Must(db::One<int64_t>(f.db(), f.ctx(), "SELECT count(*) FROM media_files WHERE "
                                                                     "match_ignored = 1")),
            901);
  // Through its own transaction: a matched file in the second chunk is
  // refused and nothing is written; then all 901 come back.
  f.SetMatchStatus(ids.back(), "matched");
  // setIgnored opens its own transaction on the database. The refusal from the second slice leaves
  // the first slice unwritten, so all 901 files keep the mark.
  auto st = setIgnored(f.ctx(), f.db(), lib.ID, ids, false);
  ASSERT_FALSE(st);
  EXPECT_EQ(CatalogueFixture::Must(db::One<int64_t>(f.db(), f.ctx(), "SELECT count(*) FROM media_files WHERE "
                                                                     "match_ignored = 1")),
            901);
  f.SetMatchStatus(ids.back(), "unmatched");
  ASSERT_TRUE(setIgnored(f.ctx(), f.db(), lib.ID, ids, false));
  EXPECT_EQ(CatalogueFixture::Must(db::One<int64_t>(f.db(), f.ctx(), "SELECT count(*) FROM media_files WHERE "
                                                                     "match_ignored = 1")),
            0);
}

}  // namespace
}  // namespace pellucine::api
