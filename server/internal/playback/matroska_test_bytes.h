// Hand-built Matroska bytes for tests: an EBML header and a Segment holding a
// SeekHead, a Void, Info, Tracks, Cues and one Cluster, laid out as a test
// asks (header elements before the Cluster, or after it and found only
// through the SeekHead), with sizes that can be made unknown or too large.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pellucine::playback::mkvtest {

inline constexpr int64_t kEBML = 0x1A45DFA3, kSegment = 0x18538067, kSeekHead = 0x114D9B74, kSeek = 0x4DBB,
                         kSeekID = 0x53AB, kSeekPosition = 0x53AC, kInfo = 0x1549A966, kTimestampScale = 0x2AD7B1,
                         kTracks = 0x1654AE6B, kTrackEntry = 0xAE, kTrackType = 0x83, kTrackNumber = 0xD7,
                         kCues = 0x1C53BB6B, kCuePoint = 0xBB, kCueTime = 0xB3, kCueTrackPositions = 0xB7,
                         kCueTrack = 0xF7, kCueClusterPosition = 0xF1, kCluster = 0x1F43B675, kVoid = 0xEC;

inline const std::string kUnknownSize("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);

// Big-endian bytes of v, at least width of them.
inline std::string Uint(uint64_t v, int width = 1) {
  std::string out;
  while (v > 0 || static_cast<int>(out.size()) < width) {
    out.insert(out.begin(), static_cast<char>(v & 0xFF));
    v >>= 8;
  }
  return out;
}

inline std::string Size(uint64_t v) {
  int n = 1;
  while (n < 8 && v >= (uint64_t{1} << (7 * n)) - 1) ++n;
  return Uint(v | (uint64_t{1} << (7 * n)), n);
}

// An eight-byte size field.
inline std::string Size8(uint64_t v) { return Uint(v | (uint64_t{1} << 56), 8); }

inline std::string El(int64_t id, const std::string& payload) {
  return Uint(static_cast<uint64_t>(id)) + Size(payload.size()) + payload;
}

struct CuePoint {
  int64_t time = 0;
  std::vector<int> tracks;  // one CueTrackPositions each
};

struct Options {
  std::optional<uint64_t> scale;
  std::vector<std::pair<int, int>> tracks = {{1, 2}, {2, 1}, {3, 1}};  // number, type (1 video, 2 audio)
  std::optional<std::vector<CuePoint>> cues = std::vector<CuePoint>{{0, {2}}, {2000, {2}}};
  bool headers_after_clusters = false;
  bool unknown_segment_size = false;
  bool unknown_cues_size = false;
  int64_t cues_size_override = 0;  // written as an eight-byte size when above 0
  bool unknown_cue_point_size = false;
  int64_t seek_position_override = -1;
};

inline std::string Header() { return El(kEBML, El(0x4282, "matroska")); }

inline std::string File(const Options& o) {
  std::string info = El(kInfo, o.scale ? El(kTimestampScale, Uint(*o.scale)) : "");
  std::string entries;
  for (auto [number, type] : o.tracks) {
    entries += El(kTrackEntry, El(kTrackNumber, Uint(number)) + El(kTrackType, Uint(type)));
  }
  std::string tracks = El(kTracks, entries);
  std::string cues;
  if (o.cues) {
    std::string points;
    for (size_t i = 0; i < o.cues->size(); ++i) {
      const auto& c = (*o.cues)[i];
      std::string payload = El(kCueTime, Uint(static_cast<uint64_t>(c.time)));
      for (int t : c.tracks) payload += El(kCueTrackPositions, El(kCueTrack, Uint(t)) + El(kCueClusterPosition, Uint(0)));
      points += i == 0 && o.unknown_cue_point_size ? Uint(kCuePoint) + "\xFF" + payload : El(kCuePoint, payload);
    }
    cues = Uint(kCues) +
           (o.unknown_cues_size        ? kUnknownSize
            : o.cues_size_override > 0 ? Size8(static_cast<uint64_t>(o.cues_size_override))
                                       : Size(points.size())) +
           points;
  }
  std::string cluster = El(kCluster, El(0xE7, Uint(0)) + El(0xA3, std::string("\x82\x80\x00\x00\x00", 5)));
  std::string filler = El(kVoid, std::string(4, '\0'));

  // Positions are four bytes wide, so the SeekHead's length does not depend on them.
  auto seek_head = [&](int64_t info_at, int64_t tracks_at, int64_t cues_at) {
    auto seek = [&](int64_t id, int64_t at) {
      if (o.seek_position_override >= 0) at = o.seek_position_override;
      return El(kSeek, El(kSeekID, Uint(id)) + El(kSeekPosition, Uint(at, 4)));
    };
    return El(kSeekHead, seek(kInfo, info_at) + seek(kTracks, tracks_at) + (o.cues ? seek(kCues, cues_at) : ""));
  };
  const int64_t head = static_cast<int64_t>(seek_head(0, 0, 0).size() + filler.size());
  std::string body;
  if (o.headers_after_clusters) {
    const int64_t info_at = head + static_cast<int64_t>(cluster.size());
    const int64_t tracks_at = info_at + static_cast<int64_t>(info.size());
    body = seek_head(info_at, tracks_at, tracks_at + static_cast<int64_t>(tracks.size())) + filler + cluster + info +
           tracks + cues;
  } else {
    const int64_t tracks_at = head + static_cast<int64_t>(info.size());
    body = seek_head(head, tracks_at, tracks_at + static_cast<int64_t>(tracks.size())) + filler + info + tracks + cues +
           cluster;
  }
  return Header() + Uint(kSegment) + (o.unknown_segment_size ? kUnknownSize : Size(body.size())) + body;
}

// Where the four-byte SeekPosition payloads of a file built above start.
inline std::vector<size_t> SeekPositionOffsets(const std::string& bytes) {
  std::vector<size_t> out;
  const std::string marker("\x53\xAC\x84", 3);
  for (size_t p = bytes.find(marker); p != std::string::npos; p = bytes.find(marker, p + 1)) {
    if (p + 3 + 4 <= bytes.size()) out.push_back(p + 3);
  }
  return out;
}

}  // namespace pellucine::playback::mkvtest
