#include <gtest/gtest.h>

#include <vector>

#include "db/testing_fixture.h"

namespace pellucine::db {
namespace {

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
  auto rows = CatalogueFixture::Must(q.ListFileSegments(f.ctx(), file));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].ID, 3);
  EXPECT_EQ(rows[1].ID, 7);
  EXPECT_EQ(rows[2].StartMs, 5000);
  EXPECT_EQ(rows[2].State, "active");
  const int64_t manual = rows[3].ID;

  // A manual segment, another file's id and an unknown id change nothing.
  CatalogueFixture::Must(q.SetSegmentState(f.ctx(), "suppressed", manual, file));
  CatalogueFixture::Must(q.SetSegmentState(f.ctx(), "suppressed", 7, other));
  CatalogueFixture::Must(q.SetSegmentState(f.ctx(), "suppressed", 999, file));
  for (const auto& r : CatalogueFixture::Must(q.ListFileSegments(f.ctx(), file))) EXPECT_EQ(r.State, "active");

  // A detector's rerun: its suppressed row stays, its active rows go, other
  // sources are untouched.
  CatalogueFixture::Must(q.SetSegmentState(f.ctx(), "suppressed", 7, file));
  CatalogueFixture::Must(q.DeleteActiveSegmentsFromSource(f.ctx(), file, "chapter"));
  EXPECT_EQ(IDs(CatalogueFixture::Must(q.ListFileSegments(f.ctx(), file))),
            (std::vector<int64_t>{3, 7, manual}));
  CatalogueFixture::Must(q.DeleteManualSegments(f.ctx(), file));
  EXPECT_EQ(IDs(CatalogueFixture::Must(q.ListFileSegments(f.ctx(), file))), (std::vector<int64_t>{3, 7}));

  EXPECT_FALSE(q.InsertSegment(f.ctx(), Seg(file, "outro", 0, "chapter")));
  EXPECT_FALSE(q.InsertSegment(f.ctx(), Seg(999, "intro", 0, "chapter")));
}

TEST(SegmentQueries, AnalysisUpsertReplacesTheVersionRecord) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "Films", "/m");
  const int64_t file = f.AddFile(lib.ID, "/m/a.mkv").ID;
  EXPECT_TRUE(q.GetSegmentAnalysis(f.ctx(), file, "chapter").error().Is(kErrNoRows));
  CatalogueFixture::Must(q.UpsertSegmentAnalysis(f.ctx(), file, "chapter", 1, "2024-01-01T00:00:00Z", 10));
  CatalogueFixture::Must(q.UpsertSegmentAnalysis(f.ctx(), file, "chapter", 2, "2024-02-01T00:00:00Z", 20));
  auto a = CatalogueFixture::Must(q.GetSegmentAnalysis(f.ctx(), file, "chapter"));
  EXPECT_EQ(a.AlgoVersion, 2);
  EXPECT_EQ(a.FileMtime, "2024-02-01T00:00:00Z");
  EXPECT_EQ(a.FileSize, 20);
  EXPECT_TRUE(q.GetSegmentAnalysis(f.ctx(), file, "fingerprint").error().Is(kErrNoRows));
}

}  // namespace
}  // namespace pellucine::db
