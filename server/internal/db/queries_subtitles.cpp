/*
 * Runs the SQL behind SubtitleQueries for three kinds of data: subtitles downloaded for a media
 * file, subtitle timing offsets per file and track that are either shared (no user) or a user's
 * own, and a user's audio and subtitle choice for a show keyed by its TMDB id. It also resolves a
 * file to the movie or episode it belongs to. Each method is one statement through One, Many or
 * Exec, and the ScanRow overloads map the selected columns onto row structs.
 */
#include "db/queries_subtitles.h"
#include "db/stmt.h"

namespace pellucine::db {

// Fields are scanned in the order listed, so this list must follow the column list the queries
// select.
core::Status ScanRow(Row& r, DownloadedSubtitle& out) {
  return r.Scan(out.ID, out.MediaFileID, out.Provider, out.ProviderFileID, out.Language, out.Release,
                out.HearingImpaired, out.Forced, out.HashMatch, out.Path, out.DownloadedBy, out.CreatedAt);
}

// Matches GetFileSubtitleTarget's SELECT column for column; the movie or show columns are NULL
// when the file has no such link.
core::Status ScanRow(Row& r, GetFileSubtitleTargetRow& out) {
  return r.Scan(out.ID, out.Path, out.MovieTmdbID, out.MovieImdbID, out.MovieTitle, out.MovieYear, out.ShowTmdbID,
                out.ShowTitle, out.SeasonNumber, out.EpisodeNumber);
}

core::Status ScanRow(Row& r, ListSubtitleTimingsRow& out) { return r.Scan(out.UserID, out.TrackKey, out.TimingMs); }

core::Status ScanRow(Row& r, ShowTrackChoice& out) {
  return r.Scan(out.UserID, out.TmdbID, out.AudioLanguage, out.SubtitleLanguage, out.SubtitleOff, out.UpdatedAt);
}

core::Status ScanRow(Row& r, GetShowTrackChoiceForFileRow& out) {
  return r.Scan(out.AudioLanguage, out.SubtitleLanguage, out.SubtitleOff);
}

// ---------------------------------------------------------------- downloaded subtitles

core::Status SubtitleQueries::DeleteDownloadedSubtitle(const core::Context& ctx, int64_t id, int64_t media_file_id) {
  // Both ids must match, so a subtitle id that belongs to another file deletes nothing and the
  // call still succeeds.
  return Exec(db(), ctx, R"(-- name: DeleteDownloadedSubtitle :exec
DELETE FROM downloaded_subtitles WHERE id = ? AND media_file_id = ?)", {id, media_file_id});
}

core::Result<DownloadedSubtitle> SubtitleQueries::GetDownloadedSubtitle(const core::Context& ctx, int64_t id,
                                                                        int64_t media_file_id) {
  // Scoped to the file like the delete; a mismatch gives One's no-rows error.
  return One<DownloadedSubtitle>(db(), ctx, R"(-- name: GetDownloadedSubtitle :one
SELECT )" PELLUCINE_DOWNLOADED_SUBTITLE_COLUMNS R"( FROM downloaded_subtitles
WHERE id = ? AND media_file_id = ?)", {id, media_file_id});
}

core::Result<DownloadedSubtitle> SubtitleQueries::GetDownloadedSubtitleByProviderFile(
    const core::Context& ctx, int64_t media_file_id, const std::string& provider, const std::string& provider_file_id) {
  // Looks up by the same triple that InsertDownloadedSubtitle treats as a conflict.
  return One<DownloadedSubtitle>(db(), ctx, R"(-- name: GetDownloadedSubtitleByProviderFile :one
SELECT )" PELLUCINE_DOWNLOADED_SUBTITLE_COLUMNS R"( FROM downloaded_subtitles
WHERE media_file_id = ? AND provider = ? AND provider_file_id = ?)", {media_file_id, provider, provider_file_id});
}

core::Result<GetFileSubtitleTargetRow> SubtitleQueries::GetFileSubtitleTarget(const core::Context& ctx,
                                                                              int64_t media_file_id) {
  // The LEFT JOINs keep a row for a file with no movie or episode, with its link columns NULL. A
  // file linked to several episodes yields several rows, and ORDER BY with LIMIT 1 keeps the
  // lowest season and then episode, e.g. S01E04 and S01E03 give E03.
  return One<GetFileSubtitleTargetRow>(db(), ctx, R"(-- name: GetFileSubtitleTarget :one
SELECT f.id, f.path,
       m.tmdb_id AS movie_tmdb_id, m.imdb_id AS movie_imdb_id, m.title AS movie_title, m.year AS movie_year,
       s.tmdb_id AS show_tmdb_id, s.title AS show_title,
       se.number AS season_number, e.number AS episode_number
FROM media_files f
LEFT JOIN movies m ON m.id = f.movie_id
LEFT JOIN episode_files ef ON ef.media_file_id = f.id
LEFT JOIN episodes e ON e.id = ef.episode_id
LEFT JOIN seasons se ON se.id = e.season_id
LEFT JOIN shows s ON s.id = e.show_id
WHERE f.id = ?
ORDER BY se.number, e.number
LIMIT 1)", {media_file_id});
}

core::Result<DownloadedSubtitle> SubtitleQueries::InsertDownloadedSubtitle(const core::Context& ctx,
                                                                           const InsertDownloadedSubtitleParams& p) {
  // When the provider file is already stored, DO NOTHING inserts nothing and RETURNING yields no
  // row. One then reports no rows instead of returning the existing subtitle, which
  // GetDownloadedSubtitleByProviderFile can read. "release" is quoted because RELEASE is an SQL
  // keyword.
  return One<DownloadedSubtitle>(db(), ctx, R"(-- name: InsertDownloadedSubtitle :one
INSERT INTO downloaded_subtitles (media_file_id, provider, provider_file_id, language, "release",
                                  hearing_impaired, forced, hash_match, path, downloaded_by)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
ON CONFLICT (media_file_id, provider, provider_file_id) DO NOTHING
RETURNING )" PELLUCINE_DOWNLOADED_SUBTITLE_COLUMNS,
                                 {p.MediaFileID, p.Provider, p.ProviderFileID, p.Language, p.Release,
                                  p.HearingImpaired, p.Forced, p.HashMatch, p.Path, p.DownloadedBy});
}

core::Result<std::vector<DownloadedSubtitle>> SubtitleQueries::ListDownloadedSubtitles(const core::Context& ctx,
                                                                                       int64_t media_file_id) {
  return Many<DownloadedSubtitle>(db(), ctx, R"(-- name: ListDownloadedSubtitles :many
SELECT )" PELLUCINE_DOWNLOADED_SUBTITLE_COLUMNS R"( FROM downloaded_subtitles
WHERE media_file_id = ?
ORDER BY id)", {media_file_id});
}

// ---------------------------------------------------------------- subtitle timing

core::Status SubtitleQueries::DeleteSharedSubtitleTiming(const core::Context& ctx, int64_t file_id,
                                                         const std::string& track_key) {
  // Shared timings are the rows with no user; IS NULL is needed here because user_id = NULL
  // matches nothing.
  return Exec(db(), ctx, R"(-- name: DeleteSharedSubtitleTiming :exec
DELETE FROM subtitle_timing WHERE file_id = ? AND track_key = ? AND user_id IS NULL)", {file_id, track_key});
}

core::Status SubtitleQueries::DeleteSubtitleTiming(const core::Context& ctx, int64_t file_id,
                                                   const std::string& track_key, std::optional<int64_t> user_id) {
  // user_id = ? never matches a row whose user_id is NULL, so this removes only a user's own
  // timing and leaves the shared one to DeleteSharedSubtitleTiming.
  return Exec(db(), ctx, R"(-- name: DeleteSubtitleTiming :exec
DELETE FROM subtitle_timing WHERE file_id = ? AND track_key = ? AND user_id = ?)", {file_id, track_key, user_id});
}

core::Status SubtitleQueries::InsertSubtitleTiming(const core::Context& ctx, const InsertSubtitleTimingParams& p) {
  // Stores the file size with the offset so ListSubtitleTimings can skip timings saved when the
  // file had another size.
  return Exec(db(), ctx, R"(-- name: InsertSubtitleTiming :exec
INSERT INTO subtitle_timing (user_id, file_id, track_key, timing_ms, file_size) VALUES (?, ?, ?, ?, ?))",
              {p.UserID, p.FileID, p.TrackKey, p.TimingMs, p.FileSize});
}

core::Result<std::vector<ListSubtitleTimingsRow>> SubtitleQueries::ListSubtitleTimings(const core::Context& ctx,
                                                                                       int64_t file_id,
                                                                                       int64_t file_size,
                                                                                       std::optional<int64_t> user_id) {
  // Returns the user's own rows and the shared ones together, so one track may appear twice and
  // UserID tells them apart. A size mismatch hides a row, e.g. a timing saved at size 100 is not
  // returned once the file is 101. If user_id binds as NULL, only shared rows match.
  return Many<ListSubtitleTimingsRow>(db(), ctx, R"(-- name: ListSubtitleTimings :many
SELECT user_id, track_key, timing_ms FROM subtitle_timing
WHERE file_id = ?1 AND file_size = ?2 AND (user_id = ?3 OR user_id IS NULL))", {file_id, file_size, user_id});
}

// ---------------------------------------------------------------- show track choices

core::Status SubtitleQueries::DeleteShowTrackChoice(const core::Context& ctx, int64_t user_id, int64_t tmdb_id) {
  return Exec(db(), ctx, R"(-- name: DeleteShowTrackChoice :exec
DELETE FROM show_track_choices WHERE user_id = ? AND tmdb_id = ?)", {user_id, tmdb_id});
}

core::Result<ShowTrackChoice> SubtitleQueries::GetShowTrackChoice(const core::Context& ctx, int64_t user_id,
                                                                  int64_t tmdb_id) {
  return One<ShowTrackChoice>(db(), ctx, R"(-- name: GetShowTrackChoice :one
SELECT )" PELLUCINE_SHOW_TRACK_CHOICE_COLUMNS R"( FROM show_track_choices WHERE user_id = ? AND tmdb_id = ?)",
                              {user_id, tmdb_id});
}

// CROSS JOIN keeps the join order as written: from the file's few episode
// links outwards, never a scan of everyone's choices first.
core::Result<GetShowTrackChoiceForFileRow> SubtitleQueries::GetShowTrackChoiceForFile(const core::Context& ctx,
                                                                                      int64_t user_id,
                                                                                      int64_t media_file_id) {
  // Numbered parameters let the SQL use the file id (?2) first while the arguments stay in
  // user-then-file order. A file linked to several episodes yields the choice reached through the
  // lowest episode id. No episode link or no saved choice gives no row.
  return One<GetShowTrackChoiceForFileRow>(db(), ctx, R"(-- name: GetShowTrackChoiceForFile :one
SELECT c.audio_language, c.subtitle_language, c.subtitle_off
FROM episode_files ef
CROSS JOIN episodes e
CROSS JOIN shows s
CROSS JOIN show_track_choices c
WHERE ef.media_file_id = ?2
  AND e.id = ef.episode_id
  AND s.id = e.show_id
  AND c.user_id = ?1 AND c.tmdb_id = s.tmdb_id
ORDER BY e.id
LIMIT 1)", {user_id, media_file_id});
}

core::Status SubtitleQueries::SetShowTrackChoice(const core::Context& ctx, const SetShowTrackChoiceParams& p) {
  // updated_at comes from the caller rather than strftime. A repeat for the same user and show
  // replaces all three choice fields at once.
  return Exec(db(), ctx, R"(-- name: SetShowTrackChoice :exec
INSERT INTO show_track_choices (user_id, tmdb_id, audio_language, subtitle_language, subtitle_off, updated_at)
VALUES (?, ?, ?, ?, ?, ?)
ON CONFLICT (user_id, tmdb_id) DO UPDATE SET
  audio_language = excluded.audio_language,
  subtitle_language = excluded.subtitle_language,
  subtitle_off = excluded.subtitle_off,
  updated_at = excluded.updated_at)",
              {p.UserID, p.TmdbID, p.AudioLanguage, p.SubtitleLanguage, p.SubtitleOff, p.UpdatedAt});
}

}  // namespace pellucine::db
