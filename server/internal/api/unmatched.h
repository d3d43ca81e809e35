// The worklist of files no title claims: a library's files that still need
// a match, sorted into groups, one group per decision a person would take
// (which show a folder is, which episodes TMDB lacks, waiting for a lookup,
// files ignored by choice), each with its reason in plain words. The
// catalogue shows the groups as cards; the library pages list them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/files.h"
#include "api/record.h"
#include "core/context.h"
#include "core/error.h"
#include "db/queries_library.h"
#include "db/queries_match.h"
#include "db/records_match.h"
#include "db/records_title.h"

namespace pellucine::api {

// The show a folder already belongs to.
struct GroupShowRef {
  int64_t id = 0;
  int64_t tmdbId = 0;
  std::string title;
  int64_t year = 0;
  std::string posterPath;
};
void Describe(Record<GroupShowRef>& r);

struct UnmatchedFile {
  int64_t id = 0;
  std::string relativePath;
  std::optional<int64_t> season;
  std::vector<int64_t> episodes;
  std::string airDate;
  std::string airDateAlt;
  std::string matchStatus;
  std::string matchError;
  int64_t size = 0;
  int64_t durationMs = 0;
};
void Describe(Record<UnmatchedFile>& r);

struct UnmatchedGroup {
  std::string key;
  std::string kind;  // "show", "episodes", "lookup" or "ignored"
  std::string folder;
  std::string title;
  int64_t year = 0;
  std::string reason;
  std::vector<int64_t> seasons;
  std::vector<Candidate> candidates;
  std::optional<GroupShowRef> show;
  std::vector<UnmatchedFile> files;
};
void Describe(Record<UnmatchedGroup>& r);

using UnmatchedQueries = db::Domains<db::LibraryQueries, db::MatchQueries>;

// The rows (files needing a match, in path order) grouped and sorted; it
// writes nothing. The first failed read ends it.
core::Result<std::vector<UnmatchedGroup>> buildUnmatchedGroups(const core::Context& ctx, UnmatchedQueries q,
                                                               const std::vector<db::ListFilesNeedingMatchRow>& rows,
                                                               const std::vector<db::MatchOverride>& overrides,
                                                               const db::Library& lib);
// Why the group's files need a person.
std::string groupReason(const std::string& library_type, const UnmatchedGroup& g);

}  // namespace pellucine::api
