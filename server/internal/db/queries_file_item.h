// File items: a file named by its title, and lists of files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/domain.h"
#include "db/records_file_item.h"
#include "db/records_media_file.h"

namespace pellucine::db {

// File-item reads and the ignored-flag update over media files, each method running one SQL
// statement.
class FileItemQueries : public Domain {
 public:
  using Domain::Domain;

  // Fails with no rows for an unknown id. A file with no film and no episode still comes back.
  core::Result<GetFileItemRow> GetFileItem(const core::Context& ctx, int64_t id);
  // Each id-list method returns an empty result for an empty list and skips ids that match
  // nothing.
  core::Result<std::vector<ListFileMatchStatesRow>> ListFileMatchStates(const core::Context& ctx,
                                                                        const std::vector<int64_t>& ids);
  core::Result<std::vector<ListFilesEpisodesRow>> ListFilesEpisodes(const core::Context& ctx,
                                                                    const std::vector<int64_t>& file_ids);
  core::Result<std::vector<MediaFile>> ListMediaFilesByIDs(const core::Context& ctx,
                                                           const std::vector<int64_t>& ids);
  core::Result<std::vector<ListMovieTitlesByIDsRow>> ListMovieTitlesByIDs(const core::Context& ctx,
                                                                          const std::vector<int64_t>& ids);
  // The count covers only the listed files inside library_id.
  core::Result<int64_t> SetMediaFilesIgnored(const core::Context& ctx, int64_t match_ignored,
                                             int64_t library_id, const std::vector<int64_t>& ids);
};

}  // namespace pellucine::db
