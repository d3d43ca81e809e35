/*
 * Tests manual matching end to end: Search by TMDB link, IMDb id or text, Apply to one TV or film
 * file, line-up and group apply over several files, and rematching a stored show or film to
 * another TMDB id. Each case builds a fresh Env whose fake TMDB answers the requests, and checks
 * both the returned value and the rows left behind: links, lock and ignore flags, messages, watch
 * state, folder overrides and how many requests the fake saw. Results with several fields are
 * compared as ordered JSON dumps.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/stmt.h"
#include "db/stored_time.h"
#include "metadata/matcher.h"
#include "metadata/test_env.h"

namespace pellucine::metadata {
namespace {

using db::CatalogueFixture;
using testing::Count;
using testing::Env;
using testing::Episode;

// Builds an episode guess named only by air date, with no season or episode numbers; alt is a
// second reading of the date, as in the line-up case where "2019-12-05" also reads as
// "2019-05-12".
parser::Guess Dated(std::string title, std::string date, std::string alt = "") {
  parser::Guess g;
  g.Kind = parser::Kind::kEpisode;
  g.Title = std::move(title);
  g.AirDate = std::move(date);
  g.AirDateAlt = std::move(alt);
  return g;
}

// The parsed text is stored as the file's Parsed field, and Apply reads its stored guess from it;
// the line-up case also stores "{}" and "not json" here.
db::MediaFile AddFile(Env& env, const db::Library& lib, const std::string& path, const std::string& parsed) {
  auto p = CatalogueFixture::FileParams(lib.ID, path);
  p.Parsed = parsed;
  return env.t.AddFile(p);
}

// Apply and record write to the database, so the copy passed in is stale; checks always read the
// row again by id.
db::MediaFile Reread(Env& env, const db::MediaFile& f) {
  return CatalogueFixture::Must(env.t.q().GetMediaFile(env.ctx(), f.ID));
}

std::vector<int64_t> Links(Env& env, int64_t file_id) {
  return CatalogueFixture::Must(env.t.q().ListEpisodeIDsForFile(env.ctx(), file_id));
}

// "S<season>E<number> <title>" of each episode the file is linked to.
std::vector<std::string> Linked(Env& env, int64_t file_id) {
  std::vector<std::string> out;
  for (int64_t id : Links(env, file_id)) {
    auto e = CatalogueFixture::Must(env.t.q().GetEpisode(env.ctx(), id));
    auto s = CatalogueFixture::Must(env.t.q().GetSeason(env.ctx(), e.SeasonID));
    out.push_back(fmt::format("S{}E{} {}", s.Number, e.Number, e.Title));
  }
  return out;
}

// ordered_json keeps keys in the order to_json wrote them, so each expected string also pins the
// field order.
std::string Dump(const auto& v) { return nlohmann::ordered_json(v).dump(); }

TEST(ManualMatch, SearchByReferenceOrText) {
  struct Case {
    std::string name, type, query;
    std::optional<int> year;
    std::vector<int64_t> ids;  // best first
    std::string err;
  };
  // Covers a film link with a slug, a film link and a film's IMDb id in a TV library (both refused
  // with their own message), a text search whose country suffix changes the ranking, and a library
  // type Search does not handle.
  const std::vector<Case> cases = {
      {"film link in a film library", "movie", "https://www.themoviedb.org/movie/1001-the-lantern-keeper", {},
       {1001}, ""},
      {"film link in a TV library", "tv", "https://www.themoviedb.org/movie/1001", {}, {},
       "that link is a TMDB movie; this is a TV library"},
      {"film's IMDb id in a TV library", "tv", "tt9000001", {}, {}, "that ID is a movie on TMDB; this is a TV library"},
      {"country ranks its shows first", "tv", "Copper Lane (US)", {}, {2104, 2101, 2102, 2103}, ""},
      {"other library type", "music", "Copper Lane", {}, {}, R"(unsupported library type "music")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Env env;
    auto got = env.m->Search(env.ctx(), c.type, c.query, c.year);
    if (!c.err.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.err);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    std::vector<int64_t> ids;
    for (const auto& cand : *got) ids.push_back(cand.TMDBID);
    // Only the first c.ids.size() results are compared; a search may return more than the case
    // lists.
    ASSERT_GE(ids.size(), c.ids.size());
    ids.resize(c.ids.size());
    // A single expected id comes from a reference lookup, which must yield exactly one candidate
    // scored 1.
    if (c.ids.size() == 1) {
      EXPECT_EQ(got->size(), 1u);
      EXPECT_EQ(got->front().Score, 1);
    }
    // The one TV text case pins only the first two ids, 2104 then 2101; the rest must carry a
    // country and keep score order between positions 1 and 2.
    if (c.type == "tv") {
      EXPECT_EQ(std::vector<int64_t>(ids.begin(), ids.begin() + 2), std::vector<int64_t>(c.ids.begin(), c.ids.begin() + 2));
      for (const auto& cand : *got) EXPECT_FALSE(cand.Country.empty()) << cand.TMDBID;
      EXPECT_EQ(got->front().Country, "US");
      EXPECT_GT(got->at(1).Score, got->at(2).Score);
    } else {
      EXPECT_EQ(ids, c.ids);
    }
  }
}

// No film matches in 1950, so Search repeats the query without the year and the fake sees two
// /search/movie requests, the second finding 1001.
TEST(ManualMatch, AYearThatFindsNothingIsSearchedAgainWithoutIt) {
  Env env;
  auto got = env.m->Search(env.ctx(), "movie", "The Lantern Keeper", 1950);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_FALSE(got->empty());
  EXPECT_EQ(got->front().TMDBID, 1001);
  EXPECT_EQ(env.fake.Count("/search/movie"), 2);
}

TEST(ManualMatch, ApplyLinksLocksOrRefuses) {
  struct Case {
    std::string name;
    int64_t show;
    parser::Guess guess;
    std::optional<int64_t> season;
    std::vector<int64_t> episodes;
    std::vector<std::string> linked;
    std::string err;
  };
  // A date-named file links by air date with nothing given, since Apply then keeps the stored
  // guess; no numbers, or an episode with no season, is refused; given numbers replace the name's;
  // a season given takes the episodes from the name; season 2019 of show 2405 resolves to its
  // season 2; an episode TMDB lacks fails rather than falling back to the file's name.
  const std::vector<Case> cases = {
      {"a date-named file links by date", 2403, Dated("Night Desk", "2021-03-04"), {}, {},
       {"S1E2 Guest Alma Reyes"}, ""},
      {"no numbers, none given", 2405, parser::Guess{}, {}, {}, {},
       "season and episode numbers are required for this file"},
      {"an episode but no season", 2405, parser::Guess{}, {}, {3}, {},
       "season and episode numbers are required for this file"},
      {"given numbers win over the name's", 2405, Episode("Saltpan Ferry", 1, {1}), 2, {3, 4},
       {"S2E3 Salt Ledger", "S2E4 Crosswind"}, ""},
      {"a season given, the name's episode", 2405, Episode("Saltpan Ferry", 1, {5}), 2, {}, {"S2E5 Harbour Dues"},
       ""},
      {"a year-named season", 2405, parser::Guess{}, 2019, {1}, {"S2E1 New Hull"}, ""},
      {"no file-named fallback", 2405, parser::Guess{}, 2, {11}, {},
       R"(season 2 of "Saltpan Ferry" has no episode [11] on TMDB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Env env;
    // Moves the test clock forward by its distance from a fixed instant, so every case starts at
    // the same time.
    env.clock.Advance(*db::ParseTimePtr("2021-12-01T12:00:00.000Z") - env.clock.Now());
    auto lib = env.t.AddLibrary("tv", "Series", "/tv");
    // The case's guess is serialised into the file row, which Apply reads as the stored guess.
    auto file = AddFile(env, lib, "/tv/Show/Season 1/file.mkv", c.guess.JSON());
    // Earlier state: unmatched with a message, a link and candidates.
    auto old_ep = env.t.AddEpisode(env.t.AddSeason(env.t.AddShow(lib.ID, 9001, "Old").ID, 1), 1);
    Candidate cand{9001, "Old"};
    // Record an unmatched, unlocked state with a message, a link to episode 1 of show 9001 and one
    // candidate, so a refusal can be shown to leave each of them untouched.
    ASSERT_TRUE(env.m->record(env.ctx(), file.ID, "unmatched", std::nullopt, "old message", false, {old_ep.ID},
                              {cand}));
    // Marks the file ignored: success must clear the flag, a refusal must keep it at 1.
    CatalogueFixture::Must(env.t.q().SetMediaFileIgnored(env.ctx(), 1, file.ID));
    auto st = env.m->Apply(env.ctx(), c.show, c.season, c.episodes, lib, file);
    auto now = Reread(env, file);
    // A refusal is a no-match error and writes nothing: status, message, lock, ignore flag and the
    // old link all stay.
    if (!c.err.empty()) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message(), c.err);
      EXPECT_TRUE(IsNoMatch(st.error()));
      EXPECT_EQ(now.MatchStatus, "unmatched");
      EXPECT_EQ(now.MatchError, "old message");
      EXPECT_EQ(now.MatchLocked, 0);
      EXPECT_EQ(now.MatchIgnored, 1);
      EXPECT_EQ(Links(env, file.ID), std::vector<int64_t>{old_ep.ID});
      continue;
    }
    // Success replaces the links with the case's episodes, locks the file, clears the ignore flag
    // and drops both message and candidates.
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(Linked(env, file.ID), c.linked);
    EXPECT_EQ(now.MatchStatus, "matched");
    EXPECT_EQ(now.MatchLocked, 1);
    EXPECT_EQ(now.MatchIgnored, 0);
    EXPECT_EQ(now.MatchError, std::nullopt);
    EXPECT_EQ(now.MatchCandidates, std::nullopt);
    // The next automatic run leaves a locked file alone.
    ASSERT_TRUE(env.m->matchLibrary(env.ctx(), true, false, lib));
    EXPECT_EQ(Linked(env, file.ID), c.linked);
    EXPECT_EQ(Reread(env, file).MatchLocked, 1);
  }
}

TEST(ManualMatch, ApplyAFilmStoresItAndLocksTheFile) {
  Env env;
  auto lib = env.t.AddLibrary("movie", "Films", "/movies");
  // Both the folder name and an empty parsed guess point nowhere; Apply takes the film only from
  // the id it is given.
  auto file = AddFile(env, lib, "/movies/Wrong Name (2001)/Wrong Name.mkv", "{}");
  ASSERT_TRUE(env.m->Apply(env.ctx(), 1001, std::nullopt, {}, lib, file));
  auto now = Reread(env, file);
  EXPECT_EQ(now.MatchStatus, "matched");
  EXPECT_EQ(now.MatchLocked, 1);
  ASSERT_TRUE(now.MovieID);
  // Count returns the first column of the first row, here the stored TMDB id rather than a number
  // of rows.
  EXPECT_EQ(Count(env, "SELECT tmdb_id FROM movies WHERE id = ?", {*now.MovieID}), 1001);
  // Only films and TV exist in the database; a record of another type is made by hand.
  db::Library other = lib;
  other.Type = "music";
  // The same file under a library whose type is changed in memory only.
  auto st = env.m->Apply(env.ctx(), 1001, std::nullopt, {}, other, file);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), R"(unsupported library type "music")");
}

TEST(GroupMatch, LineUpOfATVGroup) {
  struct Case {
    std::string name;
    int64_t show;
    std::vector<std::string> parsed;
    std::string want;
  };
  // Nine files: four numbered, three dated, and two ("{}" and "not json") counted as unnumbered.
  // Per season, S1E0 is not found of 8 episodes, S2E10 is found and S2E11 is not of 10, and season
  // 2019 reports the same 10 and finds E3. Two of the three dated files are found, so found is 1 +
  // 1 + 2 = 4.
  const std::vector<Case> cases = {
      {"numbered, year-named and dated files of an ended show",
       2405,
       {Episode("Saltpan Ferry", 2, {10}).JSON(), Episode("Saltpan Ferry", 2, {11}).JSON(),
        Episode("Saltpan Ferry", 2019, {3}).JSON(), Episode("Saltpan Ferry", 1, {0}).JSON(),
        Dated("Saltpan Ferry", "2019-03-04").JSON(), Dated("Saltpan Ferry", "2019-12-05").JSON(),
        Dated("Saltpan Ferry", "2019-12-05", "2019-05-12").JSON(), "{}", "not json"},
       R"({"total":9,"found":4,"unnumbered":2,"dated":3,"datedFound":2,"seasons":[)"
       R"({"season":1,"files":1,"found":0,"onTmdb":8},{"season":2,"files":2,"found":1,"onTmdb":10},)"
       R"({"season":2019,"files":1,"found":1,"onTmdb":10}]})"},
      {"a running show's file dated after its last air date",
       2401,
       {Dated("Quarry Bay", "2025-01-01").JSON(), Dated("Quarry Bay", "2016-01-01").JSON()},
       R"({"total":2,"found":1,"unnumbered":0,"dated":2,"datedFound":1,"seasons":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Env env;
    auto lib = env.t.AddLibrary("tv", "Series", "/tv");
    std::vector<db::MediaFile> files;
    for (size_t i = 0; i < c.parsed.size(); ++i)
      files.push_back(AddFile(env, lib, fmt::format("/tv/Show/f{}.mkv", i), c.parsed[i]));
    auto got = env.m->LineUp(env.ctx(), files, c.show, lib);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(Dump(*got), c.want);
  }
}

// A film group counts every file as found and sends no request to TMDB.
TEST(GroupMatch, LineUpOfAFilmGroupCountsFilesWithoutAskingTMDB) {
  Env env;
  auto lib = env.t.AddLibrary("movie", "Films", "/movies");
  std::vector<db::MediaFile> files;
  for (int i = 0; i < 3; ++i) files.push_back(env.t.AddFile(lib.ID, fmt::format("/movies/A/{}.mkv", i)));
  auto got = env.m->LineUp(env.ctx(), files, 1001, lib);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(Dump(*got), R"({"total":3,"found":3,"unnumbered":0,"dated":0,"datedFound":0,"seasons":[]})");
  EXPECT_TRUE(env.fake.Requests().empty());
}

// Files from two folders, one named for another show, are all matched to show 2401 by their season
// and episode numbers; Harbour S02E02 links to that show's S2E2.
TEST(GroupMatch, ATVGroupFromTwoFoldersMatchesWhatTMDBListsAndRemembersNothing) {
  Env env;
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  std::vector<db::MediaFile> files = {
      AddFile(env, lib, "/tv/Quarry Bay/Season 1/Quarry Bay S01E01.mkv", Episode("Quarry Bay", 1, {1}).JSON()),
      AddFile(env, lib, "/tv/Quarry Bay/Season 1/Quarry Bay S01E09.mkv", Episode("Quarry Bay", 1, {9}).JSON()),
      AddFile(env, lib, "/tv/Harbour/Season 2/Harbour S02E02.mkv", Episode("Harbour", 2, {2}).JSON()),
  };
  auto [got, st] = env.m->ApplyGroup(env.ctx(), files, 2401, true, lib);
  ASSERT_TRUE(st) << st.error().message();
  auto show = CatalogueFixture::Must(env.t.q().GetShowByTMDB(env.ctx(), lib.ID, 2401));
  // S1E9 does not exist on TMDB, so two files match and one needs episodes; with two folders no
  // folder override is written.
  EXPECT_EQ(Dump(got), fmt::format(R"({{"matched":2,"needEpisodes":1,"showId":{}}})", show.ID));
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM match_overrides"), 0);
  // The file TMDB lacks stays unmatched and unlocked, with a message naming the missing episode.
  auto missing = Reread(env, files[1]);
  EXPECT_EQ(missing.MatchStatus, "unmatched");
  EXPECT_EQ(missing.MatchError, R"(season 1 of "Quarry Bay" has no episode [9] on TMDB)");
  EXPECT_EQ(missing.MatchLocked, 0);
  EXPECT_EQ(Linked(env, files[0].ID), std::vector<std::string>{"S1E1 The Breakwater"});
  EXPECT_EQ(Linked(env, files[2].ID), std::vector<std::string>{"S2E2 Dry Dock"});
}

// Two parts of one film in one folder store a single film row, lock both files to it, and remember
// the folder name as pointing to 1001.
TEST(GroupMatch, AFilmGroupStoresOneFilmAndRemembersItsFolder) {
  Env env;
  auto lib = env.t.AddLibrary("movie", "Films", "/movies");
  std::vector<db::MediaFile> files = {
      env.t.AddFile(lib.ID, "/movies/Lantern (2019)/Lantern part 1.mkv"),
      env.t.AddFile(lib.ID, "/movies/Lantern (2019)/Lantern part 2.mkv"),
  };
  auto [got, st] = env.m->ApplyGroup(env.ctx(), files, 1001, true, lib);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM movies"), 1);
  const int64_t movie = Count(env, "SELECT id FROM movies WHERE tmdb_id = 1001");
  EXPECT_EQ(Dump(got), fmt::format(R"j({{"matched":2,"needEpisodes":0,"folder":"Lantern (2019)","movieId":{}}})j", movie));
  EXPECT_EQ(CatalogueFixture::Must(env.t.q().GetMatchOverride(env.ctx(), lib.ID, "Lantern (2019)")), 1001);
  for (const auto& f : files) {
    auto now = Reread(env, f);
    EXPECT_EQ(now.MatchStatus, "matched");
    EXPECT_EQ(now.MatchLocked, 1);
    EXPECT_EQ(now.MovieID, movie);
  }
}

// A show row stored by hand under an id TMDB does not know, with its
// episodes; returns episode ids by "S<season>E<number>".
std::map<std::string, int64_t> OldShow(Env& env, const db::Show& show,
                                       const std::map<int64_t, std::vector<int64_t>>& numbers) {
  // Each season row gets its listed episode numbers, each titled "old", keyed like "S3E2".
  std::map<std::string, int64_t> out;
  for (const auto& [season, eps] : numbers) {
    auto s = env.t.AddSeason(show.ID, season);
    for (int64_t n : eps) out[fmt::format("S{}E{}", season, n)] = env.t.AddEpisode(s, n, "old").ID;
  }
  return out;
}

// Counts rows in the named watch table that point at one episode id.
int64_t WatchRows(Env& env, const std::string& table, int64_t item) {
  return Count(env, "SELECT COUNT(*) FROM " + table + " WHERE item_type = 'episode' AND item_id = ?", {item});
}

TEST(Rematch, MovingAShowKeepsWhatHasACounterpart) {
  Env env;
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  auto old = env.t.AddShow(lib.ID, 9001, "Wrong Bay");
  // The old show has S1E1, S1E9, S3E1 and S3E2; f2 links to both season 3 episodes, one watched
  // pair and one guard are set below.
  auto ep = OldShow(env, old, {{1, {1, 9}}, {3, {1, 2}}});
  auto f1 = env.t.AddFile(lib.ID, "/tv/Wrong Bay/Season 1/a.mkv");
  auto f2 = env.t.AddFile(lib.ID, "/tv/Wrong Bay/Season 3/b.mkv");
  env.t.LinkEpisode(ep["S1E1"], f1.ID);
  env.t.LinkEpisode(ep["S3E1"], f2.ID);
  env.t.LinkEpisode(ep["S3E2"], f2.ID);
  const int64_t user = env.t.AddUser("ann");
  env.t.Watch(user, "episode", ep["S1E1"], true);
  env.t.Watch(user, "episode", ep["S1E9"], true);
  env.t.Guard(user, "episode", ep["S3E1"]);

  // The preview writes nothing: two files, one found, two watched episodes of which only S1E1 has
  // a counterpart on show 2401.
  auto [plan, pst] = env.m->PreviewShowRematch(env.ctx(), 2401, old);
  ASSERT_TRUE(pst) << pst.error().message();
  EXPECT_EQ(Dump(plan), R"({"files":2,"found":1,"watched":2,"watchedKept":1})");

  // After the move f2 keeps only S3E1, the episode the new show has; S1E9's watch state is
  // cleared, the guard follows S3E1, the old show row is gone and the folder now points to 2401.
  auto [got, st] = env.m->RematchShow(env.ctx(), 2401, true, lib, old);
  ASSERT_TRUE(st) << st.error().message();
  auto show = CatalogueFixture::Must(env.t.q().GetShowByTMDB(env.ctx(), lib.ID, 2401));
  EXPECT_EQ(Dump(got), fmt::format(R"({{"moved":2,"needEpisodes":0,"watchedKept":1,"watchedCleared":1,)"
                                   R"("folder":"Wrong Bay","showId":{}}})",
                                   show.ID));
  EXPECT_EQ(Linked(env, f1.ID), std::vector<std::string>{"S1E1 The Breakwater"});
  EXPECT_EQ(Linked(env, f2.ID), std::vector<std::string>{"S3E1 High Tide"});
  EXPECT_EQ(Reread(env, f2).MatchLocked, 1);
  EXPECT_FALSE(env.t.q().GetShowByTMDB(env.ctx(), lib.ID, 9001));
  auto [s1e1, ok1] = env.m->episodeByNumber(env.ctx(), show.ID, 1, 1);
  auto [s3e1, ok3] = env.m->episodeByNumber(env.ctx(), show.ID, 3, 1);
  ASSERT_TRUE(ok1 && ok3);
  EXPECT_EQ(WatchRows(env, "watch_state", s1e1), 1);
  EXPECT_EQ(WatchRows(env, "watch_state", s3e1), 0);
  EXPECT_EQ(WatchRows(env, "watch_guards", s3e1), 1);
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM watch_state"), 1);
  EXPECT_EQ(CatalogueFixture::Must(env.t.q().GetMatchOverride(env.ctx(), lib.ID, "Wrong Bay")), 2401);
}

// Of two watched specials the new show 2403 has only S0E1, so one watch state moves to its special
// and the other is cleared.
TEST(Rematch, AWatchedSpecialKeepsItsStateOnlyWhenTheNewShowHasIt) {
  Env env;
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  auto old = env.t.AddShow(lib.ID, 9002, "Desk");
  auto ep = OldShow(env, old, {{0, {1, 2}}, {1, {1}}});
  auto f = env.t.AddFile(lib.ID, "/tv/Desk/Season 1/a.mkv");
  env.t.LinkEpisode(ep["S1E1"], f.ID);
  const int64_t user = env.t.AddUser("ann");
  env.t.Watch(user, "episode", ep["S0E1"], true);
  env.t.Watch(user, "episode", ep["S0E2"], true);
  auto [got, st] = env.m->RematchShow(env.ctx(), 2403, false, lib, old);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(got.WatchedKept, 1);
  EXPECT_EQ(got.WatchedCleared, 1);
  auto [special, ok] = env.m->episodeByNumber(env.ctx(), *got.ShowID, 0, 1);
  ASSERT_TRUE(ok);
  EXPECT_EQ(WatchRows(env, "watch_state", special), 1);
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM watch_state"), 1);
}

// Links S1E1 and S1E2 of 2401 first; rematching the show to its own id keeps the row, relinks the
// one file to the same episodes and locks it, and the watch state stays on the same episode.
TEST(Rematch, ToTheSameShowRelinksAndMovesNothing) {
  Env env;
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  auto ids = env.m->linkEpisodes(env.ctx(), 2401, 1, {1, 2}, lib);
  ASSERT_TRUE(ids) << ids.error().message();
  auto show = CatalogueFixture::Must(env.t.q().GetShowByTMDB(env.ctx(), lib.ID, 2401));
  auto f = env.t.AddFile(lib.ID, "/tv/Quarry Bay/a.mkv");
  env.t.LinkEpisode(ids->at(0), f.ID);
  env.t.LinkEpisode(ids->at(1), f.ID);
  const int64_t user = env.t.AddUser("ann");
  env.t.Watch(user, "episode", ids->at(0), true);
  auto [got, st] = env.m->RematchShow(env.ctx(), 2401, false, lib, show);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(got.ShowID, show.ID);
  EXPECT_EQ(got.Moved, 1);
  EXPECT_EQ(Links(env, f.ID), *ids);
  EXPECT_EQ(Reread(env, f).MatchLocked, 1);
  EXPECT_EQ(WatchRows(env, "watch_state", ids->at(0)), 1);
  EXPECT_TRUE(env.t.q().GetShowByTMDB(env.ctx(), lib.ID, 2401));
}

// Both a show and a film with no files are refused before any TMDB request or write, so each table
// still holds one row.
TEST(Rematch, ATitleWithoutFilesIsRefusedBeforeAnyWrite) {
  Env env;
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  auto show = env.t.AddShow(lib.ID, 9001, "Empty Bay");
  auto [got, st] = env.m->RematchShow(env.ctx(), 2401, true, lib, show);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), R"("Empty Bay" has no files to move)");
  auto movies = env.t.AddLibrary("movie", "Films", "/movies");
  auto movie = env.t.AddMovie(movies.ID, 9100, "Empty Film");
  auto [mgot, mst] = env.m->RematchMovie(env.ctx(), 1001, true, movies, movie);
  ASSERT_FALSE(mst);
  EXPECT_EQ(mst.error().message(), R"("Empty Film" has no files to move)");
  EXPECT_TRUE(env.fake.Requests().empty());
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM shows"), 1);
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM movies"), 1);
}

TEST(Rematch, AFailurePartWayLeavesEarlierFilesMovedAndTheOldRow) {
  Env env;
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  auto old = env.t.AddShow(lib.ID, 9001, "Wrong Bay");
  auto ep = OldShow(env, old, {{1, {1}}, {2, {5}}});
  auto f1 = env.t.AddFile(lib.ID, "/tv/Wrong Bay/a.mkv");
  auto f2 = env.t.AddFile(lib.ID, "/tv/Wrong Bay/b.mkv");
  env.t.LinkEpisode(ep["S1E1"], f1.ID);
  env.t.LinkEpisode(ep["S2E5"], f2.ID);
  // Season 2 answers while the show is stored, then fails on the refetch
  // for the episode it lacks.
  env.fake.Script("/tv/2401/season/2", {{}, {.status = 401, .message = "Invalid API key"}});
  // Files move one by one and a failure is not undone: f1 is already on the new show, f2 keeps its
  // old link and the old show row remains.
  auto [got, st] = env.m->RematchShow(env.ctx(), 2401, false, lib, old);
  ASSERT_FALSE(st);
  // A TMDB error such as a bad key is reported as a failure, not as a no-match.
  EXPECT_FALSE(IsNoMatch(st.error()));
  EXPECT_EQ(got.Moved, 1);
  EXPECT_EQ(Linked(env, f1.ID), std::vector<std::string>{"S1E1 The Breakwater"});
  EXPECT_EQ(Links(env, f2.ID), std::vector<int64_t>{ep["S2E5"]});
  EXPECT_TRUE(env.t.q().GetShowByTMDB(env.ctx(), lib.ID, 9001));
}

TEST(Rematch, AFilmToItsOwnIdIsStoredAgainAndKeepsItsWatchState) {
  Env env;
  auto lib = env.t.AddLibrary("movie", "Films", "/movies");
  auto id = env.m->storeMovie(env.ctx(), 1001, lib);
  ASSERT_TRUE(id) << id.error().message();
  auto movie = CatalogueFixture::Must(env.t.q().GetMovie(env.ctx(), *id));
  auto f1 = env.t.AddFile(lib.ID, "/movies/Lantern/a.mkv");
  auto f2 = env.t.AddFile(lib.ID, "/movies/Lantern/b.mkv");
  env.t.MatchMovie(f1.ID, *id);
  env.t.MatchMovie(f2.ID, *id);
  env.t.Watch(env.t.AddUser("ann"), "movie", *id, true);
  auto plan = env.m->PreviewMovieRematch(env.ctx(), movie);
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(Dump(*plan), R"({"files":2,"found":2,"watched":1,"watchedKept":1})");
  // Rematching a film to its own id fetches the film once more from TMDB.
  const int before = env.fake.Count("/movie/1001");
  auto [got, st] = env.m->RematchMovie(env.ctx(), 1001, false, lib, movie);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(env.fake.Count("/movie/1001"), before + 1);
  // Nothing changes id, so the watch state stays on the same row and counts as neither kept nor
  // cleared.
  EXPECT_EQ(Dump(got), fmt::format(R"({{"moved":2,"needEpisodes":0,"watchedKept":0,"watchedCleared":0,"movieId":{}}})",
                                   *id));
  for (const auto& f : {f1, f2}) EXPECT_EQ(Reread(env, f).MatchLocked, 1);
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM watch_state WHERE item_type = 'movie' AND item_id = ?", {*id}), 1);
}

TEST(Rematch, AFilmMovedToAnotherTitleTakesItsWatchState) {
  Env env;
  auto lib = env.t.AddLibrary("movie", "Films", "/movies");
  auto old = env.t.AddMovie(lib.ID, 9100, "Wrong Film");
  auto f = env.t.AddFile(lib.ID, "/movies/Lantern/a.mkv");
  env.t.MatchMovie(f.ID, old.ID);
  env.t.Watch(env.t.AddUser("ann"), "movie", old.ID, true);
  env.t.Watch(env.t.AddUser("bob"), "movie", old.ID, false);
  // Both users' watch states, watched or not, move to the new film, giving WatchedKept 2, and the
  // old film row is deleted.
  auto [got, st] = env.m->RematchMovie(env.ctx(), 1001, false, lib, old);
  ASSERT_TRUE(st) << st.error().message();
  ASSERT_TRUE(got.MovieID);
  EXPECT_EQ(got.WatchedKept, 2);
  EXPECT_EQ(Reread(env, f).MovieID, got.MovieID);
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM watch_state WHERE item_type = 'movie' AND item_id = ?", {*got.MovieID}),
            2);
  EXPECT_FALSE(env.t.q().GetMovie(env.ctx(), old.ID));
}

}  // namespace
}  // namespace pellucine::metadata
