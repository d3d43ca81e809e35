/*
 * Reads and saves the activity settings, serves the live activity view and the admin stop action,
 * and builds the record a play start gives the activity tracker. Saving writes each key to the
 * settings store and then pushes a Config re-read through ActivityConfig to the tracker, so the
 * tracker parses values the same way a later load would. The GET handler gathers plays and a
 * summary from the tracker, an upload snapshot from the limiter for admins, and load figures from
 * the playback engine. Records the tracker and limiter produce pass through the Written wrapper
 * unchanged. playStart combines historyItem, the user's history preference, the guarded client
 * address and clientDevice.
 */
#include "api/activity.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

#include "api/access.h"
#include "api/api.h"
#include "core/text.h"
#include "playback/manager.h"
#include "settings/store.h"
#include "upload/limiter.h"

namespace pellucine::api {

namespace {

// A whole number of 0 or more, or def.
int64_t wholeOr(const std::string& text, int64_t def, int64_t max = std::numeric_limits<int64_t>::max()) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars rejects empty text, spaces and a leading '+'; the end check rejects trailing text
  // such as "12s"; "-5" parses but fails v < 0; a value too large for int64 sets an error code.
  // Each of these returns def.
  if (ec != std::errc() || end != text.data() + text.size() || v < 0 || v > max) return def;
  return v;
}

}  // namespace

// With no store, the Config keeps whatever defaults its type gives; otherwise every field is read
// from the store.
activity::Config ActivityConfig(const core::Context& ctx, const settings::Store* store) {
  activity::Config cfg;
  if (!store) return cfg;
  // When Get yields nothing, the key's own default text is used, which then parses to the same
  // default as wholeOr's fallback.
  auto get = [&](const char* key, const char* def) {
    auto v = store->Get(ctx, key, def);
    return v ? *v : std::string(def);
  };
  // Seconds beyond what a duration holds count as unreadable.
  constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1'000'000'000;
  // With kMaxSeconds at about 9.2 billion, "abc", "-1" or "9999999999" all fall back to 120
  // seconds.
  cfg.MinPlay = std::chrono::seconds(wholeOr(get("activity.min_play_seconds", "120"), 120, kMaxSeconds));
  // Only the exact text "1" counts as on, so "true" or "yes" reads as off; grouping defaults to
  // on, the other flags to off.
  cfg.Group = get("activity.group", "1") == "1";
  cfg.Household = get("activity.household", "0") == "1";
  cfg.TrimStats = get("activity.trim_stats", "0") == "1";
  // Unreadable or negative text gives 0; there is no upper bound other than the int64 range.
  cfg.RetentionDays = wholeOr(get("activity.retention_days", "0"), 0);
  return cfg;
}

// Values are stored as given with no range check; a negative min_play_seconds is written, then
// read back as 120 by wholeOr. A failed Set returns at once, leaving the earlier keys written and
// the tracker unchanged.
core::Status saveActivitySettings(const core::Context& ctx, int64_t min_play_seconds, bool group_plays,
                                  int64_t retention_days, bool trim_stats, bool household,
                                  const settings::Store* store, activity::Tracker* tracker) {
  if (!store) return core::Fail(NewError(503, "settings are not available"));
  auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
  TRY(store->Set(ctx, "activity.min_play_seconds", std::to_string(min_play_seconds)));
  TRY(store->Set(ctx, "activity.group", flag(group_plays)));
  TRY(store->Set(ctx, "activity.retention_days", std::to_string(retention_days)));
  TRY(store->Set(ctx, "activity.trim_stats", flag(trim_stats)));
  TRY(store->Set(ctx, "activity.household", flag(household)));
  // The tracker gets the config read back from the store, not built from the arguments, so it
  // matches what a restart would load.
  if (tracker) tracker->SetConfig(ActivityConfig(ctx, store));
  return {};
}

// ---------------------------------------------------------------- endpoints

namespace {

// A record the tracker or the upload limiter writes itself, passed through
// in its own member order.
struct Written {
  // Starts as an empty object, not null, so Empty reports a default Written as present.
  OJson value = OJson::object();
};

}  // namespace

template <>
struct Codec<Written> {
  // Output only: Decode and FromText leave the value untouched, and the schema allows any members.
  static void Encode(OJson& out, const Written& v) { out = v.value; }
  static bool Empty(const Written& v) { return v.value.is_null(); }
  static void Decode(const Json&, Written&, Errors&, const std::string&, const FieldOpts&) {}
  static void FromText(const std::vector<std::string>&, Written&, Errors&, const std::string&, const FieldOpts&) {}
  static OJson Schema(SchemaRegistry&) { return OJson{{"type", "object"}, {"additionalProperties", true}}; }
};

namespace {

// Copied from the engine's last resource reading; see transcoderLoad.
struct PlaybackCacheLoad {
  int64_t temporaryBytes = 0;
  int temporaryFiles = 0;
  std::optional<uint64_t> freeBytes;
  int64_t maxCacheBytes = 0;
  int64_t maxSessionBytes = 0;
  int64_t minFreeBytes = 0;
  int64_t eventAheadMs = 0;
  int64_t eventKeepBehindMs = 0;
  bool scanComplete = false;
};
void Describe(Record<PlaybackCacheLoad>& r) {
  r.Name("PlaybackCacheLoad");
  r.Field("temporaryBytes", &PlaybackCacheLoad::temporaryBytes);
  r.Field("temporaryFiles", &PlaybackCacheLoad::temporaryFiles);
  r.Field("freeBytes", &PlaybackCacheLoad::freeBytes, {.omit_empty = true});
  r.Field("maxCacheBytes", &PlaybackCacheLoad::maxCacheBytes);
  r.Field("maxSessionBytes", &PlaybackCacheLoad::maxSessionBytes);
  r.Field("minFreeBytes", &PlaybackCacheLoad::minFreeBytes);
  r.Field("eventAheadMs", &PlaybackCacheLoad::eventAheadMs);
  r.Field("eventKeepBehindMs", &PlaybackCacheLoad::eventKeepBehindMs);
  r.Field("scanComplete", &PlaybackCacheLoad::scanComplete);
}

struct TranscoderLoad {
  int sessions = 0;
  int max = 0;
  std::string encoder;
  int downloads = 0;
  std::optional<PlaybackCacheLoad> cache;
};
void Describe(Record<TranscoderLoad>& r) {
  r.Name("TranscoderLoad");
  r.Field("sessions", &TranscoderLoad::sessions,
          {.doc = "ffmpeg sessions running, for plays and downloads: what max limits."});
  r.Field("max", &TranscoderLoad::max);
  r.Field("encoder", &TranscoderLoad::encoder);
  r.Field("downloads", &TranscoderLoad::downloads,
          {.doc = "Of the sessions, how many are offline downloads' transcodes (they give way to plays)."});
  r.Field("cache", &TranscoderLoad::cache,
          {.doc = "Owned temporary playback output and volume headroom; shown to admins only. A missing freeBytes "
                  "means measurement failed.",
           .omit_empty = true});
}

// plays and summary are always encoded; transcoder and upload are left out when unset.
struct LiveActivity {
  std::vector<Written> plays;
  Written summary;
  std::optional<TranscoderLoad> transcoder;
  std::optional<Written> upload;
};
void Describe(Record<LiveActivity>& r) {
  r.Name("LiveActivity");
  r.Field("plays", &LiveActivity::plays);
  r.Field("summary", &LiveActivity::summary);
  r.Field("transcoder", &LiveActivity::transcoder, {.omit_empty = true});
  r.Field("upload", &LiveActivity::upload,
          {.doc = "Admin-only remote media ceiling, reservations and recent delivered rate; a configured ceiling is "
                  "not a measured internet speed.",
           .omit_empty = true});
}

struct LiveActivityOutput {
  LiveActivity body;
};
void Describe(Record<LiveActivityOutput>& r) { r.Body(&LiveActivityOutput::body); }

struct StopPlayBody {
  std::string message;
};
void Describe(Record<StopPlayBody>& r) {
  r.Name("StopPlayBody");
  r.Field("message", &StopPlayBody::message, {.doc = "Shown to the viewer.", .omit_empty = true, .max_length = 200});
}

struct StopPlayInput {
  std::string playId;
  StopPlayBody body;
};
void Describe(Record<StopPlayInput>& r) {
  // The id must be exactly 16 lowercase hex digits, or the request is rejected before the handler
  // runs.
  r.Path("playId", &StopPlayInput::playId, {.pattern = "^[0-9a-f]{16}$"});
  // The body is optional, so a POST with no body stops the play with an empty message.
  r.Body(&StopPlayInput::body, {.required = false});
}

template <class T>
Written written(const T& v) {
  Written w;
  w.value = v;
  return w;
}

// sessions, max and downloads come from the engine's counters at call time; cache is filled only
// for admins.
TranscoderLoad transcoderLoad(playback::Manager& engine, const core::Context& ctx, bool admin) {
  TranscoderLoad t;
  t.sessions = engine.Running();
  t.max = engine.Limit();
  // The wait for a first detection is bounded by the engine; the request
  // going away need not cut it short.
  t.encoder = engine.caps().CapabilitiesContext(core::Context::WithoutCancel(ctx)).Encoder;
  t.downloads = engine.DownloadsRunning();
  if (admin) {
    // The resource fields are copied from the snapshot even when the reading carries an error.
    auto reading = engine.LastResources();
    const auto& snap = reading.r;
    PlaybackCacheLoad c;
    c.temporaryBytes = snap.TemporaryBytes;
    c.temporaryFiles = snap.TemporaryFiles;
    c.freeBytes = snap.FreeBytes;
    c.maxCacheBytes = snap.MaxCacheBytes;
    c.maxSessionBytes = snap.MaxSessionBytes;
    c.minFreeBytes = snap.MinFreeBytes;
    c.eventAheadMs = snap.EventAheadMs;
    c.eventKeepBehindMs = snap.EventKeepBehindMs;
    // A reading with an error reports the scan as incomplete even if the snapshot says it
    // finished.
    c.scanComplete = !reading.err && snap.ScanComplete;
    t.cache = c;
  }
  return t;
}

}  // namespace

core::Result<Viewer> viewer(const httpd::Request& r) {
  auto u = TRY(currentUser(r));
  return Viewer{u.ID, u.IsAdmin};
}

// Admins get the user they asked for; anyone else always gets their own id, e.g. user 7 asking for
// user 3 gets 7.
int64_t scopeUser(const Viewer& v, int64_t asked) { return v.IsAdmin ? asked : v.ID; }

core::Error noActivity() { return NewError(503, "activity is not available"); }

void registerActivity(API& api, const ActivityDeps& deps) {
  // The deps are copied into a shared pointer that each handler captures, so they outlive this
  // call.
  auto d = std::make_shared<const ActivityDeps>(deps);

  Register<Empty, LiveActivityOutput>(
      api,
      {.method = "GET", .path = "/api/activity", .operation_id = "getActivity", .summary = "What is playing now",
       .description = "Admins see every play; other users see their own, or everyone's (without addresses) when the "
                      "household setting is on.",
       .tags = {"activity"}},
      [d](httpd::Request& r, Empty&) -> core::Result<LiveActivityOutput> {
        auto v = TRY(viewer(r));
        LiveActivityOutput out;
        auto& body = out.body;
        activity::Summary summary;
        if (d->Tracker) {
          // The tracker decides which plays and addresses the viewer may see from the id and admin
          // flag.
          auto [plays, sum] = d->Tracker->Live(v.ID, v.IsAdmin);
          for (const auto& p : plays) body.plays.push_back(written(p));
          summary = sum;
        }
        // Without a tracker the summary is a default one, so the field is always present.
        body.summary = written(summary);
        // The admin flag alone: these are read views, shown from any network.
        if (v.IsAdmin && d->Upload) body.upload = written(d->Upload->Snapshot());
        // Non-admins get counts and encoder only; transcoderLoad adds the cache figures for
        // admins.
        if (d->Engine) body.transcoder = transcoderLoad(*d->Engine, r.ctx, v.IsAdmin);
        return out;
      });

  Operation stop{.method = "POST", .path = "/api/activity/{playId}/stop", .operation_id = "stopPlay",
                 .summary = "Stop someone's play (admin)",
                 .description = "Stops the play's transcoder and refuses it further bytes; the player exits and shows "
                                "the message.",
                 .tags = {"activity"}, .max_body_bytes = kSmallBodyBytes, .errors = {404, 503}};
  // Marks the operation admin-only; it must run before stop is moved into Register.
  adminOp(stop);
  Register<StopPlayInput, Empty>(api, std::move(stop), [d](httpd::Request& r, StopPlayInput& in) -> core::Result<Empty> {
    if (!d->Tracker) return core::Fail(noActivity());
    // Surrounding whitespace is trimmed, so a message of only spaces becomes empty.
    auto st = d->Tracker->Terminate(r.ctx, in.playId, std::string(core::TrimSpace(in.body.message)));
    if (!st) {
      // Only the tracker's no-such-play error becomes 404; any other failure is returned
      // unchanged.
      if (st.error().Is(activity::kErrNoSuchPlay)) return core::Fail(NewError(404, "that play is not running"));
      return core::Fail(st.error());
    }
    return Empty{};
  });
}

// ---------------------------------------------------------------- the play start record

namespace {

// The file's name after its last "/", less the part from its last ".".
std::string fileTitle(const std::string& path) {
  // Example: "/media/Alien.1979.mkv" gives "Alien.1979"; a dot in a directory name is ignored
  // because only the last segment is searched; ".hidden" gives "".
  auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// An ExtraKind that is set but empty does not count as an extra.
bool isExtra(const db::MediaFile& f) { return f.ExtraKind && !f.ExtraKind->empty(); }

std::string upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

}  // namespace

// item arrives with the file's type and ids; only the title and art change. It keeps the plain
// "Trailer" title when the file names no movie or the lookup fails.
activity::Item trailerItem(const core::Context& ctx, db::TitleQueries q, const core::Logger& log,
                           const db::MediaFile& file, activity::Item item) {
  item.Title = "Trailer";
  if (!file.ExtraOf) return item;
  auto movie = q.GetMovie(ctx, *file.ExtraOf);
  if (!movie) {
    log.Warn("could not look up a trailer's movie", {{"file", file.ID}, {"err", movie.error()}});
    return item;
  }
  item.Title = movie->Title + " · Trailer";
  item.PosterPath = movie->PosterPath.value_or("");
  item.ArtPath = movie->BackdropPath.value_or("");
  return item;
}

// Falls back step by step: trailer handling for extras, then movie, then episode, and otherwise a
// "file" item titled from the path. A failed lookup is logged and the file item returned.
activity::Item historyItem(const core::Context& ctx, PlayStartQueries q, const core::Logger& log,
                           const db::MediaFile& file) {
  activity::Item item;
  item.Type = "file";
  item.ItemID = file.ID;
  item.LibraryID = file.LibraryID;
  item.Title = fileTitle(file.Path);
  if (isExtra(file)) return trailerItem(ctx, q, log, file, std::move(item));

  auto row = q.GetFileItem(ctx, file.ID);
  if (!row) {
    log.Warn("could not look up what a file is, for history", {{"file", file.ID}, {"err", row.error()}});
    return item;
  }
  // A movie link wins over any episode fields in the same row.
  if (row->MovieID) {
    item.Type = "movie";
    item.ItemID = *row->MovieID;
    item.MovieID = row->MovieID;
    item.LibraryID = row->LibraryID;
    item.Title = row->MovieTitle.value_or("");
    item.Year = row->MovieYear;
    item.PosterPath = row->MoviePosterPath.value_or("");
    item.ArtPath = row->MovieBackdropPath.value_or("");
    return item;
  }
  // An episode needs its episode, season and show ids; with any missing the item stays a plain
  // file.
  if (row->EpisodeID && row->SeasonNumber && row->ShowID) {
    item.Type = "episode";
    item.ItemID = *row->EpisodeID;
    item.EpisodeID = row->EpisodeID;
    item.ShowID = row->ShowID;
    item.LibraryID = row->LibraryID;
    item.Title = row->EpisodeTitle.value_or("");
    item.ShowTitle = row->ShowTitle.value_or("");
    item.SeasonNumber = row->SeasonNumber;
    // A missing episode number is recorded as 0.
    item.EpisodeNumber = row->EpisodeNumber.value_or(0);
    item.Year = row->ShowYear;
    item.PosterPath = row->ShowPosterPath.value_or("");
    item.ArtPath = row->EpisodeStillPath.value_or("");
  }
  return item;
}

activity::Stream streamInfo(const probe::MediaInfo& info, std::string_view ext, const playback::Decision& d,
                            const playback::Request& req) {
  activity::MediaInfo src;
  // A leading dot is dropped before lowercasing, so ".MKV" becomes "mkv".
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  src.Container = lower(ext);
  src.Bitrate = info.BitRate;
  if (!info.Video.empty()) {
    const auto& v = info.Video.front();
    src.VideoCodec = v.Codec;
    src.Width = v.Width;
    src.Height = v.Height;
    src.HDR = v.HDR;
    // A positive video-stream bitrate replaces the container's overall bitrate.
    if (v.BitRate > 0) src.Bitrate = v.BitRate;
  }
  for (const auto& a : info.Audio) {
    // Only the audio track whose index matches the decision is described; if none matches, the
    // audio fields stay empty.
    if (a.Index != d.audio.index) continue;
    src.AudioCodec = a.Codec;
    src.AudioChannels = a.Channels;
    src.AudioLanguage = a.Language;
    break;
  }

  // A burned-in track takes precedence; otherwise the requested subtitle id is looked up among the
  // decision's tracks, and with duplicates the last match wins.
  const playback::SubtitleTrack* sub = d.burnIn ? &*d.burnIn : nullptr;
  if (!sub && !req.subtitleId.empty()) {
    for (const auto& t : d.subtitles) {
      if (t.id == req.subtitleId) sub = &t;
    }
  }
  // Example: language "eng" and codec "subrip" give "ENG subrip"; an empty language trims to
  // "subrip".
  if (sub) src.Subtitle = std::string(core::TrimSpace(upper(sub->language) + " " + sub->codec));

  // Output starts as a copy of the source and is then adjusted to what is actually sent.
  activity::MediaInfo out = src;
  if (d.bitrate > 0) out.Bitrate = d.bitrate;
  // Tone mapping removes HDR from the output, so the HDR label is cleared.
  out.HDR = d.video.toneMap ? "" : d.video.hdr;
  out.VideoDecision = "copy";
  out.AudioDecision = "copy";
  // Only HLS changes the container and codecs; any other protocol reports both tracks as copied.
  if (d.protocol == "hls") {
    out.Container = "hls";
    if (!d.video.copy) {
      out.VideoDecision = "transcode";
      out.VideoCodec = d.video.codec;
      // Output dimensions are replaced only when the decision gives a positive height.
      if (d.video.height > 0) {
        out.Width = d.video.width;
        out.Height = d.video.height;
      }
    }
    if (!d.audio.copy) {
      out.AudioDecision = "transcode";
      // An empty audio codec in the decision is reported as "aac".
      out.AudioCodec = d.audio.codec.empty() ? "aac" : d.audio.codec;
      if (d.audio.channels > 0) out.AudioChannels = d.audio.channels;
    }
  }
  out.SubtitleMode = d.burnIn ? "burn" : sub ? "text" : "";

  activity::Stream s;
  s.Mode = d.mode;
  s.Reasons = d.reasons;
  s.Source = std::move(src);
  s.Output = std::move(out);
  s.Quality = req.quality;
  if (d.autoQuality) {
    s.Step = d.autoQuality->step;
    s.StepReason = d.autoQuality->reason;
  }
  s.SessionID = d.sessionId;
  if (d.adaptive) {
    auto family = std::make_shared<activity::AdaptiveStream>();
    for (const auto& r : d.adaptive->renditions) family->Renditions.push_back({r.sessionId, r.width, r.height, r.bitrate});
    s.Adaptive = std::move(family);
  }
  // Auto recovery is reported only when the requested quality is "auto".
  s.AutoRecovery = req.autoRecovery && req.quality == "auto";
  // Prefers the container bitrate; otherwise uses the source bitrate, which may be the video
  // stream's.
  s.OriginalBps = info.BitRate > 0 ? info.BitRate : s.Source.Bitrate;
  return s;
}

activity::Device clientDevice(const httpd::Request* r, const playback::Client* client) {
  // With no request the user agent is empty; with no client, a default Client supplies empty
  // fields.
  std::string ua = r ? r->header.Get("User-Agent") : std::string();
  playback::Client none;
  const playback::Client& c = client ? *client : none;
  return activity::DeviceFrom(c.deviceId, c.name, c.product, c.platform, c.version, ua);
}

activity::PlayStart playStart(const core::Context& ctx, const httpd::Request* r, const playback::Client* client,
                              PlayStartQueries q, const core::Logger& log, const auth::User& user,
                              const db::MediaFile& file) {
  activity::PlayStart start;
  start.Item = historyItem(ctx, q, log, file);
  start.UserID = user.ID;
  start.UserName = user.Name;
  start.FileID = file.ID;
  // History defaults to on and stays on if the user lookup fails.
  start.RecordHistory = true;
  if (auto u = q.GetUser(ctx, user.ID)) start.RecordHistory = u->RecordHistory == 1;
  // Extras never go into history, whatever the user's preference.
  if (isExtra(file)) start.RecordHistory = false;
  // DurationMs is left at its default when the file's duration is unknown.
  if (file.DurationMs) start.DurationMs = *file.DurationMs;
  // Only the guard's word counts: a proxy it does not believe hides the client.
  if (const netguard::Info* info = r ? netInfo(*r) : nullptr) start.IP = info->Client();
  start.Device = clientDevice(r, client);
  return start;
}

core::Error terminatedError(core::Error err) {
  // A tracker termination becomes a 403 carrying its text, so the player can show it; any other
  // error is returned as is.
  if (const auto* t = err.As<activity::TerminatedError>()) return NewError(403, t->Text());
  return err;
}

}  // namespace pellucine::api
