/*
 * Tests matroskaKeyframes and its number readers on byte strings built by the mkvtest helpers from
 * Options. Times expects a list and Failure returns the error text, so each case reduces to one
 * comparison. The cases cover header placement, timestamp scale, choosing the video track, each
 * error message and variable-length numbers. The last test applies thousands of seeded random
 * mutations to check that parsing ends in either a list or an "mkv: " error.
 */
#include "playback/matroska.h"

#include <random>

#include <gtest/gtest.h>

#include "playback/matroska_test_bytes.h"

namespace pellucine::playback {
namespace {

using namespace mkvtest;

// After a failure this returns an empty list, so the caller's EXPECT_EQ also fails and shows what
// was wanted.
std::vector<int64_t> Times(const std::string& bytes) {
  auto got = matroskaKeyframes(mkvBytes(bytes));
  EXPECT_TRUE(got.has_value()) << got.error().message();
  return got.value_or(std::vector<int64_t>{});
}

// A success returns "no error", so a case that should fail shows that text in the mismatch.
std::string Failure(const std::string& bytes) {
  auto got = matroskaKeyframes(mkvBytes(bytes));
  if (got) return "no error";
  return got.error().message();
}

TEST(MatroskaCues, CuesFoundThroughTheSeekHeadGiveTheSameListAsCuesBeforeTheClusters) {
  const std::vector<CuePoint> cues = {{0, {2}}, {2000, {2}}, {4004, {2}}};
  // At the default scale of 1,000,000, 4004 ticks give 4,004,000,000 ns.
  const std::vector<int64_t> want = {0, 2'000'000'000, 4'004'000'000};
  Options before;
  before.cues = cues;
  EXPECT_EQ(Times(File(before)), want);
  Options after = before;
  after.headers_after_clusters = true;  // Info, Tracks and Cues only through the SeekHead
  EXPECT_EQ(Times(File(after)), want);
  Options unknown_segment = after;
  unknown_segment.unknown_segment_size = true;
  // An unknown segment size does not matter, because the walk reads the segment's children and
  // never skips the segment itself.
  EXPECT_EQ(Times(File(unknown_segment)), want);
}

TEST(MatroskaCues, TimestampScale) {
  struct Case {
    std::optional<uint64_t> scale;
    int64_t want;  // nanoseconds of a cue at 2000 ticks
  } cases[] = {
      {std::nullopt, 2'000'000'000},
      {0, 2'000'000'000},  // below 1: the default stands
      {1'000'000, 2'000'000'000},
      {500'000, 1'000'000'000},
      {1'000, 2'000'000},
  };
  // For example, a scale of 500,000 turns 2000 ticks into 1,000,000,000 ns.
  for (const auto& c : cases) {
    Options o;
    o.scale = c.scale;
    o.cues = {{0, {2}}, {2000, {2}}};
    // value_or(-1) on a uint64_t labels the default case with its largest value.
    EXPECT_EQ(Times(File(o)), (std::vector<int64_t>{0, c.want})) << c.scale.value_or(-1);
  }
}

TEST(MatroskaCues, CuePointsCountOnceAndOnlyForTheFirstVideoTrack) {
  Options o;
  // Track 1 is audio, 2 the first video track, 3 a second video track.
  o.cues = {{0, {1, 2}}, {1000, {1}}, {2000, {3}}, {3000, {2, 1}}, {4000, {}}};
  // Cue points 0 and 3000 list track 2; point 1000 lists only audio, 2000 only the second video
  // track, and 4000 no track.
  EXPECT_EQ(Times(File(o)), (std::vector<int64_t>{0, 3'000'000'000}));
}

TEST(MatroskaCues, Failures) {
  Options no_cues;
  no_cues.cues.reset();
  Options audio_only;
  audio_only.tracks = {{1, 2}};
  Options no_video_cue;
  no_video_cue.cues = std::vector<CuePoint>{{0, {1}}};
  Options unknown_cues;
  unknown_cues.unknown_cues_size = true;
  Options huge_cues;
  // One byte over kMaxHeaderPayload.
  huge_cues.cues_size_override = (64 << 20) + 1;
  Options huge_but_fits;  // just at the cap: the size is accepted, the file is too short
  huge_but_fits.cues_size_override = 64 << 20;
  Options child_unknown;
  child_unknown.unknown_cue_point_size = true;
  Options seek_past_end;
  seek_past_end.headers_after_clusters = true;
  // With the headers after the clusters, the Cues are reached only through this position, and it
  // lies past the end of the file.
  seek_past_end.seek_position_override = 1 << 30;
  Options overflow;
  // INT64_MAX / 1000 ticks times the default 1,000,000 overflows int64_t.
  overflow.cues = {{0, {2}}, {INT64_MAX / 1000, {2}}};

  struct Case {
    std::string name;
    std::string bytes;
    std::string want;
  } cases[] = {
      {"empty", "", "mkv: not an EBML file"},
      {"text", "hello, world", "mkv: not an EBML file"},
      {"header only", Header(), "mkv: no segment"},
      {"no cues", File(no_cues), "mkv: no Cues index"},
      {"no video track", File(audio_only), "mkv: no video track"},
      {"no video cue", File(no_video_cue), "mkv: Cues list no video keyframes"},
      {"unknown cues size", File(unknown_cues), "mkv: header element too large or of unknown size"},
      {"cues over 64 MiB", File(huge_cues), "mkv: header element too large or of unknown size"},
      {"cues past the end", File(huge_but_fits), "mkv: element runs past the end of the file"},
      {"child of unknown size", File(child_unknown), "mkv: element runs past its parent"},
      {"seek position past the end", File(seek_past_end), "mkv: position past the end of the file"},
      {"cue time overflows", File(overflow), "mkv: cue time out of range"},
  };
  for (const auto& c : cases) EXPECT_EQ(Failure(c.bytes), c.want) << c.name;
}

TEST(MatroskaCues, VariableLengthNumbers) {
  struct Case {
    std::string bytes;
    bool id;
    int64_t want;  // -2: an error
  } cases[] = {
      {"\x81", false, 1},
      {"\x40\x02", false, 2},
      {"\xFF", false, -1},                                   // all value bits set: unknown
      {"\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", false, -1},      // unknown, eight bytes
      {"\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFE", false, (int64_t{1} << 56) - 2},
      {"\x1A\x45\xDF\xA3", true, 0x1A45DFA3},               // IDs keep their marker
      {"\xFF", true, 0xFF},
      {"\x08\x00\x00\x00\x01", true, -2},                   // IDs are at most four bytes
      {std::string("\x00\x01", 2), false, -2},               // no length marker
      {"\x40", false, -2},                                   // cut short
  };
  for (const auto& c : cases) {
    mkvBytes src(c.bytes);
    mkvCursor r{src, 0};
    auto got = readVint(r, c.id);
    if (c.want == -2) {
      ASSERT_FALSE(got.has_value()) << c.want;
      EXPECT_TRUE(got.error().message().starts_with("mkv: ")) << got.error().message();
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, c.want);
      // A successful read consumes exactly the bytes given.
      EXPECT_EQ(r.pos, static_cast<int64_t>(c.bytes.size()));
    }
  }
  EXPECT_EQ(mkvUint(""), 0u);
  // Bytes 0x01 0x00 read big-endian give 256.
  EXPECT_EQ(mkvUint(std::string("\x01\x00", 2)), 256u);
}

// Every variant of the fixtures ends in a list or an "mkv: " error: cut,
// bytes flipped, sizes made huge or unknown, positions moved past the end.
TEST(MatroskaCues, MutatedFilesEndInAListOrAnError) {
  // Four bases: headers before or after the clusters, each with a known and an unknown segment
  // size.
  std::vector<std::string> bases;
  for (bool after : {false, true}) {
    Options o;
    o.headers_after_clusters = after;
    o.scale = 500'000;
    o.cues = {{0, {2}}, {1000, {1, 2}}, {2000, {2}}};
    bases.push_back(File(o));
    o.unknown_segment_size = true;
    bases.push_back(File(o));
  }
  // The first of these decodes to the size (1 << 56) - 2 and the second to -1, unknown.
  const std::string huge("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFE", 8);
  const std::string unknown("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);
  int lists = 0;
  int errors = 0;
  // A fixed seed per variant makes any failure reproducible from the seed printed with it.
  for (uint32_t seed = 1; seed <= 4000; ++seed) {
    std::mt19937 rng(seed);
    std::string bytes = bases[rng() % bases.size()];
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < edits && !bytes.empty(); ++i) {
      const size_t at = rng() % bytes.size();
      switch (rng() % 6) {
        case 0:
          bytes.resize(at);
          break;
        case 1:
          bytes[at] = static_cast<char>(bytes[at] ^ (1 << (rng() % 8)));
          break;
        case 2:
          bytes[at] = static_cast<char>(rng());
          break;
        case 3:
          // This overwrites up to eight bytes at at; near the end the string grows, so all eight
          // bytes are written.
          bytes.replace(at, std::min(huge.size(), bytes.size() - at), huge);
          break;
        case 4:
          bytes.replace(at, std::min(unknown.size(), bytes.size() - at), unknown);
          break;
        case 5:
          for (size_t p : SeekPositionOffsets(bytes)) {
            // Each offset gets four bytes from 0x40 to 0xFF, so the first byte is never below
            // 0x40.
            for (int b = 0; b < 4; ++b) bytes[p + b] = static_cast<char>(0x40 + rng() % 0xC0);
          }
          break;
      }
    }
    auto got = matroskaKeyframes(mkvBytes(bytes));
    if (got) {
      ++lists;
      // A result is never an empty list, matching the empty-list error in matroskaKeyframes.
      EXPECT_FALSE(got->empty()) << "seed " << seed;
    } else {
      ++errors;
      EXPECT_TRUE(got.error().message().starts_with("mkv: ")) << "seed " << seed << ": " << got.error().message();
    }
  }
  // The variants reach both ends.
  EXPECT_GT(lists, 100);
  // Both counts must be large, so the mutations neither always break the files nor always leave
  // them intact.
  EXPECT_GT(errors, 100);
}

}  // namespace
}  // namespace pellucine::playback
