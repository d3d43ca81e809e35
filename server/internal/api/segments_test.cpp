/*
 * Drives putFileSegments and fileSegmentsOutput directly against the fixture's database, the same
 * way the routes call them. The fixture adds files with or without a duration, inserts detected
 * segments, and renders stored segments as JSON lines so two reads can be compared. One test
 * checks that a refused manual list writes nothing, and that an unknown file gets 404. The other
 * checks replacing manual segments, the suppressed and restored states, and what the player gets.
 */
#include "api/segments.h"

#include <gtest/gtest.h>

#include "api/problem.h"
#include "db/testing_fixture.h"

namespace pellucine::api {
namespace {

using db::CatalogueFixture;

// A file's segments edited as the routes edit them, over the fixture's database.
class SegmentsTest : public ::testing::Test {
 protected:
  // f_ is declared before deps_, so the fixture exists when its queries seed deps_. Setting DB
  // makes Put use the fixture's handle for its transaction.
  SegmentsTest() : deps_(f_.q()) {
    deps_.DB = &f_.db();
    lib_ = f_.AddLibrary("tv", "Series", "/m").ID;
  }

  db::MediaFile File(const std::string& path, std::optional<int64_t> duration_ms) {
    auto p = CatalogueFixture::FileParams(lib_, path);
    p.DurationMs = duration_ms;
    return f_.AddFile(p);
  }
  // Inserts a detected segment with confidence 0.8 and returns the largest row ID of the file,
  // taken as the one just inserted.
  int64_t Detected(int64_t file, const std::string& kind, int64_t start, int64_t end, const std::string& source) {
    CatalogueFixture::Must(f_.q().InsertSegment(f_.ctx(), {.MediaFileID = file,
                                                           .Kind = kind,
                                                           .StartMs = start,
                                                           .EndMs = end,
                                                           .Final = 0,
                                                           .Source = source,
                                                           .Confidence = 0.8}),
                           "insert segment");
    auto rows = CatalogueFixture::Must(f_.q().ListFileSegments(f_.ctx(), file), "list segments");
    int64_t id = 0;
    for (const auto& r : rows) id = std::max(id, r.ID);
    return id;
  }
  core::Result<FileSegments> Put(int64_t file, std::vector<ManualSegment> manual, std::vector<int64_t> suppressed = {},
                                 std::vector<int64_t> restored = {}) {
    return putFileSegments(f_.ctx(), deps_, file, manual, suppressed, restored);
  }
  // Segments as one JSON line each, so a before and after read compare as plain strings.
  static std::string Stored(const FileSegments& s) {
    std::string out;
    for (const auto& g : s.segments) out += ToJSON(g) + "\n";
    return out;
  }

  CatalogueFixture f_;
  SegmentDeps deps_;
  int64_t lib_ = 0;
};

TEST_F(SegmentsTest, ManualListsAreCheckedInOrderBeforeAnythingIsWritten) {
  auto known = File("/m/known.mkv", 60000);
  auto unknown = File("/m/unknown.mkv", std::nullopt);
  // Each file gets a first good list, so every case starts with one manual intro already stored.
  ASSERT_TRUE(Put(known.ID, {{"intro", 0, 30000, false}}));
  ASSERT_TRUE(Put(unknown.ID, {{"intro", 0, 30000, false}}));
  struct Case {
    std::string name;
    const db::MediaFile* file;
    std::vector<ManualSegment> manual;
    std::string refusal;  // empty: stored
  };
  for (const auto& c : std::vector<Case>{
           {"end before start", &known, {{"intro", 5000, 4000, false}}, "segment 1 ends before it starts"},
           {"second of two", &known, {{"intro", 0, 1000, false}, {"credits", 5000, 5000, false}},
            "segment 2 ends before it starts"},
           {"starts at the end", &known, {{"credits", 60000, 0, false}}, "segment 1 lies past the end of the file"},
           {"ends past the end", &known, {{"intro", 0, 1000, false}, {"credits", 50000, 60001, false}},
            "segment 2 lies past the end of the file"},
           {"ends at the end", &known, {{"credits", 50000, 60000, false}}, ""},
           {"to the end", &known, {{"credits", 50000, 0, false}}, ""},
           {"unknown duration", &unknown, {{"credits", 9000000, 9500000, false}}, ""},
           {"unknown duration, end before start", &unknown, {{"credits", 9000000, 8000000, false}},
            "segment 1 ends before it starts"},
       }) {
    SCOPED_TRACE(c.name);
    // Resets the file to one manual intro and snapshots it, to compare after a refused list.
    auto before = Stored(*Put(c.file->ID, {{"intro", 0, 30000, false}}));
    auto got = Put(c.file->ID, c.manual);
    if (c.refusal.empty()) {
      ASSERT_TRUE(got) << got.error().message();
      // These files have no detected rows, so a stored list returns exactly its own segments.
      EXPECT_EQ(got->segments.size(), c.manual.size());
      continue;
    }
    ASSERT_FALSE(got);
    ASSERT_TRUE(AsAPIError(got.error()));
    EXPECT_EQ(AsAPIError(got.error())->status, 422);
    EXPECT_EQ(got.error().message(), c.refusal);
    // Nothing written: the segment of the last good list is still there.
    auto now = fileSegmentsOutput(f_.ctx(), deps_, *c.file);
    ASSERT_TRUE(now);
    EXPECT_EQ(Stored(*now), before);
  }

  // No file has this ID, so fileRow answers 404 before the empty list is looked at.
  auto gone = Put(known.ID + 1000, {});
  ASSERT_FALSE(gone);
  ASSERT_TRUE(AsAPIError(gone.error()));
  EXPECT_EQ(AsAPIError(gone.error())->status, 404);
  EXPECT_EQ(gone.error().message(), "file not found");
}

TEST_F(SegmentsTest, ReplacesManualSegmentsAndSetsDetectedStates) {
  auto file = File("/m/e1.mkv", 60000);
  const int64_t recap = Detected(file.ID, "recap", 0, 20000, "chapter");
  const int64_t credits = Detected(file.ID, "credits", 50000, 60000, "fingerprint");
  const int64_t preview = Detected(file.ID, "preview", 55000, 58000, "chapter");

  // The preview is suppressed first; listed in both, the credits end active.
  ASSERT_TRUE(Put(file.ID, {}, {preview}));
  // Suppressed {recap, credits} and restored {credits, preview}: recap ends suppressed; credits is
  // suppressed then restored, so active; preview, suppressed by the call before, is restored. The
  // intro's final flag is sent but dropped, since it isn't credits.
  auto got = Put(file.ID, {{"credits", 52000, 0, true}, {"intro", 21000, 30000, true}}, {recap, credits},
                 {credits, preview});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->durationMs, 60000);
  std::map<int64_t, std::string> state;
  for (const auto& s : got->segments) state[s.id] = s.state;
  EXPECT_EQ(state[recap], "suppressed");
  EXPECT_EQ(state[credits], "active");
  EXPECT_EQ(state[preview], "active");
  // Ordered by start; the manual credits are final and run to the end, the
  // manual intro is not final.
  std::vector<std::string> json;
  for (const auto& s : got->segments) {
    if (s.source == "manual")
      json.push_back(ToJSON(s).substr(ToJSON(s).find(",") + 1));
  }
  EXPECT_EQ(json, (std::vector<std::string>{
                      R"("kind":"intro","startMs":21000,"endMs":30000,"final":false,"source":"manual","confidence":1.0,"state":"active"})",
                      R"("kind":"credits","startMs":52000,"final":true,"source":"manual","confidence":1.0,"state":"active"})",
                  }));
  // The player gets no recap (suppressed) and the manual credits over the detected ones.
  std::vector<std::string> effective;
  for (const auto& s : got->effective) effective.push_back(s.Kind + "/" + s.Source);
  // Suppressed recap is absent, manual credits replace the fingerprint ones, and the chapter
  // preview remains.
  EXPECT_EQ(effective, (std::vector<std::string>{"intro/manual", "credits/manual", "preview/chapter"}));

  // Manual segments can't be suppressed, whatever IDs are named.
  std::vector<int64_t> every;
  // IDs 1 to 99 cover every row this file has, manual ones included.
  for (int64_t id = 1; id < 100; ++id) every.push_back(id);
  auto again = Put(file.ID, {{"intro", 21000, 30000, false}}, every);
  ASSERT_TRUE(again);
  for (const auto& s : again->segments) {
    EXPECT_EQ(s.state, s.source == "manual" ? "active" : "suppressed") << ToJSON(s);
  }
  // An empty list removes the manual segments and leaves the rest.
  auto cleared = Put(file.ID, {});
  ASSERT_TRUE(cleared);
  // Only the three detected rows remain, whatever their states.
  EXPECT_EQ(cleared->segments.size(), 3u);
  for (const auto& s : cleared->segments) EXPECT_NE(s.source, "manual");
}

}  // namespace
}  // namespace pellucine::api
