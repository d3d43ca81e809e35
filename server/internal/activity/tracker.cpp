/*
 * Tracks live plays in memory and records them in the database. Begin stores each play in plays_,
 * keyed by public id, and inserts its row. Heartbeat folds player reports into the play through
 * live::apply, writing the row and publishing updates at most every kWriteEvery or kPublishEvery
 * unless something changed. A stopped or closed beat, Terminate, or the reaper in Run removes the
 * play under mu_ and hands it to end, which runs the end hook, releases its session, bumps the
 * version, publishes the stop and finishes the row. Events and row snapshots are built under mu_
 * and published or written after it is released. terminated_ keeps notes for a while, so that
 * later calls for a removed play get a stop.
 */
#include "activity/tracker.h"

#include <date/tz.h>

#include <algorithm>
#include <type_traits>
#include <nlohmann/json.hpp>

#include "activity/live.h"
#include "core/random.h"
#include "core/time_text.h"
#include "db/db.h"
#include "db/stmt.h"
#include "events/bus.h"

namespace pellucine::activity {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// duration_cast truncates toward zero, so a partial millisecond is dropped.
int64_t msOf(core::Duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

int64_t unixSecond(core::TimePoint t) {
  // floor rather than truncation keeps times before the epoch in the right second.
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

// An event about one play, built under the tracker's lock and published
// after it is released.
struct playEvent {
  std::string type;
  nlohmann::json data;
  std::optional<events::Audience> to;
};

// The reason and the message are added only when non-empty, so the data of started and updated
// events carries neither.
playEvent eventOf(std::string type, const std::string& play_id, int64_t user_id, const std::string& state,
                  int64_t pos, bool household, const std::string& reason = "", const std::string& message = "") {
  playEvent e{std::move(type), nlohmann::json::object(), std::nullopt};
  e.data["playId"] = play_id;
  e.data["userId"] = user_id;
  e.data["state"] = state;
  e.data["positionMs"] = pos;
  if (!reason.empty()) e.data["reason"] = reason;
  if (!message.empty()) e.data["message"] = message;
  // With the household view everyone may see every play; otherwise the
  // person and the admins, wherever they are.
  if (!household) e.to = events::Audience{user_id, false, true};
  return e;
}

void publish(events::Bus* bus, const std::string& type, const nlohmann::json& data,
             const std::optional<events::Audience>& to) {
  if (!bus) return;
  bus->Publish(type, data, to);
}

}  // namespace

// ---------------------------------------------------------------- records

std::string TerminatedError::Text() const {
  // For example, a message of "Account deleted." gives the base error text followed by ": Account
  // deleted.".
  std::string text(kErrTerminated.text);
  if (!Message.empty()) text += ": " + Message;
  return text;
}

core::Error Terminated(std::string message) {
  TerminatedError e{std::move(message)};
  std::string text = e.Text();
  return core::Error::Typed(std::move(e), std::move(text), &kErrTerminated);
}

core::Result<std::string> NewPlayID() { return core::RandomHex(8); }

// Both height and bitrate must match one rendition exactly; an empty list accepts nothing.
bool AdaptiveStream::Accepts(int64_t height, int64_t bitrate) const {
  return std::any_of(Renditions.begin(), Renditions.end(),
                     [&](const AdaptiveRendition& r) { return r.Height == height && r.Bitrate == bitrate; });
}

// Every field of a media summary with its JSON key, for writing and reading
// alike.
template <class M, class F>
void eachField(M& m, F&& f) {
  f("container", m.Container);
  f("videoCodec", m.VideoCodec);
  f("width", m.Width);
  f("height", m.Height);
  f("hdr", m.HDR);
  f("bitrate", m.Bitrate);
  f("audioCodec", m.AudioCodec);
  f("audioChannels", m.AudioChannels);
  f("audioLanguage", m.AudioLanguage);
  f("subtitle", m.Subtitle);
  f("videoDecision", m.VideoDecision);
  f("audioDecision", m.AudioDecision);
  f("subtitleMode", m.SubtitleMode);
}

void to_json(Json& j, const MediaInfo& m) {
  j = Json::object();
  eachField(m, [&](const char* key, const auto& v) {
    // Fields left at their default value, such as an empty string or a zero, are omitted. Reading
    // a missing key leaves the default, so a round trip is lossless.
    if (v != std::remove_cvref_t<decltype(v)>{}) j[key] = v;
  });
}

void from_json(const nlohmann::json& j, MediaInfo& m) {
  // A non-object or a key of the wrong type leaves the field as it was. Numbers are read as
  // int64_t, so fractional values are truncated.
  if (!j.is_object()) return;
  eachField(m, [&](const char* key, auto& out) {
    auto it = j.find(key);
    if (it == j.end()) return;
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(out)>, std::string>) {
      if (it->is_string()) out = it->template get<std::string>();
    } else {
      if (it->is_number()) out = it->template get<int64_t>();
    }
  });
}

void to_json(Json& j, const Item& i) {
  j = Json::object();
  // Ids that are unset are left out rather than written as null.
  auto opt = [&](const char* key, const std::optional<int64_t>& v) {
    if (v) j[key] = *v;
  };
  j["type"] = i.Type;
  opt("movieId", i.MovieID);
  opt("showId", i.ShowID);
  opt("episodeId", i.EpisodeID);
  opt("libraryId", i.LibraryID);
  j["title"] = i.Title;
  if (!i.ShowTitle.empty()) j["showTitle"] = i.ShowTitle;
  opt("seasonNumber", i.SeasonNumber);
  opt("episodeNumber", i.EpisodeNumber);
  opt("year", i.Year);
  if (!i.PosterPath.empty()) j["posterPath"] = i.PosterPath;
  if (!i.ArtPath.empty()) j["artPath"] = i.ArtPath;
}

void to_json(Json& j, const Stream& s) {
  j = Json::object();
  j["mode"] = s.Mode;
  j["reasons"] = s.Reasons;
  // Makes sure reasons are always written as an array, never as null.
  if (j["reasons"].is_null()) j["reasons"] = Json::array();
  j["source"] = s.Source;
  j["stream"] = s.Output;
  if (!s.Encoder.empty()) j["encoder"] = s.Encoder;
  if (!s.Quality.empty()) j["quality"] = s.Quality;
  if (!s.Step.empty()) j["step"] = s.Step;
}

void to_json(Json& j, const Directive& d) {
  j = Json::object();
  j["action"] = d.Action;
  if (!d.Message.empty()) j["message"] = d.Message;
  if (!d.Quality.empty()) j["quality"] = d.Quality;
  if (d.Generation != 0) j["generation"] = d.Generation;
}

void to_json(Json& j, const AutoSwitch& s) {
  j = Json::object();
  j["at"] = core::FormatRFC3339(s.At, true);
  j["from"] = s.From;
  j["to"] = s.To;
  j["reason"] = s.Reason;
  j["server"] = s.Server;
  if (s.Generation != 0) j["generation"] = s.Generation;
  if (!s.Outcome.empty()) j["outcome"] = s.Outcome;
}

void to_json(Json& j, const PlayAuto& a) {
  j = Json::object();
  j["on"] = a.On;
  j["step"] = a.Step;
  j["floor"] = a.Floor;
  j["switches"] = Json::array();
  for (const auto& s : a.Switches) j["switches"].push_back(s);
}

void to_json(Json& j, const LiveAuto& a) {
  to_json(j, static_cast<const PlayAuto&>(a));
  j["estimate"] = a.Estimate;
}

void to_json(Json& j, const LivePlay& p) {
  j = Json::object();
  j["id"] = p.ID;
  j["user"] = Json{{"id", p.User.ID}, {"name", p.User.Name}};
  j["device"] = p.Device;
  if (!p.IP.empty()) j["ip"] = p.IP;
  j["network"] = p.Network;
  j["state"] = p.State;
  j["startedAt"] = core::FormatRFC3339(p.StartedAt, true);
  j["lastSeenAt"] = core::FormatRFC3339(p.LastSeenAt, true);
  j["positionMs"] = p.PositionMs;
  j["bufferedMs"] = p.BufferedMs;
  j["durationMs"] = p.DurationMs;
  j["playedMs"] = p.PlayedMs;
  j["pausedMs"] = p.PausedMs;
  j["fileId"] = p.FileID;
  j["item"] = p.Item;
  j["stream"] = p.Stream;
  j["bytesSent"] = p.BytesSent;
  j["bandwidth"] = p.Bandwidth;
  j["serverPaced"] = p.ServerPaced;
  j["uploadGeneration"] = p.UploadGeneration;
  if (p.Transcode) {
    Json t = Json::object();
    t["speed"] = p.Transcode->Speed;
    t["positionMs"] = p.Transcode->PositionMs;
    if (p.Transcode->Preparation) t["preparation"] = *p.Transcode->Preparation;
    j["transcode"] = std::move(t);
  }
  j["throughput"] = p.Throughput;
  j["stalls"] = p.Stalls;
  j["stallMs"] = p.StallMs;
  j["startupMs"] = p.StartupMs;
  j["auto"] = p.Auto;
}

void to_json(Json& j, const Summary& s) {
  j = Json::object();
  j["streams"] = s.Streams;
  j["direct"] = s.Direct;
  j["remux"] = s.Remux;
  j["audio"] = s.Audio;
  j["transcode"] = s.Transcode;
  j["bandwidth"] = Json{{"local", s.Bandwidth.Local}, {"tailnet", s.Bandwidth.Tailnet}, {"remote", s.Bandwidth.Remote}};
}

std::string jsonText(const Json& v) {
  try {
    // Invalid UTF-8 is replaced rather than throwing. Any other failure yields "null", so a row
    // write never fails over its JSON.
    return v.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (...) {
    return "null";
  }
}

// ---------------------------------------------------------------- one play

bool Tracker::live::apply(core::TimePoint t, const std::string& reported_state, int64_t position, int64_t buffered) {
  // Elapsed time since the last state change is credited to the state the play was in before this
  // beat. A clock that moved backwards credits nothing, and the credit is capped so that a long
  // silence does not count as play. For example, 20 s after a switch to playing, a beat adds 20000
  // ms to playedMs, provided the cap allows it.
  auto elapsed = std::max(t - stateAt, core::TimePoint::duration::zero());
  auto cap = state == "playing" ? core::Duration(kPlayingCap) : core::Duration(kIdleCap);
  int64_t credit = msOf(std::min<core::Duration>(elapsed, cap));
  if (state == "playing") {
    playedMs += credit;
  } else if (state == "paused") {
    pausedMs += credit;
  } else {
    bufferingMs += credit;
  }
  stateAt = lastSeen = t;
  // A negative position means none was reported. The first real position becomes the start
  // position, and maxPos only grows.
  if (position >= 0) {
    if (!reported) startPos = position;
    pos = position;
    maxPos = std::max(maxPos, position);
  }
  reported = true;
  bufferedMs = buffered;
  // Completion stays set once the position has reached the watched-at mark, even after a seek
  // back.
  if (watchedAtMs > 0 && pos >= watchedAtMs) completed = true;
  // Only the three known states change the state. "stopped" and "closed" still credit time but
  // leave the state, and the caller ends the play.
  bool known = reported_state == "playing" || reported_state == "paused" || reported_state == "buffering";
  if (known && reported_state != state) {
    state = reported_state;
    return true;
  }
  return false;
}

int64_t Tracker::live::position(core::TimePoint t) const {
  int64_t p = pos;
  if (state == "playing") {
    // While playing, the position is extrapolated from the last report, with the same cap. For
    // example, 60000 reported 5 s ago reads as 65000, clamped to the duration when that is known.
    auto since = std::max(t - stateAt, core::TimePoint::duration::zero());
    p += msOf(std::min<core::Duration>(since, kPlayingCap));
  }
  if (durationMs > 0) p = std::min(p, durationMs);
  return p;
}

int64_t Tracker::live::bitsPerSecond(core::TimePoint t, int64_t window) const {
  int64_t s = unixSecond(t);
  // The window is the seconds since the play started, clamped to 1..window. For example, a play 10
  // s old with 1250000 bytes in its buckets gives 1250000 * 8 / 10 = 1000000 bits per second.
  int64_t w = std::clamp<int64_t>(s - unixSecond(startedAt), 1, window);
  int64_t sum = 0;
  for (const auto& b : rate) {
    // A bucket counts only if its own second falls inside the window, so slots left over from
    // older seconds are ignored.
    if (b.second > s - w && b.second <= s) sum += b.bytes;
  }
  return sum * 8 / w;
}

void Tracker::live::addBytes(core::TimePoint t, int64_t n) {
  int64_t s = unixSecond(t);
  // A ring of 32 one-second buckets indexed by the second mod 32, made non-negative for negative
  // seconds. A slot still holding an older second is reset before adding.
  auto& b = rate[static_cast<size_t>(((s % 32) + 32) % 32)];
  if (b.second != s) {
    b.second = s;
    b.bytes = 0;
  }
  b.bytes += n;
  bytes += n;
}

PlayAuto Tracker::live::playAuto() const {
  return PlayAuto{autoState.on, autoState.step, autoState.floor, autoState.switches};
}

Tracker::rowValues Tracker::values(const live& p) {
  rowValues v;
  v.row = p.row;
  v.state = p.state;
  v.lastSeen = p.lastSeen;
  v.playedMs = p.playedMs;
  v.pausedMs = p.pausedMs;
  v.bufferingMs = p.bufferingMs;
  v.startPos = p.startPos;
  v.pos = p.pos;
  v.maxPos = p.maxPos;
  v.durationMs = p.durationMs;
  v.completed = p.completed;
  v.stream = p.stream;
  v.bytes = p.bytes;
  // The auto column text is set only once automatic quality is on or a switch has been recorded;
  // otherwise it stays empty.
  if (p.autoState.on || !p.autoState.switches.empty()) v.autoText = jsonText(Json(p.playAuto()));
  return v;
}

// ---------------------------------------------------------------- automatic quality hooks
//
// Automatic quality per play plugs in here; until it does, a play only
// records what its player reports of its link and stalls, and no directive
// other than "stop" is ever given.

namespace {

// Starts fresh counters for a new play. Automatic quality is on only for quality "auto".
void startAuto(autoPlay& a, const Stream& s) {
  a = autoPlay{};
  a.on = s.Quality == "auto";
  a.step = s.Step;
}

void continueAuto(autoPlay& a, const Stream& next) {
  a.step = next.Step;
  a.on = next.Quality == "auto";
  // Player stall counts restart with each stream, so the totals so far move into the before
  // fields; the live total is before plus current.
  a.stallsBefore += a.stalls;
  a.stallMsBefore += a.stallMs;
  a.stalls = 0;
  a.stallMs = 0;
}

// The automatic-quality step of a heartbeat: (directive, changed).
std::pair<std::optional<Directive>, bool> autoBeat(autoPlay& a, const Beat& beat) {
  // A throughput of zero or less and a negative stall count mean the player did not report them.
  // The first positive startup time is kept and later ones are ignored.
  if (beat.ThroughputBps > 0) a.throughput = beat.ThroughputBps;
  if (beat.Stalls >= 0) {
    a.stalls = beat.Stalls;
    a.stallMs = beat.StallMs;
  }
  if (a.startupMs == 0 && beat.StartupMs > 0) a.startupMs = beat.StartupMs;
  return {std::nullopt, false};
}

}  // namespace

// ---------------------------------------------------------------- tracker

Tracker::Tracker(db::DB* db, std::shared_ptr<events::Bus> bus, std::optional<core::Logger> log,
                 std::shared_ptr<activity::Sessions> sessions, const date::time_zone* loc,
                 const core::WaitClock* clock, EndHook on_end, UpgradeReadyFunc upgrade_ready, activity::Config cfg)
    : db_(db),
      bus_(std::move(bus)),
      log_(log ? *log : core::NewLogger("info", "text")),
      sessions_(std::move(sessions)),
      loc_(loc),
      clock_(clock ? clock : &core::SystemWaitClock::Instance()),
      onEnd_(std::move(on_end)),
      upgradeReady_(std::move(upgrade_ready)),
      cfg_(cfg) {
  // Without a zone, the host's zone is used, falling back to UTC if looking it up throws.
  if (!loc_) {
    try {
      loc_ = date::current_zone();
    } catch (...) {
      loc_ = date::locate_zone("UTC");
    }
  }
}

Tracker::~Tracker() = default;

activity::Config Tracker::Config() const {
  std::lock_guard lock(mu_);
  return cfg_;
}

void Tracker::SetConfig(const activity::Config& cfg) {
  {
    std::lock_guard lock(mu_);
    cfg_ = cfg;
  }
  // Bumped after the lock is released so that readers of the version see the new config.
  version_.fetch_add(1);
}


core::Result<std::string> Tracker::Begin(const core::Context& ctx, PlayStart start) {
  // The shared lock is held for the whole Begin, so ForgetUser, which takes it exclusively, cannot
  // remove a user between the check below and the play being stored.
  std::shared_lock users(userMu_);
  if (db_) {
    TRY(db::One<int64_t>(*db_, ctx, "SELECT id FROM users WHERE id = ?", {start.UserID}));
  }
  core::TimePoint t = clock_->Now();
  // A restarted play that brings no stream inherits the previous play's; the lookup is scoped to
  // the same user.
  if (start.Stream.Mode.empty() && !start.PreviousPlayID.empty()) {
    start.Stream = lastStream(ctx, start.PreviousPlayID, start.UserID);
  }
  if (start.Stream.Mode.empty()) start.Stream.Mode = "direct";
  if (start.ID.empty()) start.ID = TRY(NewPlayID());

  auto p = std::make_unique<live>();
  p->id = start.ID;
  p->userID = start.UserID;
  p->userName = start.UserName;
  p->device = start.Device;
  p->ip = start.IP.IsValid() ? start.IP.Unmap() : netguard::Addr();
  p->network = netguard::Classify(p->ip);
  p->fileID = start.FileID;
  p->item = start.Item;
  p->stream = std::move(start.Stream);
  p->state = "buffering";
  p->startedAt = p->lastSeen = p->stateAt = p->lastWrite = p->lastPublish = t;
  p->startPos = p->pos = p->maxPos = start.PositionMs;
  p->durationMs = start.DurationMs;
  p->watchedAtMs = start.WatchedAtMs;
  startAuto(p->autoState, p->stream);

  // With history off or no database, the play lives only in memory; its row stays 0, and end then
  // skips finishing a row.
  if (start.RecordHistory && db_) {
    auto [row, device_id] = TRY(insert(ctx, *p));
    p->row = row;
    p->device.ID = device_id;
  }

  std::string id = p->id;
  playEvent e;
  {
    std::lock_guard lock(mu_);
    // The event is built under the lock because it reads the Household setting.
    e = eventOf("activity.started", id, p->userID, p->state, p->pos, cfg_.Household);
    plays_[id] = std::move(p);
  }
  publish(bus_.get(), e.type, e.data, e.to);
  return id;
}

core::Status Tracker::ContinueWithSwitch(const core::Context& ctx, const std::string& play_id, int64_t user_id,
                                         int64_t file_id, int64_t duration_ms, int64_t watched_at_ms,
                                         activity::Stream stream, int64_t generation) {
  rowValues v;
  playEvent e;
  {
    std::lock_guard lock(mu_);
    // A terminated play is refused with its note's message before any lookup.
    if (auto note = terminated_.find(play_id); note != terminated_.end()) {
      return std::unexpected(Terminated(note->second.message));
    }
    auto it = plays_.find(play_id);
    if (it == plays_.end() || it->second->userID != user_id || it->second->fileID != file_id) {
      return core::Fail(kErrNoSuchPlay);
    }
    live& p = *it->second;
    // Only a switch the tracker proposed carries a generation, and none is
    // pending until automatic quality negotiates one.
    if (generation != 0) return core::Fail(kErrStaleSwitch);
    core::TimePoint t = clock_->Now();
    p.stream = std::move(stream);
    p.durationMs = duration_ms;
    p.watchedAtMs = watched_at_ms;
    p.lastSeen = t;
    continueAuto(p.autoState, p.stream);
    // Both timers restart because the row is written and the update published right away.
    p.lastWrite = p.lastPublish = t;
    v = values(p);
    e = eventOf("activity.updated", p.id, p.userID, p.state, p.pos, cfg_.Household);
  }
  write(ctx, v);
  publish(bus_.get(), e.type, e.data, e.to);
  return {};
}

double Tracker::transcodeSpeed(const std::string& play_id) {
  if (!sessions_) return 0;
  std::string session;
  {
    std::lock_guard lock(mu_);
    auto it = plays_.find(play_id);
    if (it == plays_.end()) return 0;
    session = it->second->stream.SessionID;
  }
  if (session.empty()) return 0;
  auto info = sessions_->Get(session);
  return info ? info->Speed : 0;
}

core::Result<std::optional<Directive>> Tracker::Heartbeat(const core::Context& ctx, const std::string& play_id,
                                                          int64_t user_id, int64_t file_id, const Beat& beat) {
  (void)transcodeSpeed(play_id);  // read for automatic quality, outside the lock
  std::optional<Directive> directive;
  std::optional<rowValues> row;
  std::optional<playEvent> update;
  std::optional<ended> finished;
  {
    std::unique_lock lock(mu_);
    if (auto note = terminated_.find(play_id); note != terminated_.end()) {
      // A terminated play gets a stop directive carrying the termination message instead of an
      // error, so the player can show why it stopped.
      return std::optional<Directive>(Directive{"stop", note->second.message, "", 0});
    }
    auto it = plays_.find(play_id);
    if (it == plays_.end() || it->second->userID != user_id || it->second->fileID != file_id) {
      return core::Fail(kErrNoSuchPlay);
    }
    live& p = *it->second;
    core::TimePoint t = clock_->Now();
    bool changed = p.apply(t, beat.State, beat.PositionMs, beat.BufferedMs);
    if (beat.State == "stopped" || beat.State == "closed") {
      // A stop within 2000 ms of a known duration counts as the end. For example, a stop at
      // 3598500 of a 3600000 ms item gives "ended"; with an unknown duration the reported state is
      // the reason.
      std::string reason = p.durationMs > 0 && p.pos >= p.durationMs - 2000 ? "ended" : beat.State;
      finished = ended{std::move(it->second), reason, t, ""};
      plays_.erase(it);
    } else {
      auto [d, auto_changed] = autoBeat(p.autoState, beat);
      directive = std::move(d);
      changed = changed || auto_changed;
      // Unchanged beats write the row at most once per kWriteEvery and publish at most once per
      // kPublishEvery.
      if (changed || t - p.lastWrite >= kWriteEvery) {
        p.lastWrite = t;
        row = values(p);
      }
      if (changed || t - p.lastPublish >= kPublishEvery) {
        p.lastPublish = t;
        update = eventOf("activity.updated", p.id, p.userID, p.state, p.pos, cfg_.Household);
      }
    }
  }
  if (finished) {
    // The play has already left plays_, so end runs without the lock.
    end(std::move(*finished));
    return std::optional<Directive>();
  }
  if (row) write(ctx, *row);
  if (update) publish(bus_.get(), update->type, update->data, update->to);
  return directive;
}

std::optional<Tracker::WatchMark> Tracker::WatchedAt(const std::string& play_id, int64_t user_id,
                                                     int64_t file_id) const {
  std::lock_guard lock(mu_);
  auto it = plays_.find(play_id);
  if (it == plays_.end() || it->second->userID != user_id || it->second->fileID != file_id) return std::nullopt;
  return WatchMark{it->second->watchedAtMs, it->second->durationMs};
}

core::Status Tracker::Known(const std::string& play_id, int64_t user_id, int64_t file_id) const {
  std::lock_guard lock(mu_);
  if (auto note = terminated_.find(play_id); note != terminated_.end()) {
    return std::unexpected(Terminated(note->second.message));
  }
  auto it = plays_.find(play_id);
  if (it != plays_.end() && it->second->userID == user_id && it->second->fileID == file_id) return {};
  return core::Fail(kErrNoSuchPlay);
}

bool Tracker::ValidateSwitch(const std::string&, int64_t, int64_t, uint64_t generation) const {
  return generation == 0;
}

Tracker::AutoHint Tracker::AutoHintForSwitch(const std::string&, int64_t, int64_t, const std::string&, uint64_t,
                                             const netguard::Addr&) const {
  return {};
}

// Unlike Known, an unknown play id passes; only a play that is present with another user or file
// is refused.
core::Status Tracker::CheckStream(const std::string& play_id, int64_t user_id, int64_t file_id) const {
  std::lock_guard lock(mu_);
  if (auto note = terminated_.find(play_id); note != terminated_.end()) {
    return std::unexpected(Terminated(note->second.message));
  }
  auto it = plays_.find(play_id);
  if (it != plays_.end() && (it->second->userID != user_id || it->second->fileID != file_id)) {
    return core::Fail(kErrNoSuchPlay);
  }
  return {};
}

void Tracker::ForgetUser(int64_t user_id) {
  // The exclusive lock waits for any Begin in progress.
  std::unique_lock users(userMu_);
  std::vector<std::string> removed;
  {
    std::lock_guard lock(mu_);
    core::TimePoint t = clock_->Now();
    for (auto it = plays_.begin(); it != plays_.end();) {
      if (it->second->userID == user_id) {
        removed.push_back(it->first);
        // A note ensures the player's next beat is answered with a stop that says why.
        terminated_[it->first] = termination{"Account deleted.", t};
        it = plays_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The user's rows leave the database with the user: nothing is finished
  // and no stop is published.
  for (const auto& id : removed) {
    if (onEnd_) onEnd_(id);
  }
  for (const auto& id : removed) {
    if (sessions_) sessions_->StopPlay(id, user_id);
  }
  version_.fetch_add(1);
}

bool Tracker::AddBytes(const std::string& play_id, int64_t bytes) {
  core::TimePoint t = clock_->Now();
  std::lock_guard lock(mu_);
  // Notes are rare: skip hashing the id for them when there are none.
  if (!terminated_.empty() && terminated_.find(play_id) != terminated_.end()) return false;
  if (auto it = plays_.find(play_id); it != plays_.end()) it->second->addBytes(t, bytes);
  return true;
}

void Tracker::MarkServerPaced(const std::string& play_id, uint64_t generation) {
  core::TimePoint t = clock_->Now();
  std::lock_guard lock(mu_);
  auto it = plays_.find(play_id);
  if (it == plays_.end()) return;
  it->second->pacedUntil = t + kPacedFor;
  it->second->paceGeneration = generation;
}

core::Status Tracker::Terminate(const core::Context& ctx, const std::string& play_id, const std::string& message) {
  (void)ctx;  // the end of the play must not depend on the admin's request
  std::unique_ptr<live> p;
  core::TimePoint t;
  {
    std::lock_guard lock(mu_);
    auto it = plays_.find(play_id);
    if (it == plays_.end()) return core::Fail(kErrNoSuchPlay);
    t = clock_->Now();
    p = std::move(it->second);
    plays_.erase(it);
    // The note is stored while the play is removed, so a heartbeat racing this call gets a stop
    // rather than an unknown-play error.
    terminated_[play_id] = termination{message, t};
  }
  // The session is stopped first, and end then releases it.
  if (sessions_) sessions_->StopPlay(p->id, p->userID);
  end(ended{std::move(p), "terminated", t, message});
  return {};
}

void Tracker::end(ended e) {
  const live& p = *e.play;
  if (onEnd_) onEnd_(p.id);
  if (sessions_) sessions_->ReleasePlay(p.id, p.userID);
  version_.fetch_add(1);
  bool household;
  {
    // Only the setting is read under the lock; end is always called with mu_ released.
    std::lock_guard lock(mu_);
    household = cfg_.Household;
  }
  auto ev = eventOf("activity.stopped", p.id, p.userID, "stopped", p.pos, household, e.reason, e.message);
  publish(bus_.get(), ev.type, ev.data, ev.to);
  if (p.row == 0) return;
  rowValues v = values(p);
  // A finish started by a request completes even when its client goes away.
  if (auto st = finishRow(core::Context::Background(), p.row, &v, e.at, e.reason); !st) {
    log_.Error("could not finish play", {{"play", p.id}, {"err", st.error()}});
  }
}

std::vector<Tracker::ended> Tracker::reapLocked(core::TimePoint t) {
  std::vector<ended> out;
  for (auto it = plays_.begin(); it != plays_.end();) {
    if (t - it->second->lastSeen > kSilence) {
      // A silent play ends at its last sighting, not at the time it is reaped.
      core::TimePoint at = it->second->lastSeen;
      out.push_back(ended{std::move(it->second), "timeout", at, ""});
      it = plays_.erase(it);
    } else {
      ++it;
    }
  }
  // Notes older than kNoteLife are dropped here, so terminated_ does not grow without bound.
  std::erase_if(terminated_, [&](const auto& kv) { return t - kv.second.at > kNoteLife; });
  return out;
}

void Tracker::reap() {
  std::vector<ended> gone;
  {
    std::lock_guard lock(mu_);
    gone = reapLocked(clock_->Now());
  }
  for (auto& e : gone) end(std::move(e));
}

void Tracker::trimLogged(const core::Context& ctx) {
  auto n = Trim(ctx);
  if (!n) {
    // A failure caused by shutdown is not logged.
    if (!ctx.Done()) log_.Error("could not trim old plays", {{"err", n.error()}});
    return;
  }
  if (*n > 0) log_.Info("trimmed old plays", {{"plays", *n}});
}

void Tracker::Run(const core::Context& ctx) {
  try {
    // Plays left open by an earlier run are closed before any trimming or reaping.
    if (auto st = Recover(ctx); !st && !ctx.Done()) {
      log_.Error("could not close plays left open", {{"err", st.error()}});
    }
    trimLogged(ctx);
    core::TimePoint start = clock_->Now();
    core::TimePoint next_reap = start + kReapEvery;
    core::TimePoint next_trim = start + kTrimEvery;
    auto st = ctx.StopToken();
    while (!ctx.Done()) {
      core::TimePoint next = std::min(next_reap, next_trim);
      // A sleep cut short without the context being done just goes round the loop again.
      if (!clock_->Sleep(next - clock_->Now(), st) && ctx.Done()) return;
      core::TimePoint now = clock_->Now();
      if (now >= next_reap) {
        reap();
        while (next_reap <= now) next_reap += kReapEvery;
      }
      if (now >= next_trim) {
        trimLogged(ctx);
        while (next_trim <= now) next_trim += kTrimEvery;
      }
    }
  } catch (const std::exception& e) {
    // An exception ends the loop for good; it is only logged.
    log_.Error("activity loop failed", {{"err", std::string(e.what())}});
  }
}

int Tracker::Playing() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(plays_.size());
}

std::pair<std::vector<LivePlay>, Summary> Tracker::Live(int64_t viewer_id, bool is_admin) const {
  std::vector<LivePlay> out;
  Summary sum;
  std::vector<std::pair<size_t, std::string>> sessions;
  {
    core::TimePoint t = clock_->Now();
    std::lock_guard lock(mu_);
    for (const auto& [id, pp] : plays_) {
      const live& p = *pp;
      // Non-admins see only their own plays unless the household view is on.
      if (!is_admin && !cfg_.Household && p.userID != viewer_id) continue;
      LivePlay v;
      v.ID = p.id;
      v.User = UserRef{p.userID, p.userName};
      v.Device = p.device;
      // An IP address is shown only to admins and to the play's own user, even in the household
      // view.
      if (p.ip.IsValid() && (is_admin || p.userID == viewer_id)) v.IP = p.ip.String();
      v.Network = p.network;
      v.State = p.state;
      v.StartedAt = p.startedAt;
      v.LastSeenAt = p.lastSeen;
      v.PositionMs = p.position(t);
      v.BufferedMs = p.bufferedMs;
      v.DurationMs = p.durationMs;
      v.PlayedMs = p.playedMs;
      v.PausedMs = p.pausedMs;
      v.FileID = p.fileID;
      v.Item = p.item;
      v.Stream = p.stream;
      v.BytesSent = p.bytes;
      v.Bandwidth = p.bitsPerSecond(t, 30);
      v.ServerPaced = t < p.pacedUntil;
      v.UploadGeneration = p.paceGeneration;
      v.Throughput = p.autoState.throughput;
      v.Stalls = p.autoState.stallsBefore + p.autoState.stalls;
      v.StallMs = p.autoState.stallMsBefore + p.autoState.stallMs;
      v.StartupMs = p.autoState.startupMs;
      static_cast<PlayAuto&>(v.Auto) = p.playAuto();
      // Every play counts toward Streams, but only the four known modes have their own counts. Any
      // network other than local or tailnet is counted as remote.
      sum.Streams++;
      if (p.stream.Mode == "direct") {
        sum.Direct++;
      } else if (p.stream.Mode == "remux") {
        sum.Remux++;
      } else if (p.stream.Mode == "audio") {
        sum.Audio++;
      } else if (p.stream.Mode == "transcode") {
        sum.Transcode++;
      }
      if (p.network == "local") {
        sum.Bandwidth.Local += v.Bandwidth;
      } else if (p.network == "tailnet") {
        sum.Bandwidth.Tailnet += v.Bandwidth;
      } else {
        sum.Bandwidth.Remote += v.Bandwidth;
      }
      // Session lookups are noted by index and made after the lock is released.
      if (!p.stream.SessionID.empty()) sessions.emplace_back(out.size(), p.stream.SessionID);
      out.push_back(std::move(v));
    }
  }
  if (sessions_) {
    for (const auto& [i, session] : sessions) {
      if (auto info = sessions_->Get(session)) {
        out[i].Transcode = activity::Transcode{info->Speed, info->PositionMs, info->Preparation};
      }
    }
  }
  // Oldest first; plays that started at the same time keep the order of plays_.
  std::stable_sort(out.begin(), out.end(),
                   [](const LivePlay& a, const LivePlay& b) { return a.StartedAt < b.StartedAt; });
  return {std::move(out), sum};
}

}  // namespace pellucine::activity
