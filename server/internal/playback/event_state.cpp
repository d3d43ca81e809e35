// Event-mode sessions: starting them, their FFmpeg runs window by window, the
// marks that decide when a paused session continues and which segments go,
// and the playlist the player receives.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "core/os_error.h"
#include "core/text.h"
#include "ffexec/cmd.h"
#include "growing/reader.h"
#include "playback/event_playlist.h"
#include "playback/manager.h"
#include "playback/transcode_args.h"

namespace pellucine::playback {

using namespace std::chrono_literals;

namespace {

// Used only when neither the manager's eventAhead nor the resource limits' EventAhead is positive.
constexpr core::Duration kDefaultWindow = 32s;
// Caps the default resume lead, which is a quarter of the window.
constexpr core::Duration kResumeAtMost = 12s;
// The first segment is polled for every kPlaylistPoll until kPlaylistWait has passed on the
// session's clock.
constexpr core::Duration kPlaylistWait = 30s;
constexpr core::Duration kPlaylistPoll = 100ms;
// The least time a continuation's end-keyframe look-up gets, whatever keyframeLookupWait is.
constexpr core::Duration kRunBoundLookup = 3s;
// Segments ending within 10 s behind the viewer's position are never pruned.
constexpr int64_t kViewerLagMs = 10000;
// A run that prepared less than the window minus this slack is taken to have reached the end of
// the media, which makes the session final.
constexpr int64_t kFinalSlackMs = 1000;

// Rounds up for non-negative input: 1500 us gives 2 ms, and 2000 us gives 2 ms.
int64_t ceilMs(int64_t us) { return (us + 999) / 1000; }

int64_t Ms(core::Duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

int64_t Us(core::Duration d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count(); }

// A keyframe-bounded run ends 1 ms before the decoding time of its end
// keyframe, so that the next run can start on that keyframe.
int64_t eventRunLength(const Keyframe& k, int64_t from_us) { return k.Us - k.LeadUs - from_us - 1000; }

// For example, 2500 ms gives "#EXT-X-START:TIME-OFFSET=2.500,PRECISE=YES".
std::string eventStartTag(int64_t offset_ms) {
  return fmt::format("#EXT-X-START:TIME-OFFSET={:.3f},PRECISE=YES", static_cast<double>(offset_ms) / 1000.0);
}

// Once the session's context has ended, any failure is reported as the session having stopped,
// whatever the underlying error.
core::Error stoppedOr(const core::Context& session_ctx, core::Error err) {
  return session_ctx.Done() ? core::Error(kErrSessionStopped) : std::move(err);
}

// compare_exchange_weak reloads seen on failure, so the loop ends as soon as the mark is at least
// v or the store lands. It never lowers the mark.
void RaiseTo(std::atomic<int64_t>& mark, int64_t v) {
  int64_t seen = mark.load();
  while (v > seen && !mark.compare_exchange_weak(seen, v)) {
  }
}

// A child of parent that also ends once d has passed on clock, so that the
// look-up limits follow the clock the manager was given.
class clockLimit {
 public:
  // The timer cancels ctx only when Sleep runs the full d. The destructor's cancel ends ctx, whose
  // stop token the timer sleeps on, so the join does not wait out d. The clock is held by
  // reference and must outlive this object.
  clockLimit(const core::Context& parent, const core::WaitClock& clock, core::Duration d) {
    std::tie(ctx, cancel_) = core::Context::WithCancel(parent);
    timer_ = std::jthread([&clock, d, cancel = cancel_, st = ctx.StopToken()] {
      if (clock.Sleep(std::chrono::duration_cast<std::chrono::nanoseconds>(d), st)) cancel();
    });
  }
  ~clockLimit() {
    cancel_();
    timer_.join();
  }
  clockLimit(const clockLimit&) = delete;
  clockLimit& operator=(const clockLimit&) = delete;

  core::Context ctx;

 private:
  core::CancelFunc cancel_;
  std::jthread timer_;
};

// Waits for the child to exit without reaping it: Cmd::Wait reaps it later,
// once the copier no longer writes into its pipe.
void AwaitExit(pid_t pid) {
  // A pid of 0 or less means no child to wait for.
  if (pid <= 0) return;
  siginfo_t info{};
  // WNOWAIT leaves the child waitable for Cmd::Wait. Only EINTR retries, and any other failure
  // ends the wait.
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

void CloseInput(const std::shared_ptr<core::Reader>& reader) {
  // Only a growing::Stream is closed. Other readers, and a null pointer, are left alone.
  if (auto* closable = dynamic_cast<growing::Stream*>(reader.get())) (void)closable->Close();
}

}  // namespace

// One FFmpeg run of an event session and what it holds until it has ended.
struct eventRun {
  int64_t prepared = 0;  // the prepared mark when the run was set up
  core::Context ctx;
  core::CancelFunc cancel;
  // Gives the process slot back. Both the abandon path and wait() call it.
  processSlots::Release release;
  std::unique_ptr<progressWriter> progress;
  std::unique_ptr<ffexec::Cmd> cmd;
  std::shared_ptr<core::Reader> input;  // the growing recording, if any
  ffexec::WritePipe* pipe = nullptr;
  DoneSignal copied;  // the copier has ended
  // Closed by wait() once the session state no longer refers to this run. waitStopped waits on it.
  std::shared_ptr<DoneSignal> done = std::make_shared<DoneSignal>();
};

// ---------------------------------------------------------------- starting

core::Result<std::shared_ptr<Session>> Manager::startEvent(const core::Context& ctx, SessionPlan job) {
  // Tests of the manager stand their own states in for event mode.
  if (hooks_.newEvent) return startMode(ctx, std::move(job), false);
  TRY(admitStorage());
  const std::string encoder = encoderFor(job);
  const ResourceLimits limits = resourceLimits();
  // Precedence is the manager's eventAhead, then the limits' EventAhead, then the 32 s default.
  core::Duration window = kDefaultWindow;
  if (eventAhead > core::Duration::zero()) {
    window = eventAhead;
  } else if (limits.EventAhead > core::Duration::zero()) {
    window = limits.EventAhead;
  }
  // Keyframe bounds are used only when video is copied from a file that is not a growing
  // recording.
  std::shared_ptr<KeyframeFinder> finder = job.Video.copy && !job.Growing ? job.Keyframes : nullptr;
  const int64_t want = job.StartMs;
  int64_t start_us = job.StartMs * 1000;
  std::optional<Keyframe> first_end;
  if (finder) {
    // The look-ups are bounded on the manager's clock; the plan's own bound is
    // only a backstop.
    clockLimit limit(ctx, *clock_, keyframeLookupWait);
    EventStartPlan plan = eventStartPlan(limit.ctx, *finder, job.StartMs, window, 1h);
    if (plan.Ok) {
      start_us = plan.StartUs;
      // The session's start is the keyframe rounded up to whole ms: a keyframe at 10 000 500 us
      // gives 10 001 ms.
      job.StartMs = ceilMs(plan.StartUs);
      first_end = plan.End;
    } else {
      log_.Debug("event start not on a keyframe", {{"file", job.FileID}, {"start_ms", job.StartMs}});
      // Without a plan, the first run starts at the requested ms, and continuations start on ms
      // marks rather than keyframes.
      finder = nullptr;
    }
  }

  std::shared_ptr<Session> s;
  std::shared_ptr<eventState> ev;
  core::Context sctx;
  {
    // The state is filled in completely, m included, before registerLocked lists the session.
    std::lock_guard lock(mu);
    auto made = TRY(newSessionLocked(encoder, job));
    std::tie(s, sctx) = made;
    s->StartMs = job.StartMs;
    ev = std::make_shared<eventState>(*s, log_);
    ev->m = this;
    ev->ctx = sctx;
    ev->wanted = job;
    ev->window = window;
    ev->keepBehind = limits.EventKeepBehind;
    ev->wantMs = want;
    ev->finder = finder;
    ev->startUs = start_us;
    ev->firstEnd = first_end;
    // A configured resume lead is used only when it is positive and below the window. Otherwise 32
    // s gives 8 s, and 60 s gives the 12 s cap.
    ev->resume = eventResume > core::Duration::zero() && eventResume < window ? eventResume
                                                                              : std::min(window / 4, kResumeAtMost);
    s->event = ev;
    s->starting.store(true);
    registerLocked(s);
  }
  closeDoneAfter(s, sctx, ev);
  // A failed first run stops the session it registered and returns the run's error.
  if (auto st = ev->startRun(ctx); !st) {
    Stop(s->ID);
    return core::Fail(st.error());
  }
  log_.Info("playback session started", {{"session", s->ID},
                                          {"file", s->FileID},
                                          {"mode", s->Mode},
                                          {"start_ms", s->StartMs},
                                          {"encoder", s->Encoder}});
  if (auto st = s->waitForPlaylist(ctx, sctx, *clock_); !st) {
    Stop(s->ID);
    return core::Fail(st.error());
  }
  return s;
}

// The starting position is not used, because runBounds takes the first run's start from startUs.
core::Status eventState::startup(const core::Context& c, int64_t) {
  TRY(startRun(c));
  return s.waitForPlaylist(c, ctx, m->clock());
}

core::Status Session::waitForPlaylist(const core::Context& ctx, const core::Context& session_ctx,
                                      const core::WaitClock& clock) {
  const core::TimePoint deadline =
      clock.Now() + std::chrono::duration_cast<core::TimePoint::duration>(kPlaylistWait);
  // The sleep below wakes when either the caller's or the session's context stops.
  std::stop_source either;
  std::stop_callback on_caller(ctx.StopToken(), [&] { either.request_stop(); });
  std::stop_callback on_session(session_ctx.StopToken(), [&] { either.request_stop(); });
  for (;;) {
    // A closed done signal means the session ended. It reports the session's error first, then a
    // stop, and otherwise success.
    if (done->Closed()) {
      if (auto err = Err()) return core::Fail(*err);
      if (session_ctx.Done()) return core::Fail(kErrSessionStopped);
      return {};
    }
    if (ctx.Done()) return core::Fail(ctx.Err().value_or(core::Error(kErrSessionStopped)));
    if (session_ctx.Done()) return core::Fail(kErrSessionStopped);
    const core::TimePoint now = clock.Now();
    if (now >= deadline) return core::Fail("ffmpeg produced no segments within 30s");
    // Sleeps one poll interval, but never past the deadline.
    auto step = std::min<core::TimePoint::duration>(
        std::chrono::duration_cast<core::TimePoint::duration>(kPlaylistPoll), deadline - now);
    // Sleep returns false when woken by a stop, so the loop goes back to check the contexts before
    // reading.
    if (!clock.Sleep(std::chrono::duration_cast<std::chrono::nanoseconds>(step), either.get_token())) continue;
    // A failed read, or a playlist with no EXTINF yet, keeps the loop polling.
    if (auto pl = ReadPlaylist(); pl && pl->find("#EXTINF") != std::string::npos) return {};
  }
}

// ---------------------------------------------------------------- runs

eventRunBounds eventState::runBounds(const core::Context& c, int64_t p) {
  // The first run starts on startUs. It is bounded by the first end keyframe only when that leaves
  // a positive length: startUs 10 000 000 and a keyframe at 42 000 000 with no lead give 31 999
  // 000 us.
  if (p == 0) {
    if (firstEnd) {
      if (int64_t len = eventRunLength(*firstEnd, startUs); len > 0) return {startUs, len, firstEnd->Us};
    }
    return {startUs, 0, -1};
  }
  const int64_t next = nextUs.load();
  // With no finder, or no keyframe carried over from the last run, the continuation starts on the
  // ms mark and only the window bounds it.
  if (!finder || next < 0) return {(wanted.StartMs + p) * 1000, 0, -1};
  clockLimit limit(c, m->clock(), std::max<core::Duration>(kRunBoundLookup, keyframeLookupWait));
  // Looks for the keyframe one window past this run's start: next 40 000 000 with a 32 s window
  // searches from 72 000 000.
  if (auto k = finder->AtOrAfter(limit.ctx, next + Us(window))) {
    if (int64_t len = eventRunLength(*k, next); len > 0) return {next, len, k->Us};
  }
  return {next, 0, -1};
}

core::Status eventState::startRun(const core::Context& c) {
  int64_t p = 0;
  {
    std::lock_guard lock(mu);
    // Returning success without starting a run lets callers resume freely, but they cannot tell
    // whether a run started.
    if (final || starting || active.load() || ctx.Done()) return {};
    // Raising starting under mu lets only one caller set up a run. The prepared mark is read in
    // the same critical section.
    starting = true;
    s.starting.store(true);
    p = preparedMs.load();
  }
  // Lowers starting on every return path and wakes waitStopped, which waits for it before closing.
  struct clearStarting {
    eventState& ev;
    ~clearStarting() {
      {
        std::lock_guard lock(ev.mu);
        ev.starting = false;
        ev.s.starting.store(false);
      }
      ev.cv.notify_all();
    }
  } clear{*this};

  const eventRunBounds b = runBounds(c, p);
  TRY(m->admitStorage());
  if (!m->reserveRun(s)) return core::Fail(m->tooMany());

  auto run = std::make_shared<eventRun>();
  run->prepared = p;
  // The run's context is a child of the session's, so stopping the session ends the run.
  std::tie(run->ctx, run->cancel) = core::Context::WithCancel(ctx);
  auto slot = m->processes.acquire(run->ctx);
  if (!slot) {
    run->cancel();
    return core::Fail(stoppedOr(ctx, slot.error()));
  }
  run->release = *slot;
  // Every failure from here gives the slot back and ends the run's context.
  auto abandon = [&run] {
    CloseInput(run->input);
    if (run->pipe) run->pipe->Close();
    run->release();
    run->cancel();
  };
  if (c.Done()) {
    abandon();
    return core::Fail(c.Err().value_or(core::Error(kErrSessionStopped)));
  }

  SessionPlan job = wanted;
  // FFmpeg gets the start rounded up to ms and the run length, where 0 leaves the window to bound
  // the run.
  job.StartMs = ceilMs(b.startUs);
  job.eventChunk = window;
  job.eventRunUs = b.lengthUs;
  if (job.Growing) {
    // The recording is opened from the run's start. The start it actually gives is passed on in
    // growingInputStartMs.
    auto in = job.Growing(run->ctx, job.StartMs);
    if (!in) {
      abandon();
      return core::WrapFail("open recording", in.error());
    }
    run->input = in->Reader;
    job.growingInputStartMs = in->StartMs;
  }
  if (run->ctx.Done()) {
    abandon();
    return core::Fail(kErrSessionStopped);
  }
  const std::vector<std::string> args = m->args(s.Dir, job);
  // A continuation appends to index.m3u8, so the file must exist. ensureAppendSource restores it
  // from the cache when it is gone.
  if (p > 0) {
    if (auto st = ensureAppendSource(); !st) {
      abandon();
      return core::Fail(st.error());
    }
  }
  run->cmd = ffexec::Command(run->ctx, m->ffmpeg(), args);
  run->cmd->Dir = s.Dir;
  run->cmd->Tracking = m->tracking();
  run->progress = std::make_unique<progressWriter>(s);
  run->cmd->Stdout = run->progress.get();
  if (run->input) {
    auto pipe = run->cmd->StdinPipe();
    if (!pipe) {
      abandon();
      return core::Fail(pipe.error());
    }
    run->pipe = *pipe;
  }
  // Progress counts from the prepared mark, and outMs and progressSeen are reset for the new
  // process.
  s.runStart.store(p);
  s.outMs.store(0);
  s.progressSeen.store(false);
  if (auto st = run->cmd->Start(); !st) {
    abandon();
    return core::Fail(stoppedOr(ctx, core::Error::Wrap("start ffmpeg", st.error())));
  }
  if (run->input) {
    // Copies the recording into FFmpeg's stdin in 64 KiB chunks until a read fails or returns
    // nothing, or a write fails. It then closes the pipe and marks the copy done for wait().
    const bool copying = spawn("event input copier", [run] {
      std::array<char, 64 * 1024> buf{};
      for (;;) {
        auto n = run->input->Read(buf);
        if (!n || *n == 0) break;
        if (!run->pipe->Write(std::string_view(buf.data(), *n))) break;
      }
      run->pipe->Close();
      run->copied.Close();
    });
    // The session is closing: FFmpeg gets end of input at once, and wait() does not block on a
    // copier that never ran.
    if (!copying) {
      run->pipe->Close();
      run->copied.Close();
    }
  }
  {
    std::lock_guard lock(mu);
    // Published under mu so that waitStopped can cancel this run and wait for it. runNextUs holds
    // the keyframe the next run would start on, or -1.
    stopRun = run->cancel;
    runDone = run->done;
    cmd = run;
    runNextUs = b.endUs;
    active.store(true);
  }
  log.Debug("ffmpeg event run", {{"session", s.ID}, {"from_ms", job.StartMs}, {"args", core::Join(args, " ")}});
  // Starting is still raised here, so the session cannot be closing yet.
  spawn("event run waiter", [this, run] { wait(run); });
  return {};
}

void eventState::wait(const std::shared_ptr<eventRun>& run) {
  // Waits for the exit first, then ends the input and the copier, and only then reaps through
  // Cmd::Wait.
  AwaitExit(run->cmd->Pid());
  if (run->input) {
    CloseInput(run->input);
    run->copied.Wait();
  }
  std::optional<core::Error> e;
  if (auto st = run->cmd->Wait(); !st) e = st.error();
  run->release();

  int64_t d = 0;
  // Only a clean run whose context is still live publishes the temporary playlist, under
  // playlistMu like the cached copy.
  if (!e && !run->ctx.Done()) {
    std::lock_guard lock(s.playlistMu);
    if (auto st = publishEventPlaylist(playlistPath()); !st) e = st.error();
  }
  if (!e && !run->ctx.Done()) {
    if (auto pl = s.ReadPlaylist()) {
      // Parsed from baseMs, because the file may already be compacted. d is the prepared end in ms
      // from the session's start.
      auto parsed = parseEventPlaylistAt(*pl, baseMs.load());
      if (!parsed.entries.empty()) d = parsed.endMs;
    }
    if (d == 0) {
      e = core::Error("ffmpeg produced no event segments");
    } else {
      compactPlaylist();
    }
  }

  bool is_final = false;
  bool failed = false;
  {
    std::lock_guard lock(mu);
    active.store(false);
    // Clears stopRun and cmd only if they still belong to this run.
    if (runDone == run->done) stopRun.reset();
    if (cmd == run) cmd.reset();
    const bool run_ended = run->ctx.Done();
    // The next keyframe is carried over only from a clean run whose context did not end.
    nextUs.store(e || run_ended ? -1 : runNextUs);
    // An error on a live run fails the session. An ended run without an error leaves final as it
    // was.
    if (e && !run_ended) {
      failure = *e;
      s.setErr(*e);
      final = true;
    } else if (!run_ended && !ctx.Done()) {
      // For example, with a 32 s window, a run from 64000 to 90000 prepared 26000 ms, which is
      // below 31000, so the session is final.
      final = (d - run->prepared) < (Ms(window) - kFinalSlackMs);
    }
    is_final = final;
    failed = failure.has_value();
  }
  // Closed only after the state above no longer refers to this run.
  run->done->Close();
  run->cancel();

  // A final session gets the end tag unless it already failed. A failure to add the tag becomes
  // the session's error, and done closes either way.
  if (is_final) {
    if (!failed) {
      if (auto st = finishPlaylist(); !st) {
        std::lock_guard lock(mu);
        failure = st.error();
        s.setErr(st.error());
      }
    }
    s.done->Close();
    return;
  }
  // If the viewer is already near the prepared end, the next run starts at once without waiting
  // for another request.
  if (!ctx.Done() && nearPreparedEnd(servedMs.load())) spawn("event resume", [this] { resumeRun(); });
}

// For example, prepared 64000 with an 8 s resume lead is near from 56000 on.
bool eventState::nearPreparedEnd(int64_t ms) const { return ms >= preparedMs.load() - Ms(resume); }

void eventState::resumeRun() {
  // Nothing is resumed before the first run has prepared anything, or while the viewer is still
  // far from the end.
  if (preparedMs.load() == 0 || !nearPreparedEnd(servedMs.load())) return;
  auto st = startRun(ctx);
  if (st || ctx.Done()) return;
  // Lack of resources is only logged: a later request or playlist fetch tries again.
  if (st.error().Is(kErrTooManySessions) || st.error().Is(kErrStorageUnavailable)) {
    log.Warn("event continuation waits for resources", {{"session", s.ID}, {"err", st.error()}});
    return;
  }
  fail(st.error());
}

void eventState::fail(core::Error err) {
  {
    std::lock_guard lock(mu);
    failure = err;
    s.setErr(std::move(err));
    final = true;
  }
  s.done->Close();
}

// Checked under mu, so once waitStopped has set closing, no task starts that WaitAll would miss.
bool eventState::spawn(std::string name, std::function<void()> fn) {
  std::lock_guard lock(mu);
  if (closing) return false;
  tasks_.Start(std::move(name), [fn = std::move(fn)](const core::Context&) { fn(); });
  return true;
}

void eventState::waitStopped() {
  std::shared_ptr<DoneSignal> done;
  {
    std::unique_lock lock(mu);
    // Waits out any run being set up, so its stopRun and runDone are published before they are
    // cancelled and waited on.
    cv.wait(lock, [&] { return !starting; });
    closing = true;
    if (stopRun) (*stopRun)();
    done = runDone;
  }
  if (done) done->Wait();
  tasks_.WaitAll();
  tasks_.JoinFinished();
}

// Unlike waitStopped, the destructor neither waits for a starting run nor waits on its done
// signal. It cancels the run and joins the tasks.
eventState::~eventState() {
  {
    std::lock_guard lock(mu);
    closing = true;
    if (stopRun) (*stopRun)();
  }
  tasks_.WaitAll();
}

// ---------------------------------------------------------------- marks

void eventState::prune(const std::vector<eventEntry>& entries) {
  // A keep-behind span of zero or less turns pruning off.
  if (keepBehind <= core::Duration::zero()) return;
  int64_t cut = servedMs.load() - Ms(keepBehind);
  // The cut is the lower of the two marks: served 60000 with 30 s kept gives 30000, and a viewer
  // at 35000 lowers it to 25000.
  if (viewerSeen.load()) cut = std::min(cut, viewerMs.load() - kViewerLagMs);
  for (const auto& e : entries) {
    if (e.endMs <= evictedMs.load()) continue;
    // Entries are in playlist order, so the first one past the cut ends the pass.
    if (e.endMs > cut) break;
    const std::string path = (std::filesystem::path(s.Dir) / e.name).string();
    // A file that is already gone counts as deleted. Any other failure stops the pass with
    // evictedMs at the last success, so a later request retries.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      log.Warn("could not prune event segment", {{"session", s.ID}, {"err", core::PathError("remove", path, errno)}});
      return;
    }
    RaiseTo(evictedMs, e.endMs);
  }
}

void eventState::segmentRequested(std::string_view name) {
  auto pl = s.ReadPlaylist();
  if (!pl) return;
  auto parsed = parseEventPlaylistAt(*pl, baseMs.load());
  auto it = parsed.ends.find(name);
  // Names the playlist does not list are ignored.
  if (it == parsed.ends.end()) return;
  const int64_t end = it->second;
  // Requesting an earlier segment never lowers the served mark.
  RaiseTo(servedMs, end);
  prune(parsed.entries);
  if (nearPreparedEnd(end)) spawn("event resume", [this] { resumeRun(); });
}

std::string eventState::playerPlaylist(std::string_view bytes) {
  // A playlist fetch can also start the next run, when the viewer is near the end and no run is
  // active.
  if (nearPreparedEnd(servedMs.load()) && !active.load()) spawn("event resume", [this] { resumeRun(); });
  const int64_t evicted = evictedMs.load();
  // Where the requested start lies from the first segment the player gets, floored at 0: want
  // 10000 with StartMs 8000 gives 2.000 s, and evicting 4000 gives 0.
  const int64_t offset = std::max<int64_t>(0, wantMs - s.StartMs - evicted);
  return filterEventPlaylist(bytes, evicted, baseMs.load(), eventStartTag(offset), baseBreaks.load());
}

void eventState::noteViewer(int64_t position_ms) {
  // Positions arrive in ms of the media and are stored as ms from the session's start, floored at
  // 0.
  viewerMs.store(std::max<int64_t>(0, position_ms - s.StartMs));
  viewerSeen.store(true);
}

core::Result<std::string> Session::EventPlaylist() {
  std::string bytes = TRY(ReadPlaylist());
  auto ev = std::dynamic_pointer_cast<eventState>(event);
  // Sessions that are not in event mode get the file's bytes unchanged.
  if (!ev) return bytes;
  return ev->playerPlaylist(bytes);
}

void Session::EventSegmentRequested(std::string_view name) {
  auto ev = std::dynamic_pointer_cast<eventState>(event);
  // Only names starting with "seg" move the marks.
  if (!ev || !name.starts_with("seg")) return;
  ev->segmentRequested(name);
}

void Manager::NoteViewer(const std::string& play_id, int64_t user_id, int64_t position_ms) {
  if (play_id.empty()) return;
  std::lock_guard lock(mu);
  // Every event session with this play ID and user gets the position, under the manager's lock.
  for (const auto& [id, s] : sessions_) {
    if (s->PlayID != play_id || s->UserID != user_id) continue;
    if (auto ev = std::dynamic_pointer_cast<eventState>(s->event)) ev->noteViewer(position_ms);
  }
}

}  // namespace pellucine::playback
