/*
 * Describes the JSON records for watch state, progress reports and Continue watching, and
 * registers the HTTP operations that read and change watch state. A progress report goes through
 * the handler's user and service checks into reportProgress. That function loads the file, reads
 * the tracker's watched mark and sends it a heartbeat, which may start a replacement play. It then
 * maps the file to its movie or episodes and stores the position through the watchstate service,
 * marking the item completed past its watched point. The marking operations call the service
 * directly after needWatch succeeds, and the Continue watching list turns query rows into
 * ContinueItem cards.
 */
#include "api/watch.h"

#include <fmt/format.h>

#include <cstdlib>

#include "activity/tracker.h"
#include "api/access.h"
#include "api/activity.h"
#include "api/markers.h"
#include "api/operation.h"
#include "db/stored_time.h"
#include "playback/manager.h"
#include "playback/segments.h"
#include "watchstate/watchstate.h"

namespace pellucine::api {

// ---------------------------------------------------------------- records

void Describe(Record<WatchState>& r) {
  r.Name("WatchState");
  r.Field("positionMs", &WatchState::positionMs, {.doc = "Position in milliseconds"});
  r.Field("durationMs", &WatchState::durationMs, {.doc = "Duration in milliseconds"});
  r.Field("completed", &WatchState::completed, {.doc = "Watched"});
  r.Field("fileId", &WatchState::fileId, {.doc = "Version the position refers to.", .omit_empty = true});
  r.Field("updatedAt", &WatchState::updatedAt, {.doc = "When the state last changed"});
}

// Only a stored Completed of exactly 1 reads as watched; any other integer reads as not completed.
WatchState watchFromDB(const db::WatchState& row) {
  return WatchState{.positionMs = row.PositionMs,
                    .durationMs = row.DurationMs,
                    .completed = row.Completed == 1,
                    .fileId = row.MediaFileID,
                    .updatedAt = db::ParseTime(row.UpdatedAt)};
}

void Describe(Record<ContinueItem>& r) {
  r.Name("ContinueItem");
  r.Field("kind", &ContinueItem::kind, {.enum_values = {"movie", "episode"}});
  r.Field("title", &ContinueItem::title);
  r.Field("subtitle", &ContinueItem::subtitle, {.omit_empty = true});
  r.Field("posterPath", &ContinueItem::posterPath, {.omit_empty = true});
  r.Field("backdropPath", &ContinueItem::backdropPath, {.omit_empty = true});
  r.Field("stillPath", &ContinueItem::stillPath, {.omit_empty = true});
  r.Field("fileId", &ContinueItem::fileId);
  r.Field("movieId", &ContinueItem::movieId, {.omit_empty = true});
  r.Field("showId", &ContinueItem::showId, {.omit_empty = true});
  r.Field("episodeId", &ContinueItem::episodeId, {.omit_empty = true});
  r.Field("seasonNumber", &ContinueItem::seasonNumber, {.omit_empty = true});
  r.Field("episodeNumber", &ContinueItem::episodeNumber, {.omit_empty = true});
  r.Field("positionMs", &ContinueItem::positionMs);
  r.Field("durationMs", &ContinueItem::durationMs);
  r.Field("updatedAt", &ContinueItem::updatedAt);
  r.Field("contentRating", &ContinueItem::contentRating,
          {.doc = "The movie's or the show's US certification from TMDB; absent when it has none.",
           .omit_empty = true,
           .example_json = "\"TV-14\""});
  r.Field("overview", &ContinueItem::overview,
          {.doc = "The episode's summary, or the movie's; absent when TMDB has none.", .omit_empty = true});
  r.Field("tmdbId", &ContinueItem::tmdbId,
          {.doc = "The movie's TMDB id, or for an episode its show's, so an app signed in to several servers shows "
                  "one card for a title on more than one.",
           .omit_empty = true});
}

namespace {

// Decoded body of a progress report; omitted fields stay zero or empty because of omit_empty,
// except the two optionals, where absence must differ from zero.
struct ProgressInputBody {
  int64_t renditionHeight = 0;
  int64_t renditionBitrate = 0;
  int64_t positionMs = 0;
  int64_t durationMs = 0;
  std::string playId;
  std::string state;
  int64_t bufferedMs = 0;
  int64_t throughputBps = 0;
  // Kept optional and passed through to the beat unchanged, so a missing age is not mistaken for a
  // fresh sample of age zero.
  std::optional<int64_t> throughputAgeMs;
  uint64_t switchGeneration = 0;
  uint64_t switchFailedGeneration = 0;
  // Optional so that a player that counted no stalls (0) differs from one that does not count
  // them; beatOf turns absence into -1.
  std::optional<int64_t> stalls;
  int64_t stallMs = 0;
  int64_t startupMs = 0;
};

void Describe(Record<ProgressInputBody>& r) {
  r.Name("ProgressInputBody");
  r.Field("renditionHeight", &ProgressInputBody::renditionHeight, {.omit_empty = true, .minimum = 0, .maximum = 4320});
  r.Field("renditionBitrate", &ProgressInputBody::renditionBitrate, {.omit_empty = true, .minimum = 0});
  // The only required field; every other field may be left out.
  r.Field("positionMs", &ProgressInputBody::positionMs, {.required = true, .minimum = 0});
  r.Field("durationMs", &ProgressInputBody::durationMs, {.omit_empty = true, .minimum = 0});
  r.Field("playId", &ProgressInputBody::playId,
          {.doc = "The playId the playback decision returned.", .omit_empty = true, .pattern = "^[0-9a-f]{16}$"});
  r.Field("state", &ProgressInputBody::state,
          {.doc = "Defaults to playing.",
           .omit_empty = true,
           .enum_values = {"playing", "paused", "buffering", "stopped", "closed"}});
  r.Field("bufferedMs", &ProgressInputBody::bufferedMs,
          {.doc = "How far ahead of the position the player has buffered.", .omit_empty = true, .minimum = 0});
  r.Field("throughputBps", &ProgressInputBody::throughputBps,
          {.doc = "The player's own estimate of its link to the server, from its downloads, in bits per second; omit "
                  "when it has none.",
           .omit_empty = true,
           .minimum = 0});
  r.Field("throughputAgeMs", &ProgressInputBody::throughputAgeMs,
          {.doc = "API level 24: age in milliseconds of the latest completed media transfer used for throughputBps. "
                  "Missing or stale samples never justify recovery.",
           .omit_empty = true,
           .minimum = 0});
  r.Field("switchGeneration", &ProgressInputBody::switchGeneration,
          {.doc = "API level 24: acknowledge this quality generation only after its first frame plays.",
           .omit_empty = true});
  r.Field("switchFailedGeneration", &ProgressInputBody::switchFailedGeneration,
          {.doc = "API level 24: this quality generation failed to prepare or play; keep the previous stream when "
                  "available.",
           .omit_empty = true});
  r.Field("stalls", &ProgressInputBody::stalls,
          {.doc = "Rebuffers since this playback decision: buffering after the first frame that no seek, reload or "
                  "resume caused. Omit when the player does not count them.",
           .omit_empty = true,
           .minimum = 0});
  r.Field("stallMs", &ProgressInputBody::stallMs, {.doc = "Time those rebuffers took.", .omit_empty = true, .minimum = 0});
  r.Field("startupMs", &ProgressInputBody::startupMs,
          {.doc = "From asking for this decision to its first frame.", .omit_empty = true, .minimum = 0});
}

// The file id comes from the URL path and the rest from the request body.
struct ProgressInput {
  int64_t id = 0;
  ProgressInputBody body;
};
void Describe(Record<ProgressInput>& r) {
  r.Path("id", &ProgressInput::id, {.doc = "Media file ID."});
  r.Body(&ProgressInput::body);
}

// API copy of the tracker's activity::Directive, filled by directiveOf.
struct Directive {
  std::string action;
  std::string message;
  std::string quality;
  uint64_t generation = 0;
};
void Describe(Record<Directive>& r) {
  r.Name("Directive");
  r.Field("action", &Directive::action, {.enum_values = {"stop", "quality"}});
  r.Field("message", &Directive::message, {.omit_empty = true});
  r.Field("quality", &Directive::quality,
          {.omit_empty = true, .enum_values = {"original", "2160", "1080", "720", "480", "360"}});
  r.Field("generation", &Directive::generation,
          {.doc = "Negotiated quality switch generation. Older step-down-only players do not receive it.",
           .omit_empty = true});
}

// The stored WatchState fields plus the tracker's answer and, when a lost play was replaced, the
// new play id.
struct Progress {
  int64_t positionMs = 0;
  int64_t durationMs = 0;
  bool completed = false;
  std::optional<int64_t> fileId;
  core::TimePoint updatedAt{};
  std::optional<Directive> directive;
  std::string playId;
};
void Describe(Record<Progress>& r) {
  r.Name("Progress");
  r.Field("positionMs", &Progress::positionMs, {.doc = "Position in milliseconds"});
  r.Field("durationMs", &Progress::durationMs, {.doc = "Duration in milliseconds"});
  r.Field("completed", &Progress::completed, {.doc = "Watched"});
  r.Field("fileId", &Progress::fileId, {.doc = "Version the position refers to.", .omit_empty = true});
  r.Field("updatedAt", &Progress::updatedAt, {.doc = "When the state last changed"});
  r.Field("directive", &Progress::directive, {.omit_empty = true});
  r.Field("playId", &Progress::playId,
          {.doc = "Set when the play had ended (it timed out or the server restarted) and a new one carries on; send "
                  "this one from now on.",
           .omit_empty = true});
}

struct ProgressOutput {
  Progress body;
};
void Describe(Record<ProgressOutput>& r) { r.Body(&ProgressOutput::body); }

struct WatchItemInput {
  std::string type;
  int64_t id = 0;
};
void Describe(Record<WatchItemInput>& r) {
  r.Path("type", &WatchItemInput::type, {.enum_values = {"movie", "episode"}});
  r.Path("id", &WatchItemInput::id);
}

struct SeasonWatchInput {
  int64_t id = 0;
  int64_t number = 0;
};
void Describe(Record<SeasonWatchInput>& r) {
  r.Path("id", &SeasonWatchInput::id, {.doc = "Show ID."});
  r.Path("number", &SeasonWatchInput::number);
}

struct ShowIDInput {
  int64_t id = 0;
};
void Describe(Record<ShowIDInput>& r) { r.Path("id", &ShowIDInput::id, {.doc = "Show ID."}); }

struct ContinueList {
  std::vector<ContinueItem> items;
};
void Describe(Record<ContinueList>& r) {
  r.Name("ContinueList");
  r.Field("items", &ContinueList::items);
}
struct ContinueOutput {
  ContinueList body;
};
void Describe(Record<ContinueOutput>& r) { r.Body(&ContinueOutput::body); }

// Cap on the rows the Continue watching list returns per request.
constexpr int64_t kContinueLimit = 20;
// The tracker's watched mark is reused only when its duration is within this of the reported one:
// a mark taken at 3,600,000 ms against a report of 3,601,500 ms differs by 1,500 and is used,
// while 3,603,000 ms is recomputed from segments.
constexpr int64_t kMarkToleranceMs = 2000;

// Fails with 503 when there are no deps or no watch service; the returned pointer is borrowed from
// deps->Watch and is used only while the captured deps is alive.
core::Result<watchstate::Service*> needWatch(const std::shared_ptr<const WatchDeps>& deps) {
  if (!deps || !deps->Watch) return core::Fail(NewError(503, "watch state is not available"));
  return deps->Watch.get();
}

// The generation is cast to unsigned, and a zero generation is left out of the JSON because of
// omit_empty.
Directive directiveOf(const activity::Directive& d) {
  return Directive{d.Action, d.Message, d.Quality, static_cast<uint64_t>(d.Generation)};
}

// Converts the report into the tracker's beat; an empty state becomes "playing" as the field's doc
// promises, and the unsigned switch generations are cast to signed.
activity::Beat beatOf(const ProgressInputBody& b) {
  activity::Beat beat;
  beat.RenditionHeight = b.renditionHeight;
  beat.RenditionBitrate = b.renditionBitrate;
  beat.PositionMs = b.positionMs;
  beat.State = b.state.empty() ? "playing" : b.state;
  beat.BufferedMs = b.bufferedMs;
  beat.ThroughputBps = b.throughputBps;
  beat.Stalls = b.stalls.value_or(-1);
  beat.StallMs = b.stallMs;
  beat.StartupMs = b.startupMs;
  beat.ThroughputAgeMs = b.throughputAgeMs;
  beat.SwitchGeneration = static_cast<int64_t>(b.switchGeneration);
  beat.SwitchFailedGeneration = static_cast<int64_t>(b.switchFailedGeneration);
  return beat;
}

// The tracker's answer to a report, and the id of a play started in place
// of one the tracker lost (a timeout, a restart). Never fails the report.
std::pair<std::optional<Directive>, std::string> heartbeat(const httpd::Request& r, const ProgressInputBody& in,
                                                           const WatchDeps& deps, const auth::User& user,
                                                           const db::MediaFile& file) {
  // Built once so that the retry against a replacement play sends exactly the same report.
  const activity::Beat beat = beatOf(in);
  auto toOut = [](const std::optional<activity::Directive>& d) {
    return d ? std::optional<Directive>(directiveOf(*d)) : std::nullopt;
  };
  // On success the player's play id stays in use, so no new id is returned.
  auto first = deps.Activity->Heartbeat(r.ctx, in.playId, user.ID, file.ID, beat);
  if (first) return {toOut(*first), ""};
  // A stopped or closed report never starts a replacement, since there is no playback left to
  // carry on.
  const bool ending = in.state == "stopped" || in.state == "closed";
  // Only a play the tracker no longer knows is replaced; any other error is logged and the report
  // still succeeds without a directive.
  if (!first.error().Is(activity::kErrNoSuchPlay) || ending) {
    deps.Log.Warn("could not record heartbeat", {{"play", in.playId}, {"err", first.error()}});
    return {std::nullopt, ""};
  }
  // The player still plays what the tracker forgot: carry on in a new play.
  activity::PlayStart start = playStart(r.ctx, &r, nullptr, PlayStartQueries(deps.Queries), deps.Log, user, file);
  // Links the replacement to the lost play and starts it at the reported position.
  start.PreviousPlayID = in.playId;
  start.PositionMs = in.positionMs;
  // The watched point is computed only for a known positive duration; otherwise WatchedAtMs keeps
  // its default.
  if (start.DurationMs > 0) {
    start.WatchedAtMs = playback::WatchedAt(
        storedSegments(r.ctx, deps.Queries, deps.Log, file.ID, start.DurationMs), start.DurationMs);
  }
  auto id = deps.Activity->Begin(r.ctx, std::move(start));
  // With no replacement, no id is returned and the player keeps sending its old play id.
  if (!id) {
    deps.Log.Warn("could not restart play", {{"play", in.playId}, {"err", id.error()}});
    return {std::nullopt, ""};
  }
  auto again = deps.Activity->Heartbeat(r.ctx, *id, user.ID, file.ID, beat);
  // The new id is still returned when this heartbeat fails, so the player switches to the play
  // that now exists.
  if (!again) {
    deps.Log.Warn("could not record heartbeat", {{"play", *id}, {"err", again.error()}});
    return {std::nullopt, *id};
  }
  return {toOut(*again), *id};
}

core::Result<ProgressOutput> reportProgress(httpd::Request& r, ProgressInput& in, const WatchDeps& deps) {
  auto user = TRY(currentUser(r));
  // An unknown file id becomes a 404 through notFound.
  auto file = WatchAreaQueries(deps.Queries).GetMediaFile(r.ctx, in.id);
  if (!file) return core::Fail(notFound(file.error(), "file not found"));
  Progress out;
  // The tracker's watched point for this play and the duration it was taken against; zero means
  // none, which makes watchedPoint compute the point from stored segments.
  int64_t mark_ms = 0, mark_duration_ms = 0;
  // The tracker is consulted only when one is configured and the player sent a play id; otherwise
  // the response carries no directive.
  if (deps.Activity && !in.body.playId.empty()) {
    // Read before the heartbeat, because the heartbeat may replace this play with a new one.
    if (auto m = deps.Activity->WatchedAt(in.body.playId, user.ID, file->ID)) {
      mark_ms = m->WatchedAtMs;
      mark_duration_ms = m->DurationMs;
    }
    auto [directive, new_id] = heartbeat(r, in.body, deps, user, *file);
    out.directive = std::move(directive);
    out.playId = new_id;
    // After a replacement the mark is read from the new play, and resets to zero if it has none
    // rather than keeping the lost play's.
    if (!new_id.empty()) {
      auto m = deps.Activity->WatchedAt(new_id, user.ID, file->ID);
      mark_ms = m ? m->WatchedAtMs : 0;
      mark_duration_ms = m ? m->DurationMs : 0;
    }
  }
  // Uses the play id the player sent, even when a replacement was started above.
  if (deps.Engine) deps.Engine->NoteViewer(in.body.playId, user.ID, in.body.positionMs);

  // Errors listing the file's items fail the request; an extra, or a file matched to nothing,
  // yields no ids.
  auto [kind, ids] = TRY(itemsForFile(r.ctx, deps.Queries, *file));
  if (!ids.empty()) {
    int64_t duration = in.body.durationMs;
    // Falls back to the file's stored duration when the player sent none.
    if (duration == 0 && file->DurationMs) duration = *file->DurationMs;
    bool completed = false;
    int64_t position = in.body.positionMs;
    // Without a known duration nothing can be marked completed, and the position is stored as
    // reported.
    if (duration > 0) {
      const int64_t point = watchedPoint(r.ctx, deps, file->ID, duration, mark_ms, mark_duration_ms);
      // Example: with a watched point of 3,312,000 ms, a report at 3,400,000 ms completes the item
      // and stores position 0, so the next play starts from the beginning.
      completed = in.body.positionMs >= point;
      if (completed) position = 0;
    }
    const std::string& state = in.body.state;
    // True only for a report with a play id whose state is playing or buffering (empty means
    // playing); paused, stopped and closed reports are not flagged Quiet.
    const bool playing =
        !in.body.playId.empty() && (state.empty() || state == "playing" || state == "buffering");
    watchstate::ProgressReport report;
    report.UserID = user.ID;
    report.ItemType = kind;
    report.ItemIDs = ids;
    report.MediaFileID = file->ID;
    report.PositionMs = position;
    report.DurationMs = duration;
    report.Completed = completed;
    report.Quiet = playing;
    // The response echoes the stored row rather than the input, so the client sees what was saved.
    auto row = TRY(deps.Watch->Report(r.ctx, report));
    WatchState w = watchFromDB(row);
    out.positionMs = w.positionMs;
    out.durationMs = w.durationMs;
    out.completed = w.completed;
    out.fileId = w.fileId;
    out.updatedAt = w.updatedAt;
    return ProgressOutput{std::move(out)};
  }
  // With no items, an extra or a tracked play is answered without storing anything.
  if (!in.body.playId.empty() || file->ExtraKind) {
    // Taken and not stored: an extra has no watch state, and an unmatched
    // file's play is still followed by the tracker.
    out.positionMs = in.body.positionMs;
    out.durationMs = in.body.durationMs;
    // Nothing was stored, so the time of this answer stands in as updatedAt.
    out.updatedAt = core::SystemClock::Instance().Now();
    return ProgressOutput{std::move(out)};
  }
  // Reached only by an unmatched, non-extra file reported without a play id.
  return core::Fail(NewError(409, "file is not matched to a movie or episode yet"));
}

// Rows whose ItemType is "movie" use the movie columns; every other row is built as an episode
// card, and fileId is 0 when the row has no file.
ContinueItem continueItem(const db::ListContinueWatchingItemsRow& row) {
  ContinueItem c;
  c.fileId = row.MediaFileID.value_or(0);
  c.positionMs = row.PositionMs;
  c.durationMs = row.DurationMs;
  c.updatedAt = db::ParseTime(row.UpdatedAt);
  if (row.ItemType == "movie") {
    c.kind = "movie";
    c.title = row.MovieTitle.value_or("");
    if (row.MovieYear) c.subtitle = std::to_string(*row.MovieYear);
    c.posterPath = row.MoviePosterPath.value_or("");
    c.backdropPath = row.MovieBackdropPath.value_or("");
    c.movieId = row.ItemID;
    c.contentRating = row.MovieContentRating.value_or("");
    c.overview = row.MovieOverview.value_or("");
    c.tmdbId = row.MovieTmdbID.value_or(0);
    return c;
  }
  c.kind = "episode";
  c.title = row.ShowTitle.value_or("");
  c.seasonNumber = row.SeasonNumber.value_or(0);
  c.episodeNumber = row.EpisodeNumber.value_or(0);
  // For season 1, episode 2 titled "Pilot" this gives "S01E02 Pilot".
  c.subtitle = seCode(c.seasonNumber, c.episodeNumber) + " " + row.EpisodeTitle.value_or("");
  c.posterPath = row.ShowPosterPath.value_or("");
  c.backdropPath = row.ShowBackdropPath.value_or("");
  c.stillPath = row.EpisodeStillPath.value_or("");
  c.showId = row.ShowID;
  c.episodeId = row.ItemID;
  c.contentRating = row.ShowContentRating.value_or("");
  c.overview = row.EpisodeOverview.value_or("");
  c.tmdbId = row.ShowTmdbID.value_or(0);
  return c;
}

// Any type other than "movie" is checked as an episode; the route's enum limits type to those two.
core::Status watchable(const core::Context& ctx, std::string_view type, int64_t id, WatchAreaQueries q) {
  if (type == "movie") {
    if (auto m = q.GetMovie(ctx, id); !m) return core::Fail(notFound(m.error(), "movie not found"));
  } else if (auto e = q.GetEpisode(ctx, id); !e) {
    return core::Fail(notFound(e.error(), "episode not found"));
  }
  return {};
}

}  // namespace

// ---------------------------------------------------------------- helpers

core::Result<std::pair<std::string, std::vector<int64_t>>> itemsForFile(const core::Context& ctx,
                                                                        WatchAreaQueries q,
                                                                        const db::MediaFile& file) {
  using Items = std::pair<std::string, std::vector<int64_t>>;
  // An extra with a non-empty kind has no items and so no watch state; a movie file maps to its
  // single movie; any other file maps to every episode it is linked to, which may be several or
  // none.
  if (file.ExtraKind && !file.ExtraKind->empty()) return Items{};
  if (file.MovieID) return Items{"movie", {*file.MovieID}};
  return Items{"episode", TRY(q.ListEpisodeIDsForFile(ctx, file.ID))};
}

// Reads the state of the first item only, so a multi-episode file reports its first episode's
// state; a missing row, and any failure to list the items, give nullopt without logging, while
// other read errors are logged.
std::optional<WatchState> watchForFile(const core::Context& ctx, const WatchDeps& deps, const auth::User& user,
                                       const db::MediaFile& file) {
  auto items = itemsForFile(ctx, deps.Queries, file);
  if (!items || items->second.empty()) return std::nullopt;
  auto row = WatchAreaQueries(deps.Queries).GetWatchState(ctx, user.ID, items->first, items->second.front());
  if (!row) {
    if (!row.error().Is(db::kErrNoRows)) {
      deps.Log.Warn("could not read watch state", {{"file", file.ID}, {"err", row.error()}});
    }
    return std::nullopt;
  }
  return watchFromDB(*row);
}

int64_t watchedPoint(const core::Context& ctx, const WatchDeps& deps, int64_t file_id, int64_t duration_ms,
                     int64_t mark_ms, int64_t mark_duration_ms) {
  // The tracker's mark wins when it is positive and taken against a duration within
  // kMarkToleranceMs; otherwise the point is computed from the file's stored segments for this
  // duration.
  if (mark_ms > 0 && std::llabs(mark_duration_ms - duration_ms) <= kMarkToleranceMs) return mark_ms;
  return playback::WatchedAt(storedSegments(ctx, deps.Queries, deps.Log, file_id, duration_ms), duration_ms);
}

core::Result<std::vector<ContinueItem>> continueWatching(const core::Context& ctx, WatchAreaQueries q,
                                                         int64_t limit, const auth::User& user) {
  std::vector<ContinueItem> out;
  // Rows keep the query's order and are capped by limit.
  for (const auto& row : TRY(q.ListContinueWatchingItems(ctx, user.ID, limit))) out.push_back(continueItem(row));
  return out;
}

int64_t resumePoint(const std::optional<WatchState>& w) {
  // No state, or a completed item, resumes from the start.
  if (!w || w->completed) return 0;
  // Steps 5 seconds back and never below 0: a position of 12,000 ms gives 7,000 ms, and 3,000 ms
  // gives 0.
  return std::max<int64_t>(0, w->positionMs - 5000);
}

int64_t resumeStart(const std::optional<WatchState>& w) {
  const int64_t p = resumePoint(w);
  // Points of 5,000 ms or less start from 0: a position of 9,000 ms gives a point of 4,000 ms, and
  // so a start of 0.
  return p > 5000 ? p : 0;
}

// Pads each number to at least two digits, giving "S01E02"; larger numbers print in full, as in
// "S100E01".
std::string seCode(int64_t season, int64_t episode) { return fmt::format("S{:02d}E{:02d}", season, episode); }

// ---------------------------------------------------------------- operations

void registerWatch(API& api, std::shared_ptr<const WatchDeps> deps) {
  const std::vector<std::string> tags{"watch"};
  Register<ProgressInput, ProgressOutput>(
      api,
      {.method = "PUT", .path = "/api/files/{id}/progress", .operation_id = "reportProgress",
       .summary = "Report the playback position of a file",
       .description = "Stores the position against the movie or episode(s) the file belongs to. Past the start of "
                      "the final credits, or 92% of the duration without them, the item is marked watched. A "
                      "trailer's reports are taken and not stored: it has no watch state.",
       .tags = tags, .max_body_bytes = kSmallBodyBytes, .errors = {404, 409, 422}},
      [deps](httpd::Request& r, ProgressInput& in) -> core::Result<ProgressOutput> {
        // The user is checked before the service, so a caller who is not signed in gets that error
        // ahead of any 503.
        TRY(currentUser(r));
        // Also ensures deps is non-null before reportProgress dereferences it.
        TRY(needWatch(deps));
        return reportProgress(r, in, *deps);
      });

  // One row per item operation; all four share one input type and one handler.
  struct ItemMark {
    const char* method;
    const char* path;
    const char* id;
    const char* summary;
    const char* description;
  };
  const ItemMark item_marks[] = {
      {"POST", "/api/watch/{type}/{id}/watched", "markWatched", "Mark a movie or episode watched", ""},
      {"DELETE", "/api/watch/{type}/{id}/watched", "markUnwatched", "Clear the watched mark and progress", ""},
      {"PUT", "/api/watch/{type}/{id}/hidden", "hideFromContinueWatching",
       "Take a movie or episode off Continue watching, keeping its place",
       "The position and watched mark stay. Playing the item again brings it back. Nothing happens when the "
       "signed-in person has no progress on it. From API level 34."},
      {"DELETE", "/api/watch/{type}/{id}/hidden", "showInContinueWatching",
       "Put a movie or episode taken off Continue watching back on it",
       "Undoes hideFromContinueWatching. From API level 34."},
  };
  // The operation id is copied into an owned string that the handler captures and dispatches on.
  for (const ItemMark& m : item_marks) {
    const std::string op = m.id;
    Register<WatchItemInput, Empty>(
        api,
        {.method = m.method, .path = m.path, .operation_id = op, .summary = m.summary,
         .description = m.description, .tags = tags, .errors = {404}},
        [deps, op](httpd::Request& r, WatchItemInput& in) -> core::Result<Empty> {
          auto user = TRY(currentUser(r));
          watchstate::Service* w = TRY(needWatch(deps));
          if (op == "markWatched") {
            // Only marking watched checks that the movie or episode exists first; the other three
            // operations go straight to the service.
            TRY(watchable(r.ctx, in.type, in.id, deps->Queries));
            TRY(w->MarkWatched(r.ctx, user.ID, in.type, in.id));
          } else if (op == "markUnwatched") {
            TRY(w->MarkUnwatched(r.ctx, user.ID, in.type, in.id));
          } else if (op == "hideFromContinueWatching") {
            TRY(w->Hide(r.ctx, user.ID, in.type, in.id));
          } else {
            TRY(w->Unhide(r.ctx, user.ID, in.type, in.id));
          }
          return Empty{};
        });
  }

  // Registers POST, which marks, and DELETE, which clears, for both the season and the whole-show
  // paths.
  for (const bool watched : {true, false}) {
    Register<SeasonWatchInput, Empty>(
        api,
        {.method = watched ? "POST" : "DELETE", .path = "/api/shows/{id}/seasons/{number}/watched",
         .operation_id = watched ? "markSeasonWatched" : "markSeasonUnwatched",
         .summary = watched ? "Mark every episode of a season watched" : "Clear the watched marks of a season",
         .tags = tags, .errors = {404}},
        [deps, watched](httpd::Request& r, SeasonWatchInput& in) -> core::Result<Empty> {
          auto user = TRY(currentUser(r));
          watchstate::Service* w = TRY(needWatch(deps));
          // The season is found by show id and season number, and the service is given the season
          // row's own id.
          auto season = WatchAreaQueries(deps->Queries).GetSeasonByNumber(r.ctx, in.id, in.number);
          if (!season) return core::Fail(notFound(season.error(), "season not found"));
          TRY(w->MarkSeason(r.ctx, user.ID, season->ID, watched));
          return Empty{};
        });
    Register<ShowIDInput, Empty>(
        api,
        {.method = watched ? "POST" : "DELETE", .path = "/api/shows/{id}/watched",
         .operation_id = watched ? "markShowWatched" : "markShowUnwatched",
         .summary = watched ? "Mark every episode of a show watched"
                            : "Clear the watched marks and progress of a whole show",
         .description = watched ? "Every episode TMDB lists, specials included, as marking each season does; one "
                                  "watch.changed event lists them all."
                                : "",
         .tags = tags, .errors = {404}},
        [deps, watched](httpd::Request& r, ShowIDInput& in) -> core::Result<Empty> {
          auto user = TRY(currentUser(r));
          watchstate::Service* w = TRY(needWatch(deps));
          // The show is looked up only to answer 404; MarkShow receives the id from the path.
          auto show = WatchAreaQueries(deps->Queries).GetShow(r.ctx, in.id);
          if (!show) return core::Fail(notFound(show.error(), "show not found"));
          TRY(w->MarkShow(r.ctx, user.ID, in.id, watched));
          return Empty{};
        });
  }

  Register<Empty, ContinueOutput>(
      api,
      {.method = "GET", .path = "/api/watch/continue", .operation_id = "listContinueWatching",
       .summary = "Items the user is partway through, newest first", .tags = tags},
      [deps](httpd::Request& r, Empty&) -> core::Result<ContinueOutput> {
        auto user = TRY(currentUser(r));
        TRY(needWatch(deps));
        // Only the first kContinueLimit rows are returned.
        return ContinueOutput{ContinueList{TRY(continueWatching(r.ctx, deps->Queries, kContinueLimit, user))}};
      });
}

}  // namespace pellucine::api
