/*
 * Tests addMarkers and fileSegments against a catalogue fixture that holds two episodes of one
 * season, the second a 45-minute file. A table of stored segment sets checks the final-credits
 * point, the up-next offer and which segments reach the decision, and the last episode checks that
 * no next episode is offered. A second test counts calls to a fake chapter reader: chapters are
 * read once per file version, and read again after a failed read.
 */
#include "api/markers.h"

#include <gtest/gtest.h>

#include "db/testing_fixture.h"

namespace pellucine::api {
namespace {

using db::CatalogueFixture;

class MarkersTest : public ::testing::Test {
 protected:
  // f_ is declared before deps_, so the fixture's database exists when deps_ takes its queries
  // from it.
  MarkersTest() : deps_(MarkerQueries(f_.db())) {
    deps_.DB = &f_.db();
    auto lib = f_.AddLibrary("tv", "Series", "/m");
    auto show = f_.AddShow(lib.ID, 1399, "Harbour");
    auto s1 = f_.AddSeason(show.ID, 1);
    file_ = f_.AddFile(lib.ID, "/m/Harbour/S01E01.mkv");
    f_.LinkEpisode(f_.AddEpisode(s1, 1, "Arrival").ID, file_.ID);
    auto p = CatalogueFixture::FileParams(lib.ID, "/m/Harbour/S01E02.mkv");
    // 2,700,000 ms is 45 minutes, which the cases expect back as the next episode's runtimeMin.
    p.DurationMs = 2'700'000;
    next_ = f_.AddFile(p);
    f_.LinkEpisode(f_.AddEpisode(s1, 2, "Departure").ID, next_.ID);
  }
  // An end of zero or less is stored as NULL, which leaves the segment open-ended; final is stored
  // as 0 or 1.
  void Segment(std::string kind, int64_t start, int64_t end, bool final, std::string state = "active") {
    CatalogueFixture::Must(Exec(f_.db(), f_.ctx(),
                                "INSERT INTO media_segments (media_file_id, kind, start_ms, end_ms, final, source, "
                                "state) VALUES (?, ?, ?, ?, ?, 'manual', ?)",
                                {file_.ID, kind, start, end > 0 ? std::optional<int64_t>(end) : std::nullopt,
                                 final ? 1 : 0, state}));
  }
  playback::Decision Mark(int64_t duration) {
    probe::MediaInfo probe;
    probe.DurationMs = duration;
    // deps_.Chapters is never set for Mark, so this flag alone keeps the markers from reading the
    // file.
    probe.Extended = true;  // chapters known: none
    playback::Decision m;
    addMarkers(f_.ctx(), probe, m, deps_, file_);
    return m;
  }

  CatalogueFixture f_;
  MarkerDeps deps_;
  db::MediaFile file_, next_;
};

TEST_F(MarkersTest, CreditsAndUpNextTable) {
  struct Case {
    const char* name;
    std::vector<std::tuple<std::string, int64_t, int64_t, bool, std::string>> segments;
    int64_t duration, credits, upNext;
  };
  // Worked numbers: with no final credits, the up-next point is 35,000 ms before the end
  // (2,700,000 gives 2,665,000 and 2,600,000 gives 2,565,000). Final credits move it to their
  // start, and the 540,000 ms short gets no offer at all.
  const Case cases[] = {
      {"final credits", {{"credits", 2'520'000, 0, true, "active"}}, 2'700'000, 2'520'000, 2'520'000},
      {"credits 3 s before the end", {{"credits", 2'697'000, 0, true, "active"}}, 2'700'000, 2'697'000, 2'697'000},
      {"no credits in 45 minutes", {}, 2'700'000, 0, 2'665'000},
      {"a 9-minute short", {}, 540'000, 0, 0},
      {"non-final credits and a preview",
       {{"credits", 2'300'000, 2'400'000, false, "active"}, {"preview", 2'500'000, 0, false, "active"}},
       2'600'000,
       0,
       2'565'000},
      {"suppressed credits", {{"credits", 2'520'000, 0, true, "suppressed"}}, 2'700'000, 0, 2'665'000},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty segment table.
    CatalogueFixture::Must(Exec(f_.db(), f_.ctx(), "DELETE FROM media_segments"));
    for (const auto& [kind, start, end, final, state] : c.segments) Segment(kind, start, end, final, state);
    const playback::Decision m = Mark(c.duration);
    EXPECT_EQ(m.creditsMs, c.credits) << c.name;
    EXPECT_EQ(m.upNextMs, c.upNext) << c.name;
    ASSERT_TRUE(m.nextEpisode) << c.name;
    EXPECT_EQ(m.nextEpisode->fileId, next_.ID);
    EXPECT_EQ(m.nextEpisode->episodeNumber, 2);
    EXPECT_EQ(m.nextEpisode->title, "Departure");
    EXPECT_EQ(m.nextEpisode->runtimeMin, 45);
    size_t active = 0;  // a suppressed segment never reaches the markers
    for (const auto& seg : c.segments) active += std::get<4>(seg) == "active";
    EXPECT_EQ(m.segments.size(), active) << c.name;
  }
  // Without a next episode there is nothing to offer.
  probe::MediaInfo probe;
  probe.DurationMs = 2'700'000;
  probe.Extended = true;
  playback::Decision last;
  addMarkers(f_.ctx(), probe, last, deps_, next_);
  EXPECT_FALSE(last.nextEpisode);
  EXPECT_EQ(last.upNextMs, 0);
  // 2,484,000 is 92% of the 2,700,000 ms duration, with no credits stored.
  EXPECT_EQ(last.watchedAtMs, 2'484'000);
}

TEST_F(MarkersTest, ChaptersReadOncePerFileVersionAndAgainAfterAFailure) {
  int reads = 0;
  bool fail = true;
  deps_.Chapters = [&](const core::Context&, const std::string&) -> core::Result<std::vector<probe::Chapter>> {
    ++reads;
    if (fail) return core::Fail(core::Error("unreadable"));
    return std::vector<probe::Chapter>{};
  };
  // Not Extended, so the chapters must come from the reader.
  probe::MediaInfo probe;  // a stored probe without chapters
  probe.DurationMs = 2'700'000;
  fileSegments(f_.ctx(), probe, deps_, file_);
  fileSegments(f_.ctx(), probe, deps_, file_);
  // A failed read is not recorded, so the second call reads again.
  EXPECT_EQ(reads, 2);
  fail = false;
  fileSegments(f_.ctx(), probe, deps_, file_);
  fileSegments(f_.ctx(), probe, deps_, file_);
  // After one successful read, the same file version is not read again.
  EXPECT_EQ(reads, 3);
  db::MediaFile grown = file_;
  grown.Size += 1;
  // A change in size counts as a new file version and is read again.
  fileSegments(f_.ctx(), probe, deps_, grown);
  db::MediaFile touched = grown;
  touched.Mtime = "2025-01-01T00:00:00.000Z";
  fileSegments(f_.ctx(), probe, deps_, touched);
  fileSegments(f_.ctx(), probe, deps_, touched);
  // So does a new mtime; the repeat call with the same mtime does not read.
  EXPECT_EQ(reads, 5);
  // A stored probe that knows the chapters never asks the file.
  probe.Extended = true;
  fileSegments(f_.ctx(), probe, deps_, next_);
  EXPECT_EQ(reads, 5);
}

}  // namespace
}  // namespace pellucine::api
