/*
 * Exercises moves and folder removals on a catalogue fixture. A snapshot of libraries, folders,
 * files and title and watch counts is compared before and after to show that previews and refusals
 * write nothing. Cases cover merging same-type libraries with twin movies and shows, each refusal,
 * handing a folder to a library of another type, and removing folders.
 */
#include "library/move.h"

#include <gtest/gtest.h>

#include "db/testing_fixture.h"

namespace pellucine::library {
namespace {

using db::CatalogueFixture;

// Runs a query returning one integer and passes the result through CatalogueFixture::Must.
int64_t Count(CatalogueFixture& f, std::string_view sql, db::Args args = {}) {
  return CatalogueFixture::Must(db::One<int64_t>(f.db(), f.ctx(), sql, args), "count");
}

// Everything a move or removal may change, as one comparable text.
std::string Snapshot(CatalogueFixture& f) {
  // Rows are ordered by id before group_concat so the same state always gives the same text, and
  // ifnull turns an empty table into an empty string.
  return CatalogueFixture::Must(db::One<std::string>(f.db(), f.ctx(), R"(SELECT
  (SELECT ifnull(group_concat(id || ':' || path, ','), '') FROM (SELECT * FROM libraries ORDER BY id)) || '|' ||
  (SELECT ifnull(group_concat(id || ':' || library_id || ':' || path, ','), '')
     FROM (SELECT * FROM library_folders ORDER BY id)) || '|' ||
  (SELECT ifnull(group_concat(id || ':' || library_id || ':' || ifnull(movie_id, '-') || ':' || match_status, ','), '')
     FROM (SELECT * FROM media_files ORDER BY id)) || '|' ||
  (SELECT count(*) FROM movies) || ':' || (SELECT count(*) FROM shows) || ':' || (SELECT count(*) FROM episodes) ||
  ':' || (SELECT count(*) FROM episode_files) || ':' || (SELECT count(*) FROM watch_state))"), "snapshot");
}

TEST(Move, MergesSameTypeLibraryAndFoldsTwins) {
  CatalogueFixture f;
  auto q = f.q();
  auto target = f.AddLibrary("movie", "Films", "/m/a");
  auto source = f.AddLibrary("movie", "More", "/m/b");
  auto ann = f.AddUser("ann");
  auto twin = f.AddMovie(target.ID, 603, "The Matrix");
  // Both libraries hold a movie under 603, which the test expects to be folded as twins; Reloaded
  // arrives alone.
  auto mover = f.AddMovie(source.ID, 603, "The Matrix");
  auto lone = f.AddMovie(source.ID, 604, "Reloaded");
  auto a = f.AddFile(target.ID, "/m/a/Matrix/a.mkv");
  auto b = f.AddFile(source.ID, "/m/b/Matrix/b.mkv");
  auto c = f.AddFile(source.ID, "/m/b/Reloaded/c.mkv");
  f.MatchMovie(a.ID, twin.ID);
  f.MatchMovie(b.ID, mover.ID);
  f.MatchMovie(c.ID, lone.ID);
  f.Watch(ann, "movie", twin.ID, false);
  // Ann's mark is unfinished on the target copy and finished on the source copy.
  f.Watch(ann, "movie", mover.ID, true);

  auto folder = *q.ListLibraryFolders(f.ctx(), source.ID);
  auto before = Snapshot(f);
  auto plan = PlanMove(f.ctx(), q, target.ID, {folder[0].ID});
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(Snapshot(f), before);  // the plan leaves nothing behind

  // The folder id is named twice, which Gather treats as once; the counts must equal the
  // preview's.
  auto done = Move(f.ctx(), q, target.ID, {folder[0].ID, folder[0].ID});
  ASSERT_TRUE(done) << done.error().message();
  for (const auto* p : {&*plan, &*done}) {
    EXPECT_EQ(p->To.ID, target.ID);
    // Files 2 is b and c; InBoth 1 is the Matrix pair, Arrive 1 is Reloaded, PeopleWithBoth 1 is
    // ann.
    EXPECT_EQ(p->Files, 2);
    EXPECT_EQ(p->InBoth, 1);
    EXPECT_EQ(p->Arrive, 1);
    EXPECT_EQ(p->PeopleWithBoth, 1);
    ASSERT_EQ(p->Removed.size(), 1u);
    EXPECT_EQ(p->Removed[0].ID, source.ID);
    EXPECT_FALSE(p->Reread);
  }
  EXPECT_TRUE(q.GetLibrary(f.ctx(), source.ID).error().Is(db::kErrNoRows));
  EXPECT_EQ(q.GetMediaFile(f.ctx(), b.ID)->MovieID, twin.ID);
  EXPECT_EQ(q.GetMediaFile(f.ctx(), c.ID)->LibraryID, target.ID);
  EXPECT_EQ(Count(f, "SELECT library_id FROM movies WHERE id = ?", {lone.ID}), target.ID);
  EXPECT_EQ(Count(f, "SELECT count(*) FROM movies WHERE id = ?", {mover.ID}), 0);
  // The finished mark on the folded copy wins over the unfinished one.
  EXPECT_EQ(Count(f, "SELECT completed FROM watch_state WHERE user_id = ? AND item_id = ?", {ann, twin.ID}), 1);
  EXPECT_EQ(q.ListLibraryFolders(f.ctx(), target.ID)->size(), 2u);
  // The fold records are cleared once the move has applied them.
  EXPECT_EQ(Count(f, "SELECT count(*) FROM library_move_folds"), 0);
}

TEST(Move, FoldsShowsSeasonBySeason) {
  CatalogueFixture f;
  auto q = f.q();
  auto target = f.AddLibrary("tv", "Series", "/m/a");
  auto source = f.AddLibrary("tv", "More", "/m/b");
  auto ts = f.AddShow(target.ID, 1399, "S");
  auto ms = f.AddShow(source.ID, 1399, "S");
  // The target show has season 1 with episode 1; the source has season 1 with episodes 1 and 2,
  // and season 2 with episode 1.
  auto t1 = f.AddSeason(ts.ID, 1);
  auto m1 = f.AddSeason(ms.ID, 1);
  auto m2 = f.AddSeason(ms.ID, 2);
  auto te1 = f.AddEpisode(t1, 1);
  auto me1 = f.AddEpisode(m1, 1);
  auto me2 = f.AddEpisode(m1, 2);
  auto me3 = f.AddEpisode(m2, 1);
  auto file = f.AddFile(source.ID, "/m/b/S/e1.mkv");
  f.LinkEpisode(me1.ID, file.ID);

  auto folder = (*q.ListLibraryFolders(f.ctx(), source.ID))[0];
  auto plan = Move(f.ctx(), q, target.ID, {folder.ID});
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(plan->InBoth, 1);
  // Arrive is 0 because the only source show has a twin.
  EXPECT_EQ(plan->Arrive, 0);
  // Source episode 1 folds into target episode 1, which takes over its file link.
  EXPECT_EQ(Count(f, "SELECT count(*) FROM episode_files WHERE episode_id = ? AND media_file_id = ?",
                  {te1.ID, file.ID}),
            1);
  EXPECT_EQ(Count(f, "SELECT season_id FROM episodes WHERE id = ?", {me2.ID}), t1.ID);  // moved into the twin season
  EXPECT_EQ(Count(f, "SELECT show_id FROM seasons WHERE id = ?", {m2.ID}), ts.ID);     // moved whole
  EXPECT_EQ(Count(f, "SELECT show_id FROM episodes WHERE id = ?", {me3.ID}), ts.ID);
  EXPECT_EQ(Count(f, "SELECT count(*) FROM shows WHERE id = ?", {ms.ID}), 0);
}

TEST(Move, RefusesBeforeWriting) {
  CatalogueFixture f;
  auto q = f.q();
  auto tv = f.AddLibrary("tv", "Series", "/m/a");
  auto other_tv = f.AddLibrary("tv", "Kids", "/m/k1");
  f.AddFolder(other_tv.ID, "/m/k2");
  auto films = f.AddLibrary("movie", "Films", "/m/f");
  auto kids = *q.ListLibraryFolders(f.ctx(), other_tv.ID);
  auto tv_folder = (*q.ListLibraryFolders(f.ctx(), tv.ID))[0];
  auto before = Snapshot(f);

  // Kids has two folders, so moving one of them into a TV library would split it.
  auto split = Move(f.ctx(), q, tv.ID, {kids[0].ID});
  ASSERT_FALSE(split);
  ASSERT_NE(split.error().As<SplitError>(), nullptr);
  EXPECT_EQ(split.error().message(),
            "/m/k1 can't be moved on its own: Kids has other folders, and a title with files in both would have to "
            "be split. Move all of its folders together.");

  struct Case {
    const char* name;
    int64_t target;
    std::vector<int64_t> folders;
    const core::Code* want;
  };
  // The last case names both Kids folders, so splitting isn't the cause; the TV library's own
  // folder triggers the refusal. The unknown-folder case fails after a valid folder has been read.
  for (const auto& c : std::vector<Case>{
           {"no folders", tv.ID, {}, &kErrFolderNotFound},
           {"unknown folder", tv.ID, {kids[0].ID, 999}, &kErrFolderNotFound},
           {"unknown target", 999, {kids[0].ID}, &kErrFolderNotFound},
           {"already there", tv.ID, {kids[0].ID, kids[1].ID, tv_folder.ID}, &kErrAlreadyInLibrary},
       }) {
    SCOPED_TRACE(c.name);
    auto r = Move(f.ctx(), q, c.target, c.folders);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(*c.want)) << r.error().message();
  }
  (void)films;
  // None of the refusals changed anything.
  EXPECT_EQ(Snapshot(f), before);
}

TEST(Move, OtherTypeFoldersAreReadAgain) {
  CatalogueFixture f;
  auto q = f.q();
  auto films = f.AddLibrary("movie", "Films", "/m/f1");
  auto second = f.AddFolder(films.ID, "/m/f2");
  auto tv = f.AddLibrary("tv", "Series", "/m/tv");
  auto ann = f.AddUser("ann");
  auto gone = f.AddMovie(films.ID, 1, "Gone");
  auto kept = f.AddMovie(films.ID, 2, "Kept");
  auto moving = f.AddFile(films.ID, "/m/f1/Gone/g.mkv");
  auto staying = f.AddFile(films.ID, "/m/f2/Kept/k.mkv");
  f.MatchMovie(moving.ID, gone.ID);
  f.MatchMovie(staying.ID, kept.ID);
  f.Watch(ann, "movie", gone.ID, true);
  auto first = (*q.ListLibraryFolders(f.ctx(), films.ID))[0];

  // A different-type source may move part of its folders, since it is not merged.
  auto plan = Move(f.ctx(), q, tv.ID, {first.ID});
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_TRUE(plan->Reread);
  // Gone had only the moved file, so it is dropped with ann's mark; Kept stays, and Films
  // survives, so Removed is empty.
  EXPECT_EQ(plan->Files, 1);
  EXPECT_EQ(plan->TitlesGone, 1);
  EXPECT_EQ(plan->MarksGone, 1);
  EXPECT_EQ(plan->PeopleLosingMarks, 1);
  EXPECT_TRUE(plan->Removed.empty());
  auto file = *q.GetMediaFile(f.ctx(), moving.ID);
  EXPECT_EQ(file.LibraryID, tv.ID);
  // The moved file loses its movie match and is expected to be pending for the TV library.
  EXPECT_EQ(file.MatchStatus, "pending");
  EXPECT_EQ(file.MovieID, std::nullopt);
  // Films' path now names its remaining folder.
  EXPECT_EQ(q.GetLibrary(f.ctx(), films.ID)->Path, second.Path);
  EXPECT_EQ(q.GetLibraryFolder(f.ctx(), first.ID)->LibraryID, tv.ID);
  EXPECT_EQ(q.GetLibraryFolder(f.ctx(), first.ID)->LastScannedAt, std::nullopt);
  EXPECT_EQ(Count(f, "SELECT count(*) FROM movies WHERE id = ?", {kept.ID}), 1);
}

TEST(RemoveFolder, RemovesFilesAndOrphanedTitles) {
  CatalogueFixture f;
  auto q = f.q();
  auto tv = f.AddLibrary("tv", "Series", "/m/a");
  auto second = f.AddFolder(tv.ID, "/m/b");
  auto ann = f.AddUser("ann");
  auto both = f.AddShow(tv.ID, 1, "Both");
  auto only = f.AddShow(tv.ID, 2, "Only");
  auto bs = f.AddSeason(both.ID, 1);
  auto os = f.AddSeason(only.ID, 1);
  auto be1 = f.AddEpisode(bs, 1), be2 = f.AddEpisode(bs, 2);
  auto oe1 = f.AddEpisode(os, 1), oe2 = f.AddEpisode(os, 2);
  f.LinkEpisode(be1.ID, f.AddFile(tv.ID, "/m/a/Both/e1.mkv").ID);
  f.LinkEpisode(be2.ID, f.AddFile(tv.ID, "/m/b/Both/e2.mkv").ID);
  f.LinkEpisode(oe1.ID, f.AddFile(tv.ID, "/m/a/Only/e1.mkv").ID);
  f.LinkEpisode(oe2.ID, f.AddFile(tv.ID, "/m/a/Only/e2.mkv").ID);
  // The trailer also lies below /m/a, so it counts among the removed files.
  f.AddTrailer(tv.ID, "/m/a/Only/trailer.mkv");
  f.Watch(ann, "episode", oe1.ID, true);
  f.Watch(ann, "episode", oe2.ID, false);
  auto first = (*q.ListLibraryFolders(f.ctx(), tv.ID))[0];

  auto before = Snapshot(f);
  auto plan = PlanRemoveFolder(f.ctx(), q, first.ID);
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(Snapshot(f), before);
  auto done = RemoveFolder(f.ctx(), q, first.ID);
  ASSERT_TRUE(done) << done.error().message();
  for (const auto* r : {&*plan, &*done}) {
    // Four files below /m/a, three episode links; Only loses every file and is dropped with ann's
    // two marks, while Both keeps e2.
    EXPECT_EQ(r->Files, 4);
    EXPECT_EQ(r->Episodes, 3);
    EXPECT_EQ(r->Titles, 1);
    EXPECT_EQ(r->Marks, 2);
    EXPECT_EQ(r->People, 1);
    EXPECT_EQ(r->Folder.ID, first.ID);
  }
  EXPECT_EQ(q.GetLibrary(f.ctx(), tv.ID)->Path, second.Path);
  EXPECT_EQ(Count(f, "SELECT count(*) FROM shows"), 1);
  // Only /m/b/Both/e2.mkv is left.
  EXPECT_EQ(Count(f, "SELECT count(*) FROM media_files"), 1);

  // The library now has a single folder, so removing it is refused.
  auto last = RemoveFolder(f.ctx(), q, second.ID);
  ASSERT_FALSE(last);
  EXPECT_TRUE(last.error().Is(kErrLastFolder));
  // The preview reports an unknown folder id the same way.
  EXPECT_TRUE(PlanRemoveFolder(f.ctx(), q, 999).error().Is(kErrFolderNotFound));
}

}  // namespace
}  // namespace pellucine::library
