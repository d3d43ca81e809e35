// Subtitles downloaded from an online provider, the subtitle timings people
// (or an admin, for everyone) saved per file and track, and the audio and
// subtitle languages a person chose per show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/domain.h"
#include "db/records_subtitles.h"

namespace pellucine::db {

class SubtitleQueries : public Domain {
 public:
  using Domain::Domain;

  // Downloaded subtitles. The by-id queries match only within the given file.
  core::Status DeleteDownloadedSubtitle(const core::Context& ctx, int64_t id, int64_t media_file_id);
  core::Result<DownloadedSubtitle> GetDownloadedSubtitle(const core::Context& ctx, int64_t id, int64_t media_file_id);
  core::Result<DownloadedSubtitle> GetDownloadedSubtitleByProviderFile(const core::Context& ctx,
                                                                       int64_t media_file_id,
                                                                       const std::string& provider,
                                                                       const std::string& provider_file_id);
  // The file's film, or its first episode (by season, then episode number);
  // kErrNoRows for a file that does not exist.
  core::Result<GetFileSubtitleTargetRow> GetFileSubtitleTarget(const core::Context& ctx, int64_t media_file_id);
  // The inserted row; kErrNoRows when that provider file is stored for the
  // media file already (the stored row is left as it is).
  core::Result<DownloadedSubtitle> InsertDownloadedSubtitle(const core::Context& ctx,
                                                            const InsertDownloadedSubtitleParams& p);
  // Oldest first.
  core::Result<std::vector<DownloadedSubtitle>> ListDownloadedSubtitles(const core::Context& ctx,
                                                                        int64_t media_file_id);

  // Subtitle timings. A person's row and the shared row (no user) are
  // deleted by separate queries; no user given to DeleteSubtitleTiming
  // deletes nothing.
  core::Status DeleteSharedSubtitleTiming(const core::Context& ctx, int64_t file_id, const std::string& track_key);
  core::Status DeleteSubtitleTiming(const core::Context& ctx, int64_t file_id, const std::string& track_key,
                                    std::optional<int64_t> user_id);
  // Fails on the unique indexes when the row exists: callers delete first.
  core::Status InsertSubtitleTiming(const core::Context& ctx, const InsertSubtitleTimingParams& p);
  // The person's own rows and the shared rows of the file saved at that size.
  core::Result<std::vector<ListSubtitleTimingsRow>> ListSubtitleTimings(const core::Context& ctx, int64_t file_id,
                                                                        int64_t file_size,
                                                                        std::optional<int64_t> user_id);

  // Track choices per person and show (by the show's TMDB id).
  core::Status DeleteShowTrackChoice(const core::Context& ctx, int64_t user_id, int64_t tmdb_id);
  core::Result<ShowTrackChoice> GetShowTrackChoice(const core::Context& ctx, int64_t user_id, int64_t tmdb_id);
  // The person's choice for the show of the file's first linked episode.
  core::Result<GetShowTrackChoiceForFileRow> GetShowTrackChoiceForFile(const core::Context& ctx, int64_t user_id,
                                                                       int64_t media_file_id);
  core::Status SetShowTrackChoice(const core::Context& ctx, const SetShowTrackChoiceParams& p);
};

}  // namespace pellucine::db
