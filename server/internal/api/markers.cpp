/*
 * Gathers a media file's playback markers. analyzeChapters records chapter-based segments once per
 * file version, and storedSegments reads back the active stored segments for
 * playback::PickSegments to choose from. fileSegments runs these two in that order, so newly
 * stored chapters are already visible to the read. addMarkers then fills a decision with segments,
 * credits, watched point and next episode. Failures are logged and lead to fewer markers rather
 * than errors.
 */
#include "api/markers.h"

#include "segments/segments.h"

namespace pellucine::api {

std::vector<playback::Segment> storedSegments(const core::Context& ctx, db::SegmentQueries q,
                                              const core::Logger& log, int64_t file_id, int64_t duration_ms) {
  // A failed listing is logged and gives no segments at all.
  auto rows = q.ListFileSegments(ctx, file_id);
  if (!rows) {
    log.Warn("could not list segments", {{"file", file_id}, {"err", rows.error()}});
    return {};
  }
  std::vector<playback::Segment> active;
  for (const auto& row : *rows) {
    // Only rows in state "active" are passed on. An open end becomes 0, and Final is true only for
    // a stored 1.
    if (row.State != "active") continue;
    active.push_back(playback::Segment{.ID = row.ID,
                                       .Kind = row.Kind,
                                       .StartMs = row.StartMs,
                                       .EndMs = row.EndMs.value_or(0),
                                       .Final = row.Final == 1,
                                       .Source = row.Source,
                                       .Confidence = row.Confidence});
  }
  return playback::PickSegments(active, duration_ms);
}

void analyzeChapters(const core::Context& ctx, const probe::MediaInfo& probe, const MarkerDeps& deps,
                     const db::MediaFile& file) {
  // There is nothing to do when the probe holds no extended data and no chapter reader is set.
  if (!probe.Extended && !deps.Chapters) return;
  // Id, modification time and size together form the version, so a replaced or changed file is
  // analysed again.
  const segments::FileVersion version{file.ID, file.Mtime, file.Size};
  if (segments::Analysed(ctx, deps.Queries, version, "chapter", kChapterAnalysisVersion)) return;
  std::vector<probe::Chapter> chapters;
  if (probe.Extended) {
    chapters = probe.Chapters;
  } else {
    // The chapter read gets its own time limit, and cancel runs straight after to release it
    // whether or not the read succeeded.
    auto [limited, cancel] = core::Context::WithTimeout(ctx, kChapterReadLimit);
    auto read = deps.Chapters(limited, file.Path);
    cancel();
    if (!read) {
      // Nothing recorded: the next play asks again.
      deps.Log.Warn("could not read chapters", {{"file", file.ID}, {"err", read.error()}});
      return;
    }
    chapters = std::move(*read);
  }
  auto found = playback::ChapterSegments(chapters, probe.DurationMs);
  if (auto st = segments::Replace(ctx, deps.DB, deps.Queries, version, "chapter", found, kChapterAnalysisVersion);
      !st) {
    deps.Log.Warn("could not store chapter segments", {{"file", file.ID}, {"err", st.error()}});
  }
}

std::vector<playback::Segment> fileSegments(const core::Context& ctx, const probe::MediaInfo& probe,
                                            const MarkerDeps& deps, const db::MediaFile& file) {
  analyzeChapters(ctx, probe, deps, file);
  return storedSegments(ctx, deps.Queries, deps.Log, file.ID, probe.DurationMs);
}

void addMarkers(const core::Context& ctx, const probe::MediaInfo& probe, playback::Decision& out,
                const MarkerDeps& deps, const db::MediaFile& file) {
  const int64_t duration = probe.DurationMs;
  out.segments = fileSegments(ctx, probe, deps, file);
  const auto [credits, story_end] = playback::CreditsAndStoryEnd(out.segments, duration);
  out.creditsMs = credits;
  out.watchedAtMs = playback::WatchedAt(out.segments, duration);
  // Cleared first so a reused decision keeps no stale next episode when the lookup below finds
  // none.
  out.nextEpisode.reset();
  out.upNextMs = 0;
  auto next = MarkerQueries(deps.Queries).NextEpisodeAfterFile(ctx, file.ID);
  // Any failed lookup, including no following episode, leaves nextEpisode empty and upNextMs at 0.
  if (!next) return;
  playback::NextEpisode n;
  n.fileId = next->FileID.Int64();
  n.episodeId = next->EpisodeID;
  n.showId = next->ShowID;
  n.showTitle = next->ShowTitle;
  n.seasonNumber = static_cast<int>(next->SeasonNumber);
  n.episodeNumber = static_cast<int>(next->EpisodeNumber);
  n.title = next->Title;
  n.stillPath = next->StillPath.value_or("");
  n.seasonFinale = next->SeasonFinale.Int64() == 1;
  n.runtimeMin = static_cast<int>(next->RuntimeMin.value_or(0));
  // A known file duration overrides the stored runtime, rounded to the nearest minute: 2,670,000
  // ms gives 2,700,000 / 60,000 = 45, while 2,650,000 ms gives 44.
  if (const int64_t ms = next->DurationMs.Int64(); ms > 0) n.runtimeMin = static_cast<int>((ms + 30000) / 60000);
  out.nextEpisode = std::move(n);
  // Set only when a next episode exists, and placed from the credits start and story end found
  // above.
  out.upNextMs = playback::UpNextAt(credits, story_end, duration);
}

}  // namespace pellucine::api
