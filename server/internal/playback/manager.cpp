/*
 * Runs playback sessions. Start pins a capability snapshot, may ask a hook for a shared rendition
 * key, starts a VOD or event session through the matching hook, and retries once in software when
 * a hardware FFmpeg exits with an error. Sessions live in sessions_ under mu. Stopping removes a
 * session at once, but parks it in retiring_ while producer leases remain, and a spawned task
 * deletes its folder once its done signal (and lease signal) close, with removing_ counting
 * folders still pending. Run ticks resource checks and reaping until its context ends, then stops
 * everything and joins the spawned work.
 */
#include "playback/manager.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "ffexec/cmd.h"
#include "playback/encoders.h"

namespace pellucine::playback {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Used when the constructor gets a non-positive idle time.
constexpr core::Duration kDefaultIdle = 60s;
constexpr int kDefaultLimit = 8;
// A VOD session idle this long is stopped outright; shorter idleness past idle_ only suspends it.
constexpr core::Duration kVODIdleStop = 6h;
// One deadline shared by every wait in StopAll, not a wait per session.
constexpr core::Duration kStopAllWait = 10s;
constexpr core::Duration kReapEvery = 10s;
constexpr core::Duration kCheckEvery = 250ms;

std::string BaseName(const std::string& dir) { return fs::path(dir).filename().string(); }

// Non-positive limits give the default, and large ones are capped: 0 → 8, 5 → 5, 2^40 → 1048576.
int LimitOf(int64_t limit) { return limit <= 0 ? kDefaultLimit : static_cast<int>(std::min<int64_t>(limit, 1 << 20)); }

}  // namespace

// The process pool gets the same clamped limit and clock; a null clock means the system clock.
Manager::Manager(std::string ffmpeg, const std::string& transcode_dir, core::Duration idle, int64_t limit,
                 core::Logger log, std::unique_ptr<CapsManager> caps, ManagerHooks hooks,
                 const core::WaitClock* clock)
    : processes(LimitOf(limit), clock ? *clock : core::SystemWaitClock::Instance()),
      ffmpeg_(std::move(ffmpeg)),
      root_((fs::path(transcode_dir) / "pellucine-sessions").string()),
      log_(std::move(log)),
      idle_(idle <= core::Duration::zero() ? kDefaultIdle : idle),
      limit_(LimitOf(limit)),
      clock_(clock ? clock : &core::SystemWaitClock::Instance()),
      hooks_(std::move(hooks)),
      caps_(std::move(caps)) {
  // Every session context derives from ctx_, so cancel_ ends them all and makes newSessionLocked
  // refuse new sessions.
  std::tie(ctx_, cancel_) = core::Context::WithCancel(core::Context::Background());
  if (!caps_) caps_ = std::make_unique<CapsManager>(ctx_, ffmpeg_, log_);
  resources_ = DefaultResourceLimits();
}

Manager::~Manager() {
  // Cancelling first refuses new sessions before StopAll collects the existing ones.
  cancel_();
  StopAll();
  joinWork();
}

// ---------------------------------------------------------------- counting

bool Manager::runningLocked(const Session& s) {
  // A yielding download stops counting at once, even while its FFmpeg is still winding down. A
  // session that is still starting counts before its process reports running.
  if (s.yielding.load()) return false;
  if (s.starting.load()) return true;
  if (!s.vod && !s.event) return true;
  if (s.vod && s.vod->running()) return true;
  return s.event && s.event->running();
}

// Live reservations plus running sessions from both maps; skip is left out of the count.
int Manager::activeLocked(const Session* skip) const {
  int n = liveReservations_;
  for (const auto* m : {&sessions_, &retiring_}) {
    for (const auto& [id, s] : *m) {
      if (s.get() != skip && runningLocked(*s)) ++n;
    }
  }
  return n;
}

// Like activeLocked, but a reserved session also counts while idle, which is what admission checks
// against.
int Manager::claimedLocked(const Session* skip) const {
  int n = liveReservations_;
  for (const auto* m : {&sessions_, &retiring_}) {
    for (const auto& [id, s] : *m) {
      if (s.get() != skip && (s->reserved || runningLocked(*s))) ++n;
    }
  }
  return n;
}

// Only sessions_ is searched, so a retiring download no longer counts here.
int Manager::downloadsActiveLocked(const Session* skip) const {
  int n = 0;
  for (const auto& [id, s] : sessions_) {
    if (s.get() != skip && s->Download && runningLocked(*s)) ++n;
  }
  return n;
}

int Manager::Running() const {
  std::lock_guard lock(mu);
  return activeLocked(nullptr);
}

// Picks the most recently started running download. For example, with limit 2 and one play plus
// one download running, the download is marked yielding and the new play is admitted. Suspension
// runs in a spawned task so that it happens outside mu.
bool Manager::yieldLocked() {
  std::shared_ptr<Session> pick;
  for (const auto& [id, s] : sessions_) {
    if (!s->Download || !runningLocked(*s)) continue;
    if (!pick || s->Started > pick->Started) pick = s;
  }
  if (!pick) return false;
  pick->yielding.store(true);
  log_.Info("download session gives way to a play", {{"session", pick->ID}, {"file", pick->FileID}});
  if (auto state = pick->vod) {
    spawn("download gives way", [state](const core::Context&) { state->suspend(); });
  }
  return true;
}

core::Error Manager::tooMany() const {
  // With limit 8 the text ends in " (8)".
  return core::Error(kErrTooManySessions, std::string(kErrTooManySessions.text) + " (" + std::to_string(limit_) + ")");
}

// ---------------------------------------------------------------- making

core::Result<std::pair<std::shared_ptr<Session>, core::Context>> Manager::newSessionLocked(
    const std::string& encoder, const SessionPlan& job) {
  // After shut-down has begun, no session is created.
  if (ctx_.Done()) return core::Fail(kErrSessionStopped);
  // Earlier sessions of the same play, user and file are stopped first, so their slots are free
  // before the limit check. IDs are gathered first because stopLocked erases from sessions_.
  if (!job.PreservePrevious && !job.PlayID.empty()) {
    std::vector<std::string> earlier;
    for (const auto& [id, s] : sessions_) {
      if (s->PlayID == job.PlayID && s->UserID == job.UserID && s->FileID == job.FileID) earlier.push_back(id);
    }
    for (const auto& id : earlier) stopLocked(id);
  }
  // A shared rendition without a reserved slot is admitted run by run.
  bool per_run = !job.sharedKey.empty() && !job.ReserveSlot;
  // A per-run shared rendition skips this check.
  if (!per_run && claimedLocked(nullptr) >= limit_ && !yieldLocked()) return core::Fail(tooMany());
  auto id = TRY(newID());
  // The ID doubles as the folder name below root_.
  return makeSession(id, id, encoder, job);
}

core::Result<std::pair<std::shared_ptr<Session>, core::Context>> Manager::makeSession(const std::string& id,
                                                                                    const std::string& folder,
                                                                                    const std::string& encoder,
                                                                                    const SessionPlan& job) {
  std::string dir = (fs::path(root_) / folder).string();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return core::Fail("mkdir " + dir + ": " + ec.message());
  fs::permissions(dir, fs::perms(0755), ec);

  auto s = std::make_shared<Session>(*clock_);
  auto [sctx, cancel] = core::Context::WithCancel(ctx_);
  s->ID = id;
  s->FileID = job.FileID;
  s->PlayID = job.PlayID;
  s->UserID = job.UserID;
  s->Mode = job.Mode;
  s->Video = job.Video;
  s->Encoder = encoder;
  s->Dir = dir;
  s->Started = clock_->Now();
  s->Download = job.Download;
  s->cancel = cancel;
  s->reserved = job.ReserveSlot;
  s->Touch();
  return std::pair{s, sctx};
}

void Manager::registerLocked(const std::shared_ptr<Session>& s) { sessions_[s->ID] = s; }

// ---------------------------------------------------------------- capabilities

void Manager::pinCaps(SessionPlan& job) const {
  // Pinning means the encoder choice, the shareability test and the software retry all read one
  // capability snapshot.
  if (!job.caps) job.caps = std::make_shared<const Capabilities>(currentCaps());
}

Capabilities Manager::capsFor(const SessionPlan& job) const { return job.caps ? *job.caps : currentCaps(); }

std::string Manager::encoderFor(const SessionPlan& job) const {
  if (job.Video.copy) return "copy";
  if (!job.Video.encoder.empty()) return job.Video.encoder;
  return capsFor(job).Encoder;
}

// Needs libx264 among the encoders, and turns tone mapping on for HDR input. Above 1080 lines it
// scales the width in proportion, rounds it down to even, and keeps it at least 2. For example,
// 1999x2160 gives 999, which becomes 998x1080.
std::optional<SessionPlan> Manager::softwareSpec(const SessionPlan& job) const {
  Capabilities caps = capsFor(job);
  if (std::find(caps.Encoders.begin(), caps.Encoders.end(), "libx264") == caps.Encoders.end()) return std::nullopt;
  SessionPlan sw = job;
  sw.Video.codec = "h264";
  sw.Video.encoder = "libx264";
  sw.Video.toneMap = !sw.Video.hdr.empty();
  if (sw.Video.height > 1080) {
    if (sw.Video.width > 0) {
      int64_t w = static_cast<int64_t>(sw.Video.width) * 1080 / sw.Video.height;
      w -= w % 2;
      sw.Video.width = static_cast<int>(std::max<int64_t>(w, 2));
    }
    sw.Video.height = 1080;
  }
  return sw;
}

// ---------------------------------------------------------------- starting

core::Result<std::shared_ptr<Session>> Manager::Start(const core::Context& ctx, const SessionPlan& request) {
  SessionPlan job = request;
  pinCaps(job);
  // Video copy is shareable only with audio copy as well; otherwise only a software encoder is
  // shareable.
  bool shareable = job.Video.copy ? job.Audio.copy : hwaccelOf(encoderFor(job)) == "software";
  if (shareable && job.SharedOutput && !job.Download && job.VOD && !job.Growing && job.BurnIn < 0 &&
      job.BurnInFile.empty() && hooks_.renditionContract) {
    job.sharedKey = TRY(hooks_.renditionContract(job));
  }
  auto started = start(ctx, job);
  if (started) return started;
  core::Error first = started.error();
  std::string encoder = encoderFor(job);
  // A retry happens only for an FFmpeg exit error, with the caller still waiting and a
  // non-software encoder.
  if (!first.As<ffexec::ExitError>() || ctx.Done() || hwaccelOf(encoder) == "software") return started;
  auto sw = softwareSpec(job);
  if (!sw) return started;
  log_.Warn("hardware transcode failed; starting again in software",
            {{"file", job.FileID}, {"encoder", encoder}, {"err", first}});
  auto again = start(ctx, *sw);
  if (!again) {
    core::Error second = again.error();
    std::string text = first.message() + "; in software: " + second.message();
    // The combined text reads "<hardware error>; in software: <software error>", and both errors
    // are kept.
    return core::Fail(core::Error::Combine(std::move(text), {std::move(first), std::move(second)}));
  }
  (*again)->Fallback = encoder + " failed, so the transcode runs in software";
  return again;
}

core::Result<std::shared_ptr<Session>> Manager::start(const core::Context& ctx, const SessionPlan& job) {
  return job.VOD ? startVOD(ctx, job) : startEvent(ctx, job);
}

core::Result<std::shared_ptr<Session>> Manager::startVOD(const core::Context& ctx, SessionPlan job) {
  return startMode(ctx, std::move(job), true);
}

core::Result<std::shared_ptr<Session>> Manager::startMode(const core::Context& ctx, SessionPlan job, bool vod) {
  const NewStateFunc& make = vod ? hooks_.newVOD : hooks_.newEvent;
  // A missing hook fails before storage is checked or any session exists.
  if (!make) return core::Fail(vod ? "VOD playback is not available" : "event-mode playback is not available");
  TRY(admitStorage());
  std::string encoder = encoderFor(job);
  std::shared_ptr<Session> s;
  std::shared_ptr<modeState> state;
  core::Context sctx;
  {
    std::unique_lock lock(mu);
    auto made = TRY(newSessionLocked(encoder, job));
    std::tie(s, sctx) = made;
    // The state hook runs under mu. On failure the session context is cancelled, and the lock is
    // dropped before the folder is removed.
    auto st = make(*this, s, sctx, job);
    if (!st) {
      s->cancel();
      lock.unlock();
      (void)removeOutputDir(s->Dir);
      return core::Fail(st.error());
    }
    state = *st;
    (vod ? s->vod : s->event) = state;
    // starting makes the session count as running while startup brings FFmpeg up; it is cleared
    // below if the state is not running afterwards.
    if (vod) s->starting.store(true);
    registerLocked(s);
  }
  // Spawned only after registration, so the done signal closes once the session context ends and
  // the state has stopped.
  closeDoneAfter(s, sctx, state);
  // StartMs is scaled by 1000 before the segment lookup (90000 → 90000000).
  int64_t first = state->segmentAt(job.StartMs * 1000);
  log_.Info("playback session started", {{"session", s->ID},
                                          {"file", s->FileID},
                                          {"mode", s->Mode},
                                          {"playlist", vod ? "vod" : "event"},
                                          {"segments", state->Segments()},
                                          {"first", first},
                                          {"encoder", s->Encoder}});
  // A failed startup goes through Stop, so its folder is removed like any other stopped session.
  if (auto st = state->startup(ctx, first); !st) {
    Stop(s->ID);
    return core::Fail(st.error());
  }
  if (vod && !state->running()) s->starting.store(false);
  return s;
}

void Manager::closeDoneAfter(const std::shared_ptr<Session>& s, const core::Context& session_ctx,
                             std::shared_ptr<modeState> state) {
  // stopOneLocked waits on done before deleting the folder, so the folder outlives the running
  // state.
  spawn("close stopped session", [s, session_ctx, state](const core::Context&) {
    session_ctx.Wait();
    state->waitStopped();
    s->done->Close();
  });
}

// ---------------------------------------------------------------- looking up

std::shared_ptr<Session> Manager::Get(const std::string& id) const {
  std::lock_guard lock(mu);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Session>> Manager::Sessions() const {
  std::vector<std::shared_ptr<Session>> out;
  {
    std::lock_guard lock(mu);
    for (const auto& [id, s] : sessions_) out.push_back(s);
  }
  // A stable sort by start time gives a deterministic order that does not depend on the map's
  // order.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->Started < b->Started; });
  return out;
}

bool Manager::retiringHas(const std::string& id) const {
  std::lock_guard lock(mu);
  return retiring_.contains(id);
}

int Manager::removingCount(const std::string& name) const {
  std::lock_guard lock(mu);
  auto it = removing_.find(name);
  return it == removing_.end() ? 0 : it->second;
}

// ---------------------------------------------------------------- stopping

void Manager::stopLocked(const std::string& id) {
  // An adaptive family stops as a whole once families exist; a session alone
  // stops by itself.
  stopOneLocked(id);
}

// Erasing first makes Get miss the session at once. With producer leases it stays in retiring_
// uncancelled until endLease drops the last one; without them it is cancelled now.
void Manager::stopOneLocked(const std::string& id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  std::shared_ptr<Session> s = it->second;
  sessions_.erase(it);
  if (s->vod) s->vod->cancelViewers();
  std::shared_ptr<DoneSignal> leased;
  if (s->producers <= 0) {
    s->cancel();
  } else {
    retiring_[id] = s;
    leased = s->producerDone;
  }
  std::string name = BaseName(s->Dir);
  ++removing_[name];
  spawn("remove session folder", [this, s, leased, name](const core::Context& ctx) {
    std::stop_token st = ctx.StopToken();
    // At shut-down the stop token ends these waits, and ended stays false.
    bool ended = s->done->Wait(st) && (!leased || leased->Wait(st));
    // At shut-down a session that has not ended keeps its folder for the next
    // start's clean-up rather than losing it under a running FFmpeg.
    if (ended) removeDir(s->Dir, st);
    std::lock_guard lock(mu);
    // The count drops back and its entry is erased at zero, so removingCount returns 0 again.
    if (--removing_[name] < 1) removing_.erase(name);
  });
}

void Manager::leaseLocked(Session& s) {
  // The first lease creates a fresh signal; a negative count is reset to zero first.
  if (s.producers <= 0) {
    s.producers = 0;
    s.producerDone = std::make_shared<DoneSignal>();
  }
  ++s.producers;
}

void Manager::endLease(const std::shared_ptr<Session>& s) {
  std::lock_guard lock(mu);
  if (s->producers <= 0) return;
  if (--s->producers > 0) return;
  if (s->producerDone) s->producerDone->Close();
  // Only the very session that is retiring is erased and cancelled, once its last lease has closed
  // producerDone.
  if (auto it = retiring_.find(s->ID); it != retiring_.end() && it->second == s) {
    retiring_.erase(it);
    s->cancel();
  }
}

void Manager::Stop(const std::string& id) {
  std::lock_guard lock(mu);
  stopLocked(id);
}

void Manager::StopPlay(const std::string& play_id, int64_t user_id) {
  std::lock_guard lock(mu);
  std::vector<std::string> ids;
  for (const auto& [id, s] : sessions_) {
    if (s->PlayID == play_id && s->UserID == user_id) ids.push_back(id);
  }
  for (const auto& id : ids) stopLocked(id);
}

void Manager::ReleasePlay(const std::string& play_id, int64_t user_id) {
  std::lock_guard lock(mu);
  for (const auto* m : {&sessions_, &retiring_}) {
    for (const auto& [id, s] : *m) {
      // Clearing reserved stops claimedLocked from counting an idle session; a running one still
      // counts.
      if (s->PlayID == play_id && s->UserID == user_id) s->reserved = false;
    }
  }
}

void Manager::StopAll() {
  // Signals are gathered and every session, retiring ones included, is cancelled before
  // stopLocked. Then each signal is awaited against one deadline, and the first that misses it
  // logs and ends the wait.
  std::vector<std::shared_ptr<DoneSignal>> waits;
  {
    std::lock_guard lock(mu);
    for (const auto* m : {&sessions_, &retiring_}) {
      for (const auto& [id, s] : *m) {
        waits.push_back(s->done);
        if (s->producers > 0 && s->producerDone) waits.push_back(s->producerDone);
        s->cancel();
      }
    }
    std::vector<std::string> ids;
    for (const auto& [id, s] : sessions_) ids.push_back(id);
    for (const auto& id : ids) stopLocked(id);
  }
  core::TimePoint deadline = clock_->Now() + std::chrono::duration_cast<core::TimePoint::duration>(kStopAllWait);
  for (const auto& w : waits) {
    if (!w->WaitUntil(*clock_, deadline)) {
      log_.Warn("playback sessions still stopping", {{"after", kStopAllWait}});
      return;
    }
  }
}

// ---------------------------------------------------------------- reaping

void Manager::reapOnce(core::TimePoint now) {
  // Idle time is now minus last, in nanoseconds. With idle_ of 60s, an event session idle for 2
  // min is stopped; a VOD session idle for 2 min is suspended outside mu, and one idle for 7 h is
  // stopped.
  std::vector<std::shared_ptr<Session>> idle_vod;
  {
    std::lock_guard lock(mu);
    std::vector<std::string> stop;
    for (const auto& [id, s] : sessions_) {
      auto idle = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()) -
                  std::chrono::nanoseconds(s->last.load());
      if (!s->vod) {
        if (idle > idle_) {
          log_.Info("playback session idle; stopping", {{"session", s->ID}, {"file", s->FileID}});
          stop.push_back(id);
        }
      } else if (idle > kVODIdleStop) {
        stop.push_back(id);
      } else if (idle > idle_) {
        idle_vod.push_back(s);
      }
    }
    for (const auto& id : stop) stopLocked(id);
  }
  for (const auto& s : idle_vod) {
    if (s->vod->suspendIdle(now, idle_)) {
      log_.Info("playback session idle; stopping ffmpeg and deleting its pieces",
                {{"session", s->ID}, {"file", s->FileID}});
    }
  }
}

// ---------------------------------------------------------------- the loop

void Manager::Run(const core::Context& ctx) {
  core::TimePoint now = clock_->Now();
  core::TimePoint next_reap = now + std::chrono::duration_cast<core::TimePoint::duration>(kReapEvery);
  core::TimePoint next_check = now + std::chrono::duration_cast<core::TimePoint::duration>(kCheckEvery);
  std::stop_token st = ctx.StopToken();
  // Sleep until the earlier deadline. Each deadline advances in whole steps past now, so after a 1
  // s stall the check runs once, not four times.
  while (!ctx.Done()) {
    auto wait = std::min(next_reap, next_check) - clock_->Now();
    if (wait > core::TimePoint::duration::zero() &&
        !clock_->Sleep(std::chrono::duration_cast<std::chrono::nanoseconds>(wait), st)) {
      continue;  // stopped; the loop condition ends it
    }
    now = clock_->Now();
    if (now >= next_check) {
      if (hooks_.checkResources) {
        hooks_.checkResources();
      } else {
        checkResources();
      }
      while (next_check <= now) next_check += std::chrono::duration_cast<core::TimePoint::duration>(kCheckEvery);
    }
    if (now >= next_reap) {
      reapOnce(now);
      if (hooks_.sweep) hooks_.sweep(now);
      while (next_reap <= now) next_reap += std::chrono::duration_cast<core::TimePoint::duration>(kReapEvery);
    }
  }
  // No capability detection starts once the manager's context has ended.
  caps_->CancelWith([this] { cancel_(); });
  // Sessions stop before renditions close and capability detection stops.
  StopAll();
  if (hooks_.closeRenditions) hooks_.closeRenditions();
  caps_->Stop();
  // Joining last also waits for the folder-removal tasks spawned by StopAll.
  joinWork();
}

// ---------------------------------------------------------------- own work

void Manager::spawn(std::string name, core::TaskGroup::Func fn) { work_.Start(std::move(name), std::move(fn)); }

void Manager::joinWork() {
  // The group is stopped before the waits, so tasks that watch the stop token end instead of
  // blocking the join.
  work_.Stop();
  work_.WaitAll();
  work_.JoinFinished();
}

}  // namespace pellucine::playback
