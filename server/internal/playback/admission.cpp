// Run admission: the process slots, the admission of each FFmpeg run, live TV
// reservations and the offline-download sessions with their own limit.
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "playback/manager.h"

namespace pellucine::playback {

using namespace std::chrono_literals;

namespace {

constexpr core::Duration kSlotWait = 10s;

// Only ids that are safe as the start of a folder name: the offline
// endpoints send "o-" and 16 base32 characters.
bool downloadIDOK(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// Runs fn at most once however often the result is called.
std::function<void()> Once(std::function<void()> fn) {
  auto used = std::make_shared<std::atomic<bool>>(false);
  return [used, fn = std::move(fn)] {
    if (!used->exchange(true)) fn();
  };
}

core::Error ContextError(const core::Context& ctx) { return ctx.Err().value_or(core::Error(core::kCanceled)); }

}  // namespace

// ---------------------------------------------------------------- process slots

core::Result<processSlots::Release> processSlots::acquire(const core::Context& ctx) {
  const core::TimePoint deadline = clock_->Now() + std::chrono::duration_cast<core::TimePoint::duration>(kSlotWait);
  std::unique_lock lock(mu_);
  while (slots_ >= limit_) {
    if (ctx.Done()) return core::Fail(ContextError(ctx));
    auto left = deadline - clock_->Now();
    if (left <= core::TimePoint::duration::zero()) return core::Fail(kErrTooManySessions);
    // Woken by a release or by the end of the context.
    std::stop_source wake;
    auto it = waiters_.insert(waiters_.end(), &wake);
    lock.unlock();
    {
      auto on_done = ctx.OnDone([&wake] { wake.request_stop(); });
      clock_->Sleep(std::chrono::duration_cast<std::chrono::nanoseconds>(left), wake.get_token());
    }
    lock.lock();
    waiters_.erase(it);
  }
  ++slots_;
  lock.unlock();
  Release release = Once([this] { this->release(); });
  if (ctx.Done()) {
    release();
    return core::Fail(ContextError(ctx));
  }
  return release;
}

void processSlots::release() {
  std::lock_guard lock(mu_);
  --slots_;
  for (auto* w : waiters_) w->request_stop();
}

int processSlots::held() const {
  std::lock_guard lock(mu_);
  return slots_;
}

// ---------------------------------------------------------------- admission

bool Manager::reserveRun(Session& s) {
  std::lock_guard lock(mu);
  if (s.Download) {
    if (claimedLocked(&s) >= limit_ || downloadsActiveLocked(&s) >= downloads_) return false;
    s.yielding.store(false);
  } else if (claimedLocked(&s) >= limit_ && !yieldLocked()) {
    return false;
  }
  s.starting.store(true);
  return true;
}

core::Result<processSlots::Release> Manager::ReserveLive(const core::Context& ctx) {
  TRY(admitStorage());
  {
    std::lock_guard lock(mu);
    if (ctx_.Done()) return core::Fail(kErrSessionStopped);
    if (claimedLocked(nullptr) >= limit_ && !yieldLocked()) return core::Fail(tooMany());
    ++liveReservations_;
  }
  auto slot = processes.acquire(ctx);
  if (!slot) {
    std::lock_guard lock(mu);
    --liveReservations_;
    return core::Fail(slot.error());
  }
  return Once([this, slot = *slot] {
    slot();
    std::lock_guard lock(mu);
    --liveReservations_;
  });
}

void Manager::SetDownloadLimit(int64_t n) {
  std::lock_guard lock(mu);
  downloads_ = static_cast<int>(std::clamp<int64_t>(n, 1, limit_));
}

int Manager::DownloadsRunning() const {
  std::lock_guard lock(mu);
  return downloadsActiveLocked(nullptr);
}

int Manager::DownloadLimit() const {
  std::lock_guard lock(mu);
  return downloads_;
}

core::Result<std::shared_ptr<Session>> Manager::OpenDownload(const SessionPlan& request) {
  TRY(admitStorage());
  SessionPlan job = request;
  pinCaps(job);
  if (job.SessionID.empty() || !job.VOD) return core::Fail("a download session needs its ID and a VOD playlist");
  if (!downloadIDOK(job.SessionID)) {
    return core::Fail(core::kInvalid, "a download session ID may hold only 1 to 64 letters, digits, hyphens and underscores");
  }
  if (!hooks_.newVOD) return core::Fail("VOD playback is not available");
  job.Download = true;
  job.PlayID.clear();
  job.ReserveSlot = false;
  std::string encoder = encoderFor(job);

  std::lock_guard lock(mu);
  if (auto it = sessions_.find(job.SessionID); it != sessions_.end()) return it->second;
  if (ctx_.Done()) return core::Fail(kErrSessionStopped);
  auto suffix = TRY(newID());
  auto [s, sctx] = TRY(makeSession(job.SessionID, job.SessionID + "-" + suffix, encoder, job));
  auto state = hooks_.newVOD(*this, s, sctx, job);
  if (!state) {
    s->cancel();
    (void)removeOutputDir(s->Dir);
    return core::Fail(state.error());
  }
  s->vod = *state;
  registerLocked(s);
  closeDoneAfter(s, sctx, *state);
  log_.Info("download session made", {{"session", s->ID},
                                       {"file", s->FileID},
                                       {"mode", s->Mode},
                                       {"segments", s->vod->Segments()},
                                       {"encoder", s->Encoder}});
  return s;
}

}  // namespace pellucine::playback
