/*
 * Implements MediaFileQueries as fixed SQL statements run on db() through the One, Many, Exec and
 * ExecRows helpers, with result rows decoded by the ScanRow overloads. Each ScanRow reads columns
 * by position, so its argument order must match the column order of every query returning that
 * type. Most reads and counts skip extras (extra_kind IS NULL), and trailers are read separately
 * through extra_kind = 'trailer'. The scanner reads current state with ListScanFiles or
 * ListScanFilesUnder, writes files with UpsertMediaFile, and flips presence with
 * MarkMediaFilesSeen and MarkMediaFilesMissing. Timestamps are written as UTC ISO-8601 text with
 * fractional seconds, so text comparison orders them by time.
 */
#include "db/queries_media_file.h"
#include "db/stmt.h"

namespace pellucine::db {

// The order must match PELLUCINE_MEDIA_FILE_COLUMNS, which GetMediaFile, ListMediaFiles,
// ListUnreadableMediaFiles and UpsertMediaFile select or return.
core::Status ScanRow(Row& r, MediaFile& out) {
  return r.Scan(out.ID, out.LibraryID, out.Path, out.Size, out.Mtime, out.Status, out.Parsed,
                out.Probe, out.ProbeError, out.Container, out.VideoCodec, out.AudioCodec,
                out.Width, out.Height, out.DurationMs, out.FirstSeenAt, out.LastSeenAt,
                out.SeenInScan, out.CreatedAt, out.UpdatedAt, out.MovieID, out.MatchStatus,
                out.MatchLocked, out.MatchCandidates, out.MatchError, out.MatchedAt, out.Hdr,
                out.AddedAt, out.MatchIgnored, out.DvProfile, out.ExtraKind, out.ExtraOf);
}

core::Status ScanRow(Row& r, CountMediaFilesByStatusRow& out) {
  return r.Scan(out.LibraryID, out.Status, out.Count);
}

core::Status ScanRow(Row& r, GetFileEpisodeRow& out) {
  return r.Scan(out.EpisodeID, out.ShowID, out.SeasonNumber, out.EpisodeNumber);
}

core::Status ScanRow(Row& r, ListLibraryTrailersRow& out) { return r.Scan(out.ID, out.Path, out.ExtraOf); }

core::Status ScanRow(Row& r, ListMovieTrailerFilesRow& out) {
  return r.Scan(out.ID, out.Path, out.Size, out.DurationMs);
}

core::Status ScanRow(Row& r, ListLinkTargetsRow& out) { return r.Scan(out.ID, out.Path, out.MovieID); }

core::Status ScanRow(Row& r, ListPathsUnderRow& out) { return r.Scan(out.ID, out.Path); }

// dv_outdated is the computed CASE column that ends both scan-file queries, so it is read last.
core::Status ScanRow(Row& r, ListScanFilesRow& out) {
  return r.Scan(out.ID, out.Path, out.Size, out.Mtime, out.Status, out.Parsed, out.Hdr, out.DvProfile,
                out.ExtraKind, out.DvOutdated);
}

// Only size, mtime and added_at are read. No id or path is returned.
core::Status ScanRow(Row& r, ListRecentlyMissingFilesRow& out) {
  return r.Scan(out.Size, out.Mtime, out.AddedAt);
}

// The file-list filters: each of ?2 to ?4 absent means no test; the path
// matches either spelling of the search pattern (?4 composed, ?5 decomposed).

core::Result<int64_t> MediaFileQueries::CountMediaFiles(const core::Context& ctx, int64_t library_id,
                                               const std::optional<std::string>& status,
                                               const std::optional<std::string>& match_status,
                                               const std::optional<std::string>& path_pattern,
                                               const std::optional<std::string>& path_pattern_alt) {
  // Uses the same filters as ListMediaFiles, so the count gives the total behind that query's
  // pages. ?5 is only consulted when ?4 is set.
  return One<int64_t>(db(), ctx, R"(-- name: CountMediaFiles :one
SELECT count(*) FROM media_files
WHERE library_id = ?1 AND extra_kind IS NULL
  AND (?2 IS NULL OR status = ?2)
  AND (?3 IS NULL OR match_status = ?3)
  AND (?4 IS NULL OR path LIKE CAST(?4 AS TEXT) OR path LIKE CAST(?5 AS TEXT)))",
                      {library_id, status, match_status, path_pattern, path_pattern_alt});
}

core::Result<std::vector<MediaFile>> MediaFileQueries::ListMediaFiles(
    const core::Context& ctx, int64_t library_id, const std::optional<std::string>& status,
    const std::optional<std::string>& match_status, const std::optional<std::string>& path_pattern,
    const std::optional<std::string>& path_pattern_alt, int64_t offset, int64_t limit) {
  // The bind list passes offset before limit, and the numbered ?6 and ?7 place them in SQL's
  // LIMIT/OFFSET order. For example, offset 50 and limit 25 return the 51st to 75th matching
  // paths. Ordering by path keeps pages stable between calls.
  return Many<MediaFile>(db(), ctx, R"(-- name: ListMediaFiles :many
SELECT )" PELLUCINE_MEDIA_FILE_COLUMNS R"(
FROM media_files
WHERE library_id = ?1 AND extra_kind IS NULL
  AND (?2 IS NULL OR status = ?2)
  AND (?3 IS NULL OR match_status = ?3)
  AND (?4 IS NULL OR path LIKE CAST(?4 AS TEXT) OR path LIKE CAST(?5 AS TEXT))
ORDER BY path
LIMIT ?7 OFFSET ?6)",
                         {library_id, status, match_status, path_pattern, path_pattern_alt, offset, limit});
}

core::Result<int64_t> MediaFileQueries::CountUnreadableMediaFiles(const core::Context& ctx, int64_t library_id,
                                                         const std::optional<std::string>& status,
                                                         const std::optional<std::string>& match_status,
                                                         const std::optional<std::string>& path_pattern,
                                                         const std::optional<std::string>& path_pattern_alt) {
  // INDEXED BY forces SQLite onto media_files_unreadable_idx. If that index is missing or
  // unusable, the statement fails to prepare instead of falling back to a scan.
  return One<int64_t>(db(), ctx, R"(-- name: CountUnreadableMediaFiles :one
SELECT count(*) FROM media_files INDEXED BY media_files_unreadable_idx
WHERE library_id = ?1 AND probe_error IS NOT NULL AND extra_kind IS NULL
  AND (?2 IS NULL OR status = ?2)
  AND (?3 IS NULL OR match_status = ?3)
  AND (?4 IS NULL OR path LIKE CAST(?4 AS TEXT) OR path LIKE CAST(?5 AS TEXT)))",
                      {library_id, status, match_status, path_pattern, path_pattern_alt});
}

core::Result<std::vector<MediaFile>> MediaFileQueries::ListUnreadableMediaFiles(
    const core::Context& ctx, int64_t library_id, const std::optional<std::string>& status,
    const std::optional<std::string>& match_status, const std::optional<std::string>& path_pattern,
    const std::optional<std::string>& path_pattern_alt, int64_t offset, int64_t limit) {
  return Many<MediaFile>(db(), ctx, R"(-- name: ListUnreadableMediaFiles :many
SELECT )" PELLUCINE_MEDIA_FILE_COLUMNS R"(
FROM media_files INDEXED BY media_files_unreadable_idx
WHERE library_id = ?1 AND probe_error IS NOT NULL AND extra_kind IS NULL
  AND (?2 IS NULL OR status = ?2)
  AND (?3 IS NULL OR match_status = ?3)
  AND (?4 IS NULL OR path LIKE CAST(?4 AS TEXT) OR path LIKE CAST(?5 AS TEXT))
ORDER BY path
LIMIT ?7 OFFSET ?6)",
                         {library_id, status, match_status, path_pattern, path_pattern_alt, offset, limit});
}

core::Result<std::vector<CountMediaFilesByStatusRow>> MediaFileQueries::CountMediaFilesByStatus(
    const core::Context& ctx) {
  // Counts every status, missing files included, but not extras. A library and status pair with no
  // files produces no row.
  return Many<CountMediaFilesByStatusRow>(db(), ctx, R"(-- name: CountMediaFilesByStatus :many
SELECT library_id, status, count(*) AS count
FROM media_files
WHERE extra_kind IS NULL
GROUP BY library_id, status)");
}

core::Result<MediaFile> MediaFileQueries::GetMediaFile(const core::Context& ctx, int64_t id) {
  // When no row has the id, the result carries the no-rows error, as with the other single-row
  // lookups.
  return One<MediaFile>(db(), ctx, R"(-- name: GetMediaFile :one
SELECT )" PELLUCINE_MEDIA_FILE_COLUMNS R"(
FROM media_files WHERE id = ?)",
                        {id});
}

core::Result<GetFileEpisodeRow> MediaFileQueries::GetFileEpisode(const core::Context& ctx, int64_t media_file_id) {
  // A file linked to several episodes yields only the first by season, then episode number. A file
  // on S01E05 and S02E01 reports S01E05.
  return One<GetFileEpisodeRow>(db(), ctx, R"(-- name: GetFileEpisode :one
SELECT e.id AS episode_id, e.show_id, s.number AS season_number, e.number AS episode_number
FROM episode_files ef
JOIN episodes e ON e.id = ef.episode_id
JOIN seasons s ON s.id = e.season_id
WHERE ef.media_file_id = ?
ORDER BY s.number, e.number
LIMIT 1)",
                                {media_file_id});
}

core::Result<std::vector<std::string>> MediaFileQueries::ListLibraryPresentPaths(const core::Context& ctx,
                                                                        int64_t library_id) {
  // Has no ORDER BY, so callers get the paths in no set order.
  return Many<std::string>(db(), ctx, R"(-- name: ListLibraryPresentPaths :many
SELECT path FROM media_files
WHERE library_id = ? AND status = 'present' AND extra_kind IS NULL)",
                           {library_id});
}

core::Result<std::vector<ListLibraryTrailersRow>> MediaFileQueries::ListLibraryTrailers(const core::Context& ctx,
                                                                               int64_t library_id) {
  // Returns present trailers across the library. extra_of is returned too, so the caller can see
  // which trailers already have an owner.
  return Many<ListLibraryTrailersRow>(db(), ctx, R"(-- name: ListLibraryTrailers :many
SELECT id, path, extra_of FROM media_files
WHERE library_id = ? AND status = 'present' AND extra_kind = 'trailer'
ORDER BY path)",
                                      {library_id});
}

core::Result<std::vector<ListMovieTrailerFilesRow>> MediaFileQueries::ListMovieTrailerFiles(
    const core::Context& ctx, std::optional<int64_t> extra_of) {
  // A null extra_of matches no row, since extra_of = NULL is never true, so nullopt returns an
  // empty list.
  return Many<ListMovieTrailerFilesRow>(db(), ctx, R"(-- name: ListMovieTrailerFiles :many
SELECT id, path, size, duration_ms
FROM media_files INDEXED BY media_files_extra_of_idx
WHERE extra_of = ? AND status = 'present' AND extra_kind = 'trailer'
ORDER BY path)",
                                        {extra_of});
}

core::Result<std::vector<ListLinkTargetsRow>> MediaFileQueries::ListLinkTargets(const core::Context& ctx,
                                                                       const std::vector<int64_t>& ids) {
  // The SLICE marker expands to one placeholder per id. Ids that are missing, extras or ignored
  // are dropped from the result.
  return Many<ListLinkTargetsRow>(db(), ctx, R"(-- name: ListLinkTargets :many
SELECT id, path, movie_id FROM media_files
WHERE id IN (/*SLICE:ids*/?) AND status = 'present' AND extra_kind IS NULL AND match_ignored = 0
ORDER BY path)",
                                  {List("ids", ids)});
}

core::Result<std::vector<ListPathsUnderRow>> MediaFileQueries::ListPathsUnder(const core::Context& ctx,
                                                                     std::string_view lower,
                                                                     std::string_view upper) {
  // A half-open range over every library, with no library filter. Bounds like "/m/Show/" and
  // "/m/Show0" select all paths under that folder.
  return Many<ListPathsUnderRow>(db(), ctx, R"(-- name: ListPathsUnder :many
SELECT id, path FROM media_files
WHERE path >= ?1 AND path < ?2
ORDER BY path)",
                                 {lower, upper});
}

core::Result<std::vector<ListScanFilesRow>> MediaFileQueries::ListScanFiles(const core::Context& ctx,
                                                                   int64_t library_id) {
  // For a file whose hdr is 'dolbyvision', dv_outdated is 1 when its probe is absent, not valid
  // JSON, or has no $.extra.video[0] entry. Any other non-null hdr gives 0. Missing files and
  // extras are included.
  return Many<ListScanFilesRow>(db(), ctx, R"(-- name: ListScanFiles :many
SELECT id, path, size, mtime, status, parsed, hdr, dv_profile, extra_kind,
  CASE
    WHEN hdr <> 'dolbyvision' THEN 0
    WHEN probe IS NULL OR NOT json_valid(probe) THEN 1
    WHEN json_type(probe, '$.extra.video[0]') IS NULL THEN 1
    ELSE 0
  END AS dv_outdated
FROM media_files
WHERE library_id = ?)",
                                {library_id});
}

core::Result<std::vector<ListScanFilesUnderRow>> MediaFileQueries::ListScanFilesUnder(const core::Context& ctx,
                                                                             int64_t library_id,
                                                                             std::string_view path,
                                                                             std::string_view lower,
                                                                             std::string_view upper) {
  // "+library_id" keeps the planner on the unique path index for the range.
  return Many<ListScanFilesUnderRow>(db(), ctx, R"(-- name: ListScanFilesUnder :many
SELECT id, path, size, mtime, status, parsed, hdr, dv_profile, extra_kind,
  CASE
    WHEN hdr <> 'dolbyvision' THEN 0
    WHEN probe IS NULL OR NOT json_valid(probe) THEN 1
    WHEN json_type(probe, '$.extra.video[0]') IS NULL THEN 1
    ELSE 0
  END AS dv_outdated
FROM media_files
WHERE +library_id = ?1 AND (path = ?2 OR (path >= ?3 AND path < ?4)))",
                                     {library_id, path, lower, upper});
}

core::Result<std::vector<ListRecentlyMissingFilesRow>> MediaFileQueries::ListRecentlyMissingFiles(
    const core::Context& ctx, int64_t library_id, std::string_view since) {
  // since is compared as text against updated_at. That works because both use the same ISO-8601
  // form, and the newest come first.
  return Many<ListRecentlyMissingFilesRow>(db(), ctx, R"(-- name: ListRecentlyMissingFiles :many
SELECT size, mtime, added_at FROM media_files
WHERE library_id = ? AND status = 'missing' AND updated_at >= ?
ORDER BY updated_at DESC)",
                                           {library_id, since});
}

core::Result<int64_t> MediaFileQueries::MarkMediaFilesMissing(const core::Context& ctx,
                                                     const std::vector<int64_t>& ids) {
  // Rows already missing are not touched, so their updated_at, which ListRecentlyMissingFiles
  // filters on, keeps the time they first went missing. The row count returned counts only files
  // actually flipped.
  return ExecRows(db(), ctx, R"(-- name: MarkMediaFilesMissing :execrows
UPDATE media_files SET status = 'missing', updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id IN (/*SLICE:ids*/?) AND status = 'present')",
                  {List("ids", ids)});
}

core::Result<int64_t> MediaFileQueries::MarkMediaFilesSeen(const core::Context& ctx, std::string_view last_seen_at,
                                                  int64_t seen_in_scan, const std::vector<int64_t>& ids) {
  // The SLICE placeholder follows ?1 and ?2, so SQLite numbers it from 3 on. Only files that were
  // not present are updated, so files already present keep their old last_seen_at and seen_in_scan
  // after this call.
  return ExecRows(db(), ctx, R"(-- name: MarkMediaFilesSeen :execrows
UPDATE media_files
SET status = 'present', last_seen_at = ?1, seen_in_scan = ?2,
    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id IN (/*SLICE:ids*/?) AND status <> 'present')",
                  {last_seen_at, seen_in_scan, List("ids", ids)});
}

// A path seen again (in any library) keeps its id, match, added date and
// owner film; everything the scan read is overwritten and it is present.
core::Result<MediaFile> MediaFileQueries::UpsertMediaFile(const core::Context& ctx, const UpsertMediaFileParams& p) {
  // The conflict key is path alone, so a path found under another library moves to the new
  // library_id. extra_of, created_at and the match columns are absent from the SET list and keep
  // their values. added_at from the params takes effect only on insert. The 19 binds must follow
  // the column list, because status is the literal 'present'.
  return One<MediaFile>(db(), ctx, R"(-- name: UpsertMediaFile :one
INSERT INTO media_files (
  library_id, path, size, mtime, parsed, probe, probe_error, container, video_codec, audio_codec,
  width, height, duration_ms, last_seen_at, seen_in_scan, hdr, added_at, dv_profile, extra_kind,
  status
) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'present')
ON CONFLICT (path) DO UPDATE SET
  library_id = excluded.library_id,
  size = excluded.size,
  mtime = excluded.mtime,
  parsed = excluded.parsed,
  probe = excluded.probe,
  probe_error = excluded.probe_error,
  container = excluded.container,
  video_codec = excluded.video_codec,
  audio_codec = excluded.audio_codec,
  width = excluded.width,
  height = excluded.height,
  duration_ms = excluded.duration_ms,
  last_seen_at = excluded.last_seen_at,
  seen_in_scan = excluded.seen_in_scan,
  hdr = excluded.hdr,
  dv_profile = excluded.dv_profile,
  extra_kind = excluded.extra_kind,
  status = 'present',
  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
RETURNING )" PELLUCINE_MEDIA_FILE_COLUMNS,
                        {p.LibraryID, p.Path, p.Size, p.Mtime, p.Parsed, p.Probe, p.ProbeError,
                         p.Container, p.VideoCodec, p.AudioCodec, p.Width, p.Height, p.DurationMs,
                         p.LastSeenAt, p.SeenInScan, p.Hdr, p.AddedAt, p.DvProfile, p.ExtraKind});
}

core::Status MediaFileQueries::SetMediaFileAddedAt(const core::Context& ctx, std::string_view added_at, int64_t id) {
  // Unlike the other setters here, it leaves updated_at unchanged.
  return Exec(db(), ctx, R"(-- name: SetMediaFileAddedAt :exec
UPDATE media_files SET added_at = ? WHERE id = ?)",
              {added_at, id});
}

// A change of extra kind starts the file's match over.
core::Status MediaFileQueries::SetMediaFileExtra(const core::Context& ctx,
                                        const std::optional<std::string>& extra_kind, int64_t id) {
  // Passing nullopt turns an extra back into a main file, which then shows up in the lists that
  // require extra_kind IS NULL. It also clears extra_of and movie_id and unlocks the match.
  return Exec(db(), ctx, R"(-- name: SetMediaFileExtra :exec
UPDATE media_files
SET extra_kind = ?1, extra_of = NULL, movie_id = NULL, match_status = 'pending', match_locked = 0,
    match_candidates = NULL, match_error = NULL, matched_at = NULL,
    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?2)",
              {extra_kind, id});
}

core::Status MediaFileQueries::SetMediaFileExtraOf(const core::Context& ctx, std::optional<int64_t> extra_of,
                                          int64_t id) {
  // Only the owner changes. The file's match state is left as it is.
  return Exec(db(), ctx, R"(-- name: SetMediaFileExtraOf :exec
UPDATE media_files SET extra_of = ?, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?)",
              {extra_of, id});
}

// A new name gives an unlocked file whose match failed another try; a
// matched, pending or hand-locked file keeps its state.
core::Status MediaFileQueries::UpdateMediaFileParsed(const core::Context& ctx, std::string_view parsed, int64_t id) {
  // Both CASE expressions read the row's old match_status, as SQL UPDATE expressions do, so the
  // status test gives the same answer for each. An unlocked 'failed' file becomes 'pending' with
  // its error cleared, while a locked 'failed' file keeps both.
  return Exec(db(), ctx, R"(-- name: UpdateMediaFileParsed :exec
UPDATE media_files
SET parsed = ?1,
    match_status = CASE WHEN match_locked = 0 AND match_status IN ('unmatched', 'failed')
                        THEN 'pending' ELSE match_status END,
    match_error = CASE WHEN match_locked = 0 AND match_status IN ('unmatched', 'failed')
                       THEN NULL ELSE match_error END,
    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?2)",
              {parsed, id});
}

}  // namespace pellucine::db
