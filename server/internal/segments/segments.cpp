/*
 * Stores and refreshes a media file's automatically found segments for one source. Analysed says
 * whether the stored analysis still matches the file's mtime, size and algorithm version. Replace
 * swaps the source's active segments for new ones, using InTx to run this in a transaction, and
 * then records the analysis.
 */
#include "segments/segments.h"

#include <cstdlib>

#include "db/domain.h"

namespace pellucine::segments {

bool Analysed(const core::Context& ctx, db::SegmentQueries q, const FileVersion& v, std::string_view source,
              int64_t algo_version) {
  auto row = q.GetSegmentAnalysis(ctx, v.ID, source);
  // A missing row, a changed file or a different algorithm version each give false.
  return row && row->AlgoVersion == algo_version && row->FileMtime == v.Mtime && row->FileSize == v.Size;
}

core::Status InTx(const core::Context& ctx, db::DB* db, db::SegmentQueries q,
                  const std::function<core::Status(db::SegmentQueries&)>& fn) {
  // With no db, fn runs straight on q without a transaction of its own.
  if (!db) return fn(q);
  return db::Transaction(ctx, *db, [&](db::SegmentQueries& tx) -> core::Status { return fn(tx); });
}

core::Status Replace(const core::Context& ctx, db::DB* db, db::SegmentQueries q, const FileVersion& v,
                     std::string_view source, const std::vector<playback::Segment>& found, int64_t algo_version) {
  return InTx(ctx, db, q, [&](db::SegmentQueries& tx) -> core::Status {
    const auto existing = TRY(tx.ListFileSegments(ctx, v.ID));
    TRY(tx.DeleteActiveSegmentsFromSource(ctx, v.ID, source));
    for (const auto& s : found) {
      bool removed = false;
      for (const auto& e : existing) {
        // A found segment whose start lies within kSuppressedWithinMs of a suppressed segment of
        // the same kind, before or after it, is skipped.
        if (e.State == "suppressed" && e.Kind == s.Kind && std::llabs(e.StartMs - s.StartMs) <= kSuppressedWithinMs) {
          removed = true;
          break;
        }
      }
      if (removed) continue;
      // An EndMs of zero or less is stored as no end.
      TRY(tx.InsertSegment(ctx, db::InsertSegmentParams{
                                    .MediaFileID = v.ID,
                                    .Kind = s.Kind,
                                    .StartMs = s.StartMs,
                                    .EndMs = s.EndMs > 0 ? std::optional<int64_t>(s.EndMs) : std::nullopt,
                                    .Final = s.Final ? 1 : 0,
                                    .Source = std::string(source),
                                    .Confidence = s.Confidence}));
    }
    // This is reached only after every insert has succeeded, because TRY returns early on a
    // failure.
    return tx.UpsertSegmentAnalysis(ctx, v.ID, source, algo_version, v.Mtime, v.Size);
  });
}

}  // namespace pellucine::segments
