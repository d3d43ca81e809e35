/*
 * Tests the catalogue queries for movies, shows, seasons, episodes, media-file matching, match
 * overrides and posters against a fresh CatalogueFixture database in each test. Each test seeds
 * rows through fixture helpers, sometimes changes columns directly with Exec to stand in for other
 * writers, then calls a query and checks the row it returns or a later read. Together they pin
 * which columns an upsert rewrites, keeps or leaves to other queries, and what deletes cascade to
 * or clear.
 */
#include <gtest/gtest.h>

#include "db/testing_fixture.h"

namespace pellucine::db {
namespace {

// Builds movie parameters with fixed values; "/first.jpg" is the TMDB poster that the poster tests
// below expect to be kept and restored. The JSON list columns get empty arrays "[]".
UpsertMovieParams FilmParams(int64_t library_id) {
  UpsertMovieParams p;
  p.LibraryID = library_id;
  p.TmdbID = 603;
  p.ImdbID = "tt0133093";
  p.Title = "The Matrix";
  p.Year = 1999;
  p.Genres = "[]";
  p.Credits = "[]";
  p.Trailers = "[]";
  p.PosterPath = "/first.jpg";
  return p;
}

// A second upsert with the same library and TMDB id updates the row in place, so ID and created_at
// stay the same while the supplied fields take the new values.
TEST(TitleQueries, MovieUpsertKeepsIdentityAndTakesNewValues) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "Films", "/m/films");
  auto first = *q.UpsertMovie(f.ctx(), FilmParams(lib.ID));
  EXPECT_EQ(first.PosterPath, "/first.jpg");
  EXPECT_EQ(first.PosterTmdb, std::nullopt);  // only poster_path on insert
  // Columns that belong to other writers must survive the refresh.
  ASSERT_TRUE(Exec(f.db(), f.ctx(),
                   "UPDATE movies SET created_at = '2020-01-01T00:00:00.000Z', "
                   "updated_at = '2020-01-01T00:00:00.000Z', crew = '[1]', collection_id = 7 WHERE id = ?",
                   {first.ID}));

  // Reuses the first parameters but clears ImdbID, to show that an absent optional writes NULL
  // instead of keeping the stored value.
  auto p = FilmParams(lib.ID);
  p.ImdbID.reset();
  p.Title = "Matrix";
  p.PosterPath = "/second.jpg";
  auto second = *q.UpsertMovie(f.ctx(), p);
  EXPECT_EQ(second.ID, first.ID);
  EXPECT_EQ(second.CreatedAt, "2020-01-01T00:00:00.000Z");
  // Timestamps compare as strings, which orders them correctly because every value has the same
  // fixed-width ISO form.
  EXPECT_GT(second.UpdatedAt, "2020-01-01T00:00:00.000Z");
  EXPECT_EQ(second.Title, "Matrix");
  EXPECT_EQ(second.ImdbID, std::nullopt);  // absent overwrites
  EXPECT_EQ(second.PosterPath, "/second.jpg");
  // On update poster_tmdb takes the incoming path even though the insert left it NULL.
  EXPECT_EQ(second.PosterTmdb, "/second.jpg");
  // crew and collection_id were set directly above; their survival shows the upsert never writes
  // them.
  EXPECT_EQ(second.Crew, "[1]");
  EXPECT_EQ(second.CollectionID, 7);

  // A chosen poster stays; TMDB's waits beside it.
  ASSERT_TRUE(Exec(f.db(), f.ctx(), "UPDATE movies SET poster_source = 'upload', poster_path = '/mine.jpg' WHERE id = ?",
                   {first.ID}));
  // With poster_source 'upload', the upsert leaves poster_path alone and records the new TMDB path
  // only in poster_tmdb.
  p.PosterPath = "/third.jpg";
  auto third = *q.UpsertMovie(f.ctx(), p);
  EXPECT_EQ(third.PosterPath, "/mine.jpg");
  EXPECT_EQ(third.PosterTmdb, "/third.jpg");
  EXPECT_EQ(third.PosterSource, "upload");
}

// Show upserts reuse the row found by library and TMDB id 1399 and keep created_at, while title
// and status take the new values.
TEST(TitleQueries, ShowUpsertKeepsIdAndCreatedAt) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("tv", "Series", "/m/tv");
  auto first = f.AddShow(lib.ID, 1399, "Thrones");
  ASSERT_TRUE(Exec(f.db(), f.ctx(), "UPDATE shows SET created_at = '2020-01-01T00:00:00.000Z' WHERE id = ?", {first.ID}));
  UpsertShowParams p;
  p.LibraryID = lib.ID;
  p.TmdbID = 1399;
  p.Title = "Game of Thrones";
  p.Status = "Ended";
  p.Genres = "[]";
  p.Credits = "[]";
  auto second = *q.UpsertShow(f.ctx(), p);
  EXPECT_EQ(second.ID, first.ID);
  EXPECT_EQ(second.CreatedAt, "2020-01-01T00:00:00.000Z");
  EXPECT_EQ(second.Title, "Game of Thrones");
  EXPECT_EQ(second.Status, "Ended");
}

// Rows first created from file names are reused by the real upserts, which clear FileNamed instead
// of adding duplicate rows.
TEST(TitleQueries, SeasonAndEpisodeUpsertsPromoteFileNamedRows) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("tv", "Series", "/m/tv");
  auto show = f.AddShow(lib.ID, 1, "Show");
  auto other = f.AddShow(lib.ID, 2, "Other");
  // Creates a placeholder season 3 with FileNamed set, as a scan would before metadata is known.
  ASSERT_TRUE(q.InsertFileNamedSeason(f.ctx(), show.ID, 3, "Season 3"));
  auto named_season = *q.GetSeasonByNumber(f.ctx(), show.ID, 3);
  ASSERT_TRUE(q.InsertFileNamedEpisode(f.ctx(), named_season.ID, show.ID, 4, "file name"));
  auto named_episode = *q.GetEpisodeByNumber(f.ctx(), named_season.ID, 4);
  EXPECT_EQ(named_episode.FileNamed, 1);

  // Upserting season 3 of the same show returns the placeholder's ID with FileNamed cleared to 0
  // and the new name.
  auto season = *q.UpsertSeason(f.ctx(), show.ID, 3, "Third", "", "2020-01-01", std::nullopt, 10);
  EXPECT_EQ(season.ID, named_season.ID);
  EXPECT_EQ(season.FileNamed, 0);
  EXPECT_EQ(season.Name, "Third");
  UpsertEpisodeParams p;
  p.SeasonID = season.ID;
  p.ShowID = other.ID;  // the stored show stays
  p.Number = 4;
  p.Title = "Real Title";
  p.AirDate = "2020-01-08";
  auto episode = *q.UpsertEpisode(f.ctx(), p);
  EXPECT_EQ(episode.ID, named_episode.ID);
  EXPECT_EQ(episode.FileNamed, 0);
  EXPECT_EQ(episode.Title, "Real Title");
  // The episode keeps its stored show id even though the parameters point at the other show.
  EXPECT_EQ(episode.ShowID, show.ID);
}

// Covers the ways a media file's match state is written, and shows that the ignored flag belongs
// to a separate query.
TEST(TitleQueries, MatchStateWrites) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "Films", "/m/films");
  auto film = f.AddMovie(lib.ID, 1, "Film");
  auto file = f.AddFile(lib.ID, "/m/films/a.mkv");
  // Sets the ignored flag first so that the end of the test can show SetMediaFileMatch never
  // clears it.
  ASSERT_TRUE(q.SetMediaFileIgnored(f.ctx(), 1, file.ID));

  // A freshly added file is pending, so NotePendingMatch records its error text.
  ASSERT_TRUE(q.NotePendingMatch(f.ctx(), "database busy", file.ID));
  EXPECT_EQ(q.GetMediaFile(f.ctx(), file.ID)->MatchError, "database busy");
  // Marks the file failed with an empty candidate list and an error. Once it is no longer pending,
  // the next note has no effect.
  ASSERT_TRUE(q.SetMediaFileMatch(f.ctx(), "failed", std::nullopt, "[]", "lookup failed", std::nullopt, 0, file.ID));
  ASSERT_TRUE(q.NotePendingMatch(f.ctx(), "ignored note", file.ID));  // not pending: no change
  EXPECT_EQ(q.GetMediaFile(f.ctx(), file.ID)->MatchError, "lookup failed");

  // Matching with NULL error and candidates clears both, links the movie and sets the lock flag to
  // 1.
  ASSERT_TRUE(q.SetMediaFileMatch(f.ctx(), "matched", film.ID, std::nullopt, std::nullopt,
                                  "2024-01-01T00:00:00.000Z", 1, file.ID));
  auto m = *q.GetMediaFile(f.ctx(), file.ID);
  EXPECT_EQ(m.MatchStatus, "matched");
  EXPECT_EQ(m.MovieID, film.ID);
  EXPECT_EQ(m.MatchError, std::nullopt);
  EXPECT_EQ(m.MatchCandidates, std::nullopt);
  EXPECT_EQ(m.MatchLocked, 1);
  EXPECT_EQ(m.MatchIgnored, 1);  // left to its own query
  // Id 999 matches no row, yet the update still reports success.
  EXPECT_TRUE(q.SetMediaFileMatch(f.ctx(), "matched", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 999));
}

// Links episodes to files, then checks that deleting a show or movie removes or unlinks the
// dependent rows but never the media file.
TEST(TitleQueries, EpisodeLinksAndDeletes) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("tv", "Series", "/m/tv");
  auto show = f.AddShow(lib.ID, 1, "Show");
  auto s1 = f.AddSeason(show.ID, 1);
  auto e1 = f.AddEpisode(s1, 1);
  auto file = f.AddFile(lib.ID, "/m/tv/Show/e1.mkv");
  ASSERT_TRUE(q.InsertEpisodeFile(f.ctx(), e1.ID, file.ID));
  ASSERT_TRUE(q.InsertEpisodeFile(f.ctx(), e1.ID, file.ID));  // a repeat is no error
  EXPECT_EQ(*q.ListEpisodeIDsForFile(f.ctx(), file.ID), std::vector<int64_t>{e1.ID});
  // Episode 999 does not exist, so the link insert fails.
  EXPECT_FALSE(q.InsertEpisodeFile(f.ctx(), 999, file.ID));  // foreign key

  // Deleting the show takes its seasons, episodes and episode-file links with it, as the three
  // checks below show.
  ASSERT_TRUE(q.DeleteShow(f.ctx(), show.ID));
  EXPECT_TRUE(q.ListEpisodeIDsForFile(f.ctx(), file.ID)->empty());
  EXPECT_TRUE(q.GetEpisodeByNumber(f.ctx(), s1.ID, 1).error().Is(kErrNoRows));
  EXPECT_TRUE(q.GetMediaFile(f.ctx(), file.ID));  // the file stays

  auto film_lib = f.AddLibrary("movie", "Films", "/m/films");
  auto film = f.AddMovie(film_lib.ID, 5, "Film");
  auto ffile = f.AddFile(film_lib.ID, "/m/films/f.mkv");
  // Matching sets the file's movie_id so that the delete below has a reference to clear.
  f.MatchMovie(ffile.ID, film.ID);
  ASSERT_TRUE(q.DeleteMovie(f.ctx(), film.ID));
  // Deleting the movie leaves the file in place with movie_id set back to NULL.
  EXPECT_EQ(q.GetMediaFile(f.ctx(), ffile.ID)->MovieID, std::nullopt);
}

// Match overrides are keyed by library and name. A second upsert replaces the stored value and,
// unlike the movie upsert, also renews created_at.
TEST(TitleQueries, MatchOverrides) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("tv", "Series", "/m/tv");
  // A library with no overrides lists as an empty vector, while a single lookup reports
  // kErrNoRows.
  EXPECT_TRUE(q.ListMatchOverrides(f.ctx(), lib.ID)->empty());
  EXPECT_TRUE(q.GetMatchOverride(f.ctx(), lib.ID, "Show").error().Is(kErrNoRows));
  ASSERT_TRUE(q.UpsertMatchOverride(f.ctx(), lib.ID, "Show", 1));
  // Backdates created_at so that the check at the end can tell the second upsert rewrote it.
  ASSERT_TRUE(Exec(f.db(), f.ctx(), "UPDATE match_overrides SET created_at = '2020-01-01T00:00:00.000Z'"));
  ASSERT_TRUE(q.UpsertMatchOverride(f.ctx(), lib.ID, "Show", 2));
  EXPECT_EQ(*q.GetMatchOverride(f.ctx(), lib.ID, "Show"), 2);
  auto all = *q.ListMatchOverrides(f.ctx(), lib.ID);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_GT(all[0].CreatedAt, "2020-01-01T00:00:00.000Z");
}

// Single-row reads by id and the per-season episode list, including lookups of ids that do not
// exist.
TEST(TitleQueries, ReadsByIdAndASeasonsEpisodesInOrder) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("tv", "Series", "/m/tv");
  auto film = f.AddMovie(lib.ID, 550, "Film", 1999);
  auto s1 = f.AddSeason(f.AddShow(lib.ID, 1399, "Show").ID, 1);
  // Episode 2 is added before episode 1, so the listed order shows sorting by episode number
  // rather than by insertion.
  auto e2 = f.AddEpisode(s1, 2, "Two");
  auto e1 = f.AddEpisode(s1, 1, "One");
  EXPECT_EQ(q.GetMovie(f.ctx(), film.ID)->TmdbID, 550);
  EXPECT_EQ(q.GetMovie(f.ctx(), film.ID)->Year, 1999);
  EXPECT_EQ(q.GetEpisode(f.ctx(), e2.ID)->Title, "Two");
  auto listed = *q.ListSeasonEpisodes(f.ctx(), s1.ID);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].ID, e1.ID);
  EXPECT_EQ(listed[1].ID, e2.ID);
  // A season that does not exist lists as empty; single reads of missing ids give kErrNoRows.
  EXPECT_TRUE(q.ListSeasonEpisodes(f.ctx(), 999)->empty());
  EXPECT_TRUE(q.GetMovie(f.ctx(), 999).error().Is(kErrNoRows));
  EXPECT_TRUE(q.GetEpisode(f.ctx(), 999).error().Is(kErrNoRows));
}

}  // namespace
}  // namespace pellucine::db

namespace pellucine::db {
namespace {

// Steps through poster choices in order, each step building on the row the previous one left. The
// TMDB path "/first.jpg" is kept in poster_tmdb throughout: a "tmdb" choice still saves it, and an
// empty source copies it back into poster_path, ignoring any path that is passed.
TEST(TitleQueries, PosterChoicesKeepTMDBsOwnAndGoBackToIt) {
  CatalogueFixture f;
  auto lib = f.AddLibrary("movie", "Films", "/m");
  // Must unwraps the upsert result, so the film starts with poster_path "/first.jpg".
  auto film = CatalogueFixture::Must(f.q().UpsertMovie(f.ctx(), FilmParams(lib.ID)), "upsert movie");
  struct Step {
    std::string source;
    std::optional<std::string> path;
    std::optional<std::string> want_path, want_tmdb;
  };
  // A custom poster path, used again below to show that ListCustomPosters lists each path only
  // once.
  const std::string custom = "/c-0123456789abcdef01234567.jpg";
  for (const auto& s : std::vector<Step>{
           {"tmdb", "/other.jpg", "/other.jpg", "/first.jpg"},   // TMDB's own saved before it goes
           {"upload", custom, custom, "/first.jpg"},              // a second choice keeps it
           {"url", std::nullopt, std::nullopt, "/first.jpg"},    // a choice without a path
           {"", std::nullopt, "/first.jpg", "/first.jpg"},        // back to TMDB's own
           {"", "/ignored.jpg", "/first.jpg", "/first.jpg"},      // already TMDB's: stays
       }) {
    // Labels any failure with the step's source and path, or "NULL" when there is no path.
    SCOPED_TRACE(s.source + " " + s.path.value_or("NULL"));
    // SetMoviePoster returns the updated row, so each step checks the source, path and saved TMDB
    // path it wrote.
    auto row = f.q().SetMoviePoster(f.ctx(), s.source, s.path, film.ID);
    ASSERT_TRUE(row) << row.error().message();
    EXPECT_EQ(row->PosterSource, s.source);
    EXPECT_EQ(row->PosterPath, s.want_path);
    EXPECT_EQ(row->PosterTmdb, s.want_tmdb);
  }
  // An id with no movie returns no row, so the call reports failure.
  EXPECT_FALSE(f.q().SetMoviePoster(f.ctx(), "tmdb", "/x.jpg", film.ID + 100));

  // The custom posters in use, each path once, "tmdb" choices left out.
  auto show = f.AddShow(lib.ID, 7, "Show");
  auto season = f.AddSeason(show.ID, 1);
  // The same custom path goes on the movie ("upload") and the show ("url"), while the season takes
  // a "tmdb" choice that must be left out of the list.
  ASSERT_TRUE(f.q().SetMoviePoster(f.ctx(), "upload", custom, film.ID));
  ASSERT_TRUE(f.q().SetShowPoster(f.ctx(), "url", custom, show.ID));
  auto s1 = f.q().SetSeasonPoster(f.ctx(), "tmdb", "/season.jpg", season.ID);
  ASSERT_TRUE(s1) << s1.error().message();
  EXPECT_EQ(s1->PosterPath, "/season.jpg");
  // Only one entry is expected: the movie and show share the custom path, and the season's "tmdb"
  // path is excluded.
  auto in_use = f.q().ListCustomPosters(f.ctx());
  ASSERT_TRUE(in_use) << in_use.error().message();
  EXPECT_EQ(*in_use, (std::vector<std::optional<std::string>>{custom}));
  // After the season switches to an upload and the movie and show go back to TMDB's poster, only
  // the season's path is still in use.
  ASSERT_TRUE(f.q().SetSeasonPoster(f.ctx(), "upload", "/c-ffffffffffffffffffffffff.jpg", season.ID));
  ASSERT_TRUE(f.q().SetMoviePoster(f.ctx(), "", std::nullopt, film.ID));
  ASSERT_TRUE(f.q().SetShowPoster(f.ctx(), "", std::nullopt, show.ID));
  in_use = f.q().ListCustomPosters(f.ctx());
  ASSERT_TRUE(in_use);
  EXPECT_EQ(*in_use, (std::vector<std::optional<std::string>>{"/c-ffffffffffffffffffffffff.jpg"}));
}

}  // namespace
}  // namespace pellucine::db
