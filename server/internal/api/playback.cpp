// Starting playback: the cheapest way a player can play a file, the session
// it plays from, the upload it is reserved, the watch it claims, its markers
// and resume point, and the play's record with the activity tracker.
#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <limits>

#include "activity/tracker.h"
#include "api/access.h"
#include "api/activity.h"
#include "api/markers.h"
#include "api/playback.h"
#include "api/preferences.h"
#include "api/problem.h"
#include "api/watch.h"
#include "auth/service.h"
#include "netguard/networks.h"
#include "playback/keyframe_finder.h"
#include "playback/manager.h"
#include "playback/session.h"
#include "playback/sidecars.h"
#include "upload/limiter.h"
#include "watchstate/watchstate.h"

namespace pellucine::api {

namespace {

// Returned with 409 both when a switch is refused up front and when continuing the play reports a
// stale switch.
constexpr std::string_view kStaleSwitch = "quality switch generation is stale; keep the current stream";
constexpr std::string_view kPrefix = "/api";

// Puts a reservation back on every way out unless the play keeps it.
class Reservation {
 public:
  // Every early return from startFilePlayback (a TRY or a Fail) passes through here and gives the
  // reserved upload back.
  ~Reservation() { Release(); }
  // A second Hold returns the first reservation before taking the new one.
  void Hold(std::function<void()> release) {
    Release();
    release_ = std::move(release);
  }
  void Release() {
    // exchange clears release_ before calling it, so a release runs at most once, even when an
    // explicit Release is followed by the destructor.
    if (release_) std::exchange(release_, nullptr)();
  }
  // Drops the release without running it: the play owns the reservation from here on.
  void Keep() { release_ = nullptr; }

 private:
  std::function<void()> release_;
};

std::string subtitleURL(int64_t file_id, const playback::SubtitleTrack& t) {
  // Only "ass" tracks keep their own extension; every other format is served as vtt. File 7, track
  // s2 in srt gives /api/files/7/subtitles/s2.vtt.
  return fmt::format("{}/files/{}/subtitles/{}.{}", kPrefix, file_id, t.id, t.format == "ass" ? "ass" : "vtt");
}

bool remoteUpload(const httpd::Request& r, const PlaybackDeps& deps) {
  // An injected check decides when there is one. Otherwise a request counts as remote when its
  // network info is unknown, when it came through a proxy, or when its address is not classified
  // "local".
  if (deps.RemoteUpload) return deps.RemoteUpload(r);
  const netguard::Info* net = netInfo(r);
  return !net || net->Proxied || netguard::Classify(net->IP) != "local";
}

// The position of a step in the table; the table's length when unknown.
size_t stepIndex(std::string_view id) {
  const auto& steps = playback::Steps();
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].ID == id) return i;
  }
  return steps.size();
}

}  // namespace

int64_t uploadDemand(const playback::Decision& d, const probe::MediaInfo& info) {
  constexpr int64_t kCeiling = 1'000'000'000'000;
  // The decision's bitrate comes first, then the file's, then 8,000,000. The ceiling keeps the
  // sums below far inside int64.
  int64_t bps = d.bitrate > 0 ? d.bitrate : info.BitRate > 0 ? info.BitRate : 8'000'000;
  bps = std::min(bps, kCeiling);
  // Copied video gets 40% headroom and anything else 25%. A bitrate of 10,000,000 reserves
  // 14,000,000 when copying and 12,500,000 otherwise.
  if (d.video.copy) return bps + 2 * bps / 5;
  return bps + bps / 4;
}

core::Error startError(const core::Error& err) {
  // Every busy case is a 503 whose Retry-After header tells the player when to ask again.
  auto busy = [](std::string detail, std::string retry_after) {
    APIError e;
    e.status = 503;
    e.detail = std::move(detail);
    e.headers = {{"Retry-After", std::move(retry_after)}};
    return NewError(std::move(e));
  };
  if (err.Is(playback::kErrStorageUnavailable)) {
    return busy("could not start playback: temporary storage unavailable", "10");
  }
  // Capacity limits are told to retry after 5 seconds, and storage after 10.
  if (err.Is(playback::kErrTooManySessions) || err.Is(playback::kErrRenditionCacheBusy) ||
      err.Is(playback::kErrLadderBudget)) {
    return busy("could not start playback: " + err.message(), "5");
  }
  if (err.Is(playback::kErrSessionStopped)) return NewError(409, "a newer request for this play replaced this one");
  return NewError(500, "could not start playback: " + err.message());
}

playback::SessionPlan sessionSpec(int64_t user_id, int64_t max_bitrate, const std::vector<playback::Sidecar>& sidecars,
                                  const db::MediaFile& file, const playback::Decision& d) {
  playback::SessionPlan plan;
  plan.FileID = file.ID;
  plan.PlayID = d.playId;
  plan.UserID = user_id;
  plan.Path = file.Path;
  plan.Mode = d.mode;
  plan.StartMs = d.startMs;
  plan.Video = d.video;
  plan.Audio = d.audio;
  plan.MaxBitrate = max_bitrate;
  plan.caps = std::make_shared<const playback::Capabilities>(d.Caps);
  if (!d.burnIn) return plan;
  const std::string& id = d.burnIn->id;
  // A burn-in id is a kind letter followed by a non-negative decimal index. Anything else, such as
  // "s" alone, "s-1" or "s3a" (rejected because used stops short), leaves the plan without
  // burn-in.
  if (id.size() < 2) return plan;
  int64_t n = 0;
  try {
    size_t used = 0;
    n = std::stoll(id.substr(1), &used);
    if (used != id.size() - 1 || n < 0) return plan;
  } catch (const std::exception&) {
    return plan;
  }
  // The range check comes before the narrowing to int.
  if (id.front() == 's' && n <= std::numeric_limits<int>::max()) {
    plan.BurnIn = static_cast<int>(n);
    plan.BurnInImage = d.burnIn->format == "image";
    int before = 0;
    // BurnInSub counts the embedded (non-external) tracks listed before the chosen one. Tracks
    // [s1, x0, s3] with s3 chosen give 1.
    for (const auto& t : d.subtitles) {
      if (t.id == id) break;
      if (!t.external) ++before;
    }
    plan.BurnInSub = before;
  } else if (id.front() == 'x' && n < static_cast<int64_t>(sidecars.size())) {
    plan.BurnInFile = sidecars[static_cast<size_t>(n)].Path;
  }
  return plan;
}

std::pair<playback::Step, std::string> autoStep(const httpd::Request& r, const PlaybackStart& in,
                                                const probe::MediaInfo& info, const PlaybackDeps& deps,
                                                const db::MediaFile& file) {
  const netguard::Info* net = netInfo(r);
  const netguard::Addr addr = net ? net->Client() : netguard::Addr();
  activity::Tracker::AutoHint hint;
  const auto user = userFrom(r);
  // The tracker is only asked for a signed-in person's play, keyed by the play, user, file, device
  // and switch generation.
  if (user && deps.Plays) {
    const activity::Device device = clientDevice(&r, in.Body.client ? &*in.Body.client : nullptr);
    hint = deps.Plays->AutoHintForSwitch(in.Body.playId, user->ID, file.ID, device.Key, in.Body.switchGeneration,
                                         addr);
  }
  // A step the tracker names wins, with the tracker's reason.
  if (!hint.Step.empty()) return {playback::StepByID(hint.Step), hint.Reason};
  int64_t source = info.BitRate;
  // The container's bitrate is used first, then the first video stream's when the container has
  // none.
  if (source == 0 && !info.Video.empty()) source = info.Video.front().BitRate;
  const bool local = addr.IsValid() && netguard::Classify(addr) == "local";
  return playback::StartStep(local, hint.MeasuredBps, hint.ProvenBps, source);
}

core::Result<playback::Decision> startFilePlayback(httpd::Request& r, PlaybackStart& in, const PlaybackDeps& deps) {
  const core::Context& ctx = r.ctx;
  const std::optional<auth::User> user = userFrom(r);
  const int64_t user_id = user ? user->ID : 0;
  activity::Tracker* plays = deps.Plays.get();
  playback::Manager* engine = deps.Engine.get();
  playback::Request& req = in.Body;

  PlayableFile playable = TRY(playableFile(ctx, in.ID, deps));
  const db::MediaFile& file = playable.File;
  const probe::MediaInfo& info = playable.Info;

  // A nonzero generation means a quality switch. It is only accepted for a signed-in auto-recovery
  // play at auto quality that the tracker validates; anything else is a 409.
  if (req.switchGeneration != 0) {
    const bool accepted = user && req.autoRecovery && req.quality == "auto" && plays &&
                          plays->ValidateSwitch(req.playId, user_id, file.ID, req.switchGeneration);
    if (!accepted) return core::Fail(NewError(409, std::string(kStaleSwitch)));
  }

  const std::vector<playback::Sidecar> sidecars = playback::FindSidecars(file.Path);
  // The first detection is waited for even when the player gives up.
  const playback::Capabilities caps =
      engine && deps.Capabilities ? deps.Capabilities(core::Context::WithoutCancel(ctx)) : playback::Capabilities{};

  Preferences prefs = DefaultPreferences();
  if (user) {
    auto [loaded, err] = loadPreferences(ctx, deps, user_id);
    if (err) return core::Fail(*err);
    prefs = std::move(loaded);
  }
  // Effects apply to every play; for anonymous callers they are the defaults.
  req.Effects = prefs.Audio.Effects();
  trackPreferences tracks = defaultTrackPreferences();
  // Saved track preferences only matter when subtitles are automatic or no audio track was picked;
  // otherwise the defaults are used.
  if (req.subtitleMode == "auto" || !req.audioIndex) {
    tracks = prefs.tracks();
    if (user) tracks = TRY(withShowTracks(ctx, user_id, file.ID, deps, std::move(tracks)));
  }

  // Kept so the upload fallback below caps the player's original profile at each lower step, not
  // the profile already capped here.
  const playback::Profile uncapped = req.profile;
  std::optional<playback::AutoQuality> auto_quality;
  // The table's length stands for "no automatic step", which makes step_up impossible below.
  size_t chosen = playback::Steps().size();
  if (req.quality == "auto") {
    auto [step, reason] = autoStep(r, in, info, deps, file);
    req.profile = step.Cap(req.profile);
    auto_quality = playback::AutoQuality{step.ID, reason, req.switchGeneration};
    chosen = stepIndex(step.ID);
  }

  bool step_up = false;
  if (req.switchGeneration != 0 && user && plays) {
    const auto hint = plays->AutoHintForSwitch(req.playId, user_id, file.ID, "", req.switchGeneration, {});
    // The upload fallback walks to later table entries for lower quality, so a chosen step earlier
    // than the tracker's is a step up. A step up keeps the previous session and does not stop the
    // play.
    step_up = !hint.Step.empty() && chosen < stepIndex(hint.Step);
  }

  auto [decided, used] = decideTracks(ctx, info, sidecars, deps, file, req, caps, tracks);
  playback::Decision d = std::move(decided);
  // From here req is the request the decision was made with, which is how in.Body ends up as that
  // request.
  req = std::move(used);
  d.autoQuality = auto_quality;
  d.playId = req.playId;

  std::string replaced;
  if (user && plays && !req.playId.empty()) {
    // A play id the tracker does not know is remembered as replaced and given up for a fresh id.
    // Any other tracker error ends the request.
    if (auto known = plays->Known(req.playId, user_id, file.ID); !known) {
      if (!known.error().Is(activity::kErrNoSuchPlay)) return core::Fail(terminatedError(known.error()));
      // Begin honours the replaced play only when it was this person's.
      replaced = req.playId;
      d.playId.clear();
    }
  }
  if (d.playId.empty()) d.playId = TRY(playback::NewPlayID());

  Reservation reservation;
  const bool remote = remoteUpload(r, deps);
  // Only signed-in, tracked plays leaving the home network through a limiter reserve upload.
  if (deps.Upload && plays && user && remote) {
    auto reserved = deps.Upload->Reserve(d.playId, uploadDemand(d, info));
    if (reserved) {
      reservation.Hold(std::move(*reserved));
    } else {
      bool fitted = false;
      // When there is no room, only a first automatic-quality request may drop quality. It
      // re-decides at each lower step in turn and keeps the first whose demand fits, recording
      // generation 0. Without a fit the answer is 429.
      if (reserved.error().Is(upload::kErrNoRoom) && req.quality == "auto" && req.switchGeneration == 0) {
        const auto& steps = playback::Steps();
        for (size_t i = chosen + 1; i < steps.size() && !fitted; ++i) {
          playback::Request lower = req;
          lower.profile = steps[i].Cap(uncapped);
          auto [lower_decision, lower_req] = decideTracks(ctx, info, sidecars, deps, file, lower, caps, tracks);
          lower_decision.playId = d.playId;
          auto again = deps.Upload->Reserve(d.playId, uploadDemand(lower_decision, info));
          if (!again) continue;
          reservation.Hold(std::move(*again));
          d = std::move(lower_decision);
          req = std::move(lower_req);
          d.autoQuality = playback::AutoQuality{steps[i].ID, "remote upload capacity", 0};
          fitted = true;
        }
      }
      if (!fitted) {
        return core::Fail(NewError(429, "remote upload limit is full; stop another stream or choose a lower quality"));
      }
    }
  }

  std::optional<WatchState> watch;
  if (user && deps.Watch) {
    // A failed claim fails the play, while the watch state itself is read without failing.
    auto [kind, ids] = TRY(itemsForFile(ctx, deps.Watch->Queries, file));
    if (!ids.empty() && deps.Watch->Watch) TRY(deps.Watch->Watch->Claim(ctx, user_id, kind, ids));
    watch = watchForFile(ctx, *deps.Watch, *user, file);
  }
  if (user) withSubtitleTimings(ctx, user_id, sidecars, d, deps, file);
  for (auto& t : d.subtitles) {
    // Image subtitles get no URL.
    if (t.format != "image") t.url = subtitleURL(file.ID, t);
  }

  std::shared_ptr<playback::Session> session;
  if (d.protocol == "file") {
    d.url = fmt::format("{}/files/{}/stream", kPrefix, file.ID);
    if (plays) d.url += "?play=" + d.playId;
    // Playing the file directly ends this person's earlier session of the same play, unless this
    // is a step up.
    if (engine && !req.playId.empty() && !step_up) engine->StopPlay(req.playId, user_id);
  } else {
    if (!engine) return core::Fail(NewError(503, "transcoder not available"));
    playback::SessionPlan plan = sessionSpec(user_id, req.profile.maxBitrate, sidecars, file, d);
    withBurnInTiming(ctx, sidecars, d, plan, deps, file, caps);
    plan.PreservePrevious = step_up;
    // The replaced play's session is stopped before the new one starts.
    if (!replaced.empty()) engine->StopPlay(replaced, user_id);
    // A request for a VOD playlist plays as an event playlist, as it does
    // whenever a VOD presentation cannot be built.
    d.playlist = "event";
    // Without an asked start, the session starts at the watch's resume position.
    if (!req.startMs) plan.StartMs = resumeStart(watch);
    if (deps.Keyframes && d.video.copy) {
      // The start offset is only passed when the probe data is extended.
      plan.Keyframes = deps.Keyframes(file.Path, info.Extended ? std::optional<int64_t>(info.StartUs) : std::nullopt);
    }
    auto started = engine->Start(ctx, plan);
    if (!started) return core::Fail(startError(started.error()));
    session = std::move(*started);
    d.sessionId = session->ID;
    // A session that fell back changes the video it sends, and says why in the reasons.
    if (!session->Fallback.empty()) {
      d.video = session->Video;
      d.reasons.push_back(session->Fallback);
    }
    d.url = fmt::format("{}/playback/{}/{}", kPrefix, session->ID, "index.m3u8");
    d.startMs = session->StartMs;
    d.mimeType = "application/vnd.apple.mpegurl";
  }

  // The subtitle files' cues follow the player's clock, which starts at 0.
  if (d.protocol == "hls" && d.playlist == "event" && d.startMs > 0) {
    for (auto& t : d.subtitles) {
      // A session starting at 30000 ms gives subtitle URLs ending in ?shift=30000.
      if (!t.url.empty()) t.url += "?shift=" + std::to_string(d.startMs);
    }
  }
  prepareSubtitles(deps, file, d);
  if (deps.Markers) addMarkers(ctx, info, d, *deps.Markers, file);
  d.resumeMs = resumePoint(watch);

  if (user && plays) {
    activity::Stream stream = streamInfo(info, extensionOf(file.Path), d, req);
    stream.Encoder = session ? session->Encoder : "";
    const int64_t duration = file.DurationMs.value_or(info.DurationMs);
    // Used on the failures that follow, so a session already started does not outlive a refused
    // play.
    auto stop_session = [&] {
      if (session) engine->Stop(session->ID);
    };
    // A play with no id asked, or one replacing an unknown play, begins a new record; a known play
    // continues it with the switch.
    if (req.playId.empty() || !replaced.empty()) {
      activity::PlayStart start = playStart(ctx, &r, req.client ? &*req.client : nullptr,
                                            PlayStartQueries(deps.Queries), deps.Log, *user, file);
      start.ID = d.playId;
      start.PreviousPlayID = replaced;
      start.Stream = std::move(stream);
      start.DurationMs = duration;
      start.WatchedAtMs = d.watchedAtMs;
      start.PositionMs = d.startMs;
      if (auto begun = plays->Begin(ctx, std::move(start)); !begun) {
        deps.Log.Error("could not record play", {{"file", file.ID}, {"err", begun.error()}});
        // The reservation goes back at once. The play is only refused when the limit is enforced
        // for a remote play; otherwise it goes on unrecorded.
        reservation.Release();
        if (deps.Upload && remote && deps.Upload->Snapshot().Enforcing) {
          stop_session();
          return core::Fail(NewError(503, "playback accounting is unavailable; try again"));
        }
      }
    } else if (auto st = plays->ContinueWithSwitch(ctx, d.playId, user_id, file.ID, duration, d.watchedAtMs,
                                                   std::move(stream), static_cast<int64_t>(req.switchGeneration));
               !st) {
      stop_session();
      if (st.error().Is(activity::kErrStaleSwitch)) return core::Fail(NewError(409, std::string(kStaleSwitch)));
      return core::Fail(terminatedError(st.error()));
    }
  }
  // Every check has passed, so the destructor must not give the reservation back.
  reservation.Keep();
  return d;
}

void withMediaToken(httpd::Request& r, playback::Decision& d, const PlaybackDeps& deps) {
  if (!deps.Accounts) return;
  const std::string session = sessionToken(r);
  // Without a sign-in session token there is nothing to issue a media token for.
  if (session.empty()) return;
  auto token = deps.Accounts->MediaTokenFor(r.ctx, netInfo(r), session);
  if (!token) {
    // A failed token only leaves the decision without one; the play still starts.
    deps.Log.Debug("no media token for the decision", {{"err", token.error()}});
    return;
  }
  d.mediaToken = playback::MediaToken{token->Token, token->ExpiresAt, token->Param};
}

}  // namespace pellucine::api
