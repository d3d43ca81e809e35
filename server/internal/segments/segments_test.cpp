/*
 * Tests the segment store against a catalogue fixture holding one library and one file. It checks
 * that Replace keeps manual, other-source and suppressed rows and skips new segments near a
 * suppressed one of their kind. It also checks that a failed insert rolls everything back, that
 * Analysed matches only the exact file version, source and algorithm version, and that InTx runs
 * once on the given queries when no handle is passed.
 */
#include "segments/segments.h"

#include <gtest/gtest.h>

#include "db/testing_fixture.h"

namespace pellucine::segments {
namespace {

using db::CatalogueFixture;

class SegmentStoreTest : public ::testing::Test {
 protected:
  SegmentStoreTest() {
    auto lib = f_.AddLibrary("tv", "Series", "/m");
    auto file = f_.AddFile(lib.ID, "/m/a.mkv");
    v_ = FileVersion{file.ID, file.Mtime, file.Size};
  }
  // Inserts an active one-second row (end = start + 1000) for the fixture file. Any other state is
  // set afterwards by a direct UPDATE on the last listed row, which is taken to be the one just
  // inserted.
  void Add(std::string kind, int64_t start, std::string source, std::string state = "active") {
    CatalogueFixture::Must(f_.q().InsertSegment(
        f_.ctx(), db::InsertSegmentParams{.MediaFileID = v_.ID, .Kind = std::move(kind), .StartMs = start,
                                          .EndMs = start + 1000, .Final = 0, .Source = std::move(source),
                                          .Confidence = 1}));
    if (state != "active") {
      auto rows = CatalogueFixture::Must(f_.q().ListFileSegments(f_.ctx(), v_.ID));
      CatalogueFixture::Must(Exec(f_.db(), f_.ctx(), "UPDATE media_segments SET state = ? WHERE id = ?",
                                  {state, rows.back().ID}));
    }
  }
  // "kind@start source state" of every row, in list order.
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    for (const auto& r : CatalogueFixture::Must(f_.q().ListFileSegments(f_.ctx(), v_.ID))) {
      out.push_back(r.Kind + "@" + std::to_string(r.StartMs) + " " + r.Source + " " + r.State +
                    (r.EndMs ? "" : " open"));
    }
    return out;
  }
  // An end of 0 makes an open segment, which Rows marks with " open".
  static playback::Segment Seg(std::string kind, int64_t start, int64_t end = 0) {
    return playback::Segment{.Kind = std::move(kind), .StartMs = start, .EndMs = end, .Confidence = 0.9};
  }

  CatalogueFixture f_;
  FileVersion v_;
};

TEST_F(SegmentStoreTest, ReplaceSparesManualOtherSourcesAndSuppressedNeighbours) {
  Add("intro", 10000, "fingerprint", "suppressed");
  Add("credits", 50000, "fingerprint", "suppressed");
  Add("recap", 0, "manual");
  Add("preview", 90000, "chapter");
  Add("commercial", 70000, "fingerprint");
  // Against the suppressed intro at 10000 and kSuppressedWithinMs of 3000: intro@13000 and
  // intro@7000 are each exactly 3000 away, so both are dropped. intro@13001 is 3001 away and is
  // kept. intro@50000 stays because the suppressed row there is credits, another kind. The active
  // fingerprint commercial is removed.
  ASSERT_TRUE(Replace(f_.ctx(), &f_.db(), f_.q(), v_, "fingerprint",
                      {Seg("intro", 13000, 40000), Seg("intro", 13001, 40000), Seg("intro", 7000),
                       Seg("intro", 50000, 60000)},
                      1));
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "recap@0 manual active", "intro@10000 fingerprint suppressed", "intro@13001 fingerprint active",
                        "credits@50000 fingerprint suppressed", "intro@50000 fingerprint active",
                        "preview@90000 chapter active"}));
  EXPECT_TRUE(Analysed(f_.ctx(), f_.q(), v_, "fingerprint", 1));

  // No segments: the source's active rows go, the analysis is still kept.
  ASSERT_TRUE(Replace(f_.ctx(), &f_.db(), f_.q(), v_, "chapter", {Seg("credits", 80000)}, 1));
  EXPECT_EQ(Rows().back(), "credits@80000 chapter active open");
  ASSERT_TRUE(Replace(f_.ctx(), &f_.db(), f_.q(), v_, "chapter", {}, 1));
  // There are six rows before this Replace, including the chapter credits@80000. An empty list
  // removes that row and leaves five.
  EXPECT_EQ(Rows().size(), 5u);
  EXPECT_TRUE(Analysed(f_.ctx(), f_.q(), v_, "chapter", 1));
}

TEST_F(SegmentStoreTest, AFailedInsertRollsEverythingBack) {
  Add("intro", 1000, "chapter");
  const auto before = Rows();
  // The unknown kind makes the third insert fail, so the two earlier inserts and the removal of
  // intro@1000 are all undone, and no analysis is recorded.
  auto st = Replace(f_.ctx(), &f_.db(), f_.q(), v_, "chapter",
                    {Seg("intro", 2000), Seg("credits", 3000), Seg("not-a-kind", 4000)}, 1);
  EXPECT_FALSE(st);
  EXPECT_EQ(Rows(), before);
  EXPECT_FALSE(Analysed(f_.ctx(), f_.q(), v_, "chapter", 1));
}

TEST_F(SegmentStoreTest, AnalysedOnlyForTheSameVersion) {
  EXPECT_FALSE(Analysed(f_.ctx(), f_.q(), v_, "chapter", 1));
  ASSERT_TRUE(Replace(f_.ctx(), &f_.db(), f_.q(), v_, "chapter", {}, 1));
  EXPECT_TRUE(Analysed(f_.ctx(), f_.q(), v_, "chapter", 1));
  // A different algorithm version or a different source does not match the stored analysis.
  EXPECT_FALSE(Analysed(f_.ctx(), f_.q(), v_, "chapter", 2));
  EXPECT_FALSE(Analysed(f_.ctx(), f_.q(), v_, "fingerprint", 1));
  FileVersion other_time = v_;
  other_time.Mtime = "2024-01-01T00:00:00Z";  // the same moment, written another way
  EXPECT_FALSE(Analysed(f_.ctx(), f_.q(), other_time, "chapter", 1));
  FileVersion other_size = v_;
  other_size.Size += 1;
  EXPECT_FALSE(Analysed(f_.ctx(), f_.q(), other_size, "chapter", 1));
}

TEST_F(SegmentStoreTest, InTxWithoutHandleRunsOnTheGivenQueriesOnce) {
  int calls = 0;
  // Without a handle, fn runs exactly once and its error is returned unchanged.
  auto st = InTx(f_.ctx(), nullptr, f_.q(), [&](db::SegmentQueries&) -> core::Status {
    ++calls;
    return core::Fail(core::Error("stop"));
  });
  EXPECT_EQ(calls, 1);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "stop");
}

}  // namespace
}  // namespace pellucine::segments
