// The text work on an event session's playlist index.m3u8: reading it into
// segment ends, rewriting it for the player, and the engine's own
// replacements of the file (compacting between runs, publishing a temporary
// playlist a run left behind, ending it, restoring it before a continuation).
// Positions are milliseconds from the session's start position.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/log.h"
#include "playback/session.h"

namespace pellucine::playback {

// One listed segment: its file name and where it ends.
struct eventEntry {
  std::string name;
  int64_t endMs = 0;

  bool operator==(const eventEntry&) const = default;
};

// What a playlist lists: where its last segment ends, each segment's end by
// name, and the segments in playlist order.
struct eventPlaylistInfo {
  int64_t endMs = 0;
  std::map<std::string, int64_t, std::less<>> ends;
  std::vector<eventEntry> entries;
};

// Segment ends counted from base; durations round half up to whole ms.
eventPlaylistInfo parseEventPlaylistAt(std::string_view playlist, int64_t base_ms);
eventPlaylistInfo parseEventPlaylist(std::string_view playlist);

// The playlist as the player gets it: segments ending at or before evicted_ms
// left out with the media and discontinuity sequences advanced to match,
// start_tag (a whole line without its newline, or empty) after the version.
std::string filterEventPlaylist(std::string_view playlist, int64_t evicted_ms, int64_t base_ms,
                                std::string_view start_tag);

// Moves the temporary playlist path + ".tmp" that a run left behind into place
// once it lists a segment whose file exists; no temporary file is no error.
core::Status publishEventPlaylist(const std::string& path);

// The state of an event session that the playlist file work reads and
// writes. The runs, marks and viewer handling build on it.
class eventState : public modeState {
 public:
  eventState(Session& session, core::Logger logger) : s(session), log(std::move(logger)) {}

  // Raises the prepared mark to the end of the playlist.
  void observePlaylist(std::string_view playlist) override;
  // Rewrites index.m3u8 without the evicted segments; failures are logged and
  // leave the file, the cache and baseMs as they were.
  void compactPlaylist();
  // Makes index.m3u8 end with the end tag.
  core::Status finishPlaylist();
  // Makes sure index.m3u8 exists before a continuation appends to it,
  // writing the cached copy back when the file is gone.
  core::Status ensureAppendSource();

  Session& s;
  core::Logger log;
  std::atomic<int64_t> preparedMs{0};  // end of the last listed segment; only grows
  std::atomic<int64_t> evictedMs{0};   // end of the last segment deleted from disk; only grows
  std::atomic<int64_t> baseMs{0};      // start of the first segment the playlist file lists

 private:
  std::string playlistPath() const;
};

}  // namespace pellucine::playback
