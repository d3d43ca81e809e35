/*
 * Tests the season line-up code against a test environment that holds a catalogue database and a
 * scripted TMDB fake. Each file is added with a hand-built parser guess, so the season, episodes
 * and title under test come from the FileSpec rather than from the path. The tests cover name
 * matching, a table of SuggestSeasons scenarios (one for each suggestion source), failures, golden
 * JSON, and the preview. The apply tests check what ApplySeasons writes and remembers. They also
 * check that a stored rule lets a later file match without a TMDB search.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "db/stmt.h"
#include "metadata/matcher.h"
#include "metadata/test_env.h"

namespace pellucine::metadata {
namespace {

using db::CatalogueFixture;
using testing::Count;
using testing::Env;

// One file of a test folder: its path under /tv and the reading of its name.
struct FileSpec {
  // Relative to /tv. The part before the first slash becomes the guess's show title.
  std::string path;
  int season = 0;  // 0: no season and episode numbers
  std::vector<int> episodes;
  std::string title;  // the episode title the name gives
  std::string date;   // a dated name
};

// A spec with no date; the title is optional.
FileSpec E(std::string path, int season, std::vector<int> episodes, std::string title = "") {
  return {std::move(path), season, std::move(episodes), std::move(title), ""};
}

// Adds the file under /tv with a hand-built guess stored in its Parsed field, so the season,
// episodes, title and date come from the spec.
db::MediaFile Add(Env& env, const db::Library& lib, const FileSpec& f) {
  auto p = CatalogueFixture::FileParams(lib.ID, "/tv/" + f.path);
  parser::Guess g;
  g.Kind = parser::Kind::kEpisode;
  g.Title = f.path.substr(0, f.path.find('/'));
  // A season of 0 leaves the guess without a season.
  if (f.season > 0) g.Season = f.season;
  g.Episodes = f.episodes;
  g.EpisodeTitle = f.title;
  g.AirDate = f.date;
  p.Parsed = g.JSON();
  return env.t.AddFile(p);
}

// Files are added in spec order, so an index into the specs is also an index into the result.
std::vector<db::MediaFile> AddAll(Env& env, const db::Library& lib, const std::vector<FileSpec>& specs) {
  std::vector<db::MediaFile> out;
  for (const auto& s : specs) out.push_back(Add(env, lib, s));
  return out;
}

// A whole season of files "<folder>/Season <s>/e<n>.mkv" from episode first to last.
std::vector<FileSpec> SeasonRun(const std::string& folder, int season, int first, int last) {
  std::vector<FileSpec> out;
  for (int e = first; e <= last; ++e)
    out.push_back(E(fmt::format("{}/Season {}/e{:02}.mkv", folder, season, e), season, {e}));
  return out;
}

// "<source> <season>x<episode>-><show>:<season>x<episode> found=<n> last=<season>x<episode> | <detail>"
std::string Text(const std::optional<SeasonSuggestion>& s) {
  // A missing suggestion prints as "none", which is how the scenario table spells it.
  if (!s) return "none";
  return fmt::format("{} {}x{}->{}:{}x{} found={} last={}x{} | {}", s->Source, s->Rule.FromSeason,
                     s->Rule.FromEpisode, s->Rule.TMDBID, s->Rule.ToSeason, s->Rule.ToEpisode, s->Found, s->LastSeason,
                     s->LastEpisode, s->Detail);
}

// Reads a file from testdata, under PELLUCINE_SOURCE_DIR when that is set and next to this source
// file otherwise. A file that cannot be opened reads as empty, so the comparison fails and prints
// the text produced.
std::string Golden(const std::string& name) {
  const char* root = std::getenv("PELLUCINE_SOURCE_DIR");
  std::string path = root ? std::string(root) + "/server/internal/metadata/testdata/" + name
                          : (std::filesystem::path(__FILE__).parent_path() / "testdata" / name).string();
  std::ifstream in(path);
  std::stringstream want;
  want << in.rdbuf();
  return want.str();
}

TEST(SeasonSuggestions, SameNameAndPlural) {
  struct Case {
    std::string tmdb, file;
    bool same;
  };
  // Each case is checked in both directions of its expectation, with the pair printed on failure.
  const std::vector<Case> cases = {
      {"The Beginning", "The Beginning Part 1", true},  // "beginning" has 9 characters
      {"Pilot", "Pilot Part 1", false},                 // "pilot" has 5
      {"Fog Bank", "fog bank", true},
      {"Fogbank", "Fog Bank", true},
      {"The Long Crossing", "The Long Crossings", false},
      {"", "", false},
      {"Salt Road", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sameName(c.tmdb, c.file), c.same) << c.tmdb << " / " << c.file;
  EXPECT_EQ(plural(1, "episode", "episodes"), "episode");
  EXPECT_EQ(plural(0, "episode", "episodes"), "episodes");
  EXPECT_EQ(plural(13, "episode", "episodes"), "episodes");
}

TEST(SeasonSuggestions, Scenarios) {
  struct Want {
    // onTmdb is the season's episode count on TMDB, or 0 when TMDB lacks the season.
    int64_t season, from, last, onTmdb;
    std::vector<size_t> files;  // indexes into the given files, in the line-up's order
    std::string suggestion;
  };
  struct Case {
    std::string name;
    int64_t show;
    std::vector<FileSpec> files;
    std::vector<SeasonRule> stored;  // rules of the files' folder
    std::vector<Want> want;
  };
  // Joins two spec lists so a season run can be followed by extra files.
  auto with = [](std::vector<FileSpec> a, const std::vector<FileSpec>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Indexes 0 to 12 are the thirteen episode files. The dated special and the extra at 13 and 14
  // have no numbers, so they are never in a line-up.
  std::vector<size_t> first13(13);
  for (size_t i = 0; i < 13; ++i) first13[i] = i;
  const std::vector<Case> cases = {
      {"a folder that lines up", 2451, SeasonRun("Ferrow Point", 1, 1, 3), {}, {}},
      {"numbers run on into the next season",
       2451,
       with(SeasonRun("Ferrow Point", 2, 14, 26),
            {{"Ferrow Point/Specials/dated.mkv", 0, {}, "", "2013-02-03"}, {"Ferrow Point/extra.mkv", 0, {}, "", ""}}),
       {},
       {{2, 14, 26, 13, first13,
         "runOn 2x14->2451:3x1 found=13 last=3x13 | Season 2 has 13 episodes on TMDB, so these run on into season "
         "3."}}},
      {"a season TMDB lacks never runs on", 2451, SeasonRun("Ferrow Point", 5, 1, 2), {}, {{5, 1, 2, 0, {0, 1}, "none"}}},
      {"line-ups by season whatever the file order",
       2451,
       {E("Ferrow Point/Season 5/b.mkv", 5, {2}), E("Ferrow Point/Season 2/a.mkv", 2, {14}),
        E("Ferrow Point/Season 5/a.mkv", 5, {1})},
       {},
       {{2, 14, 14, 13, {1}, "runOn 2x14->2451:3x1 found=1 last=3x1 | Season 2 has 13 episodes on TMDB, so these run "
                             "on into season 3."},
        {5, 1, 2, 0, {2, 0}, "none"}}},
      {"the only file's episode name",
       2452,
       {E("Gullwing/Season 4/a.mkv", 4, {1}, "The Long Crossing")},
       {},
       {{4, 1, 1, 0, {0}, "names 4x1->2452:3x2 found=1 last=3x2 | The episode name in your file is in season 3 on TMDB."}}},
      {"one name among two files is not enough",
       2452,
       {E("Gullwing/Season 4/a.mkv", 4, {1}, "The Long Crossing"), E("Gullwing/Season 4/b.mkv", 4, {2})},
       {},
       {{4, 1, 2, 0, {0, 1}, "none"}}},
      {"every named file agrees",
       2452,
       {E("Gullwing/Season 4/b.mkv", 4, {2}, "Fog Bank"), E("Gullwing/Season 4/a.mkv", 4, {1}, "The Long Crossing")},
       {},
       {{4, 1, 2, 0, {1, 0},
         "names 4x1->2452:3x2 found=2 last=3x3 | The 2 episode names in your files are season 3's on TMDB."}}},
      // The first order's part 2 is too short, the second's numbers the
      // episodes in another order; the third numbers the show as the files do.
      {"another episode order",
       2453,
       SeasonRun("Harrow Reach", 2, 1, 22),
       {},
       {{2, 1, 22, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21},
         R"(order 2x1->2453:1x23 found=22 last=1x44 | TMDB also lists the show in 2 parts ("Broadcast order"), as )"
         R"(your files are numbered. Part 2 starts at season 1, episode 23.)"}}},
      {"a later show whose names agree",
       2455,
       {E("Kestrel Isle/Season 3/a.mkv", 3, {1}, "Salt Road"), E("Kestrel Isle/Season 3/b.mkv", 3, {2}, "Black Skerry"),
        E("Kestrel Isle/Season 3/c.mkv", 3, {3}, "Tern Light")},
       {},
       {{3, 1, 3, 0, {0, 1, 2},
         "ownShow 3x1->2457:1x1 found=3 last=1x3 | TMDB lists this season as a show of its own. All 3 episode names "
         "in your files agree."}}},
      {"later shows whose names disagree",
       2455,
       {E("Kestrel Isle/Season 3/a.mkv", 3, {1}, "Whale Road"), E("Kestrel Isle/Season 3/b.mkv", 3, {2}, "Skua")},
       {},
       {{3, 1, 2, 0, {0, 1}, "none"}}},
      // The earlier show is passed over; the first later show stays the fallback.
      {"later shows and unnamed files",
       2455,
       SeasonRun("Kestrel Isle", 3, 1, 3),
       {},
       {{3, 1, 3, 0, {0, 1, 2},
         "ownShow 3x1->2456:1x1 found=3 last=1x3 | TMDB lists a later show with this name and 6 episodes in its first "
         "season. Check the names before matching."}}},
      {"a neighbouring season lined up before",
       2459,
       SeasonRun("Lowmoor", 4, 1, 8),
       {{1, 1, 2459, 1, 1}, {3, 1, 2459, 2, 1}, {3, 5, 2459, 1, 1}},
       {{4, 1, 8, 0, {0, 1, 2, 3, 4, 5, 6, 7},
         "neighbour 4x1->2459:3x1 found=8 last=3x8 | Follows season 3, which was lined up as season 2."}}},
  };
  // Each case gets a fresh environment, so files and stored rules from one case never reach the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Env env;
    auto lib = env.t.AddLibrary("tv", "Series", "/tv");
    auto files = AddAll(env, lib, c.files);
    for (const auto& r : c.stored) {
      // Stored rules are written for the folder of the case's first file.
      const std::string folder = Folder(lib, files.front());
      ASSERT_FALSE(folder.empty());
      CatalogueFixture::Must(env.t.q().UpsertSeasonMap(env.ctx(), lib.ID, folder, r.FromSeason, r.FromEpisode,
                                                       r.TMDBID, r.ToSeason, r.ToEpisode));
    }
    auto got = env.m->SuggestSeasons(env.ctx(), files, c.show, lib);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_EQ(got->size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      const auto& g = got->at(i);
      const auto& w = c.want[i];
      EXPECT_EQ(g.Season, w.season);
      EXPECT_EQ(g.FromEpisode, w.from);
      EXPECT_EQ(g.LastEpisode, w.last);
      EXPECT_EQ(g.OnTMDB, w.onTmdb);
      std::vector<int64_t> ids;
      for (size_t k : w.files) ids.push_back(files[k].ID);
      // File ids must come out in line-up order, not in the order the files were added.
      EXPECT_EQ(g.FileIDs, ids);
      EXPECT_EQ(Text(g.Suggestion), w.suggestion);
    }
  }
}

TEST(SeasonSuggestions, FailuresAndOtherLibraries) {
  Env env;
  auto films = env.t.AddLibrary("movie", "Films", "/films");
  // A film library gives an empty list rather than an error.
  auto none = env.m->SuggestSeasons(env.ctx(), {}, 2451, films);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  auto files = AddAll(env, lib, SeasonRun("Ferrow Point", 2, 14, 15));
  // The folder's own show must be on TMDB.
  auto gone = env.m->SuggestSeasons(env.ctx(), files, 9999, lib);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().Is(tmdb::kErrTMDBNotFound));
  // Any other TMDB failure ends the call.
  env.fake.Script("/tv/2451/episode_groups", {{.status = 401, .message = "Invalid API key"}});
  auto failed = env.m->SuggestSeasons(env.ctx(), files, 2451, lib);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().Is(tmdb::kErrTMDBNotFound));
}

TEST(SeasonSuggestions, GoldenJSON) {
  Env env;
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  auto files = AddAll(env, lib, SeasonRun("Ferrow Point", 2, 14, 15));
  auto got = env.m->SuggestSeasons(env.ctx(), files, 2451, lib);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 1u);
  // Ids vary with the database; the golden holds these.
  got->front().FileIDs = {101, 102};
  std::string text = nlohmann::ordered_json(got->front()).dump(2) + "\n";
  EXPECT_EQ(text, Golden("season_lineup.json")) << text;
  // With the suggestion and ids removed, the compact form shows that "suggestion" disappears while
  // "fileIds" stays as an empty array.
  got->front().Suggestion.reset();
  got->front().FileIDs.clear();
  EXPECT_EQ(nlohmann::ordered_json(got->front()).dump(),
            R"({"season":2,"fromEpisode":14,"lastEpisode":15,"fileIds":[],"onTmdb":13})");
}

TEST(SeasonPreviewApply, PreviewReasonsAndPlaces) {
  Env env;
  auto films = env.t.AddLibrary("movie", "Films", "/films");
  // A film library is refused before TMDB is asked anything.
  auto refused = env.m->PreviewSeason(env.ctx(), {}, films, SeasonRule{1, 1, 2452, 2, 1});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), R"(unsupported library type "movie")");

  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  // The files cover each outcome once, in order: another season, no numbers (only a date), an
  // episode the rule pushes past what TMDB has, and a two-episode file the rule can place.
  auto files = AddAll(env, lib,
                      {E("Gullwing/Season 2/a.mkv", 2, {3}), {"Gullwing/b.mkv", 0, {}, "", "2015-01-02"},
                       E("Gullwing/Season 1/c.mkv", 1, {7}), E("Gullwing/Season 1/d.mkv", 1, {2, 1}, "Two")});
  auto got = env.m->PreviewSeason(env.ctx(), files, lib, SeasonRule{1, 1, 2452, 2, 1});
  ASSERT_TRUE(got) << got.error().message();
  const std::vector<std::string> reasons = {"Not part of what is being lined up.",
                                            "The name has no season and episode number to line up.",
                                            "Past the end of Gullwing on TMDB.", ""};
  ASSERT_EQ(got->Files.size(), reasons.size());
  for (size_t i = 0; i < reasons.size(); ++i) {
    EXPECT_EQ(got->Files[i].FileID, files[i].ID);
    EXPECT_EQ(got->Files[i].Reason, reasons[i]) << i;
  }
  // A two-episode file lands on two episodes, in the file's order.
  ASSERT_EQ(got->Files[3].To.size(), 2u);
  EXPECT_EQ(got->Files[3].To[0].Number, 2);
  EXPECT_EQ(got->Files[3].To[1].Number, 1);
  EXPECT_EQ(got->Found, 1);
  EXPECT_EQ(got->Episodes.size(), 3u);
  // Ids depend on the database, so they are replaced with fixed ones before comparing with the
  // golden file.
  for (size_t i = 0; i < got->Files.size(); ++i) got->Files[i].FileID = 201 + static_cast<int64_t>(i);
  std::string text = nlohmann::ordered_json(*got).dump(2) + "\n";
  EXPECT_EQ(text, Golden("season_preview.json")) << text;

  // A rule into a season TMDB does not have: no episodes to choose from.
  auto missing = env.m->PreviewSeason(env.ctx(), files, lib, SeasonRule{1, 1, 2452, 7, 1});
  ASSERT_TRUE(missing) << missing.error().message();
  EXPECT_TRUE(missing->Episodes.empty());
  // Seasons are listed even when the target season is missing.
  EXPECT_EQ(missing->Seasons.size(), 3u);
  EXPECT_EQ(nlohmann::ordered_json(*missing)["episodes"].dump(), "[]");
}

TEST(SeasonPreviewApply, ApplyLinksLocksRecordsAndRemembers) {
  Env env;
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  // Under the rule 1x1 to 2x1, a is placed, b is in another season and c's episode 30 runs past
  // the show's end.
  auto files = AddAll(env, lib,
                      {E("Ferrow Point/Season 1/a.mkv", 1, {1}), E("Ferrow Point/Season 2/b.mkv", 2, {3}),
                       E("Ferrow Point/Season 1/c.mkv", 1, {30})});
  const SeasonRule rule{1, 1, 2451, 2, 1};
  auto [res, st] = env.m->ApplySeasons(env.ctx(), {{rule, files}}, true, lib);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(res.Matched, 1);
  EXPECT_EQ(res.NeedEpisodes, 2);
  EXPECT_EQ(res.Folder, "Ferrow Point");
  ASSERT_TRUE(res.ShowID);
  EXPECT_EQ(*res.ShowID, CatalogueFixture::Must(env.t.q().GetShowByTMDB(env.ctx(), lib.ID, 2451)).ID);

  auto placed = CatalogueFixture::Must(env.t.q().GetMediaFile(env.ctx(), files[0].ID));
  EXPECT_EQ(placed.MatchStatus, "matched");
  // Placed files are locked, but the unmatched one below is not.
  EXPECT_EQ(placed.MatchLocked, 1);
  auto ids = CatalogueFixture::Must(env.t.q().ListEpisodeIDsForFile(env.ctx(), files[0].ID));
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(CatalogueFixture::Must(env.t.q().GetEpisode(env.ctx(), ids[0])).Title, "Ferrow Point 2.1");
  auto untouched = CatalogueFixture::Must(env.t.q().GetMediaFile(env.ctx(), files[1].ID));
  EXPECT_EQ(untouched.MatchStatus, files[1].MatchStatus);
  EXPECT_FALSE(untouched.MatchError);
  auto past = CatalogueFixture::Must(env.t.q().GetMediaFile(env.ctx(), files[2].ID));
  EXPECT_EQ(past.MatchStatus, "unmatched");
  EXPECT_EQ(past.MatchLocked, 0);
  ASSERT_TRUE(past.MatchError);
  EXPECT_TRUE(past.MatchError->starts_with("season 1, episode [30] is past the end of \"Ferrow Point\""))
      << *past.MatchError;

  auto rows = CatalogueFixture::Must(env.t.q().ListFolderSeasonMaps(env.ctx(), lib.ID, "Ferrow Point"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(ruleFromRow(rows[0]), rule);

  // The same rule again: still one row, written anew.
  CatalogueFixture::Must(db::Exec(env.t.db(), env.ctx(), "UPDATE season_maps SET created_at = '2000-01-01T00:00:00.000Z'"));
  auto [again, st2] = env.m->ApplySeasons(env.ctx(), {{rule, {files[0]}}}, true, lib);
  ASSERT_TRUE(st2) << st2.error().message();
  EXPECT_EQ(Count(env, "SELECT count(*) FROM season_maps"), 1);
  EXPECT_EQ(Count(env, "SELECT count(*) FROM season_maps WHERE created_at > '2000-01-01T00:00:00.000Z'"), 1);

  // A file added to the folder later follows the stored rule without a search.
  auto later = Add(env, lib, E("Ferrow Point/Season 1/e.mkv", 1, {5}));
  // Resets the fake's call counts, so the search count below covers only this match.
  env.fake.Reset();
  auto [status, err] = env.m->matchFile(env.ctx(), lib, later);
  ASSERT_EQ(status, "matched") << (err ? err->message() : "");
  auto later_ids = CatalogueFixture::Must(env.t.q().ListEpisodeIDsForFile(env.ctx(), later.ID));
  ASSERT_EQ(later_ids.size(), 1u);
  EXPECT_EQ(CatalogueFixture::Must(env.t.q().GetEpisode(env.ctx(), later_ids[0])).Title, "Ferrow Point 2.5");
  // The stored rule placed the file, 1x5 becoming 2.5, without any TV search.
  EXPECT_EQ(env.fake.Count("/search/tv"), 0);
}

TEST(SeasonPreviewApply, ApplyCountsFoldersAndShows) {
  Env env;
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  auto ferrow = AddAll(env, lib, {E("Ferrow Point/Season 1/a.mkv", 1, {1}), E("Gullwing/Season 1/a.mkv", 1, {1})});

  // Files of two folders: nothing is remembered.
  auto [two, st] = env.m->ApplySeasons(env.ctx(), {{SeasonRule{1, 1, 2451, 1, 1}, ferrow}}, true, lib);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(two.Matched, 2);
  EXPECT_TRUE(two.Folder.empty());
  EXPECT_EQ(Count(env, "SELECT count(*) FROM season_maps"), 0);
  EXPECT_EQ(nlohmann::ordered_json(two).dump().find("folder"), std::string::npos);

  // Nothing to apply.
  auto [empty, st2] = env.m->ApplySeasons(env.ctx(), {}, true, lib);
  ASSERT_TRUE(st2);
  // With nothing applied, only the two counts are written: no folder and no show id.
  EXPECT_EQ(nlohmann::ordered_json(empty).dump(), R"({"matched":0,"needEpisodes":0})");

  // Two shows: the result names the last one's.
  auto gull = AddAll(env, lib, {E("Gullwing/Season 2/b.mkv", 2, {1})});
  // Two applies for two shows; remember is off here, so nothing is stored.
  auto [both, st3] = env.m->ApplySeasons(
      env.ctx(), {{SeasonRule{1, 1, 2451, 1, 1}, {ferrow[0]}}, {SeasonRule{2, 1, 2452, 2, 1}, gull}}, false, lib);
  ASSERT_TRUE(st3) << st3.error().message();
  EXPECT_EQ(both.Matched, 2);
  ASSERT_TRUE(both.ShowID);
  EXPECT_EQ(*both.ShowID, CatalogueFixture::Must(env.t.q().GetShowByTMDB(env.ctx(), lib.ID, 2452)).ID);

  auto films = env.t.AddLibrary("movie", "Films", "/films");
  // A film library is refused even when there is nothing to apply.
  auto [none, refused] = env.m->ApplySeasons(env.ctx(), {}, false, films);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), R"(unsupported library type "movie")");
}

}  // namespace
}  // namespace pellucine::metadata
