// The session manager: owns every playback session of the server. It makes a
// folder and a record per start request, hands the session to VOD or event
// mode, keeps sessions within the session limit and FFmpeg processes within
// their slots, lets offline downloads give way to plays, reaps idle sessions,
// stops sessions on request and at shut-down, and removes their folders.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "core/task_group.h"
#include "core/wait_clock.h"
#include "playback/caps_manager.h"
#include "playback/resources.h"
#include "playback/session.h"

namespace pellucine::ffexec {
class Tracker;
}

namespace pellucine::playback {

class Manager;

// Makes the state of a session of one mode, given the session (made, not yet
// listed), the session's context and what it runs.
using NewStateFunc = std::function<core::Result<std::shared_ptr<modeState>>(
    Manager& m, const std::shared_ptr<Session>& s, const core::Context& session_ctx, const SessionPlan& job)>;

// The parts of the engine the manager calls but does not own. An empty
// admitStorage, checkResources or removeOutputDir means the manager's own
// (temporary storage); the others mean: nothing of that kind.
struct ManagerHooks {
  NewStateFunc newVOD;    // the VOD presentation
  NewStateFunc newEvent;  // event mode
  std::function<core::Status()> admitStorage;
  std::function<void()> checkResources;            // every 250 ms
  std::function<void(core::TimePoint now)> sweep;  // every 10 s, after reaping
  std::function<void()> closeRenditions;           // at the end of Run
  // The rendition contract key of a job whose output may be shared; without
  // it no output is shared.
  std::function<core::Result<std::string>(const SessionPlan&)> renditionContract;
  std::function<core::Status(const std::string& dir)> removeOutputDir;
};

// A counting semaphore of FFmpeg processes.
class processSlots {
 public:
  using Release = std::function<void()>;
  processSlots(int limit, const core::WaitClock& clock) : limit_(limit), clock_(&clock) {}
  // Waits at most 10 s for a slot: gives a release function that frees it
  // once however often it is called, kErrTooManySessions after 10 s, or the
  // context's error.
  core::Result<Release> acquire(const core::Context& ctx);
  int held() const;

 private:
  void release();

  const int limit_;
  const core::WaitClock* clock_;
  mutable std::mutex mu_;
  int slots_ = 0;
  std::list<std::stop_source*> waiters_;
};

class Manager {
 public:
  // Idle 0 or less gives 60 s, a limit of 0 or less gives 8. caps holds the
  // transcoder capabilities and their detection; one with empty capabilities
  // is made when none is given.
  Manager(std::string ffmpeg, const std::string& transcode_dir, core::Duration idle, int64_t limit,
          core::Logger log, std::unique_ptr<CapsManager> caps, ManagerHooks hooks = {},
          const core::WaitClock* clock = nullptr);
  // Ends every session and joins the manager's own work.
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Clears the sessions root and the session folders an earlier run left
  // beside it. Called once before Run.
  core::Status Clean();
  // The loop: reaping and the cache sweep every 10 s, the storage check every
  // 250 ms; when ctx ends, stops every session and returns.
  void Run(const core::Context& ctx);

  int Limit() const { return limit_; }
  // Running sessions plus live reservations.
  int Running() const;

  core::Result<std::shared_ptr<Session>> Start(const core::Context& ctx, const SessionPlan& job);
  std::shared_ptr<Session> Get(const std::string& id) const;
  // Oldest first.
  std::vector<std::shared_ptr<Session>> Sessions() const;
  void Stop(const std::string& id);
  void StopPlay(const std::string& play_id, int64_t user_id);
  void ReleasePlay(const std::string& play_id, int64_t user_id);
  void StopAll();
  // Records a viewer position (ms of the media) on the event sessions of a play.
  void NoteViewer(const std::string& play_id, int64_t user_id, int64_t position_ms);

  // Run admission and download sessions.
  core::Result<processSlots::Release> ReserveLive(const core::Context& ctx);
  void SetDownloadLimit(int64_t n);
  int DownloadsRunning() const;
  int DownloadLimit() const;
  core::Result<std::shared_ptr<Session>> OpenDownload(const SessionPlan& job);

  // Where the FFmpeg runs of event sessions are recorded, so that a server
  // that died does not leave them running; none: not recorded. Set before Run.
  void SetTracking(const ffexec::Tracker* tracking) { tracking_ = tracking; }
  const ffexec::Tracker* tracking() const { return tracking_; }

  CapsManager& caps() { return *caps_; }
  Capabilities currentCaps() const { return caps_->currentCaps(); }
  const std::string& root() const { return root_; }
  const std::string& ffmpeg() const { return ffmpeg_; }
  const core::Logger& log() const { return log_; }
  const core::WaitClock& clock() const { return *clock_; }
  core::Duration idle() const { return idle_; }

  // ---- Internals for the engine's modes (and their tests). Names ending in
  // Locked expect mu to be held.
  mutable std::mutex mu;
  processSlots processes;

  static bool runningLocked(const Session& s);
  int activeLocked(const Session* skip) const;
  int claimedLocked(const Session* skip) const;
  int downloadsActiveLocked(const Session* skip) const;
  bool yieldLocked();
  core::Error tooMany() const;
  // The session (with its folder) and its context; not yet listed.
  core::Result<std::pair<std::shared_ptr<Session>, core::Context>> newSessionLocked(const std::string& encoder,
                                                                                    const SessionPlan& job);
  void registerLocked(const std::shared_ptr<Session>& s);
  void stopLocked(const std::string& id);
  bool reserveRun(Session& s);

  void pinCaps(SessionPlan& job) const;
  Capabilities capsFor(const SessionPlan& job) const;
  std::string encoderFor(const SessionPlan& job) const;
  std::optional<SessionPlan> softwareSpec(const SessionPlan& job) const;
  core::Result<std::shared_ptr<Session>> startVOD(const core::Context& ctx, SessionPlan job);
  core::Result<std::shared_ptr<Session>> startEvent(const core::Context& ctx, SessionPlan job);
  // The FFmpeg argument list of one run of job writing into the folder dir.
  std::vector<std::string> args(const std::string& dir, const SessionPlan& job) const;
  void reapOnce(core::TimePoint now);
  // Five tries 2 s apart; gives up early when st is stop-requested.
  void removeDir(const std::string& dir, std::stop_token st = {});

  // Leases on a session's output by sessions that share it. While a stopped
  // session is leased it stays in retiring; the last lease ending cancels it.
  void leaseLocked(Session& s);
  void endLease(const std::shared_ptr<Session>& s);

  bool retiringHas(const std::string& id) const;
  int removingCount(const std::string& name) const;

  // ---- Temporary storage (resources.cpp). Lock order: watchMu, then
  // resourceMu, then mu; resourceMu and mu are never held together there.
  // Called once before Run; also sets the event-mode look-ahead and resume.
  void SetResourceLimits(ResourceLimits limits);
  ResourceLimits resourceLimits() const;
  // The live TV folder and the stop of one live session by its folder name.
  void SetLiveCache(std::string dir, std::function<void(const std::string& id)> stop);
  // Measures now; on error the snapshot holds what was counted until then.
  resourceReading Resources() const;
  // The last reading when it began less than 5 s ago, else Resources.
  resourceReading LastResources() const;
  // Removes a folder with everything in it, never during a measurement.
  core::Status RemoveOutputDir(const std::string& path) const;
  // Whether new work may start: a kErrStorageUnavailable error when not.
  core::Status admitStorage() const;
  core::Status CheckStorage() const { return admitStorage(); }
  // One check: stops the sessions that break a limit, largest first.
  void checkResources();
  void stopForStorage(const std::shared_ptr<Session>& s, const std::string& reason);
  // Walks one folder and adds its record and totals to snap.
  static core::Status scanSession(const std::string& dir, const std::string& kind, const std::string& id,
                                  ResourceSnapshot& snap);
  // Read by event mode; set by SetResourceLimits.
  core::Duration eventAhead{0};
  core::Duration eventResume{0};

 private:
  core::Status removeOutputDir(const std::string& dir) const;
  // Makes the folder root/folder and the session record with its context.
  core::Result<std::pair<std::shared_ptr<Session>, core::Context>> makeSession(const std::string& id,
                                                                              const std::string& folder,
                                                                              const std::string& encoder,
                                                                              const SessionPlan& job);
  core::Result<std::shared_ptr<Session>> start(const core::Context& ctx, const SessionPlan& job);
  core::Result<std::shared_ptr<Session>> startMode(const core::Context& ctx, SessionPlan job, bool vod);
  void stopOneLocked(const std::string& id);
  // Runs fn as work of the manager's own, joined at the end of Run; fn's
  // context ends there.
  void spawn(std::string name, core::TaskGroup::Func fn);
  void closeDoneAfter(const std::shared_ptr<Session>& s, const core::Context& session_ctx,
                      std::shared_ptr<modeState> state);
  void joinWork();

  std::string ffmpeg_;
  std::string root_;
  core::Logger log_;
  core::Duration idle_;
  int limit_;
  const core::WaitClock* clock_;
  ManagerHooks hooks_;
  std::unique_ptr<CapsManager> caps_;
  core::Context ctx_;
  core::CancelFunc cancel_;
  const ffexec::Tracker* tracking_ = nullptr;

  // Guarded by mu.
  int liveReservations_ = 0;
  int downloads_ = 1;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
  std::map<std::string, std::shared_ptr<Session>> retiring_;
  std::map<std::string, int> removing_;

  // Temporary storage. resources_, liveRoot_ and stopLive_ are guarded by
  // resourceMu_; stoppedLive_ and the failure log state by watchMu_.
  resourceReading resourcesLocked() const;
  mutable std::mutex resourceMu_;
  std::mutex watchMu_;
  ResourceLimits resources_;
  std::string liveRoot_;
  std::function<void(const std::string&)> stopLive_;
  mutable std::atomic<std::shared_ptr<const resourceReading>> lastResources_;
  std::set<std::string> stoppedLive_;
  std::optional<std::string> failingSince_;  // the text of an ongoing measurement failure
  core::TimePoint failureLogged_{};

  core::TaskGroup work_;
};

}  // namespace pellucine::playback
