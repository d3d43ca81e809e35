/*
 * Checks chapter classification, the final-credits search, source-ranked merging and the marker
 * arithmetic on hand-built chapters and segments in milliseconds.
 */
#include "playback/segments.h"

#include <gtest/gtest.h>

#include "probe/media_info.h"

namespace pellucine::playback {
namespace {

using Chapters = std::vector<probe::Chapter>;

TEST(SegmentsTest, ChapterSegments) {
  int64_t dur = 42 * 60000;
  Chapters ch = {{0, 90000, "Opening"},
                 {90000, 1200000, "Part 1"},
                 {1200000, 2400000, "Part 2"},
                 {2400000, 2490000, "End Credits"},
                 {2490000, dur, "Preview"}};
  // "Part" chapters match nothing; "End Credits" starts past half of 2520000 and is final; the
  // preview reaches the duration, so its EndMs is 0.
  auto segs = ChapterSegments(ch, dur);
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(segs[0], (Segment{0, "intro", 0, 90000, false, "chapter", 1}));
  EXPECT_EQ(segs[1], (Segment{0, "credits", 2400000, 2490000, true, "chapter", 1}));
  EXPECT_EQ(segs[2], (Segment{0, "preview", 2490000, 0, false, "chapter", 1}));
  EXPECT_EQ(EndMarks(ch, dur), 2400000);
}

TEST(SegmentsTest, ChapterEdgeCases) {
  int64_t dur = 3000000;
  // A five-minute opening is no intro; an intro in the last two thirds is none either.
  EXPECT_TRUE(ChapterSegments({{0, 300000, "Opening"}, {300000, dur, "Story"}}, dur).empty());
  // 2500000 lies past the first third (1000000), so "Intro" is ignored.
  EXPECT_TRUE(ChapterSegments({{0, 2500000, "Story"}, {2500000, 2600000, "Intro"}, {2600000, dur, "More"}}, dur).empty());
  // Two consecutive credits chapters make one segment.
  auto two = ChapterSegments({{0, 2000000, "Story"}, {2000000, 2500000, "Credits"}, {2500000, dur, "Credits"}}, dur);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].StartMs, 2000000);
  EXPECT_EQ(two[0].EndMs, 0);
  EXPECT_TRUE(two[0].Final);
  // Credits followed by an after-credits scene are not final.
  Chapters post = {{0, 2000000, "Story"}, {2000000, 2800000, "Credits"}, {2800000, dur, "Post-credits scene"}};
  EXPECT_EQ(EndMarks(post, dur), 0);
  auto p = ChapterSegments(post, dur);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_FALSE(p[0].Final);
  // "End" alone is credits; "The End of Days" is story.
  EXPECT_EQ(EndMarks({{0, 2000000, "Story"}, {2000000, dur, "End"}}, dur), 2000000);
  EXPECT_EQ(EndMarks({{0, 2000000, "Story"}, {2000000, dur, "The End of Days"}}, dur), 0);
}

TEST(SegmentsTest, PickSegments) {
  Segment chapter{0, "intro", 0, 60000, false, "chapter", 1};
  Segment fingerprint{0, "intro", 5000, 65000, false, "fingerprint", 0.9};
  Segment recap{0, "recap", 30000, 90000, false, "chapter", 1};
  // Chapter ranks above fingerprint, so the overlapping fingerprint intro is dropped although
  // listed first.
  EXPECT_EQ(PickSegments({fingerprint, chapter}, 100000), (std::vector<Segment>{chapter}));
  // Different kinds never hide each other; the result is ordered by start.
  EXPECT_EQ(PickSegments({recap, fingerprint}, 100000), (std::vector<Segment>{fingerprint, recap}));
  Segment open{0, "credits", 50000, 0, false, "manual", 1};
  Segment late{0, "credits", 90000, 95000, false, "chapter", 1};
  // Manual ranks 0, and its open end counts as 100000, covering the later credits.
  EXPECT_EQ(PickSegments({late, open}, 100000), (std::vector<Segment>{open}));
}

TEST(SegmentsTest, Markers) {
  int64_t min = 60000;
  int64_t dur = 100 * min;
  auto credits_at = [&](int64_t at) { return std::vector<Segment>{{0, "credits", at, 0, true, "chapter", 1}}; };
  EXPECT_EQ(WatchedAt(credits_at(95 * min), dur), 92 * min);
  EXPECT_EQ(WatchedAt(credits_at(88 * min), dur), 88 * min);
  EXPECT_EQ(WatchedAt({}, dur), 92 * min);
  EXPECT_EQ(WatchedAt({}, 0), 0);

  // 45 min falls in the 40–50 min band, so the lead is 35 s.
  EXPECT_EQ(UpNextAt(0, 0, 45 * min), 45 * min - 35000);
  EXPECT_EQ(UpNextAt(0, 0, 9 * min), 0);
  int64_t near_end = 45 * min - 3000;
  // Credits 3 s before the end are ignored, but as story end they beat 45 min − 35 s, so the offer
  // lands at near_end.
  EXPECT_EQ(UpNextAt(near_end, near_end, 45 * min), near_end);

  std::vector<Segment> nonfinal = {{0, "credits", 38 * min, 40 * min, false, "fingerprint", 1},
                                   {0, "preview", 41 * min, 0, false, "chapter", 1}};
  // The preview starts after the credits end at 40 min, so the story ends at 41 min.
  EXPECT_EQ(CreditsAndStoryEnd(nonfinal, 42 * min), std::make_pair(int64_t{0}, 41 * min));
  nonfinal.pop_back();
  EXPECT_EQ(CreditsAndStoryEnd(nonfinal, 42 * min), std::make_pair(int64_t{0}, 42 * min));
}

}  // namespace
}  // namespace pellucine::playback
