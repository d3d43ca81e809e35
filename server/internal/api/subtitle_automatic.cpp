// The one automatic subtitle download of an opted-in play: the register of
// plays that may still get one, the operation players call in the
// background, and the attempt, which re-checks the play, the sign-in, the
// preferences and the permission before and after it spends a download.
#include "api/subtitle_automatic.h"

#include <exception>

#include "api/access.h"
#include "api/preferences.h"
#include "netguard/guard.h"
#include "opensubtitles/client.h"
#include "playback/language.h"
#include "playback/sidecars.h"
#include "playback/subtitles_pref.h"
#include "subtitles/service.h"

namespace pellucine::api {

namespace {

// Returned when the play is unknown to the register, no longer eligible, not the caller's or too
// old, and when the dependencies have no register at all.
constexpr const char* kCannotRequest = "this play cannot request an automatic subtitle";
constexpr const char* kNoLongerActive = "this play is no longer active";
// The same note covers two cases: the search reports no quota left, or the provider's download
// reports the quota used up.
constexpr const char* kNoDownloadsLeft = "No subtitle downloads left today.";

struct AutomaticBody {
  std::string playId;
  bool cancel = false;
};
// The pattern limits playId to exactly sixteen lowercase hex digits, so any other ID is refused
// before the operation runs.
void Describe(Record<AutomaticBody>& r) {
  r.Name("AutomaticSubtitleInputBody");
  r.Field("playId", &AutomaticBody::playId,
          {.doc = "An active play started by this sign-in with subtitleMode auto, with automatic download enabled.",
           .pattern = "^[0-9a-f]{16}$"});
  r.Field("cancel", &AutomaticBody::cancel,
          {.doc = "Cancel this play's pending automatic attempt after a manual subtitle choice. Does not restart the "
                  "video or contact the provider.",
           .omit_empty = true, .default_json = "false"});
}

struct AutomaticInput {
  int64_t id = 0;
  AutomaticBody body;
};
// The file ID comes from the URL path; playId and cancel come from the JSON body.
void Describe(Record<AutomaticInput>& r) {
  r.Path("id", &AutomaticInput::id, {.doc = "Media file ID."});
  r.Body(&AutomaticInput::body);
}

struct AutomaticReply {
  OJson track;
  std::string error;
};
// Both fields may be empty at once: no subtitle and no reason, which the player treats as nothing
// to load.
void Describe(Record<AutomaticReply>& r) {
  r.Name("AutomaticSubtitleResult");
  r.Field("track", &AutomaticReply::track, {.doc = "The subtitle to load.", .omit_empty = true});
  r.Field("error", &AutomaticReply::error,
          {.doc = "Why an optional automatic download failed; playback continues without it.", .omit_empty = true});
}

struct AutomaticOutput {
  AutomaticReply body;
};
void Describe(Record<AutomaticOutput>& r) { r.Body(&AutomaticOutput::body); }

// A result with no track, only a reason the player can show; playback carries on without a
// subtitle.
AutomaticSubtitleResult note(std::string text) { return AutomaticSubtitleResult{std::nullopt, std::move(text)}; }

// All of these must hold: automatic download on, at least one language, and mode "on", or mode
// "forced" with foreignAudio set. For example, mode "forced" with foreignAudio false gives false,
// and so does any other mode.
bool subtitlesWanted(const playback::SubtitlePreferences& s) {
  return s.automaticDownload && !s.languages.empty() && (s.mode == "on" || (s.mode == "forced" && s.foreignAudio));
}

// Only the first element of the StartingSubtitles pair is used; subtitles start on only when it is
// exactly "on".
bool startsOn(const std::string& audio_language, const trackPreferences& prefs) {
  return playback::StartingSubtitles(audio_language, prefs.AudioLanguages, prefs.Subtitles).first == "on";
}

// The hash match in the wanted language to download: a full subtitle before
// a forced one, a closer language before a looser one, the first on a tie.
const subtitles::OnlineSubtitle* bestCandidate(const std::vector<subtitles::OnlineSubtitle>& results,
                                               const std::string& wanted) {
  const subtitles::OnlineSubtitle* best = nullptr;
  int best_match = 0;
  for (const auto& r : results) {
    // Only exact-file hash matches count; a name match alone is never downloaded.
    if (!r.HashMatch) continue;
    const int match = playback::LanguageMatch(r.Language, wanted);
    // A LanguageMatch of zero or less means the result is not in the wanted language.
    if (match <= 0) continue;
    // A non-forced result replaces a forced best whatever its match, while a forced one never
    // replaces a non-forced best; with equal forcedness only a strictly higher match wins.
    // Example: forced (match 3), then full (1), then full (2), then full (2) gives the third,
    // since the full one beats forced and the last one only ties.
    if (!best || (best->Forced && !r.Forced) || (best->Forced == r.Forced && match > best_match)) {
      best = &r;
      best_match = match;
    }
  }
  return best;
}

}  // namespace

// ---------------------------------------------------------------- the register

automaticSubtitlePlays::automaticSubtitlePlays(const core::Clock* clock, const core::Context& life)
    : now_(clock ? *clock : core::SystemClock::Instance()), attempts_(life) {}

// Joining here means no attempt thread still touches the mutex, map or clock when they are
// destroyed.
automaticSubtitlePlays::~automaticSubtitlePlays() { Close(); }

// Stopping first ends the attempts' life context, so waiting does not sit out each attempt's full
// time limit before the threads are joined.
void automaticSubtitlePlays::Close() {
  attempts_.Stop();
  attempts_.WaitAll();
  attempts_.JoinFinished();
}

// Ownership needs the same person, the same sign-in and the same file; the same person on another
// sign-in does not own the play.
bool automaticSubtitlePlays::owns(const automaticSubtitlePlay& p, const auth::User& user, int64_t file_id) {
  return p.user.ID == user.ID && p.user.SignInID == user.SignInID && p.fileID == file_id;
}

// Strictly less than kPlayLife since the play was first registered; at exactly twelve hours a play
// is no longer young.
bool automaticSubtitlePlays::young(const automaticSubtitlePlay& p) const { return now_.Now() - p.at < kPlayLife; }

void automaticSubtitlePlays::remember(const auth::User& user, int64_t file_id, const std::string& play_id,
                                      const playback::Request& req, bool eligible) {
  std::lock_guard lock(mu_);
  // Without a sign-in ID ownership could not be tied to a sign-in, so the play is never
  // registered.
  if (user.SignInID.empty()) return;
  if (auto it = plays_.find(play_id); it != plays_.end()) {
    automaticSubtitlePlay& p = *it->second;
    // Only the owner may update an entry; a clash with someone else's play leaves it untouched.
    if (!owns(p, user, file_id)) return;
    // Eligibility follows the latest call, so a later eligible continuation can undo a cancel. The
    // age in at is not refreshed, so the twelve hours count from the first registration.
    p.eligible = eligible;
    // Once an attempt has begun it keeps the request it copied; later requests are only stored
    // before that.
    if (!p.begun) p.request = req;
    return;
  }
  // Ineligible plays are only recorded when they are already known, so they never take a slot.
  if (!eligible) return;
  const core::TimePoint now = now_.Now();
  // Pruning only happens when a new play is added. An expired play whose attempt is still running
  // is kept until that attempt finishes.
  std::erase_if(plays_, [&](const auto& kv) {
    const automaticSubtitlePlay& p = *kv.second;
    return now - p.at >= kPlayLife && (!p.begun || p.done);
  });
  // At kMaxPlays the new play is silently not registered, and its later run gets a 409.
  if (plays_.size() >= kMaxPlays) return;
  auto p = std::make_shared<automaticSubtitlePlay>();
  p->user = user;
  p->fileID = file_id;
  p->at = now;
  p->request = req;
  p->eligible = true;
  plays_[play_id] = std::move(p);
}

core::Status automaticSubtitlePlays::cancel(const auth::User& user, int64_t file_id, const std::string& play_id) {
  std::lock_guard lock(mu_);
  auto it = plays_.find(play_id);
  if (it == plays_.end() || !owns(*it->second, user, file_id) || !young(*it->second)) {
    return core::Fail(NewError(409, "this play cannot cancel an automatic subtitle"));
  }
  // Only eligibility changes; a running attempt is not stopped, but its second check and result()
  // then drop the download for this play. Repeated cancels each succeed.
  it->second->eligible = false;
  return {};
}

core::Result<AutomaticSubtitleResult> automaticSubtitlePlays::run(const core::Context& ctx, int64_t file_id,
                                                                  const std::string& play_id, const Attempt& attempt,
                                                                  const auth::User& user) {
  std::unique_lock lock(mu_);
  auto it = plays_.find(play_id);
  if (it == plays_.end() || !it->second->eligible || !owns(*it->second, user, file_id) || !young(*it->second)) {
    return core::Fail(NewError(409, kCannotRequest));
  }
  // The shared pointer keeps the play alive while waiting, even if pruning removes it from the
  // map.
  std::shared_ptr<automaticSubtitlePlay> play = it->second;
  if (!play->begun) {
    // With four attempts already running, a fifth gets a 503. The play stays not begun, so a later
    // call can still start it.
    if (running_ > kMaxAttempts - 1) return core::Fail(NewError(503, "automatic subtitle downloads are busy"));
    // begun and running_ change under the lock before it is released, so concurrent callers of the
    // same play wait for this attempt instead of starting a second.
    play->begun = true;
    ++running_;
    playback::Request req = play->request;
    lock.unlock();
    // The attempt outlives the request that started it: a player that goes
    // away does not waste a download already under way.
    auto finish = [this, play](AutomaticSubtitleResult result) {
      {
        // Setting the result, done and the count together under the mutex means a waiter that sees
        // done also sees the result.
        std::lock_guard done(mu_);
        play->result = std::move(result);
        --running_;
        play->done = true;
      }
      // Notifying after the lock is released lets the woken waiters take the mutex at once.
      cv_.notify_all();
    };
    try {
      attempts_.Start("automatic subtitle", [attempt, req, finish](const core::Context& life) {
        AutomaticSubtitleResult result;
        try {
          // The time limit of kAttemptTime hangs from the register's life context, not the
          // caller's ctx, so only shutdown or the limit ends it early.
          auto [actx, stop] = core::Context::WithTimeout(life, kAttemptTime);
          result = attempt(actx, req);
          stop();
        } catch (const std::exception&) {
          // An exception becomes an empty result, so finish always runs and running_ always drops
          // back.
          result = AutomaticSubtitleResult{};
        }
        finish(std::move(result));
      });
    } catch (const std::exception&) {
      // This also releases the slot in running_ and wakes any waiter.
      finish(AutomaticSubtitleResult{});  // no thread to run it on: the play gets nothing
    }
    lock.lock();
  }
  // The predicate is checked first, so a play already done returns at once. Otherwise the wait
  // ends when done is set or ctx asks to stop.
  cv_.wait(lock, ctx.StopToken(), [&] { return play->done; });
  // The attempt keeps going; a later call for the same play waits again or picks up its finished
  // result.
  if (!play->done) return std::unexpected(ctx.Err().value_or(core::Error(core::kCanceled)));
  // result() takes the mutex itself, and std::mutex cannot be locked twice by one thread.
  lock.unlock();
  return result(play_id, play);
}

AutomaticSubtitleResult automaticSubtitlePlays::result(const std::string& play_id,
                                                       const std::shared_ptr<automaticSubtitlePlay>& play) {
  std::lock_guard lock(mu_);
  auto it = plays_.find(play_id);
  // The result is empty if the play was pruned, replaced under the same ID, or cancelled since. So
  // a cancelled play never gets a track, even one already downloaded.
  if (it == plays_.end() || it->second != play || !play->eligible) return {};
  return play->result;
}

bool automaticSubtitlePlays::stillOwned(const auth::User& user, int64_t file_id, const std::string& play_id) {
  std::lock_guard lock(mu_);
  auto it = plays_.find(play_id);
  // Unlike run and cancel, this has no age check; an attempt that began in time may finish past
  // twelve hours.
  return it != plays_.end() && it->second->eligible && owns(*it->second, user, file_id);
}

size_t automaticSubtitlePlays::size() const {
  std::lock_guard lock(mu_);
  return plays_.size();
}

int automaticSubtitlePlays::running() const {
  std::lock_guard lock(mu_);
  return running_;
}

// ---------------------------------------------------------------- the attempt

bool automaticSubtitleStillAllowed(const core::Context& ctx, int64_t file_id, const std::string& play_id,
                                   const std::string& searched_language, const std::string& audio_language,
                                   const PlaybackDeps& deps, const automaticSubtitleCaller& caller) {
  // A missing Known callback counts as not allowed, the same as a play it does not know.
  if (!deps.Known || !deps.Known(play_id, caller.user.ID, file_id)) return false;
  auth::User person = caller.user;
  if (deps.ValidateSignIn) {
    auto signed_in = deps.ValidateSignIn(ctx, caller.user.SignInID);
    // The sign-in must still validate to the same person. The fresh record then stands in for the
    // one captured at the call, so lost admin rights count.
    if (!signed_in || signed_in->ID != caller.user.ID) return false;
    person = *signed_in;
  }
  // The request's network still has to allow admin actions; a fresh admin flag alone is not
  // enough.
  if (!maySpendSubtitleDownloads(ctx, deps, person.IsAdmin && caller.admin_allowed)) return false;
  auto [prefs, err] = loadPreferences(ctx, deps, caller.user.ID);
  // Preferences are reloaded, so opting out, clearing the languages or changing the first language
  // since the search all stop the attempt.
  if (err || !prefs.Subtitles.automaticDownload || prefs.Subtitles.languages.empty() ||
      prefs.Subtitles.languages.front() != searched_language) {
    return false;
  }
  if (!startsOn(audio_language, prefs.tracks())) return false;
  // The register's own check comes last; this is what catches a cancel sent during the search or
  // download.
  return deps.AutomaticSubtitles && deps.AutomaticSubtitles->stillOwned(caller.user, file_id, play_id);
}

AutomaticSubtitleResult automaticSubtitle(const core::Context& ctx, int64_t file_id, const std::string& play_id,
                                          const PlaybackDeps& deps, const automaticSubtitleCaller& caller,
                                          const playback::Request& req) {
  auto [prefs, err] = loadPreferences(ctx, deps, caller.user.ID);
  // Only a failure to load preferences gives a note here; the other reasons to stop return an
  // empty result.
  if (err) return note("Couldn't check your subtitle preferences.");
  if (!subtitlesWanted(prefs.Subtitles)) return {};
  auto file = playableFile(ctx, file_id, deps);
  if (!file) return {};
  const auto sidecars = playback::FindSidecars(file->File.Path);
  // Without a capabilities callback the decision uses default capabilities.
  const playback::Capabilities caps = deps.Capabilities ? deps.Capabilities(ctx) : playback::Capabilities{};
  const trackPreferences tracks = prefs.tracks();
  // The tracks are decided as playback would decide them, with the file's sidecars, so the check
  // matches what the player actually shows.
  auto [decision, decided] = decideTracks(ctx, file->Info, sidecars, deps, file->File, req, caps, tracks);
  const std::string audio = selectedAudioLanguage(decision);
  if (!startsOn(audio, tracks)) return {};

  // A track the file already has serves the person; nothing to download.
  if (!decision.subtitleId.empty()) {
    // If the chosen ID is not among the listed subtitles, the loop ends and the online search goes
    // ahead.
    for (const auto& t : decision.subtitles) {
      if (t.id != decision.subtitleId) continue;
      // An image subtitle is the chosen track, so nothing is downloaded and nothing is returned.
      if (t.format == "image") return {};
      playback::SubtitleTrack track = t;
      track.url = subtitleTrackURL(file_id, track.id);
      return AutomaticSubtitleResult{std::move(track), ""};
    }
  }

  subtitles::Service* service = deps.OnlineSubtitleService.get();
  if (!service) return {};
  const std::string first = prefs.Subtitles.languages.front();
  // Only the first preferred language is searched, in the provider's form of it.
  const subtitles::SubtitleSearch search = service->Search(ctx, file_id, {providerSubtitleLanguage(first)});
  if (!search.Error.empty()) return note("Couldn't search for an automatic subtitle.");
  const subtitles::OnlineSubtitle* best = bestCandidate(search.Results, first);
  if (!best) return {};
  // This check comes before any download is spent.
  if (!automaticSubtitleStillAllowed(ctx, file_id, play_id, first, audio, deps, caller)) return {};
  // A candidate with a TrackID still goes on to Download even when no quota is left.
  if (search.Quota.Remaining == 0 && best->TrackID.empty()) return note(kNoDownloadsLeft);

  auto row = service->Download(ctx, file_id, best->ID, caller.user.ID);
  if (!row) {
    if (row.error().Is(opensubtitles::kErrQuotaUsedUp)) return note(kNoDownloadsLeft);
    // Other download errors are logged with the file ID; the player only sees a general note.
    deps.Log.Warn("automatic subtitle download failed", {{"file", file_id}, {"err", row.error()}});
    return note("Couldn't download an automatic subtitle.");
  }
  // The download stays stored even when the play no longer wants it.
  if (!automaticSubtitleStillAllowed(ctx, file_id, play_id, first, audio, deps, caller)) return {};
  // The track comes from the stored row and gets the same URL form as a track the file already
  // has.
  playback::SubtitleTrack track = downloadedTrack(row->ID, row->Language, row->Release, row->HearingImpaired,
                                                  row->Forced);
  track.url = subtitleTrackURL(file_id, track.id);
  return AutomaticSubtitleResult{std::move(track), ""};
}

// ---------------------------------------------------------------- the operation

core::Result<AutomaticSubtitleResult> automaticSubtitleOperation(const core::Context& ctx, const PlaybackDeps& deps,
                                                                 const auth::User& user, bool admin_allowed,
                                                                 int64_t file_id, const std::string& play_id,
                                                                 bool cancel) {
  // The play must still be known before anything else, a cancel included; an unknown play gets
  // kNoLongerActive.
  if (!deps.Known || !deps.Known(play_id, user.ID, file_id)) return core::Fail(NewError(409, kNoLongerActive));
  automaticSubtitlePlays* plays = deps.AutomaticSubtitles.get();
  if (!plays) return core::Fail(NewError(409, kCannotRequest));
  // Cancel is handled before the service and permission checks, so it still works after download
  // permission changes.
  if (cancel) {
    TRY(plays->cancel(user, file_id, play_id));
    return AutomaticSubtitleResult{};
  }
  if (!deps.OnlineSubtitleService || !deps.OnlineSubtitleService->Available()) {
    return core::Fail(NewError(503, "online subtitles are not available on this server"));
  }
  // This first check uses the request's user; the attempt re-checks with a freshly validated
  // sign-in.
  if (!maySpendSubtitleDownloads(ctx, deps, user.IsAdmin && admin_allowed)) {
    return core::Fail(NewError(403, "only admins can download subtitles on this server"));
  }
  const automaticSubtitleCaller caller{user, admin_allowed};
  // deps outlives every attempt: the register is the last member of the
  // dependencies and joins its attempts first when they go.
  const PlaybackDeps* d = &deps;
  // The lambda holds the IDs and the caller by value and deps only by pointer, since it may run
  // after this request has returned.
  auto attempt = [d, file_id, play_id, caller](const core::Context& actx, const playback::Request& req) {
    return automaticSubtitle(actx, file_id, play_id, *d, caller, req);
  };
  return plays->run(ctx, file_id, play_id, attempt, user);
}

void registerAutomaticSubtitle(API& api, std::shared_ptr<const PlaybackDeps> deps) {
  Register<AutomaticInput, AutomaticOutput>(
      api,
      {.method = "POST", .path = "/api/files/{id}/subtitles/automatic", .operation_id = "automaticSubtitle",
       .summary = "Try one exact-file subtitle download for an opted-in active play",
       .description =
           "Call in the background after playback starts, only while automatic subtitle selection remains active. "
           "Validates the original sign-in, active play, current preferences and download permission. Searches the "
           "first preferred language and downloads only a hash match. Repeated calls share and reuse one attempt. "
           "Send cancel true after a manual subtitle choice to prevent a pending search spending quota; "
           "cancellation does not contact the provider and remains available if download permission changes. A "
           "provider download already started cannot be unspent. Provider failures return an error note without "
           "failing playback. A player must discard a late result after any manual subtitle choice, play change or "
           "sign-out. Cast and media tokens cannot call this quota-spending route.",
       .tags = {"playback"}, .max_body_bytes = kSmallBodyBytes, .errors = {403, 409, 503}},
      [deps](httpd::Request& r, AutomaticInput& in) -> core::Result<AutomaticOutput> {
        auto user = TRY(currentUser(r));
        const PlaybackDeps* d = TRY(needPlayback(deps));
        // The admin permission comes from the request's network, not from the user record alone.
        auto result = TRY(automaticSubtitleOperation(r.ctx, *d, user, netguard::AdminAllowed(netInfo(r)), in.id,
                                                     in.body.playId, in.body.cancel));
        AutomaticOutput out;
        // The track is serialised only when present; otherwise it is left out of the reply.
        if (result.track) out.body.track = OJson(*result.track);
        out.body.error = result.error;
        return out;
      });
}

}  // namespace pellucine::api
