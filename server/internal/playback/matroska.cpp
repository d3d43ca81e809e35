/*
 * Reads a Matroska file's Cues index and returns the cue times of its first video track in
 * nanoseconds. matroskaKeyframes first skips the EBML header and reads the Segment header. It then
 * walks the segment's top-level elements up to the first Cluster, keeping the Info, Tracks and
 * Cues payloads and noting SeekHead positions, and fetches any missing ones through those
 * positions. Each kept payload is parsed in memory by children over an mkvBytes, with readElem and
 * readVint decoding element headers. All reads go through mkvSource, so in-memory bytes and file
 * descriptors share one path.
 */
#include "playback/matroska.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/os_error.h"

namespace pellucine::playback {

namespace {

// IDs keep their length marker bits, as readVint returns IDs, so they compare directly with what
// readElem reads.
constexpr int64_t kEBML = 0x1A45DFA3;
constexpr int64_t kSegment = 0x18538067;
constexpr int64_t kSeekHead = 0x114D9B74;
constexpr int64_t kSeek = 0x4DBB;
constexpr int64_t kSeekID = 0x53AB;
constexpr int64_t kSeekPosition = 0x53AC;
constexpr int64_t kInfo = 0x1549A966;
constexpr int64_t kTimestampScale = 0x2AD7B1;
constexpr int64_t kTracks = 0x1654AE6B;
constexpr int64_t kTrackEntry = 0xAE;
constexpr int64_t kTrackType = 0x83;
constexpr int64_t kTrackNumber = 0xD7;
constexpr int64_t kCues = 0x1C53BB6B;
constexpr int64_t kCuePoint = 0xBB;
constexpr int64_t kCueTime = 0xB3;
constexpr int64_t kCueTrackPositions = 0xB7;
constexpr int64_t kCueTrack = 0xF7;
constexpr int64_t kCluster = 0x1F43B675;

// Header elements are read whole into memory, up to this size.
constexpr int64_t kMaxHeaderPayload = 64 << 20;
// With no usable TimestampScale in Info, one cue tick is 1,000,000 ns.
constexpr int64_t kDefaultScale = 1000000;

core::Error EndOfData() { return core::Error("mkv: unexpected end of data"); }

// Signed overflow gives nullopt, which Position and ReadFull turn into errors rather than wrapped
// offsets.
std::optional<int64_t> Add(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
  return out;
}

// Exactly n bytes at off.
core::Result<std::string> ReadFull(const mkvSource& src, int64_t off, int64_t n) {
  // Callers bound n: ReadPayload caps it at kMaxHeaderPayload and readVint asks for at most seven
  // bytes.
  std::string out(static_cast<size_t>(n), '\0');
  size_t got = 0;
  while (got < out.size()) {
    auto at = Add(off, static_cast<int64_t>(got));
    if (!at) return core::Fail(EndOfData());
    auto r = src.ReadAt(*at, std::span<char>(out.data() + got, out.size() - got));
    if (!r) return core::Fail(r.error());
    // A zero count means the source ended before n bytes; without this check the loop would never
    // end.
    if (*r == 0) return core::Fail(EndOfData());
    got += *r;
  }
  return out;
}

// A payload of a header element, read into memory.
core::Result<std::string> ReadPayload(const mkvSource& src, const mkvElem& e) {
  // Unknown size (-1) is rejected here, so a header element must state its size to be read.
  if (e.size < 0 || e.size > kMaxHeaderPayload) return core::Fail("mkv: header element too large or of unknown size");
  auto end = Add(e.dataStart, e.size);
  if (!end || *end > src.Size()) return core::Fail("mkv: element runs past the end of the file");
  return ReadFull(src, e.dataStart, e.size);
}

// A position to read at: an overflow or a place past the end is an error.
core::Result<int64_t> Position(const mkvSource& src, std::optional<int64_t> pos) {
  // A position equal to Size is accepted; a readElem there then fails for lack of data, which the
  // header walk treats as its end.
  if (!pos || *pos < 0 || *pos > src.Size()) return core::Fail("mkv: position past the end of the file");
  return *pos;
}

}  // namespace

core::Result<size_t> mkvBytes::ReadAt(int64_t off, std::span<char> buf) const {
  if (off < 0) return core::Fail("mkv: negative offset");
  // Reading at or past the end returns 0, the end-of-data signal that ReadFull and readVint check
  // for.
  if (off >= Size()) return size_t{0};
  size_t n = std::min(buf.size(), data_.size() - static_cast<size_t>(off));
  data_.copy(buf.data(), n, static_cast<size_t>(off));
  return n;
}

core::Result<size_t> mkvFile::ReadAt(int64_t off, std::span<char> buf) const {
  if (off < 0) return core::Fail("mkv: negative offset");
  for (;;) {
    // pread reads at off without using the descriptor's file offset; reads interrupted by EINTR
    // are retried.
    ssize_t n = ::pread(fd_, buf.data(), buf.size(), off);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return core::Fail("mkv: read: " + core::ErrnoText(errno));
  }
}

core::Result<int64_t> readVint(mkvCursor& r, bool is_id) {
  char first = 0;
  auto n = r.src.ReadAt(r.pos, std::span<char>(&first, 1));
  if (!n) return core::Fail(n.error());
  if (*n == 0) return core::Fail(EndOfData());
  const auto b = static_cast<uint8_t>(first);
  if (b == 0) return core::Fail("mkv: bad variable-length integer");
  // The leading zero bits give the length: 0x1A has three, so its ID is four bytes; 0x81 has none,
  // so one byte.
  const int len = std::countl_zero(b) + 1;
  if (is_id && len > 4) return core::Fail("mkv: bad variable-length integer");
  auto rest = TRY(ReadFull(r.src, r.pos + 1, len - 1));
  // Sizes drop the marker bit: for 0x40 0x02, len is 2, 0x40 & 0x3F is 0, and the next byte makes
  // v = 2.
  uint64_t v = is_id ? b : (b & (0xFFu >> len));
  for (char c : rest) v = (v << 8) | static_cast<uint8_t>(c);
  r.pos += len;
  // All value bits set marks an unknown size: 0xFF has len 1 and v = 0x7F = (1 << 7) - 1, giving
  // -1.
  if (!is_id && v == (uint64_t{1} << (7 * len)) - 1) return int64_t{-1};
  return static_cast<int64_t>(v);  // at most 56 value bits: never negative
}

core::Result<mkvElem> readElem(mkvCursor& r) {
  mkvElem e;
  e.id = TRY(readVint(r, true));
  e.size = TRY(readVint(r, false));
  e.dataStart = r.pos;
  return e;
}

core::Result<std::vector<mkvChild>> children(std::string_view payload) {
  mkvBytes src(payload);
  mkvCursor r{src, 0};
  std::vector<mkvChild> out;
  const auto size = static_cast<int64_t>(payload.size());
  while (r.pos < size) {
    auto e = TRY(readElem(r));
    // The size is compared with size - dataStart rather than adding, so a huge size cannot
    // overflow; unknown sizes are rejected inside a parent.
    if (e.size < 0 || e.size > size - e.dataStart) return core::Fail("mkv: element runs past its parent");
    // Each view points into payload, so the children are valid only while payload lives.
    out.push_back({e.id, payload.substr(static_cast<size_t>(e.dataStart), static_cast<size_t>(e.size))});
    r.pos = e.dataStart + e.size;
  }
  return out;
}

uint64_t mkvUint(std::string_view payload) {
  uint64_t v = 0;
  for (char c : payload) v = (v << 8) | static_cast<uint8_t>(c);
  return v;
}

core::Result<std::vector<int64_t>> matroskaKeyframes(const mkvSource& f) {
  mkvCursor r{f, 0};
  auto header = readElem(r);
  // The header needs a known size because the segment is found by skipping over it.
  if (!header || header->id != kEBML || header->size < 0) return core::Fail("mkv: not an EBML file");
  r.pos = TRY(Position(f, Add(header->dataStart, header->size)));
  auto segment = readElem(r);
  if (!segment || segment->id != kSegment) return core::Fail("mkv: no segment");
  // SeekPositions are offsets from the segment's payload start.
  const int64_t origin = segment->dataStart;

  // The segment's top-level elements up to the first Cluster.
  std::unordered_map<int64_t, int64_t> located;  // element ID -> SeekPosition
  std::unordered_map<int64_t, std::string> held;  // Info, Tracks, Cues payloads
  int64_t pos = origin;
  for (;;) {
    r.pos = TRY(Position(f, pos));
    auto e = readElem(r);
    // An unreadable element header, such as one at the end of the file, ends the walk instead of
    // failing.
    if (!e || e->id == kCluster) break;
    if (e->id == kSeekHead || e->id == kInfo || e->id == kTracks || e->id == kCues) {
      auto payload = TRY(ReadPayload(f, *e));
      if (e->id != kSeekHead) {
        // A later copy of a header element replaces an earlier one.
        held[e->id] = std::move(payload);
      } else if (auto seeks = children(payload)) {
        for (const auto& seek : *seeks) {
          if (seek.id != kSeek) continue;
          auto fields = children(seek.data);
          if (!fields) continue;
          int64_t id = 0;
          int64_t position = -1;
          for (const auto& field : *fields) {
            if (field.id == kSeekID) id = static_cast<int64_t>(mkvUint(field.data));
            if (field.id == kSeekPosition) position = static_cast<int64_t>(mkvUint(field.data));
          }
          // try_emplace keeps the first position listed for an ID.
          if (id != 0 && position >= 0) located.try_emplace(id, position);
        }
      }
    } else if (e->size < 0) {
      // An element of unknown size cannot be skipped, so the walk stops here.
      break;
    }
    pos = TRY(Position(f, Add(e->dataStart, e->size)));
  }

  // Header elements the walk did not reach, found through the SeekHead.
  for (int64_t id : {kInfo, kTracks, kCues}) {
    auto at = located.find(id);
    // Only elements the walk did not find are fetched; if the position holds a different ID, the
    // element is skipped.
    if (held.contains(id) || at == located.end()) continue;
    r.pos = TRY(Position(f, Add(origin, at->second)));
    auto e = readElem(r);
    if (!e || e->id != id) continue;
    held[id] = TRY(ReadPayload(f, *e));
  }

  auto cues = held.find(kCues);
  if (cues == held.end()) return core::Fail("mkv: no Cues index");

  int64_t scale = kDefaultScale;
  if (auto info = held.find(kInfo); info != held.end()) {
    if (auto fields = children(info->second)) {
      for (const auto& field : *fields) {
        if (field.id != kTimestampScale) continue;
        auto v = static_cast<int64_t>(mkvUint(field.data));
        // A scale of 0 is ignored; the last valid TimestampScale wins.
        if (v >= 1) scale = v;
      }
    }
  }

  std::optional<uint64_t> video;
  if (auto tracks = held.find(kTracks); tracks != held.end()) {
    if (auto entries = children(tracks->second)) {
      for (const auto& entry : *entries) {
        if (entry.id != kTrackEntry) continue;
        auto fields = children(entry.data);
        if (!fields) continue;
        std::optional<uint64_t> type, number;
        for (const auto& field : *fields) {
          if (field.id == kTrackType) type = mkvUint(field.data);
          if (field.id == kTrackNumber) number = mkvUint(field.data);
        }
        // Only track type 1 with a TrackNumber is taken as video, and the first such entry is
        // used.
        if (type == 1u && number) {
          video = number;
          break;
        }
      }
    }
  }
  if (!video) return core::Fail("mkv: no video track");

  // A Cues payload that does not parse is an error, unlike Info and Tracks, which are skipped.
  auto points = TRY(children(cues->second));
  std::vector<int64_t> out;
  for (const auto& point : points) {
    if (point.id != kCuePoint) continue;
    auto fields = children(point.data);
    if (!fields) continue;
    int64_t time = -1;
    // listed makes a cue point count once even if several CueTrackPositions name the video track.
    bool listed = false;
    for (const auto& field : *fields) {
      if (field.id == kCueTime) time = static_cast<int64_t>(mkvUint(field.data));
      if (field.id != kCueTrackPositions) continue;
      auto positions = children(field.data);
      if (!positions) continue;
      for (const auto& p : *positions) {
        if (p.id == kCueTrack && mkvUint(p.data) == *video) listed = true;
      }
    }
    if (time < 0 || !listed) continue;
    int64_t ns = 0;
    // For example, 2000 ticks × 1,000,000 gives 2,000,000,000 ns.
    if (__builtin_mul_overflow(time, scale, &ns)) return core::Fail("mkv: cue time out of range");
    out.push_back(ns);
  }
  // An empty list is an error, so a successful result always has at least one time.
  if (out.empty()) return core::Fail("mkv: Cues list no video keyframes");
  return out;
}

}  // namespace pellucine::playback
