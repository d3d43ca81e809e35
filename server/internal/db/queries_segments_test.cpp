/*
 * Checks SegmentQueries on a catalogue fixture: segment ordering, which rows state changes and
 * deletes reach, upserts that replace analysis and fingerprint records, and the staleness rule
 * that picks seasons to fingerprint. Seg and IDs are small helpers for building insert parameters
 * and comparing listed ids.
 */
#include <gtest/gtest.h>

#include <vector>

#include "db/testing_fixture.h"

namespace pellucine::db {
namespace {

// Every segment it builds spans one second, e.g. start 5000 gives end 6000, with Final 0 and
// Confidence 1.
InsertSegmentParams Seg(int64_t file, std::string kind, int64_t start, std::string source) {
  return InsertSegmentParams{.MediaFileID = file, .Kind = std::move(kind), .StartMs = start, .EndMs = start + 1000,
                             .Final = 0, .Source = std::move(source), .Confidence = 1};
}

std::vector<int64_t> IDs(const std::vector<MediaSegment>& rows) {
  std::vector<int64_t> out;
  for (const auto& r : rows) out.push_back(r.ID);
  return out;
}

TEST(SegmentQueries, ListsByStartThenIDAndKeepsSuppressedAndManualRows) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "Films", "/m");
  const int64_t file = f.AddFile(lib.ID, "/m/a.mkv").ID;
  const int64_t other = f.AddFile(lib.ID, "/m/b.mkv").ID;
  // Ids 3 and 7 both at 0, written out of order.
  ASSERT_TRUE(f.db().Exec(f.ctx(), "INSERT INTO media_segments (id, media_file_id, kind, start_ms, source) VALUES "
                                   "(7, ?, 'intro', 0, 'chapter'), (3, ?, 'recap', 0, 'fingerprint')",
                          {file, file}));
  CatalogueFixture::Must(q.InsertSegment(f.ctx(), Seg(file, "credits", 5000, "chapter")));
  CatalogueFixture::Must(q.InsertSegment(f.ctx(), Seg(file, "intro", 9000, "manual")));
  // Four rows come back: ids 3 and 7 tie at start 0 and are ordered by id, then the credits row at
  // 5000, then the manual row at 9000.
  auto rows = CatalogueFixture::Must(q.ListFileSegments(f.ctx(), file));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].ID, 3);
  EXPECT_EQ(rows[1].ID, 7);
  EXPECT_EQ(rows[2].StartMs, 5000);
  // InsertSegment sets no state, so the column default shows here.
  EXPECT_EQ(rows[2].State, "active");
  const int64_t manual = rows[3].ID;

  // A manual segment, another file's id and an unknown id change nothing.
  CatalogueFixture::Must(q.SetSegmentState(f.ctx(), "suppressed", manual, file));
  CatalogueFixture::Must(q.SetSegmentState(f.ctx(), "suppressed", 7, other));
  CatalogueFixture::Must(q.SetSegmentState(f.ctx(), "suppressed", 999, file));
  // All three calls returned success although none matched a row, so success alone does not mean a
  // state changed.
  for (const auto& r : CatalogueFixture::Must(q.ListFileSegments(f.ctx(), file))) EXPECT_EQ(r.State, "active");

  // A detector's rerun: its suppressed row stays, its active rows go, other
  // sources are untouched.
  CatalogueFixture::Must(q.SetSegmentState(f.ctx(), "suppressed", 7, file));
  // Of the chapter rows only the active credits row at 5000 goes, because 7 is now suppressed and
  // survives.
  CatalogueFixture::Must(q.DeleteActiveSegmentsFromSource(f.ctx(), file, "chapter"));
  EXPECT_EQ(IDs(CatalogueFixture::Must(q.ListFileSegments(f.ctx(), file))),
            (std::vector<int64_t>{3, 7, manual}));
  // The manual row goes whatever its state, leaving the fingerprint row 3 and the suppressed
  // chapter row 7.
  CatalogueFixture::Must(q.DeleteManualSegments(f.ctx(), file));
  EXPECT_EQ(IDs(CatalogueFixture::Must(q.ListFileSegments(f.ctx(), file))), (std::vector<int64_t>{3, 7}));

  // Both inserts must be refused by the schema: the file already has a chapter row at start 0, and
  // file 999 does not exist.
  EXPECT_FALSE(q.InsertSegment(f.ctx(), Seg(file, "outro", 0, "chapter")));
  EXPECT_FALSE(q.InsertSegment(f.ctx(), Seg(999, "intro", 0, "chapter")));
}

TEST(SegmentQueries, AnalysisUpsertReplacesTheVersionRecord) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "Films", "/m");
  const int64_t file = f.AddFile(lib.ID, "/m/a.mkv").ID;
  // Before any upsert the lookup yields the no-rows error rather than an empty record.
  EXPECT_TRUE(q.GetSegmentAnalysis(f.ctx(), file, "chapter").error().Is(kErrNoRows));
  CatalogueFixture::Must(q.UpsertSegmentAnalysis(f.ctx(), file, "chapter", 1, "2024-01-01T00:00:00Z", 10));
  // Same file and same source, so this replaces the first record instead of adding a second one.
  CatalogueFixture::Must(q.UpsertSegmentAnalysis(f.ctx(), file, "chapter", 2, "2024-02-01T00:00:00Z", 20));
  auto a = CatalogueFixture::Must(q.GetSegmentAnalysis(f.ctx(), file, "chapter"));
  EXPECT_EQ(a.AlgoVersion, 2);
  EXPECT_EQ(a.FileMtime, "2024-02-01T00:00:00Z");
  EXPECT_EQ(a.FileSize, 20);
  // Records are kept per source, so the chapter record says nothing about fingerprint.
  EXPECT_TRUE(q.GetSegmentAnalysis(f.ctx(), file, "fingerprint").error().Is(kErrNoRows));
}

}  // namespace
}  // namespace pellucine::db

namespace pellucine::db {
namespace {

TEST(SegmentQueries, SeasonsToFingerprintCompareStoredTexts) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("tv", "Series", "/m");
  auto show = f.AddShow(lib.ID, 1399, "Harbour");
  auto specials = f.AddSeason(show.ID, 0);
  auto s1 = f.AddSeason(show.ID, 1);
  auto s2 = f.AddSeason(show.ID, 2);
  // The pair file is linked to episode 4 before episode 3, so it can only report 3 through MIN.
  auto pair = f.AddFile(lib.ID, "/m/S01E03-E04.mkv");
  f.LinkEpisode(f.AddEpisode(s1, 4).ID, pair.ID);
  f.LinkEpisode(f.AddEpisode(s1, 3).ID, pair.ID);
  auto single = f.AddFile(lib.ID, "/m/S01E01.mkv");
  f.LinkEpisode(f.AddEpisode(s1, 1).ID, single.ID);
  auto special = f.AddFile(lib.ID, "/m/S00E01.mkv");
  f.LinkEpisode(f.AddEpisode(specials, 1).ID, special.ID);
  auto gone = f.AddFile(lib.ID, "/m/S02E01.mkv");
  f.LinkEpisode(f.AddEpisode(s2, 1).ID, gone.ID);
  // Season 2's only file stops being present.
  CatalogueFixture::Must(q.MarkMediaFilesMissing(f.ctx(), {gone.ID}));

  // Specials are excluded by number, season 2 has no present file, and season 1 has never been
  // analysed.
  EXPECT_EQ(CatalogueFixture::Must(q.ListSeasonsToFingerprint(f.ctx(), 1)), (std::vector<int64_t>{s1.ID}));
  auto files = CatalogueFixture::Must(q.ListSeasonFilesForFingerprint(f.ctx(), s1.ID));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].ID, single.ID);
  EXPECT_EQ(files[1].ID, pair.ID);
  EXPECT_EQ(files[1].EpisodeNumber.Int64(), 3);

  for (const auto& file : {pair, single}) {
    // Recording each file's own mtime and size at version 1 makes season 1 up to date for version
    // 1 only.
    CatalogueFixture::Must(q.UpsertSegmentAnalysis(f.ctx(), file.ID, "fingerprint", 1, file.Mtime, file.Size));
  }
  EXPECT_TRUE(CatalogueFixture::Must(q.ListSeasonsToFingerprint(f.ctx(), 1)).empty());
  EXPECT_EQ(CatalogueFixture::Must(q.ListSeasonsToFingerprint(f.ctx(), 2)), (std::vector<int64_t>{s1.ID}));
  // Changing the size alone makes the stored record stale again.
  CatalogueFixture::Must(Exec(f.db(), f.ctx(), "UPDATE media_files SET size = size + 1 WHERE id = ?", {single.ID}));
  EXPECT_EQ(CatalogueFixture::Must(q.ListSeasonsToFingerprint(f.ctx(), 1)), (std::vector<int64_t>{s1.ID}));
}

TEST(SegmentQueries, FingerprintUpsertReplacesDataAndStampsTheWrite) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("tv", "Series", "/m");
  const int64_t file = f.AddFile(lib.ID, "/m/a.mkv").ID;
  EXPECT_TRUE(q.GetFingerprint(f.ctx(), file, "intro").error().Is(kErrNoRows));
  UpsertFingerprintParams p{.MediaFileID = file, .Region = "intro", .AlgoVersion = 1, .FileMtime = "m",
                            .FileSize = 1, .StartMs = 0, .LengthMs = 600000, .Data = {1, 2}, .Silences = "[]"};
  CatalogueFixture::Must(q.UpsertFingerprint(f.ctx(), p));
  // Backdating makes the restamp on the second upsert visible even within the same millisecond.
  CatalogueFixture::Must(Exec(f.db(), f.ctx(), "UPDATE audio_fingerprints SET created_at = '2000-01-01T00:00:00Z'"));
  p.Data = {3};
  p.Silences = "[[1,2]]";
  CatalogueFixture::Must(q.UpsertFingerprint(f.ctx(), p));
  auto got = CatalogueFixture::Must(q.GetFingerprint(f.ctx(), file, "intro"));
  EXPECT_EQ(got.Data, (Blob{3}));
  EXPECT_EQ(got.Silences, "[[1,2]]");
  EXPECT_GT(got.CreatedAt, "2000-01-01T00:00:00Z");
  p.Region = "outro";
  EXPECT_FALSE(q.UpsertFingerprint(f.ctx(), p));
}

}  // namespace
}  // namespace pellucine::db
