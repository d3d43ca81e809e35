// The play store: the tracker's own statements over the shared database
// handle. Every change of several statements is one write transaction, so
// roll-ups and group fields are never seen half-updated.
#include <date/date.h>
#include <date/tz.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "activity/live.h"
#include "activity/tracker.h"
#include "db/db.h"
#include "db/stmt.h"
#include "db/stored_time.h"

namespace pellucine::activity {

using Json = nlohmann::ordered_json;

namespace {

// A file id of 0 or below is stored as NULL in media_file_id.
std::optional<int64_t> positiveOrNull(int64_t v) {
  if (v > 0) return v;
  return std::nullopt;
}

// An invalid address is stored as empty text rather than failing the insert.
std::string addrText(const netguard::Addr& a) { return a.IsValid() ? a.String() : ""; }

// Only rows still open match (stopped_at IS NULL). So a write that arrives after finishRow has
// closed the row changes nothing.
core::Status updateRow(db::DBTX& x, const core::Context& ctx, const std::string& state, core::TimePoint last_seen,
                       int64_t played, int64_t paused, int64_t buffering, int64_t start_pos, int64_t pos,
                       int64_t max_pos, int64_t duration, bool completed, const Stream& s, const std::string& auto_text,
                       int64_t bytes, int64_t row) {
  return db::Exec(x, ctx, R"(-- name: updateRow :exec
UPDATE plays SET state = ?, last_seen_at = ?, played_ms = ?, paused_ms = ?, buffering_ms = ?,
  start_position_ms = ?, end_position_ms = ?, max_position_ms = ?, duration_ms = ?, completed = ?,
  mode = ?, reasons = ?, source = ?, stream = ?, encoder = ?, quality = ?, auto = ?, bytes_sent = ?
WHERE id = ? AND stopped_at IS NULL)",
                  {state, db::FormatTime(last_seen), played, paused, buffering, start_pos, pos, max_pos, duration,
                   db::BoolInt(completed), s.Mode, jsonText(Json(s.Reasons)), jsonText(Json(s.Source)),
                   jsonText(Json(s.Output)), s.Encoder, s.Quality, auto_text, bytes, row});
}

// Recomputes a month's roll-up from its days.
core::Status rebuildMonth(db::DBTX& tx, const core::Context& ctx, const std::string& month) {
  // The delete comes first so a month whose days are now all gone ends up with no rows.
  TRY(db::Exec(tx, ctx, "-- name: rebuildMonth :exec\nDELETE FROM activity_monthly WHERE local_month = ?", {month}));
  // Day keys are "YYYY-MM-DD". Every day of the month sorts at or above "YYYY-MM-01" and below
  // "YYYY-MM-99", so this range takes exactly that month.
  return db::Exec(tx, ctx, R"(-- name: rebuildMonth :exec
INSERT INTO activity_monthly (local_month, user_id, item_type, mode, network, plays, played_ms)
SELECT ?1, user_id, item_type, mode, network, SUM(plays), SUM(played_ms) FROM activity_daily
WHERE local_day >= ?2 AND local_day < ?3
GROUP BY user_id, item_type, mode, network)",
                  {month, month + "-01", month + "-99"});
}

// Recomputes the roll-ups of exactly these days, then their months.
core::Status rebuildDays(db::DBTX& tx, const core::Context& ctx, const std::vector<std::string>& days) {
  // The same day may appear several times, for example a play and the play it resumed on the same
  // day. The vector makes each day rebuild only once.
  std::vector<std::string> seen;
  std::set<std::string> months;
  for (const auto& day : days) {
    if (std::find(seen.begin(), seen.end(), day) != seen.end()) continue;
    seen.push_back(day);
    TRY(db::Exec(tx, ctx, "-- name: rebuildDays :exec\nDELETE FROM activity_daily WHERE local_day = ?", {day}));
    // A day's plays count is SUM(group_latest). A resumed group therefore counts once, on the day
    // of its latest member, while every member's played time counts on its own day. Only finished
    // plays enter, and a missing user is grouped as user 0.
    TRY(db::Exec(tx, ctx, R"(-- name: rebuildDays :exec
INSERT INTO activity_daily (local_day, user_id, item_type, mode, network, plays, played_ms)
SELECT local_day, COALESCE(user_id, 0), item_type, mode, network, SUM(group_latest), SUM(played_ms) FROM plays
WHERE local_day = ? AND stopped_at IS NOT NULL
GROUP BY local_day, COALESCE(user_id, 0), item_type, mode, network)",
                 {day}));
    // The first seven characters, "YYYY-MM", name the month. The set rebuilds each touched month
    // once, after all its days.
    months.insert(day.substr(0, 7));
  }
  for (const auto& m : months) TRY(rebuildMonth(tx, ctx, m));
  return {};
}

// Joins a finished play to the group of the play it resumes, or makes it a
// group of its own; gives the days whose roll-ups changed.
core::Result<std::vector<std::string>> group(db::DBTX& tx, const core::Context& ctx, int64_t row, bool grouping) {
  struct self {
    std::optional<int64_t> user;
    int64_t item = 0, startPos = 0, played = 0;
    std::string startedAt, day;
  };
  // The finished play's own row supplies the user, item, start position, played time, start time
  // and day used to find a group to join.
  auto me = TRY(db::One<self>(tx, ctx, R"(-- name: group :one
SELECT user_id, history_item_id, start_position_ms, played_ms, started_at, local_day FROM plays WHERE id = ?)",
                              {row}, [](db::Row& r, self& s) {
                                return r.Scan(s.user, s.item, s.startPos, s.played, s.startedAt, s.day);
                              }));
  // Plays without a user, or with grouping turned off, always form a group of their own.
  if (grouping && me.user) {
    struct prev {
      int64_t id = 0;
      std::optional<int64_t> groupID;
      int64_t count = 0;
      std::optional<std::string> groupStartedAt;
      int64_t groupPlayed = 0, endPos = 0, completed = 0;
      std::string day;
    };
    // This looks for the latest member of the same user's most recent group on this item that
    // started no later than this play. The play itself is excluded.
    auto found = db::One<prev>(tx, ctx, R"(-- name: group :one
SELECT id, group_id, group_count, group_started_at, group_played_ms, end_position_ms, completed, local_day
FROM plays
WHERE history_item_id = ? AND user_id = ? AND group_latest = 1 AND id != ? AND started_at <= ?
ORDER BY started_at DESC, id DESC LIMIT 1)",
                               {me.item, *me.user, row, me.startedAt}, [](db::Row& r, prev& p) {
                                 return r.Scan(p.id, p.groupID, p.count, p.groupStartedAt, p.groupPlayed, p.endPos,
                                               p.completed, p.day);
                               });
    // No earlier play is the normal case and falls through to a new group. Any other error aborts
    // the transaction.
    if (!found && !found.error().Is(db::kErrNoRows)) return std::unexpected(found.error());
    // A resumed play picks up at most 30 s before where the last one ended;
    // how far after, or how much later, does not matter.
    if (found && found->completed == 0 && me.startPos >= found->endPos - Tracker::kGroupToleranceMs) {
      // A previous end at 600000 ms accepts any start at or above 600000 minus the tolerance. A
      // completed previous play is never resumed. The old latest member gives up the flag so the
      // group counts once.
      TRY(db::Exec(tx, ctx, "-- name: group :exec\nUPDATE plays SET group_latest = 0 WHERE id = ?", {found->id}));
      // The joining play carries the group's totals. The id is the previous group id, or the
      // previous play's own id if it had none. The start is the group's first start, the played
      // time is the sum, and the count goes up by one.
      TRY(db::Exec(tx, ctx, R"(-- name: group :exec
UPDATE plays SET group_id = ?, group_latest = 1, group_started_at = ?, group_played_ms = ?, group_count = ?
WHERE id = ?)",
                   {found->groupID.value_or(found->id), found->groupStartedAt.value_or(me.startedAt),
                    found->groupPlayed + me.played, found->count + 1, row}));
      // Both days change: this play's day gains the group's count, and the previous play's day
      // loses it.
      return std::vector<std::string>{me.day, found->day};
    }
  }
  // A group of one: its id, start and played time are the play's own.
  TRY(db::Exec(tx, ctx, R"(-- name: group :exec
UPDATE plays SET group_id = id, group_latest = 1, group_started_at = started_at, group_played_ms = played_ms,
  group_count = 1
WHERE id = ?)",
               {row}));
  return std::vector<std::string>{me.day};
}

// Makes the finished members left of a group whole again; gives their days.
core::Result<std::vector<std::string>> regroup(db::DBTX& tx, const core::Context& ctx, int64_t group_id) {
  struct member {
    int64_t id = 0;
    std::string startedAt;
    int64_t played = 0;
    std::string day;
  };
  // The surviving finished members, oldest first, so the first one becomes the group's id and
  // start.
  auto members = TRY(db::Many<member>(tx, ctx, R"(-- name: regroup :many
SELECT id, started_at, played_ms, local_day FROM plays WHERE group_id = ? AND stopped_at IS NOT NULL
ORDER BY started_at, id)",
                                      {group_id}, [](db::Row& r, member& m) {
                                        return r.Scan(m.id, m.startedAt, m.played, m.day);
                                      }));
  // A group left with no finished members needs nothing rebuilt.
  if (members.empty()) return std::vector<std::string>{};
  std::vector<int64_t> ids;
  std::vector<std::string> days;
  int64_t played = 0;
  for (const auto& m : members) {
    ids.push_back(m.id);
    days.push_back(m.day);
    played += m.played;
  }
  // Every member is re-pointed to the first survivor. For example, when play 5 of group {5,7,9} is
  // deleted, plays 7 and 9 get group 7.
  TRY(db::Exec(tx, ctx, R"(-- name: regroup :exec
UPDATE plays SET group_id = ?, group_latest = 0, group_started_at = ? WHERE id IN (/*SLICE:ids*/?))",
               {members.front().id, members.front().startedAt, db::List("ids", ids)}));
  // Only the newest member carries the latest flag, the summed played time and the count, keeping
  // each group counted once in daily roll-ups.
  TRY(db::Exec(tx, ctx, R"(-- name: regroup :exec
UPDATE plays SET group_latest = 1, group_played_ms = ?, group_count = ? WHERE id = ?)",
               {played, static_cast<int64_t>(members.size()), members.back().id}));
  // The days of every survivor are returned, since the latest flag may have moved between days.
  return days;
}

}  // namespace

// Times are cut to whole seconds and read in the tracker's zone. A play's day, hour and weekday
// follow local time, not UTC.
Tracker::LocalTime Tracker::localTime(core::TimePoint t) const {
  auto zoned = date::make_zoned(loc_, std::chrono::floor<std::chrono::seconds>(t));
  auto local = zoned.get_local_time();
  auto day = date::floor<date::days>(local);
  LocalTime out;
  out.Day = date::format("%F", day);
  // The hour is the local time minus local midnight, so it runs 0 to 23.
  out.Hour = static_cast<int>(std::chrono::duration_cast<std::chrono::hours>(local - day).count());
  // c_encoding counts Sunday as 0 through Saturday as 6.
  out.Weekday = static_cast<int>(date::weekday(day).c_encoding());
  return out;
}

// Gives the local day that lies the given number of days before today. Rows whose local_day sorts
// strictly below it are older. With 30 days, the day exactly 30 days back is kept.
std::string Tracker::trimCutoff(int64_t days) const {
  auto zoned = date::make_zoned(loc_, std::chrono::floor<std::chrono::seconds>(clock_->Now()));
  auto today = date::floor<date::days>(zoned.get_local_time());
  return date::format("%F", today - date::days(days));
}

// One transaction upserts the device and the history item, then inserts the play. It returns the
// play's row id and the device id, or 0 when there is no device.
core::Result<std::pair<int64_t, int64_t>> Tracker::insert(const core::Context& ctx, const live& p) {
  auto tx = TRY(db_->Begin(ctx));
  std::string start = db::FormatTime(p.startedAt);
  std::string ip = addrText(p.ip);
  std::optional<int64_t> device_id;
  // A device row exists only for a non-empty key. Its identity is the pair of user and key, so the
  // same key under two users makes two rows.
  if (!p.device.Key.empty()) {
    // ?8 fills both first_seen_at and last_seen_at on a new row. On conflict only last_seen_at is
    // replaced, so the first sighting is kept.
    device_id = TRY_WRAP(db::One<int64_t>(*tx, ctx, R"(-- name: insert :one
INSERT INTO devices (user_id, device_key, name, product, platform, version, last_ip, first_seen_at, last_seen_at)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)
ON CONFLICT (user_id, device_key) DO UPDATE SET name = excluded.name, product = excluded.product,
  platform = excluded.platform, version = excluded.version, last_ip = excluded.last_ip,
  last_seen_at = excluded.last_seen_at
RETURNING id)",
                                                 {p.userID, p.device.Key, p.device.Name, p.device.Product,
                                                  p.device.Platform, p.device.Version, ip, start}),
                         "upsert device");
  }
  const Item& i = p.item;
  // An item seen again keeps its row id, with its descriptive fields refreshed to the latest
  // values.
  int64_t item_id = TRY_WRAP(db::One<int64_t>(*tx, ctx, R"(-- name: insert :one
INSERT INTO history_items (item_type, item_id, movie_id, show_id, library_id, title, show_title, season_number,
  episode_number, year, poster_path, art_path, updated_at)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
ON CONFLICT (item_type, item_id) DO UPDATE SET movie_id = excluded.movie_id, show_id = excluded.show_id,
  library_id = excluded.library_id, title = excluded.title, show_title = excluded.show_title,
  season_number = excluded.season_number, episode_number = excluded.episode_number, year = excluded.year,
  poster_path = excluded.poster_path, art_path = excluded.art_path, updated_at = excluded.updated_at
RETURNING id)",
                                                   {i.Type, i.ItemID, i.MovieID, i.ShowID, i.LibraryID, i.Title,
                                                    i.ShowTitle, i.SeasonNumber, i.EpisodeNumber, i.Year, i.PosterPath,
                                                    i.ArtPath, start}),
                             "upsert history item");
  auto local = localTime(p.startedAt);
  rowValues v = values(p);
  // A new play starts with last_seen_at equal to started_at. Its local day, hour and weekday are
  // fixed here from the start time and are never recomputed.
  auto res = TRY_WRAP(tx->Exec(ctx, R"(-- name: insert :exec
INSERT INTO plays (public_id, user_id, user_name, device_id, history_item_id, media_file_id, library_id, item_type,
  show_id, state, started_at, last_seen_at, start_position_ms, end_position_ms, max_position_ms, duration_ms, mode,
  reasons, source, stream, encoder, quality, auto, ip, network, local_day, local_hour, local_weekday)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))",
                                {p.id, p.userID, p.userName, device_id, item_id, positiveOrNull(p.fileID), i.LibraryID,
                                 i.Type, i.ShowID, p.state, start, start, p.startPos, p.pos, p.maxPos, p.durationMs,
                                 p.stream.Mode, jsonText(Json(p.stream.Reasons)), jsonText(Json(p.stream.Source)),
                                 jsonText(Json(p.stream.Output)), p.stream.Encoder, p.stream.Quality, v.autoText, ip,
                                 p.network, local.Day, local.Hour, local.Weekday}),
                      "insert play");
  TRY(tx->Commit());
  return std::pair<int64_t, int64_t>{res.last_insert_id, device_id.value_or(0)};
}

void Tracker::write(const core::Context& ctx, const rowValues& v) {
  // Row 0 means the play was never inserted, so there is nothing to update.
  if (v.row == 0 || !db_) return;
  auto st = updateRow(*db_, ctx, v.state, v.lastSeen, v.playedMs, v.pausedMs, v.bufferingMs, v.startPos, v.pos,
                      v.maxPos, v.durationMs, v.completed, v.stream, v.autoText, v.bytes, v.row);
  // A failed save is only logged. The in-memory play continues, and a later write or finishRow
  // stores newer values.
  if (!st) log_.Warn("could not save play", {{"row", v.row}, {"err", st.error()}});
}

activity::Stream Tracker::lastStream(const core::Context& ctx, const std::string& public_id, int64_t user_id) {
  Stream s;
  if (!db_) return s;
  struct stored {
    std::string mode, reasons, source, stream, encoder, quality, autoText;
  };
  // The stream last stored for a play, found by its public id and user.
  auto row = db::One<stored>(*db_, ctx, R"(-- name: lastStream :one
SELECT mode, reasons, source, stream, encoder, quality, auto FROM plays WHERE public_id = ? AND user_id = ?)",
                             {public_id, user_id}, [](db::Row& r, stored& out) {
                               return r.Scan(out.mode, out.reasons, out.source, out.stream, out.encoder, out.quality,
                                             out.autoText);
                             });
  // A missing row or a read error both yield an empty Stream.
  if (!row) return s;
  s.Mode = row->mode;
  s.Encoder = row->encoder;
  s.Quality = row->quality;
  // Parsing without exceptions turns malformed stored JSON into a discarded value. That value
  // fails every type check below, so the field is simply skipped.
  auto parse = [](const std::string& text) { return nlohmann::json::parse(text, nullptr, false); };
  if (auto j = parse(row->reasons); j.is_array()) {
    for (const auto& r : j) {
      // Non-string entries in the stored reasons are dropped.
      if (r.is_string()) s.Reasons.push_back(r.get<std::string>());
    }
  }
  if (auto j = parse(row->source); j.is_object()) from_json(j, s.Source);
  if (auto j = parse(row->stream); j.is_object()) from_json(j, s.Output);
  // The step is taken only when the stored auto state says it was on.
  if (auto j = parse(row->autoText); j.is_object() && j.value("on", false) == true) {
    if (auto it = j.find("step"); it != j.end() && it->is_string()) s.Step = it->get<std::string>();
  }
  return s;
}

core::Status Tracker::finishRow(const core::Context& ctx, int64_t row, const rowValues* final_values,
                                core::TimePoint at, const std::string& reason) {
  // Config is read once, so the whole transaction uses one MinPlay and one grouping setting.
  activity::Config cfg = Config();
  auto tx = TRY(db_->Begin(ctx));
  // Recover passes no final values and keeps what was last written.
  if (const rowValues* v = final_values) {
    TRY(updateRow(*tx, ctx, v->state, v->lastSeen, v->playedMs, v->pausedMs, v->bufferingMs, v->startPos, v->pos,
                  v->maxPos, v->durationMs, v->completed, v->stream, v->autoText, v->bytes, row));
  }
  struct counted {
    int64_t played = 0, completed = 0;
  };
  // Read back after the update, so the values just written decide whether the play counts.
  auto got = TRY(db::One<counted>(*tx, ctx, "-- name: finishRow :one\nSELECT played_ms, completed FROM plays WHERE id = ?",
                                  {row}, [](db::Row& r, counted& c) { return r.Scan(c.played, c.completed); }));
  int64_t min_ms = std::chrono::duration_cast<std::chrono::milliseconds>(cfg.MinPlay).count();
  // For example, with a MinPlay of 10 s, an unfinished play of 9000 ms is deleted. A completed
  // play counts whatever its length. Deleting touches no roll-up, so no version bump is needed.
  if (got.completed == 0 && got.played < min_ms) {
    // Too short to count: it never reached a roll-up.
    TRY(db::Exec(*tx, ctx, "-- name: finishRow :exec\nDELETE FROM plays WHERE id = ?", {row}));
    return tx->Commit();
  }
  std::string end = db::FormatTime(at);
  TRY(db::Exec(*tx, ctx, R"(-- name: finishRow :exec
UPDATE plays SET state = 'stopped', stopped_at = ?, end_reason = ? WHERE id = ?)",
               {end, reason, row}));
  // max keeps a device's last sighting from moving backwards when an older play finishes late.
  TRY(db::Exec(*tx, ctx, R"(-- name: finishRow :exec
UPDATE devices SET last_seen_at = max(last_seen_at, ?) WHERE id = (SELECT device_id FROM plays WHERE id = ?))",
               {end, row}));
  // Grouping runs after the row is marked stopped, since rebuildDays counts only stopped plays.
  auto days = TRY(group(*tx, ctx, row, cfg.Group));
  TRY(rebuildDays(*tx, ctx, days));
  TRY(tx->Commit());
  // The version changes only after commit, so readers never see it ahead of the data.
  version_.fetch_add(1);
  return {};
}

core::Status Tracker::Recover(const core::Context& ctx) {
  if (!db_) return {};
  struct open {
    int64_t id = 0;
    std::string lastSeen;
  };
  auto rows = TRY(db::Many<open>(*db_, ctx, R"(-- name: Recover :many
SELECT id, last_seen_at FROM plays WHERE stopped_at IS NULL)",
                                 {}, [](db::Row& r, open& o) { return r.Scan(o.id, o.lastSeen); }));
  // Each open play is closed at its last sighting with reason "timeout", each in its own
  // transaction. The first failure stops the loop and is returned.
  for (const auto& o : rows) TRY(finishRow(ctx, o.id, nullptr, db::ParseTime(o.lastSeen), "timeout"));
  if (!rows.empty()) log_.Info("closed plays left open by the last run", {{"plays", rows.size()}});
  return {};
}

core::Result<int64_t> Tracker::Delete(const core::Context& ctx, const std::vector<int64_t>& play_ids,
                                      const std::vector<int64_t>& group_ids) {
  // Nothing to delete returns 0 without opening a transaction.
  if (!db_ || (play_ids.empty() && group_ids.empty())) return 0;
  auto tx = TRY(db_->Begin(ctx));
  struct touched {
    std::optional<int64_t> group;
    std::string day;
  };
  // Running plays are never deleted.
  auto pairs = TRY(db::Many<touched>(*tx, ctx, R"(-- name: Delete :many
SELECT DISTINCT group_id, local_day FROM plays
WHERE stopped_at IS NOT NULL AND (id IN (/*SLICE:plays*/?) OR group_id IN (/*SLICE:groups*/?)))",
                                     {db::List("plays", play_ids), db::List("groups", group_ids)},
                                     [](db::Row& r, touched& t) { return r.Scan(t.group, t.day); }));
  // The groups and days were read before this delete, because afterwards the deleted rows can no
  // longer tell them.
  int64_t deleted = TRY(db::ExecRows(*tx, ctx, R"(-- name: Delete :execrows
DELETE FROM plays
WHERE stopped_at IS NOT NULL AND (id IN (/*SLICE:plays*/?) OR group_id IN (/*SLICE:groups*/?)))",
                                     {db::List("plays", play_ids), db::List("groups", group_ids)}));
  std::vector<std::string> days;
  std::vector<int64_t> groups;
  // Days may repeat here, and rebuildDays skips repeats. Groups are deduplicated so each is
  // regrouped once.
  for (const auto& t : pairs) {
    days.push_back(t.day);
    if (t.group && std::find(groups.begin(), groups.end(), *t.group) == groups.end()) groups.push_back(*t.group);
  }
  // Survivors of a group that lost members are re-formed, and their days added, since the group's
  // latest member may move.
  for (int64_t g : groups) {
    auto more = TRY(regroup(*tx, ctx, g));
    days.insert(days.end(), more.begin(), more.end());
  }
  // Rebuilding the days of the deleted plays removes their counts from daily and monthly roll-ups.
  TRY(rebuildDays(*tx, ctx, days));
  TRY(tx->Commit());
  version_.fetch_add(1);
  // The count is of deleted play rows only, not of roll-up rows.
  return deleted;
}

core::Result<int64_t> Tracker::Trim(const core::Context& ctx) {
  activity::Config cfg = Config();
  // A retention of 0 or less turns trimming off.
  if (!db_ || cfg.RetentionDays <= 0) return 0;
  std::string cutoff = trimCutoff(cfg.RetentionDays);
  auto tx = TRY(db_->Begin(ctx));
  // Groups are read before the delete, because a group may span the cutoff and its newer members
  // must be re-formed.
  auto groups = TRY(db::Many<int64_t>(*tx, ctx, R"(-- name: Trim :many
SELECT DISTINCT group_id FROM plays WHERE local_day < ? AND group_id IS NOT NULL)",
                                      {cutoff}));
  // Open plays are never trimmed, however old their day.
  int64_t deleted = TRY(db::ExecRows(*tx, ctx, R"(-- name: Trim :execrows
DELETE FROM plays WHERE local_day < ? AND stopped_at IS NOT NULL)",
                                     {cutoff}));
  // Only the days of surviving members are rebuilt: the roll-ups of the
  // trimmed days stay, so statistics outlive history.
  std::vector<std::string> days;
  for (int64_t g : groups) {
    auto more = TRY(regroup(*tx, ctx, g));
    days.insert(days.end(), more.begin(), more.end());
  }
  TRY(rebuildDays(*tx, ctx, days));
  // With TrimStats on, roll-ups before the cutoff go as well.
  if (cfg.TrimStats) {
    TRY(db::Exec(*tx, ctx, "-- name: Trim :exec\nDELETE FROM activity_daily WHERE local_day < ?", {cutoff}));
    TRY(db::Exec(*tx, ctx, "-- name: Trim :exec\nDELETE FROM activity_monthly WHERE local_month < ?",
                 {cutoff.substr(0, 7)}));
    // The cutoff's own month is not deleted but rebuilt from the daily rows still left. It keeps
    // only the days on or after the cutoff.
    TRY(rebuildMonth(*tx, ctx, cutoff.substr(0, 7)));
  }
  TRY(tx->Commit());
  // The version changes only when plays were actually removed.
  if (deleted > 0) version_.fetch_add(1);
  return deleted;
}

core::Result<int64_t> Tracker::CountOlderThan(const core::Context& ctx, int64_t days) {
  if (!db_ || days <= 0) return 0;
  // All plays before the cutoff minus the open ones equals what Trim would delete for the same
  // number of days.
  return db::One<int64_t>(*db_, ctx, R"(-- name: CountOlderThan :one
SELECT (SELECT COUNT(*) FROM plays INDEXED BY plays_day_idx WHERE local_day < ?1)
     - (SELECT COUNT(*) FROM plays INDEXED BY plays_open_idx WHERE stopped_at IS NULL AND local_day < ?1))",
                          {trimCutoff(days)});
}

core::Result<int64_t> Tracker::CountLibraryPlays(const core::Context& ctx, int64_t library_id) {
  if (!db_) return 0;
  // Counts every play of the library, open and finished.
  return db::One<int64_t>(*db_, ctx, R"(-- name: CountLibraryPlays :one
SELECT COUNT(*) FROM plays INDEXED BY plays_stats_idx WHERE library_id = ?)",
                          {library_id});
}

core::Status Tracker::RenewPoster(const core::Context& ctx, std::string_view kind, int64_t id,
                                  const std::string& path) {
  if (!db_) return {};
  if (kind == "movie") {
    return db::Exec(*db_, ctx, R"(-- name: RenewMoviePoster :exec
UPDATE history_items SET poster_path = ? WHERE movie_id = ?)",
                    {path, id});
  }
  if (kind == "show") {
    return db::Exec(*db_, ctx, R"(-- name: RenewShowPoster :exec
UPDATE history_items SET poster_path = ? WHERE show_id = ?)",
                    {path, id});
  }
  // Any other kind changes nothing and still reports success.
  return {};
}

}  // namespace pellucine::activity
