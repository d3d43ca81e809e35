/*
 * Tests SubtitleQueries against a fresh CatalogueFixture database in each test. The first test
 * covers how a file resolves to the film or episode its subtitles belong to. The others cover the
 * one-row-per-provider-file rule for downloads, how a person's and the shared timings are listed
 * and deleted at one file size, and how track choices key on a show's TMDB id. Each test builds
 * its libraries, files and titles through the fixture before calling the queries from f.q().
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "db/testing_fixture.h"

namespace pellucine::db {
namespace {

// Only the file, provider file id and language vary, so two calls with the same file and provider
// file id produce exactly the clash that InsertDownloadedSubtitle turns into kErrNoRows.
InsertDownloadedSubtitleParams Download(int64_t file, std::string provider_file, std::string language = "en") {
  InsertDownloadedSubtitleParams p;
  p.MediaFileID = file;
  p.Provider = "opensubtitles";
  p.ProviderFileID = std::move(provider_file);
  p.Language = std::move(language);
  p.Release = "Release";
  // Non-default flags make the round trip checkable, while Forced, left unset here, reads back as
  // 0 in the next test.
  p.HearingImpaired = 1;
  p.HashMatch = 1;
  p.Path = "/data/subtitles-downloaded/x.srt";
  return p;
}

// The film file comes back with film fields and no show fields. The two-episode file comes back as
// its lower episode, the unmatched file still gives a row with every title field empty, and an id
// without a file gives kErrNoRows.
TEST(SubtitleQueries, FileSubtitleTargetOfAMovieAnEpisodeFileAndAnUnmatchedFile) {
  CatalogueFixture f;
  auto q = f.q();
  auto movies = f.AddLibrary("movie", "M", "/m");
  auto shows = f.AddLibrary("tv", "T", "/t");
  auto film_file = f.AddFile(movies.ID, "/m/Film (2001).mkv");
  UpsertMovieParams mp;
  mp.LibraryID = movies.ID;
  mp.TmdbID = 77;
  mp.ImdbID = "tt0000077";
  mp.Title = "Film";
  mp.Year = 2001;
  mp.Genres = mp.Credits = mp.Trailers = "[]";
  auto movie = CatalogueFixture::Must(q.UpsertMovie(f.ctx(), mp));
  // Without this link the film file would come back like the loose one, with empty film fields.
  f.MatchMovie(film_file.ID, movie.ID);

  auto double_file = f.AddFile(shows.ID, "/t/Show/S01E02-E03.mkv");
  auto show = f.AddShow(shows.ID, 900, "Show");
  auto s1 = f.AddSeason(show.ID, 1);
  // Linked in the order 3, 2: the query must still give episode 2.
  f.LinkEpisode(f.AddEpisode(s1, 3).ID, double_file.ID);
  f.LinkEpisode(f.AddEpisode(s1, 2).ID, double_file.ID);

  // Never matched to a film nor linked to an episode, so only its own columns are filled.
  auto loose = f.AddFile(movies.ID, "/m/Loose.mkv");

  auto t = q.GetFileSubtitleTarget(f.ctx(), film_file.ID);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->ID, film_file.ID);
  EXPECT_EQ(t->Path, "/m/Film (2001).mkv");
  EXPECT_EQ(t->MovieTmdbID, 77);
  EXPECT_EQ(t->MovieImdbID, "tt0000077");
  EXPECT_EQ(t->MovieTitle, "Film");
  EXPECT_EQ(t->MovieYear, 2001);
  EXPECT_EQ(t->ShowTmdbID, std::nullopt);
  EXPECT_EQ(t->SeasonNumber, std::nullopt);

  t = q.GetFileSubtitleTarget(f.ctx(), double_file.ID);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->MovieTmdbID, std::nullopt);
  EXPECT_EQ(t->ShowTmdbID, 900);
  EXPECT_EQ(t->ShowTitle, "Show");
  EXPECT_EQ(t->SeasonNumber, 1);
  EXPECT_EQ(t->EpisodeNumber, 2);

  t = q.GetFileSubtitleTarget(f.ctx(), loose.ID);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->Path, "/m/Loose.mkv");
  EXPECT_FALSE(t->MovieTmdbID || t->MovieImdbID || t->MovieTitle || t->MovieYear || t->ShowTmdbID ||
               t->ShowTitle || t->SeasonNumber || t->EpisodeNumber);

  // An id taken to be past every file the fixture made, so the miss is a missing row rather than
  // an empty match.
  EXPECT_TRUE(q.GetFileSubtitleTarget(f.ctx(), loose.ID + 100).error().Is(kErrNoRows));
}

TEST(SubtitleQueries, DownloadedSubtitlesKeepOneRowPerProviderFileAndStayWithTheirFile) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "M", "/m");
  auto a = f.AddFile(lib.ID, "/m/a.mkv");
  auto b = f.AddFile(lib.ID, "/m/b.mkv");
  int64_t user = f.AddUser("ann");

  // The stored language "pt-br" differs from the "en" of the clashing insert below, so a silent
  // overwrite would show in the Language check.
  auto p = Download(a.ID, "123", "pt-br");
  p.DownloadedBy = user;
  auto first = q.InsertDownloadedSubtitle(f.ctx(), p);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->MediaFileID, a.ID);
  EXPECT_EQ(first->Provider, "opensubtitles");
  EXPECT_EQ(first->ProviderFileID, "123");
  EXPECT_EQ(first->Language, "pt-br");
  EXPECT_EQ(first->Release, "Release");
  EXPECT_EQ(first->HearingImpaired, 1);
  EXPECT_EQ(first->Forced, 0);
  EXPECT_EQ(first->HashMatch, 1);
  EXPECT_EQ(first->DownloadedBy, user);
  EXPECT_FALSE(first->CreatedAt.empty());

  // The same provider file again: no row, and the first row unchanged.
  auto again = Download(a.ID, "123", "en");
  again.Path = "/elsewhere.srt";
  // Here kErrNoRows signals the clash, not a database failure, and the later reads prove nothing
  // was replaced.
  EXPECT_TRUE(q.InsertDownloadedSubtitle(f.ctx(), again).error().Is(kErrNoRows));
  auto stored = q.GetDownloadedSubtitleByProviderFile(f.ctx(), a.ID, "opensubtitles", "123");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->ID, first->ID);
  EXPECT_EQ(stored->Language, "pt-br");
  EXPECT_EQ(stored->Path, first->Path);

  // Another file may hold the same provider file.
  auto other = q.InsertDownloadedSubtitle(f.ctx(), Download(b.ID, "123"));
  ASSERT_TRUE(other);
  auto second = q.InsertDownloadedSubtitle(f.ctx(), Download(a.ID, "124"));
  ASSERT_TRUE(second);

  // Oldest first, so the row for "123" precedes the row for "124"; file b's row is not listed.
  auto list = q.ListDownloadedSubtitles(f.ctx(), a.ID);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].ID, first->ID);
  EXPECT_EQ((*list)[1].ID, second->ID);
  // A file with no rows gives an empty list, not an error.
  EXPECT_TRUE(q.ListDownloadedSubtitles(f.ctx(), b.ID + 100)->empty());

  // By id only within its own file.
  EXPECT_TRUE(q.GetDownloadedSubtitle(f.ctx(), first->ID, a.ID));
  EXPECT_TRUE(q.GetDownloadedSubtitle(f.ctx(), first->ID, b.ID).error().Is(kErrNoRows));
  EXPECT_TRUE(q.GetDownloadedSubtitleByProviderFile(f.ctx(), a.ID, "opensubtitles", "999").error().Is(kErrNoRows));
  // Deleting under the wrong file still returns success but removes nothing, as the read that
  // follows proves.
  ASSERT_TRUE(q.DeleteDownloadedSubtitle(f.ctx(), first->ID, b.ID));
  EXPECT_TRUE(q.GetDownloadedSubtitle(f.ctx(), first->ID, a.ID));
  ASSERT_TRUE(q.DeleteDownloadedSubtitle(f.ctx(), first->ID, a.ID));
  EXPECT_TRUE(q.GetDownloadedSubtitle(f.ctx(), first->ID, a.ID).error().Is(kErrNoRows));

  // A media file that does not exist is refused by its foreign key.
  EXPECT_FALSE(q.InsertDownloadedSubtitle(f.ctx(), Download(b.ID + 100, "1")));
}

TEST(SubtitleQueries, TimingsOfAPersonAndSharedAtOneFileSize) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "M", "/m");
  auto a = f.AddFile(lib.ID, "/m/a.mkv");
  auto b = f.AddFile(lib.ID, "/m/b.mkv");
  int64_t ann = f.AddUser("ann");
  int64_t bob = f.AddUser("bob");
  // The brace list fills InsertSubtitleTimingParams in field order: user, file, track key, timing
  // in ms, file size.
  auto insert = [&](std::optional<int64_t> user, int64_t file, std::string track, int64_t ms, int64_t size) {
    return q.InsertSubtitleTiming(f.ctx(), {user, file, std::move(track), ms, size});
  };
  // A person may store 0, while the shared 0 further down is refused.
  ASSERT_TRUE(insert(ann, a.ID, "s1", 0, 100));  // a person's 0 is stored
  ASSERT_TRUE(insert(std::nullopt, a.ID, "s1", 500, 100));
  ASSERT_TRUE(insert(bob, a.ID, "s1", -200, 100));
  ASSERT_TRUE(insert(ann, a.ID, "s2", 700, 999));  // another file size
  ASSERT_TRUE(insert(ann, b.ID, "s1", 300, 100));  // another file

  // Refused by the table: a duplicate person row, a second shared row, a
  // shared 0, a timing out of range.
  EXPECT_FALSE(insert(ann, a.ID, "s1", 10, 100));
  EXPECT_FALSE(insert(std::nullopt, a.ID, "s1", 10, 100));
  EXPECT_FALSE(insert(std::nullopt, a.ID, "s3", 0, 100));
  // 60001 ms lies outside the range the table accepts.
  EXPECT_FALSE(insert(ann, a.ID, "s4", 60001, 100));

  // For ann at size 100 only her a/s1 row and the shared a/s1 row match; bob's row, the size-999
  // row and file b's row are left out, giving 2.
  auto rows = q.ListSubtitleTimings(f.ctx(), a.ID, 100, ann);
  ASSERT_TRUE(rows);
  // The row order from the query is not relied on: std::optional orders nullopt before any value,
  // so the shared row sorts first.
  std::sort(rows->begin(), rows->end(), [](auto& x, auto& y) { return x.UserID < y.UserID; });
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].UserID, std::nullopt);
  EXPECT_EQ((*rows)[0].TimingMs, 500);
  EXPECT_EQ((*rows)[1].UserID, ann);
  EXPECT_EQ((*rows)[1].TrackKey, "s1");
  EXPECT_EQ((*rows)[1].TimingMs, 0);

  // No user passed: only the shared row is kept, and deleting deletes nothing.
  ASSERT_TRUE(q.DeleteSubtitleTiming(f.ctx(), a.ID, "s1", std::nullopt));
  EXPECT_EQ(q.ListSubtitleTimings(f.ctx(), a.ID, 100, std::nullopt)->size(), 1u);
  ASSERT_TRUE(q.DeleteSubtitleTiming(f.ctx(), a.ID, "s1", ann));
  // Ann keeps only the shared row, while bob still sees his own row plus the shared one.
  EXPECT_EQ(q.ListSubtitleTimings(f.ctx(), a.ID, 100, ann)->size(), 1u);
  EXPECT_EQ(q.ListSubtitleTimings(f.ctx(), a.ID, 100, bob)->size(), 2u);
  // With the shared row gone, bob's own row is all that remains at that file and size.
  ASSERT_TRUE(q.DeleteSharedSubtitleTiming(f.ctx(), a.ID, "s1"));
  auto left = q.ListSubtitleTimings(f.ctx(), a.ID, 100, bob);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].UserID, bob);
}

TEST(SubtitleQueries, ShowTrackChoicesFollowTheShowsTmdbIdAcrossLibraries) {
  CatalogueFixture f;
  auto q = f.q();
  int64_t ann = f.AddUser("ann");
  int64_t bob = f.AddUser("bob");
  auto lib1 = f.AddLibrary("tv", "T1", "/t1");
  auto lib2 = f.AddLibrary("tv", "T2", "/t2");
  // Two libraries hold the same show under TMDB id 500, so one choice stored for (ann, 500) must
  // reach files in both.
  auto show1 = f.AddShow(lib1.ID, 500, "Show");
  auto show2 = f.AddShow(lib2.ID, 500, "Show");
  auto file1 = f.AddFile(lib1.ID, "/t1/Show/S01E01.mkv");
  auto file2 = f.AddFile(lib2.ID, "/t2/Show/S02E05.mkv");
  auto movie_file = f.AddFile(lib1.ID, "/t1/film.mkv");
  f.LinkEpisode(f.AddEpisode(f.AddSeason(show1.ID, 1), 1).ID, file1.ID);
  f.LinkEpisode(f.AddEpisode(f.AddSeason(show2.ID, 2), 5).ID, file2.ID);

  EXPECT_TRUE(q.GetShowTrackChoice(f.ctx(), ann, 500).error().Is(kErrNoRows));
  EXPECT_TRUE(q.GetShowTrackChoiceForFile(f.ctx(), ann, file1.ID).error().Is(kErrNoRows));

  ASSERT_TRUE(q.SetShowTrackChoice(f.ctx(), {ann, 500, "de", "en", 0, "2025-01-01T00:00:00.000Z"}));
  // The second set replaces the first for the same person and show: the subtitle language becomes
  // null and the count below stays 1.
  ASSERT_TRUE(q.SetShowTrackChoice(f.ctx(), {ann, 500, "ja", std::nullopt, 1, "2025-01-02T00:00:00.000Z"}));
  auto c = q.GetShowTrackChoice(f.ctx(), ann, 500);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->AudioLanguage, "ja");
  EXPECT_EQ(c->SubtitleLanguage, std::nullopt);
  EXPECT_EQ(c->SubtitleOff, 1);
  EXPECT_EQ(c->UpdatedAt, "2025-01-02T00:00:00.000Z");
  EXPECT_EQ(CatalogueFixture::Must(One<int64_t>(f.db(), f.ctx(), "SELECT COUNT(*) FROM show_track_choices")), 1);

  // Each file reaches TMDB id 500 through its linked episode's show, whichever library it is in.
  for (int64_t file : {file1.ID, file2.ID}) {
    auto r = q.GetShowTrackChoiceForFile(f.ctx(), ann, file);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->AudioLanguage, "ja");
    EXPECT_EQ(r->SubtitleOff, 1);
  }
  EXPECT_TRUE(q.GetShowTrackChoiceForFile(f.ctx(), bob, file1.ID).error().Is(kErrNoRows));
  // A file with no linked episode has no show, so it gets kErrNoRows even though ann has a choice.
  EXPECT_TRUE(q.GetShowTrackChoiceForFile(f.ctx(), ann, movie_file.ID).error().Is(kErrNoRows));

  ASSERT_TRUE(q.DeleteShowTrackChoice(f.ctx(), ann, 500));
  EXPECT_TRUE(q.GetShowTrackChoice(f.ctx(), ann, 500).error().Is(kErrNoRows));
}

}  // namespace
}  // namespace pellucine::db
