/*
 * Runs the SQL behind SegmentQueries over media_segments, segment_analyses and audio_fingerprints,
 * and maps result rows onto record structs through the ScanRow overloads. Each method is a single
 * statement handed to Many, One or Exec, with its parameters bound in the order they appear.
 * Analysis and fingerprint rows are keyed by file plus source or region and are written by upsert.
 * The season queries compare the stored version, mtime text and size with the current media_files
 * row to find work still to do, and timestamps set on update are SQLite strftime text in UTC with
 * milliseconds.
 */
#include "db/queries_segments.h"
#include "db/stmt.h"

namespace pellucine::db {

// Fields are scanned in the order listed, so this list must stay in step with the column list the
// queries select.
core::Status ScanRow(Row& r, MediaSegment& out) {
  return r.Scan(out.ID, out.MediaFileID, out.Kind, out.StartMs, out.EndMs, out.Final, out.Source, out.Confidence,
                out.State, out.CreatedAt, out.UpdatedAt);
}

core::Status ScanRow(Row& r, SegmentAnalysis& out) {
  return r.Scan(out.MediaFileID, out.Source, out.AlgoVersion, out.FileMtime, out.FileSize, out.AnalyzedAt);
}

core::Status ScanRow(Row& r, AudioFingerprint& out) {
  return r.Scan(out.MediaFileID, out.Region, out.AlgoVersion, out.FileMtime, out.FileSize, out.StartMs, out.LengthMs,
                out.Data, out.Silences, out.CreatedAt);
}

// Matches the SELECT of ListSeasonFilesForFingerprint column for column, with the MIN(e.number)
// alias last.
core::Status ScanRow(Row& r, ListSeasonFilesForFingerprintRow& out) {
  return r.Scan(out.ID, out.Path, out.Mtime, out.Size, out.Probe, out.EpisodeNumber);
}

core::Result<std::vector<MediaSegment>> SegmentQueries::ListFileSegments(const core::Context& ctx,
                                                                         int64_t media_file_id) {
  // The id tie-break keeps the order fixed when two segments start at the same millisecond, e.g.
  // ids 3 and 7 both at 0 come out as 3 then 7.
  return Many<MediaSegment>(db(), ctx, R"(-- name: ListFileSegments :many
SELECT )" PELLUCINE_MEDIA_SEGMENTS_COLUMNS R"( FROM media_segments WHERE media_file_id = ?
ORDER BY start_ms, id)", {media_file_id});
}

core::Status SegmentQueries::InsertSegment(const core::Context& ctx, const InsertSegmentParams& p) {
  // State and timestamps are not supplied, so the table defaults fill them, and a fresh row reads
  // back as active.
  return Exec(db(), ctx, R"(-- name: InsertSegment :exec
INSERT INTO media_segments (media_file_id, kind, start_ms, end_ms, final, source, confidence)
VALUES (?, ?, ?, ?, ?, ?, ?))", {p.MediaFileID, p.Kind, p.StartMs, p.EndMs, p.Final, p.Source, p.Confidence});
}

core::Status SegmentQueries::DeleteActiveSegmentsFromSource(const core::Context& ctx, int64_t media_file_id,
                                                            std::string_view source) {
  // Run this before inserting a rerun's results, because rows inserted first would be active and
  // would be deleted here.
  return Exec(db(), ctx, R"(-- name: DeleteActiveSegmentsFromSource :exec
DELETE FROM media_segments WHERE media_file_id = ? AND source = ? AND state = 'active')", {media_file_id, source});
}

core::Status SegmentQueries::DeleteManualSegments(const core::Context& ctx, int64_t media_file_id) {
  return Exec(db(), ctx, R"(-- name: DeleteManualSegments :exec
DELETE FROM media_segments WHERE media_file_id = ? AND source = 'manual')", {media_file_id});
}

core::Status SegmentQueries::SetSegmentState(const core::Context& ctx, std::string_view state, int64_t id,
                                             int64_t media_file_id) {
  // Matching on media_file_id as well scopes the id to that file. An id from another file, an
  // unknown id or a manual row updates nothing, and the call still returns success.
  return Exec(db(), ctx, R"(-- name: SetSegmentState :exec
UPDATE media_segments SET state = ?, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ? AND media_file_id = ? AND source <> 'manual')", {state, id, media_file_id});
}

core::Result<SegmentAnalysis> SegmentQueries::GetSegmentAnalysis(const core::Context& ctx, int64_t media_file_id,
                                                                 std::string_view source) {
  return One<SegmentAnalysis>(db(), ctx, R"(-- name: GetSegmentAnalysis :one
SELECT )" PELLUCINE_SEGMENT_ANALYSES_COLUMNS R"( FROM segment_analyses WHERE media_file_id = ? AND source = ?)",
                              {media_file_id, source});
}

core::Status SegmentQueries::UpsertSegmentAnalysis(const core::Context& ctx, int64_t media_file_id,
                                                   std::string_view source, int64_t algo_version,
                                                   std::string_view file_mtime, int64_t file_size) {
  // The conflict target allows one record per file and source. A rewrite replaces version, mtime
  // and size and restamps analyzed_at, while a first insert leaves analyzed_at to the column
  // default.
  return Exec(db(), ctx, R"(-- name: UpsertSegmentAnalysis :exec
INSERT INTO segment_analyses (media_file_id, source, algo_version, file_mtime, file_size)
VALUES (?, ?, ?, ?, ?)
ON CONFLICT (media_file_id, source) DO UPDATE SET algo_version = excluded.algo_version,
  file_mtime = excluded.file_mtime, file_size = excluded.file_size,
  analyzed_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))", {media_file_id, source, algo_version, file_mtime, file_size});
}

core::Result<AudioFingerprint> SegmentQueries::GetFingerprint(const core::Context& ctx, int64_t media_file_id,
                                                              std::string_view region) {
  return One<AudioFingerprint>(db(), ctx, R"(-- name: GetFingerprint :one
SELECT )" PELLUCINE_AUDIO_FINGERPRINTS_COLUMNS R"( FROM audio_fingerprints WHERE media_file_id = ? AND region = ?)",
                               {media_file_id, region});
}

core::Status SegmentQueries::UpsertFingerprint(const core::Context& ctx, const UpsertFingerprintParams& p) {
  // created_at is restamped on every replace, so it records the latest write rather than the
  // first.
  return Exec(db(), ctx, R"(-- name: UpsertFingerprint :exec
INSERT INTO audio_fingerprints (media_file_id, region, algo_version, file_mtime, file_size, start_ms, length_ms, data,
  silences)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)
ON CONFLICT (media_file_id, region) DO UPDATE SET algo_version = excluded.algo_version,
  file_mtime = excluded.file_mtime, file_size = excluded.file_size, start_ms = excluded.start_ms,
  length_ms = excluded.length_ms, data = excluded.data, silences = excluded.silences,
  created_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))",
              {p.MediaFileID, p.Region, p.AlgoVersion, p.FileMtime, p.FileSize, p.StartMs, p.LengthMs, p.Data,
               p.Silences});
}

core::Result<std::vector<int64_t>> SegmentQueries::ListSeasonsToFingerprint(const core::Context& ctx,
                                                                            int64_t algo_version) {
  // DISTINCT gives one id per season however many of its files are stale, and one stale file is
  // enough to list the whole season. Example: files analysed at version 1 with their current mtime
  // and size are listed again when asked with version 2, or after any file's size changes.
  return Many<int64_t>(db(), ctx, R"(-- name: ListSeasonsToFingerprint :many
SELECT DISTINCT s.id FROM seasons s
JOIN episodes e ON e.season_id = s.id
JOIN episode_files ef ON ef.episode_id = e.id
JOIN media_files mf ON mf.id = ef.media_file_id AND mf.status = 'present'
LEFT JOIN segment_analyses sa ON sa.media_file_id = mf.id AND sa.source = 'fingerprint'
WHERE s.number > 0
  AND (sa.media_file_id IS NULL OR sa.algo_version <> ?1 OR sa.file_mtime <> mf.mtime OR sa.file_size <> mf.size)
ORDER BY s.id)", {algo_version});
}

core::Result<std::vector<ListSeasonFilesForFingerprintRow>> SegmentQueries::ListSeasonFilesForFingerprint(
    const core::Context& ctx, int64_t season_id) {
  // GROUP BY collapses a file linked to several episodes into one row, and MIN takes its lowest
  // episode within this season. For example, a file for episodes 4 and 3 reports 3 and sorts after
  // a file for episode 1.
  return Many<ListSeasonFilesForFingerprintRow>(db(), ctx, R"(-- name: ListSeasonFilesForFingerprint :many
SELECT mf.id, mf.path, mf.mtime, mf.size, mf.probe, MIN(e.number) AS episode_number
FROM media_files mf
JOIN episode_files ef ON ef.media_file_id = mf.id
JOIN episodes e ON e.id = ef.episode_id
WHERE e.season_id = ? AND mf.status = 'present'
GROUP BY mf.id
ORDER BY episode_number, mf.id)", {season_id});
}

}  // namespace pellucine::db
