// Media files: the scanner's reads and writes, file lists and counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/domain.h"
#include "db/records_media_file.h"

namespace pellucine::db {

// Query set for media_files, taking Domain's constructors. Each method takes the request context
// and returns a core::Result or core::Status, never throwing for SQL failures.
class MediaFileQueries : public Domain {
 public:
  using Domain::Domain;

  // Totals for the paged list below. It takes the same filters, with each optional left empty to
  // skip its test.
  core::Result<int64_t> CountMediaFiles(const core::Context& ctx, int64_t library_id,
                                        const std::optional<std::string>& status,
                                        const std::optional<std::string>& match_status,
                                        const std::optional<std::string>& path_pattern,
                                        const std::optional<std::string>& path_pattern_alt);
  // Filtered page of a library's main files in path order. offset comes before limit.
  core::Result<std::vector<MediaFile>> ListMediaFiles(const core::Context& ctx, int64_t library_id,
                                                      const std::optional<std::string>& status,
                                                      const std::optional<std::string>& match_status,
                                                      const std::optional<std::string>& path_pattern,
                                                      const std::optional<std::string>& path_pattern_alt,
                                                      int64_t offset, int64_t limit);
  // Like the pair above, but limited to files whose probe recorded an error.
  core::Result<int64_t> CountUnreadableMediaFiles(const core::Context& ctx, int64_t library_id,
                                                  const std::optional<std::string>& status,
                                                  const std::optional<std::string>& match_status,
                                                  const std::optional<std::string>& path_pattern,
                                                  const std::optional<std::string>& path_pattern_alt);
  core::Result<std::vector<MediaFile>> ListUnreadableMediaFiles(
      const core::Context& ctx, int64_t library_id, const std::optional<std::string>& status,
      const std::optional<std::string>& match_status, const std::optional<std::string>& path_pattern,
      const std::optional<std::string>& path_pattern_alt, int64_t offset, int64_t limit);
  // One row per library and status pair, excluding extras.
  core::Result<std::vector<CountMediaFilesByStatusRow>> CountMediaFilesByStatus(const core::Context& ctx);
  core::Result<MediaFile> GetMediaFile(const core::Context& ctx, int64_t id);
  // First linked episode of a file by season, then episode number, or the no-rows error when the
  // file has no episode link.
  core::Result<GetFileEpisodeRow> GetFileEpisode(const core::Context& ctx, int64_t media_file_id);
  core::Result<std::vector<std::string>> ListLibraryPresentPaths(const core::Context& ctx, int64_t library_id);
  core::Result<std::vector<ListLibraryTrailersRow>> ListLibraryTrailers(const core::Context& ctx,
                                                                        int64_t library_id);
  core::Result<std::vector<ListMovieTrailerFilesRow>> ListMovieTrailerFiles(const core::Context& ctx,
                                                                            std::optional<int64_t> extra_of);
  // Keeps only present, non-ignored main files among ids, in path order.
  core::Result<std::vector<ListLinkTargetsRow>> ListLinkTargets(const core::Context& ctx,
                                                                const std::vector<int64_t>& ids);
  // Half-open [lower, upper) path range across all libraries.
  core::Result<std::vector<ListPathsUnderRow>> ListPathsUnder(const core::Context& ctx, std::string_view lower,
                                                              std::string_view upper);
  core::Result<std::vector<ListScanFilesRow>> ListScanFiles(const core::Context& ctx, int64_t library_id);
  // Scan state for one path and everything in the [lower, upper) range under it, within one
  // library.
  core::Result<std::vector<ListScanFilesUnderRow>> ListScanFilesUnder(const core::Context& ctx,
                                                                      int64_t library_id,
                                                                      std::string_view path,
                                                                      std::string_view lower,
                                                                      std::string_view upper);
  // Missing files whose update time is at or after since, newest first.
  core::Result<std::vector<ListRecentlyMissingFilesRow>> ListRecentlyMissingFiles(const core::Context& ctx,
                                                                                  int64_t library_id,
                                                                                  std::string_view since);
  // Returns how many present files became missing.
  core::Result<int64_t> MarkMediaFilesMissing(const core::Context& ctx, const std::vector<int64_t>& ids);
  // Returns how many non-present files became present, stamping the scan number and time.
  core::Result<int64_t> MarkMediaFilesSeen(const core::Context& ctx, std::string_view last_seen_at,
                                           int64_t seen_in_scan, const std::vector<int64_t>& ids);
  // Inserts or refreshes a file keyed by path and returns the stored row.
  core::Result<MediaFile> UpsertMediaFile(const core::Context& ctx, const UpsertMediaFileParams& p);
  core::Status SetMediaFileAddedAt(const core::Context& ctx, std::string_view added_at, int64_t id);
  // Sets or clears the extra kind and resets the file's match.
  core::Status SetMediaFileExtra(const core::Context& ctx, const std::optional<std::string>& extra_kind,
                                 int64_t id);
  core::Status SetMediaFileExtraOf(const core::Context& ctx, std::optional<int64_t> extra_of, int64_t id);
  // Stores new parsed data and re-queues an unlocked unmatched or failed file.
  core::Status UpdateMediaFileParsed(const core::Context& ctx, std::string_view parsed, int64_t id);
};

}  // namespace pellucine::db
