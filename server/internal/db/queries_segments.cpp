#include "db/queries_segments.h"
#include "db/stmt.h"

namespace pellucine::db {

core::Status ScanRow(Row& r, MediaSegment& out) {
  return r.Scan(out.ID, out.MediaFileID, out.Kind, out.StartMs, out.EndMs, out.Final, out.Source, out.Confidence,
                out.State, out.CreatedAt, out.UpdatedAt);
}

core::Status ScanRow(Row& r, SegmentAnalysis& out) {
  return r.Scan(out.MediaFileID, out.Source, out.AlgoVersion, out.FileMtime, out.FileSize, out.AnalyzedAt);
}

core::Result<std::vector<MediaSegment>> SegmentQueries::ListFileSegments(const core::Context& ctx,
                                                                         int64_t media_file_id) {
  return Many<MediaSegment>(db(), ctx, R"(-- name: ListFileSegments :many
SELECT )" PELLUCINE_MEDIA_SEGMENTS_COLUMNS R"( FROM media_segments WHERE media_file_id = ?
ORDER BY start_ms, id)", {media_file_id});
}

core::Status SegmentQueries::InsertSegment(const core::Context& ctx, const InsertSegmentParams& p) {
  return Exec(db(), ctx, R"(-- name: InsertSegment :exec
INSERT INTO media_segments (media_file_id, kind, start_ms, end_ms, final, source, confidence)
VALUES (?, ?, ?, ?, ?, ?, ?))", {p.MediaFileID, p.Kind, p.StartMs, p.EndMs, p.Final, p.Source, p.Confidence});
}

core::Status SegmentQueries::DeleteActiveSegmentsFromSource(const core::Context& ctx, int64_t media_file_id,
                                                            std::string_view source) {
  return Exec(db(), ctx, R"(-- name: DeleteActiveSegmentsFromSource :exec
DELETE FROM media_segments WHERE media_file_id = ? AND source = ? AND state = 'active')", {media_file_id, source});
}

core::Status SegmentQueries::DeleteManualSegments(const core::Context& ctx, int64_t media_file_id) {
  return Exec(db(), ctx, R"(-- name: DeleteManualSegments :exec
DELETE FROM media_segments WHERE media_file_id = ? AND source = 'manual')", {media_file_id});
}

core::Status SegmentQueries::SetSegmentState(const core::Context& ctx, std::string_view state, int64_t id,
                                             int64_t media_file_id) {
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
  return Exec(db(), ctx, R"(-- name: UpsertSegmentAnalysis :exec
INSERT INTO segment_analyses (media_file_id, source, algo_version, file_mtime, file_size)
VALUES (?, ?, ?, ?, ?)
ON CONFLICT (media_file_id, source) DO UPDATE SET algo_version = excluded.algo_version,
  file_mtime = excluded.file_mtime, file_size = excluded.file_size,
  analyzed_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))", {media_file_id, source, algo_version, file_mtime, file_size});
}

}  // namespace pellucine::db
