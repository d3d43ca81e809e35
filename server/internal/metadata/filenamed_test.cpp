/*
 * Tests for rows made from file names: an unlisted episode gets a file-named row that a second
 * file of the same episode shares and that becomes TMDB's episode once TMDB lists it; an unlisted
 * season gets a file-named season named after its number, which a library run sweeps away with its
 * episode once the file is gone. A table of guesses checks that fileNamed makes no rows unless
 * every condition holds, and record is shown moving each user's watch state from the file-named
 * row to the real episode. The tests run on the same Env as the episode tests, with its fake TMDB
 * and clock.
 */
#include <gtest/gtest.h>

#include "db/stmt.h"
#include "metadata/matcher.h"
#include "metadata/test_env.h"

namespace pellucine::metadata {
namespace {

using namespace std::chrono_literals;
using db::CatalogueFixture;
using testing::Env;

// Builds a numbered episode guess for the fake show with the given season and episodes.
parser::Guess Episode(int season, std::vector<int> episodes) {
  parser::Guess g;
  g.Kind = parser::Kind::kEpisode;
  g.Title = "Quarry Bay";
  g.Season = season;
  g.Episodes = std::move(episodes);
  return g;
}

// Adds a media file under the show's folder whose stored parse is the given guess.
db::MediaFile File(Env& env, const db::Library& lib, const std::string& name, const parser::Guess& g) {
  auto p = CatalogueFixture::FileParams(lib.ID, "/tv/Quarry Bay/" + name);
  p.Parsed = g.JSON();
  return env.t.AddFile(p);
}

// The episode ids the file is linked to, failing the test if they cannot be read.
std::vector<int64_t> Links(Env& env, const db::MediaFile& file) {
  return CatalogueFixture::Must(env.t.q().ListEpisodeIDsForFile(env.ctx(), file.ID));
}

TEST(FileNamed, AnEpisodeTMDBDoesNotListGetsARowUntilTMDBListsIt) {
  Env env;
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  auto file = File(env, lib, "Quarry Bay S01E05.mkv", Episode(1, {5}));
  // The file is left unmatched with the unlisted message, yet linked to a new file-named row.
  auto [status, err] = env.m->matchFile(env.ctx(), lib, file);
  EXPECT_EQ(status, "unmatched");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), R"(season 1 of "Quarry Bay" has no episode [5] on TMDB)");
  auto ids = Links(env, file);
  ASSERT_EQ(ids.size(), 1u);
  auto named = CatalogueFixture::Must(env.t.q().GetEpisode(env.ctx(), ids[0]));
  EXPECT_EQ(named.FileNamed, 1);
  EXPECT_EQ(named.Number, 5);
  // The row's title is the file name without its extension.
  EXPECT_EQ(named.Title, "Quarry Bay S01E05");
  // Season 1 is listed by TMDB, so only the episode row is file-named, not its season.
  EXPECT_EQ(Count(env, "SELECT file_named FROM seasons WHERE id = ?", {named.SeasonID}), 0);

  // A second file of the same episode shares the row.
  auto twin = File(env, lib, "Quarry Bay S01E05 PROPER.mkv", Episode(1, {5}));
  EXPECT_EQ(env.m->matchFile(env.ctx(), lib, twin).first, "unmatched");
  // The second file is linked to the same row id, not to a new one.
  EXPECT_EQ(Links(env, twin), ids);
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM episodes WHERE file_named = 1"), 1);

  // TMDB lists it later: the same row becomes TMDB's episode.
  env.fake.SetVersion(2);
  env.clock.Advance(6h + 1min);
  EXPECT_EQ(env.m->matchFile(env.ctx(), lib, file).first, "matched");
  // The link keeps the same id, so the file-named row itself has become TMDB's episode.
  EXPECT_EQ(Links(env, file), ids);
  auto real = CatalogueFixture::Must(env.t.q().GetEpisode(env.ctx(), ids[0]));
  EXPECT_EQ(real.FileNamed, 0);
  EXPECT_EQ(real.Title, "The Ferryman");
}

TEST(FileNamed, ASeasonTMDBDoesNotListIsNamedAfterItsNumber) {
  Env env;
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  auto file = File(env, lib, "Quarry Bay S04E01.mkv", Episode(4, {1}));
  auto [status, err] = env.m->matchFile(env.ctx(), lib, file);
  EXPECT_EQ(status, "unmatched");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), R"("Quarry Bay" has no season 4 on TMDB)");
  auto ids = Links(env, file);
  ASSERT_EQ(ids.size(), 1u);
  auto ep = CatalogueFixture::Must(env.t.q().GetEpisode(env.ctx(), ids[0]));
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM seasons WHERE id = ? AND name = 'Season 4' AND number = 4 AND file_named = 1",
                  {ep.SeasonID}),
            1);

  // Its last file goes: the next run's sweep removes the episode and the season.
  CatalogueFixture::Must(db::Exec(env.t.db(), env.ctx(), "DELETE FROM media_files WHERE id = ?", {file.ID}));
  // A run over the library sweeps file-named rows that no longer have files.
  ASSERT_TRUE(env.m->matchLibrary(env.ctx(), false, false, lib));
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM episodes WHERE file_named = 1"), 0);
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM seasons WHERE file_named = 1"), 0);
}

TEST(FileNamed, OnlyUnlistedNumberedNamesGetRows) {
  Env env;
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  ASSERT_TRUE(env.m->ensureShow(env.ctx(), 2401, lib));
  auto dated = Episode(1, {5});
  dated.AirDate = "2017-05-07";
  struct Case {
    const char* name;
    parser::Guess g;
    core::Error err;
  };
  // Each case breaks one condition in fileNamed: a dated guess, a year season, an episode below 1,
  // the specials season, and an error that is not unlisted; all must give an empty list and no
  // rows.
  const std::vector<Case> cases = {
      {"dated", dated, unlisted("x")},
      {"year season", Episode(2019, {5}), unlisted("x")},
      {"episode 0", Episode(1, {0, 5}), unlisted("x")},
      {"specials", Episode(0, {5}), unlisted("x")},
      {"not unlisted", Episode(1, {5}), noMatch("x")},
  };
  auto file = File(env, lib, "x.mkv", Episode(1, {5}));
  for (const auto& c : cases) {
    auto ids = env.m->fileNamed(env.ctx(), 2401, c.err, lib, file, c.g);
    ASSERT_TRUE(ids) << c.name;
    EXPECT_TRUE(ids->empty()) << c.name;
  }
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM episodes WHERE file_named = 1"), 0);
}

TEST(FileNamed, MatchedElsewhereHandsEachPersonsWatchStateOn) {
  Env env;
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  auto file = File(env, lib, "Quarry Bay S01E05.mkv", Episode(1, {5}));
  ASSERT_EQ(env.m->matchFile(env.ctx(), lib, file).first, "unmatched");
  const int64_t named = Links(env, file).at(0);
  const int64_t ann = env.t.AddUser("ann"), bo = env.t.AddUser("bo");
  env.t.Watch(ann, "episode", named, true);
  env.t.Watch(bo, "episode", named, false);
  auto show = CatalogueFixture::Must(env.t.q().GetShowByTMDB(env.ctx(), lib.ID, 2401));
  auto season = CatalogueFixture::Must(env.t.q().GetSeasonByNumber(env.ctx(), show.ID, 1));
  auto six = env.t.AddEpisode(season, 6, "Six");
  // Recording the file as matched to episode six retires its old file-named link.
  ASSERT_TRUE(env.m->record(env.ctx(), file.ID, "matched", std::nullopt, std::nullopt, false, {six.ID}, {}));
  EXPECT_EQ(Links(env, file), std::vector<int64_t>{six.ID});
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM episodes WHERE id = ?", {named}), 0);
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM watch_state WHERE item_type = 'episode' AND item_id = ?", {named}), 0);
  // The first user's completed state moves across as 1 and the second user's not-completed state
  // as 0.
  EXPECT_EQ(Count(env, "SELECT completed FROM watch_state WHERE user_id = ? AND item_id = ?", {ann, six.ID}), 1);
  EXPECT_EQ(Count(env, "SELECT completed FROM watch_state WHERE user_id = ? AND item_id = ?", {bo, six.ID}), 0);
}

TEST(FileTitle, IsTheNameWithoutItsExtensionInNFC) {
  EXPECT_EQ(fileTitle("/tv/Show/Show S01E05.mkv"), "Show S01E05");
  // The decomposed e plus combining accent becomes the single composed character, and only the
  // last extension is removed, so ".en" stays.
  EXPECT_EQ(fileTitle("/tv/Show/Cafe\xCC\x81 S01E05.en.mkv"), "Caf\xC3\xA9 S01E05.en");
  EXPECT_EQ(fileTitle("/tv/Show/no-extension"), "no-extension");
}

}  // namespace
}  // namespace pellucine::metadata
