// The text work on an event session's playlist index.m3u8: reading it into
// segment ends, rewriting it for the player, and the engine's own
// replacements of the file (compacting between runs, publishing a temporary
// playlist a run left behind, ending it, restoring it before a continuation).
// Positions are milliseconds from the session's start position.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "core/task_group.h"
#include "playback/keyframe_finder.h"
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
// breaks_before is the discontinuity sequence of the file's first segment as
// the engine knows it: FFmpeg's appending run drops that tag from the file.
std::string filterEventPlaylist(std::string_view playlist, int64_t evicted_ms, int64_t base_ms,
                                std::string_view start_tag, int64_t breaks_before = 0);

// Moves the temporary playlist path + ".tmp" that a run left behind into place
// once it lists a segment whose file exists; no temporary file is no error.
core::Status publishEventPlaylist(const std::string& path);

class Manager;
struct eventRun;

// Where one run starts and ends, in microseconds of the media: a length of 0
// leaves only the window to bound the run, an end of -1 means no end keyframe.
struct eventRunBounds {
  int64_t startUs = 0;
  int64_t lengthUs = 0;
  int64_t endUs = -1;

  bool operator==(const eventRunBounds&) const = default;
};

// An event session: FFmpeg prepares the file window by window into one
// playlist, pausing between runs until the viewer nears the prepared end, and
// the segments behind the viewer are deleted. Positions are milliseconds from
// the session's start position; the marks only grow.
class eventState : public modeState {
 public:
  eventState(Session& session, core::Logger logger) : s(session), log(std::move(logger)) {}
  ~eventState() override;

  bool running() const override { return active.load(); }
  // Downloads never run in event mode, and idle event sessions are stopped
  // whole: there is nothing to suspend.
  void suspend() override {}
  bool suspendIdle(core::TimePoint, core::Duration) override { return false; }
  void catchUp() override {}
  // The shut-down: ends the current run and joins every task of the session.
  void waitStopped() override;
  // Starts the first run and waits until the playlist lists a segment.
  core::Status startup(const core::Context& ctx, int64_t first) override;

  eventRunBounds runBounds(const core::Context& ctx, int64_t prepared_ms);
  // Starts a run from the prepared mark unless one is being set up or runs,
  // the session is final or its context has ended.
  core::Status startRun(const core::Context& ctx);
  // Continues a paused session once the viewer is near the prepared end.
  void resumeRun();
  // Deletes the segments behind both the served mark less the keep-behind
  // span and the viewer less 10 s.
  void prune(const std::vector<eventEntry>& entries);
  void segmentRequested(std::string_view name);
  // The playlist as the player gets it, from the file's bytes.
  std::string playerPlaylist(std::string_view bytes);
  void noteViewer(int64_t position_ms);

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
  // Set once by the manager before the session is listed.
  Manager* m = nullptr;
  core::Context ctx;  // the session's
  SessionPlan wanted;          // StartMs moved to where the first run starts
  core::Duration window{0};
  core::Duration resume{0};
  core::Duration keepBehind{0};
  int64_t wantMs = 0;  // the requested start, ms of the media
  std::shared_ptr<KeyframeFinder> finder;
  int64_t startUs = 0;
  std::optional<Keyframe> firstEnd;

  // mu guards starting, final, stopRun, runDone, runNextUs, failure, closing
  // and cmd.
  std::mutex mu;
  std::condition_variable cv;  // starting cleared
  bool starting = false;
  std::atomic<bool> active{false};
  bool final = false;
  std::optional<core::CancelFunc> stopRun;
  std::shared_ptr<DoneSignal> runDone;
  int64_t runNextUs = -1;
  std::optional<core::Error> failure;  // the session's error, once set
  bool closing = false;                // no task starts any more
  std::shared_ptr<eventRun> cmd;       // the current run

  std::atomic<int64_t> preparedMs{0};  // end of the last listed segment; only grows
  std::atomic<int64_t> servedMs{0};    // end of the furthest delivered segment; only grows
  std::atomic<int64_t> evictedMs{0};   // end of the last segment deleted from disk; only grows
  std::atomic<int64_t> baseMs{0};      // start of the first segment the playlist file lists
  std::atomic<int64_t> baseBreaks{0};  // discontinuities before the first segment the file lists
  std::atomic<int64_t> nextUs{-1};     // the keyframe the next run starts on; -1 for none
  std::atomic<int64_t> viewerMs{0};
  std::atomic<bool> viewerSeen{false};

 private:
  std::string playlistPath() const;
  // Runs fn as a task of the session unless the session is closing.
  bool spawn(std::string name, std::function<void()> fn);
  void wait(const std::shared_ptr<eventRun>& run);
  // Records err as the session's error, makes the session final and closes
  // its done signal.
  void fail(core::Error err);
  bool nearPreparedEnd(int64_t ms) const;

  // Last: joined before anything the tasks use goes away.
  core::TaskGroup tasks_;
};

}  // namespace pellucine::playback
