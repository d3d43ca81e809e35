/*
 * Drives automatic quality along a fixed ladder of steps. StartStep picks where a play begins from
 * measured and proven rates, and NextStep handles each client sample and may return a step down.
 * Each sample first goes through observe, which detects seeks, works out how fast the buffer fills
 * compared with playback, and blends any figure into a smoothed bandwidth estimate. stepDown then
 * picks the highest lower step that the lower of the latest and smoothed figures can carry. The
 * recovery wrappers call NextStep first and consider a step up only when it made no change.
 * AutoState is taken and returned by value, so callers must keep the returned state and pass it
 * back with the next sample.
 */
#include "playback/quality.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace pellucine::playback {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// A default-constructed time point counts as unset, matching the rule that zero times mean never.
bool Set(core::TimePoint t) { return t != core::TimePoint{}; }

int64_t Millis(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// Position of id on the ladder, or -1 when it names no step; StepByID and the failedAt slots rely
// on this index.
int IndexOf(std::string_view id) {
  const auto& steps = Steps();
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].ID == id) return static_cast<int>(i);
  }
  return -1;
}

// True once the buffer reaches within 5 s of the end, e.g. 3590000 + 6000 on a 3600000 ms file. A
// duration of 0 never counts as near the end. While this holds, a shrinking buffer or a stall is
// not blamed on the link.
bool HoldsRest(const AutoSample& s) { return s.DurationMs > 0 && s.PositionMs + s.BufferedMs >= s.DurationMs - 5000; }

// A speed of 0 means not reported; below 1 the server transcodes slower than real time.
bool SlowTranscode(const AutoSample& s) { return s.TranscodeSpeed > 0 && s.TranscodeSpeed < 1; }

struct Observed {
  bool jump = false;
  double ratio = -1;
};

Observed observe(AutoState& st, const AutoSample& s) {
  Observed o;
  const AutoSample* p = st.prev ? &*st.prev : nullptr;
  Clock::duration dt{0};
  if (p) {
    dt = s.At - p->At;
    int64_t dp = s.PositionMs - p->PositionMs;
    // Going backwards, or forward more than twice the wall time plus 5 s, is a seek rather than
    // playback: from 0 at 1001 s to 30000 at 1006 s exceeds 15000. Otherwise ratio is media gained
    // per wall second, buffer change plus position change; it stays -1 on a first sample, a jump,
    // a gap under 2 s or a pause.
    if (dp < 0 || dp > 2 * Millis(dt) + 5000) {
      o.jump = true;
    } else if (dt >= 2s && s.State != "paused" && p->State != "paused") {
      o.ratio = static_cast<double>(std::max<int64_t>(s.BufferedMs + dp - p->BufferedMs, 0)) /
                static_cast<double>(Millis(dt));
    }
  }
  int64_t v = 0;
  bool measurement = false;
  // Client throughput wins. A buffer of 20 s or more, or one holding the rest, yields no figure. A
  // short draining buffer uses the delivered rate. A ratio under 0.9 scales the stream rate, and
  // one above 1.1 gives only a lower bound. Between those two, nothing is learned.
  if (s.ThroughputBps > 0) {
    v = s.ThroughputBps;
    measurement = true;
  } else if (o.ratio < 0 || s.BufferedMs >= 20000 || HoldsRest(s)) {
    // no figure
  } else if (o.ratio < 1 && s.BufferedMs < 10000 && s.DeliveredBps > 0) {
    v = s.DeliveredBps;
    measurement = true;
  } else if (o.ratio < 0.9) {
    v = static_cast<int64_t>(static_cast<double>(st.StreamBps) * o.ratio);
    measurement = true;
  } else if (o.ratio > 1.1) {
    v = static_cast<int64_t>(static_cast<double>(st.StreamBps) * o.ratio);
  }
  // During a slow transcode the server limits delivery, so only the client's own throughput is
  // used.
  if (v > 0 && !(SlowTranscode(s) && s.ThroughputBps == 0)) {
    bool apply = true;
    if (measurement) {
      st.latest = v;
    } else if (st.Estimate >= v) {
      apply = false;  // a lower bound below what is known says nothing
    }
    if (apply) {
      if (st.Estimate > 0 && p) {
        // Exponential smoothing with a 20 s time constant. After 4 s, frac is about 0.18, so a 10
        // Mb/s estimate meeting 5 Mb/s becomes about 9.09 Mb/s. Without a previous sample or an
        // estimate, the figure is taken as it is.
        double secs = std::chrono::duration<double>(dt).count();
        double frac = 1 - std::exp(-secs / 20.0);
        st.Estimate += static_cast<int64_t>(static_cast<double>(v - st.Estimate) * frac);
      } else {
        st.Estimate = v;
      }
    }
  }
  return o;
}

std::optional<StepChange> stepDown(AutoState& st, const AutoSample& s, const std::string& reason) {
  // With player-side ABR there is no server step to change, so only the recovery wait is cleared.
  if (st.PlayerABR) {
    st.recoverySince = {};
    return std::nullopt;
  }
  st.openStall = {};
  st.draining = 0;
  st.recoverySince = {};
  // The failure time blocks recovery back to this step for 600 s. A proven rate that covered the
  // stream that just failed no longer counts.
  if (int i = IndexOf(st.Step); i >= 0) st.failedAt[static_cast<size_t>(i)] = s.At;
  if (st.Proven >= st.StreamBps) st.Proven = 0;
  bool slow = SlowTranscode(s);
  int64_t current_cap = StepByID(st.Step).MaxBitrate;
  std::vector<const Step*> candidates;
  const auto& steps = Steps();
  // Candidates skip original and must lie below both the stream rate and the current cap. At 1080
  // with 8 Mb/s that gives 720, 480 and 360; if none remain, Floor is set.
  for (size_t i = 1; i < steps.size(); ++i) {
    const Step& c = steps[i];
    if ((st.StreamBps <= 0 || c.MaxBitrate < st.StreamBps) && (current_cap == 0 || c.MaxBitrate < current_cap)) {
      candidates.push_back(&c);
    }
  }
  if (candidates.empty()) {
    st.Floor = true;
    return std::nullopt;
  }
  // Uses the lower of latest and Estimate. The highest candidate with 25% headroom wins, otherwise
  // the lowest: 3 Mb/s rejects 720 (needs 5) and takes 480 (needs 2.5). With no figure, or a slow
  // transcoder, it drops one step.
  int64_t rate = st.latest > 0 && st.latest < st.Estimate ? st.latest : st.Estimate;
  const Step* target = candidates.front();
  if (rate > 0 && !slow) {
    target = candidates.back();
    for (const Step* c : candidates) {
      if (static_cast<double>(c->MaxBitrate) * 1.25 <= static_cast<double>(rate)) {
        target = c;
        break;
      }
    }
  }
  std::string text = reason;
  if (slow) {
    char buf[64];
    std::snprintf(buf, sizeof buf, ", the server transcodes at %.1fx", s.TranscodeSpeed);
    text += buf;
  } else if (rate >= 1) {
    text += ", measured " + mbps(rate);
  }
  st.Server = slow;
  return StepChange{st.Step, target->ID, text, 0, slow};
}

// Returns the next step up and the rate it needs, which is its cap plus 256 kb/s. Original and
// unknown steps have nothing above them.
std::optional<std::pair<Step, int64_t>> nextHigher(const AutoState& st) {
  const auto& steps = Steps();
  if (st.PlayerABR) {
    if (st.OriginalBps <= 0 || st.Step == "original") return std::nullopt;
    return std::make_pair(steps[0], st.OriginalBps);
  }
  int i = IndexOf(st.Step);
  if (i <= 0) return std::nullopt;
  const Step& n = steps[static_cast<size_t>(i - 1)];
  if (st.OriginalBps <= 0) return std::make_pair(n, n.ID == "original" ? int64_t{256000} : n.MaxBitrate + 256000);
  // A step capped at or above the file's rate is passed over for original: at 720 with a 6 Mb/s
  // file, 1080 (8 Mb/s) becomes original needing 6 Mb/s.
  if (n.ID == "original" || n.MaxBitrate >= st.OriginalBps) return std::make_pair(steps[0], st.OriginalBps);
  return std::make_pair(n, n.MaxBitrate + 256000);
}

StepResult nextStepWithRecovery(AutoState state, AutoSample s, int64_t window_ms) {
  // Drops throughput that is server-paced, of unknown age or older than 20 s before NextStep runs,
  // so neither the estimate nor the step-up rule uses it.
  if (s.ServerPaced || !s.ThroughputAgeMs || *s.ThroughputAgeMs > 20000) s.ThroughputBps = 0;
  auto [st, change] = NextStep(std::move(state), s);
  if (change) return {st, change};
  // Any failed condition restarts the 60 s wait.
  auto clear = [&]() -> StepResult {
    st.recoverySince = {};
    return {st, std::nullopt};
  };
  if (s.State != "playing" || HoldsRest(s)) return clear();
  if (s.BufferedMs < window_ms || s.ThroughputBps <= 0) return clear();
  if (SlowTranscode(s)) return clear();
  // No step up within 180 s of a stall, a switch, or the decision that started the stream.
  if (Set(st.openStall) || (Set(st.lastStall) && s.At - st.lastStall < 180s)) return clear();
  core::TimePoint since = Set(st.switched) ? st.switched : st.DecidedAt;
  if (s.At - since < 180s) return clear();
  auto higher = nextHigher(st);
  if (!higher || higher->second <= 0) return clear();
  if (static_cast<double>(s.ThroughputBps) < 1.6 * static_cast<double>(higher->second)) return clear();
  int hi = IndexOf(higher->first.ID);
  core::TimePoint failed = st.failedAt[static_cast<size_t>(hi)];
  if (Set(failed) && s.At - failed < 600s) return clear();
  // The first passing sample starts the clock; the change comes after 60 s of passing samples.
  if (!Set(st.recoverySince)) {
    st.recoverySince = s.At;
    return {st, std::nullopt};
  }
  if (s.At - st.recoverySince < 60s) return {st, std::nullopt};
  return {st, StepChange{st.Step, higher->first.ID, "connection recovered, measured " + mbps(s.ThroughputBps),
                         higher->second, false}};
}

}  // namespace

const std::vector<Step>& Steps() {
  // Highest first; original has no caps. AutoState::failedAt has six slots indexed by this order.
  static const std::vector<Step> steps = {
      {"original", 0, 0, 0},          {"2160", 3840, 2160, 20000000}, {"1080", 1920, 1080, 8000000},
      {"720", 1280, 720, 4000000},    {"480", 854, 480, 2000000},     {"360", 640, 360, 1000000},
  };
  return steps;
}

const Step& StepByID(std::string_view id) {
  int i = IndexOf(id);
  // Unknown or empty IDs fall back to original.
  return Steps()[static_cast<size_t>(std::max(i, 0))];
}

Profile Step::Cap(const Profile& profile) const {
  // A limit of 0 or less means none, so the other side's value wins; original's zero caps leave
  // the profile as it is.
  auto tighter = [](int64_t p, int64_t s) {
    if (p <= 0) return s;
    if (s <= 0) return p;
    return std::min(p, s);
  };
  Profile out = profile;
  out.maxWidth = static_cast<int>(tighter(profile.maxWidth, MaxWidth));
  out.maxHeight = static_cast<int>(tighter(profile.maxHeight, MaxHeight));
  out.maxBitrate = tighter(profile.maxBitrate, MaxBitrate);
  return out;
}

std::string mbps(int64_t bps) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f Mbps", static_cast<double>(bps) / 1000000.0);
  return buf;
}

bool fits(const Step& step, int64_t measured, int64_t proven, int64_t file_bps) {
  int64_t c = step.MaxBitrate;
  // A proven rate counts when it covers the step's cap, or the file's rate for original. Otherwise
  // a capped step needs 25% headroom, and original needs a known file rate plus 40%: a 6 Mb/s file
  // fits at 9 Mb/s (needs 8.4).
  if (proven >= 1 && proven >= (c == 0 ? file_bps : c)) return true;
  if (c != 0) return static_cast<double>(measured) >= 1.25 * static_cast<double>(c);
  return file_bps > 0 && static_cast<double>(measured) >= 1.4 * static_cast<double>(file_bps);
}

std::pair<Step, std::string> StartStep(bool local, int64_t measured, int64_t proven, int64_t file_bps) {
  const auto& steps = Steps();
  if (local) return {steps[0], "on the local network"};
  if (measured <= 0 && proven <= 0) return {steps[0], "no measurement yet"};
  std::string reason = "measured " + mbps(std::max(measured, proven));
  if (file_bps <= 0 || fits(steps[0], measured, proven, file_bps)) return {steps[0], reason};
  // Takes the first step below the file's rate that fits, else the lowest. At 12 Mb/s against a 30
  // Mb/s file, 2160 needs 25 Mb/s and fails, and 1080 needs 10 Mb/s and wins.
  for (size_t i = 1; i < steps.size(); ++i) {
    if (steps[i].MaxBitrate < file_bps && fits(steps[i], measured, proven, file_bps)) return {steps[i], reason};
  }
  return {steps.back(), reason};
}

AutoState AutoState::NewStream(std::string_view step, int64_t stream_bps, core::TimePoint at) const {
  AutoState s = *this;
  // Records switched only on a real change of step. Per-stream tracking is reset, while Estimate,
  // Proven, failedAt and lastStall carry over.
  if (!s.Step.empty() && s.Step != step) s.switched = at;
  s.Step = std::string(step);
  s.StreamBps = stream_bps;
  s.DecidedAt = at;
  s.firstFrame = {};
  s.openStall = {};
  s.recoverySince = {};
  s.prev.reset();
  s.stalls = 0;
  s.draining = 0;
  return s;
}

AutoState AutoState::MarkFailure(std::string_view step, core::TimePoint at) const {
  AutoState s = *this;
  if (int i = IndexOf(step); i >= 0) s.failedAt[static_cast<size_t>(i)] = at;
  s.recoverySince = {};
  return s;
}

StepResult NextStep(AutoState st, const AutoSample& s) {
  Observed o = observe(st, s);
  // prev_state lets a playing-to-buffering edge count as a stall when the player reports no
  // counter.
  std::string prev_state = st.prev ? st.prev->State : "";
  st.prev = s;
  if (o.jump) {
    st.openStall = {};
    st.draining = 0;
  }
  if (s.State == "paused") {
    st.openStall = {};
    st.draining = 0;
    return {st, std::nullopt};
  }
  if (!Set(st.firstFrame)) {
    if (s.State == "playing") {
      st.firstFrame = s.At;
      return {st, std::nullopt};
    }
    // Until the first frame, the player is starting up; 8 s after the decision without a frame, it
    // steps down.
    if (s.At - st.DecidedAt >= 8s) {
      auto change = stepDown(st, s, "slow to start");
      return {st, change};
    }
    return {st, std::nullopt};
  }
  bool new_stall = false;
  if (s.Stalls >= 0) {
    new_stall = s.Stalls > st.stalls;
    st.stalls = s.Stalls;
  } else {
    new_stall = s.State == "buffering" && prev_state == "playing" && !o.jump;
  }
  if (HoldsRest(s)) {
    st.openStall = {};
    new_stall = false;
  }
  auto played = s.At - st.firstFrame;
  // Stalls in the first 10 s of playback are ignored. A stall within 120 s of the previous one, or
  // with the estimate below the stream rate, steps down at once; otherwise 4 s of buffering must
  // pass.
  if (new_stall && played >= 10s) {
    bool repeated = Set(st.lastStall) && s.At - st.lastStall < 120s;
    st.lastStall = s.At;
    if (repeated || (st.Estimate > 0 && st.Estimate < st.StreamBps)) {
      auto change = stepDown(st, s, "stalled");
      return {st, change};
    }
    if (s.State == "buffering") st.openStall = s.At;
    return {st, std::nullopt};
  }
  if (Set(st.openStall) && s.State == "buffering") {
    if (s.At - st.openStall >= 4s) {
      auto change = stepDown(st, s, "stalled");
      return {st, change};
    }
    return {st, std::nullopt};
  }
  st.openStall = {};
  // 120 s of playing since the first frame or the last stall makes the stream rate proven, which
  // fits accepts without headroom.
  if (!st.PlayerABR && s.State == "playing" && !new_stall) {
    core::TimePoint since = std::max(st.firstFrame, st.lastStall);
    if (s.At - since >= 120s) st.Proven = std::max(st.Proven, st.StreamBps);
  }
  // A fresh throughput of 1.6× the stream rate, with 10 s or more buffered and the transcoder
  // keeping up, stops a shrinking buffer from counting as draining.
  bool healthy = s.ThroughputAgeMs && *s.ThroughputAgeMs <= 10000 && !s.ServerPaced && st.StreamBps > 0 &&
                 s.BufferedMs >= 10000 &&
                 static_cast<double>(s.ThroughputBps) >= 1.6 * static_cast<double>(st.StreamBps) &&
                 (s.TranscodeSpeed == 0 || s.TranscodeSpeed >= 1);
  // draining counts consecutive short-falling playing samples; a sample without a ratio leaves the
  // count unchanged.
  if (HoldsRest(s)) {
    st.draining = 0;
  } else if (s.State == "playing" && o.ratio >= 0 && o.ratio < 0.9 && s.BufferedMs < 20000 && !healthy) {
    ++st.draining;
  } else if (o.ratio >= 0) {
    st.draining = 0;
  }
  if (st.draining >= 3 && played >= 10s && (!Set(st.switched) || s.At - st.switched >= 30s)) {
    auto change = stepDown(st, s, "buffer draining");
    return {st, change};
  }
  return {st, std::nullopt};
}

StepResult NextStepWithRecovery(AutoState state, const AutoSample& sample) {
  return nextStepWithRecovery(std::move(state), sample, 20000);
}

StepResult NextLiveStepWithRecovery(int64_t segment_ms, AutoState state, const AutoSample& sample) {
  // Segments outside 1 ms–60 s use 20 s; otherwise the window is twice the segment, at least 4 s:
  // 1000 gives 4000 and 6000 gives 12000.
  int64_t window = segment_ms < 1 || segment_ms > 60000 ? 20000 : std::max<int64_t>(2 * segment_ms, 4000);
  return nextStepWithRecovery(std::move(state), sample, window);
}

}  // namespace pellucine::playback
