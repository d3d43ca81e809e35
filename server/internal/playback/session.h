// One playback session: one media file turned into HLS for one viewer (or one
// offline download), its start request, the errors callers branch on, and the
// small interface through which the session manager drives the VOD or event
// state that does the actual work.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json_fwd.hpp>

#include "core/byte_io.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "core/wait_clock.h"
#include "playback/capabilities.h"
#include "playback/keyframe_finder.h"
#include "playback/profile.h"

namespace pellucine::playback {

// Refusals of the playback engine, tested by identity through wrapping.
inline constexpr core::Code kErrSessionStopped{"playback session stopped"};
inline constexpr core::Code kErrTooManySessions{"too many playback sessions"};
inline constexpr core::Code kErrStorageUnavailable{"playback temporary storage unavailable"};
inline constexpr core::Code kErrRenditionCacheBusy{"rendition cache busy"};
inline constexpr core::Code kErrLadderBudget{"VOD ladder cannot meet its preparation budget"};
// (The keyframe index's own refusal lives with the index.)

// 16 lower-case hexadecimal digits from 8 secure random bytes: session ids.
core::Result<std::string> newID();
// The same form for the play ids of the activity tracker and the endpoints.
core::Result<std::string> NewPlayID();

// A signal closed once; waiters may bound their wait on a clock.
class DoneSignal {
 public:
  // Idempotent.
  void Close();
  bool Closed() const;
  // Waits until closed or st is stop-requested; true when closed.
  bool Wait(std::stop_token st = {}) const;
  // Waits until closed, deadline passes on clock, or st is stop-requested;
  // true when closed.
  bool WaitUntil(const core::WaitClock& clock, core::TimePoint deadline, std::stop_token st = {}) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable_any cv_;
  std::stop_source closed_;
};

// Options of a VOD presentation; the presentation itself reads them.
struct VODOptions {
  double FrameRate = 0;  // frames per second of the output video; 0 or less: unknown
};

// A recording that is still being written, opened at a position: its bytes
// in MPEG-TS and where in the file they begin.
struct GrowingInput {
  std::shared_ptr<core::Reader> Reader;
  int64_t StartMs = 0;
};

// The start request of a session. Fields written in lower case are set inside
// the engine.
struct SessionPlan {
  int64_t FileID = 0;
  std::string PlayID;
  int64_t UserID = 0;
  std::string Path;
  std::function<core::Result<GrowingInput>(const core::Context&, int64_t start_ms)> Growing;
  int64_t growingInputStartMs = 0;
  std::string Mode;
  int64_t StartMs = 0;
  VideoPlan Video;
  AudioPlan Audio;
  int64_t MaxBitrate = 0;
  int BurnIn = -1;
  bool BurnInImage = false;
  int BurnInSub = 0;
  std::string BurnInFile;
  int64_t BurnInTimingMs = 0;
  std::shared_ptr<const VODOptions> VOD;  // present for a VOD session
  bool Download = false;
  std::string SessionID;  // a download session's id, chosen by the caller
  bool PreservePrevious = false;
  bool SharedOutput = false;
  std::string sharedKey;
  bool ReserveSlot = false;
  int run = 0;
  std::shared_ptr<const Capabilities> caps;
  std::shared_ptr<KeyframeFinder> Keyframes;
  core::Duration eventChunk{0};
  int64_t eventRunUs = 0;
};

// What a session's mode does: the VOD presentation or the event-mode runs.
// The manager counts, reaps, suspends and stops sessions through it.
class modeState {
 public:
  virtual ~modeState() = default;
  // Whether an FFmpeg run of the session is live.
  virtual bool running() const = 0;
  // Stops the current run and lets the session wait (a download giving way).
  virtual void suspend() = 0;
  // Stops the run of a session idle for longer than idle and deletes its
  // pieces; true when it did.
  virtual bool suspendIdle(core::TimePoint now, core::Duration idle) = 0;
  // Brings the current run's pieces and byte count up to date now.
  virtual void catchUp() = 0;
  // Waits until the current run, if any, has ended; called once the session's
  // context has ended.
  virtual void waitStopped() = 0;
  // The number of segments of a VOD presentation and the one holding a
  // position in µs; 0 for event mode.
  virtual int64_t Segments() const { return 0; }
  virtual int64_t segmentAt(int64_t /*us*/) const { return 0; }
  // What a freshly listed session does before its start returns: a VOD
  // presentation prepares the segment first; event mode starts its first run
  // and waits until the playlist lists a segment.
  virtual core::Status startup(const core::Context& ctx, int64_t first) = 0;
  // Ends the waits of the session's pending file requests (VOD).
  virtual void cancelViewers() {}
  // Told the bytes of the session's playlist on every read (event mode).
  virtual void observePlaylist(std::string_view /*playlist*/) {}
};

class Session {
 public:
  explicit Session(const core::Clock& clock) : clock_(&clock) {}

  std::atomic<bool> starting{false};
  std::string ID;
  int64_t FileID = 0;
  std::string PlayID;
  int64_t UserID = 0;
  std::string Mode;
  int64_t StartMs = 0;
  std::string Encoder;
  std::string Dir;
  core::TimePoint Started{};
  VideoPlan Video;
  std::string Fallback;
  bool Download = false;
  std::atomic<bool> yielding{false};
  // Guarded by the manager's lock.
  bool reserved = false;
  int producers = 0;
  std::shared_ptr<DoneSignal> producerDone;

  core::CancelFunc cancel;
  std::shared_ptr<DoneSignal> done = std::make_shared<DoneSignal>();
  std::atomic<int64_t> last{0};  // Unix ns
  std::atomic<uint64_t> speed{0};  // bits of a double
  std::atomic<int64_t> outMs{0};
  std::atomic<bool> progressSeen{false};
  std::atomic<int64_t> runStart{0};
  // At most one is set, before the session is listed; never changed after.
  std::shared_ptr<modeState> vod;
  std::shared_ptr<modeState> event;
  // The last bytes of index.m3u8 the engine read or wrote; every read and
  // rewrite of that file by the engine holds playlistMu.
  std::mutex playlistMu;
  std::string playlist;
  // The storage failure the session was stopped for; set once, never cleared.
  std::atomic<std::shared_ptr<const core::Error>> resourceFailure;

  // Marks the session used now.
  void Touch();
  bool IsVOD() const { return vod != nullptr; }
  int64_t Segments() const { return vod ? vod->Segments() : 0; }
  // The error the session ended with, once it has finished.
  std::optional<core::Error> Err() const;
  void setErr(core::Error err);
  bool Finished() const { return done->Closed(); }
  // Why the session was stopped for temporary storage, if it was.
  std::optional<core::Error> ResourceError() const;
  // FFmpeg's last speed factor, the current run's output time in ms and the
  // position in ms where the current run started.
  std::tuple<double, int64_t, int64_t> Progress() const;
  void setSpeed(double v);
  // The folder's index.m3u8, or the cached copy while the file is missing
  // once it has been read; the event state observes every read.
  core::Result<std::string> ReadPlaylist();
  // Event mode: the playlist as the player must see it (other modes: the file
  // as read), and the note that a file of the folder reached the player.
  core::Result<std::string> EventPlaylist();
  void EventSegmentRequested(std::string_view name);
  // Returns once index.m3u8 lists a segment (30 s at most, looking every
  // 100 ms on clock), with the session's error when it finished first.
  core::Status waitForPlaylist(const core::Context& ctx, const core::Context& session_ctx,
                               const core::WaitClock& clock);

 private:
  const core::Clock* clock_;
  mutable std::mutex errMu_;
  std::optional<core::Error> err_;
};

// The record served to the menu-bar app: id, fileId, mode, startMs, encoder,
// started, and download only for downloads.
void to_json(nlohmann::ordered_json& j, const Session& s);

}  // namespace pellucine::playback
