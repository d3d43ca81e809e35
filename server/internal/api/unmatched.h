// The worklist of files no title claims: a library's files that still need
// a match, sorted into groups, one group per decision a person would take
// (which show a folder is, which episodes TMDB lacks, waiting for a lookup,
// files ignored by choice), each with its reason in plain words. The
// catalogue shows the groups as cards; the library pages list them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/files.h"
#include "api/record.h"
#include "core/context.h"
#include "core/error.h"
#include "db/queries_file_item.h"
#include "db/queries_library.h"
#include "db/queries_match.h"
#include "db/queries_season_map.h"
#include "db/queries_title.h"
#include "db/records_match.h"
#include "db/records_title.h"
#include "events/bus.h"
#include "metadata/matcher.h"

namespace pellucine::api {

class API;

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

struct UnmatchedGroupList {
  std::vector<UnmatchedGroup> groups{};  // written as [] when there are none
};
void Describe(Record<UnmatchedGroupList>& r);

// The matcher's replies, as the API document describes them.
void Describe(Record<metadata::LineUpSeason>& r);
void Describe(Record<metadata::LineUp>& r);
void Describe(Record<metadata::GroupResult>& r);
void Describe(Record<metadata::SeasonRule>& r);
void Describe(Record<metadata::ShowRef>& r);
void Describe(Record<metadata::SeasonSuggestion>& r);
void Describe(Record<metadata::SeasonLineUp>& r);
void Describe(Record<metadata::SeasonChoice>& r);
void Describe(Record<metadata::EpisodeChoice>& r);
void Describe(Record<metadata::PreviewFile>& r);
void Describe(Record<metadata::SeasonPreview>& r);

// What the API uses of the matcher to match a group of files by hand and to
// line up seasons.
class GroupMatcher {
 public:
  virtual ~GroupMatcher() = default;
  // Whether its TMDB client holds an API key; read anew at every call.
  virtual bool Ready() const = 0;
  virtual core::Result<metadata::LineUp> LineUp(const core::Context& ctx, const std::vector<db::MediaFile>& files,
                                                int64_t tmdb_id, const db::Library& lib) = 0;
  virtual std::pair<metadata::GroupResult, core::Status> ApplyGroup(const core::Context& ctx,
                                                                    const std::vector<db::MediaFile>& files,
                                                                    int64_t tmdb_id, bool remember,
                                                                    const db::Library& lib) = 0;
  virtual core::Result<std::vector<metadata::SeasonLineUp>> SuggestSeasons(const core::Context& ctx,
                                                                           const std::vector<db::MediaFile>& files,
                                                                           int64_t tmdb_id,
                                                                           const db::Library& lib) = 0;
  virtual core::Result<metadata::SeasonPreview> PreviewSeason(const core::Context& ctx,
                                                              const std::vector<db::MediaFile>& files,
                                                              const db::Library& lib,
                                                              const metadata::SeasonRule& rule) = 0;
  virtual std::pair<metadata::GroupResult, core::Status> ApplySeasons(
      const core::Context& ctx, const std::vector<metadata::SeasonApply>& applies, bool remember,
      const db::Library& lib) = 0;
};

// The matcher as the group and line-up endpoints see it.
template <class M>
class GroupLink final : public GroupMatcher {
 public:
  explicit GroupLink(M& m) : m_(m) {}
  bool Ready() const override { return m_.Configured(); }
  core::Result<metadata::LineUp> LineUp(const core::Context& ctx, const std::vector<db::MediaFile>& files,
                                        int64_t tmdb_id, const db::Library& lib) override {
    return m_.LineUp(ctx, files, tmdb_id, lib);
  }
  std::pair<metadata::GroupResult, core::Status> ApplyGroup(const core::Context& ctx,
                                                            const std::vector<db::MediaFile>& files, int64_t tmdb_id,
                                                            bool remember, const db::Library& lib) override {
    return m_.ApplyGroup(ctx, files, tmdb_id, remember, lib);
  }
  core::Result<std::vector<metadata::SeasonLineUp>> SuggestSeasons(const core::Context& ctx,
                                                                   const std::vector<db::MediaFile>& files,
                                                                   int64_t tmdb_id, const db::Library& lib) override {
    return m_.SuggestSeasons(ctx, files, tmdb_id, lib);
  }
  core::Result<metadata::SeasonPreview> PreviewSeason(const core::Context& ctx,
                                                      const std::vector<db::MediaFile>& files, const db::Library& lib,
                                                      const metadata::SeasonRule& rule) override {
    return m_.PreviewSeason(ctx, files, lib, rule);
  }
  std::pair<metadata::GroupResult, core::Status> ApplySeasons(const core::Context& ctx,
                                                              const std::vector<metadata::SeasonApply>& applies,
                                                              bool remember, const db::Library& lib) override {
    return m_.ApplySeasons(ctx, applies, remember, lib);
  }

 private:
  M& m_;
};

using UnmatchedAreaQueries = db::Domains<db::LibraryQueries, db::MatchQueries, db::TitleQueries,
                                         db::FileItemQueries, db::SeasonMapQueries>;

// The unmatched-files and season line-up area's share of the API's
// dependencies, built in serve.
struct UnmatchedDeps {
  explicit UnmatchedDeps(UnmatchedAreaQueries q) : Queries(q) {}
  UnmatchedAreaQueries Queries;
  std::shared_ptr<GroupMatcher> Matcher;  // none: the TMDB operations answer 503
  std::shared_ptr<events::Bus> Bus;       // none: changes are not announced
};

// Calls fn on consecutive slices of at most 900 IDs, in order; the first
// failure ends it. An empty list calls nothing.
core::Status inChunks(const std::vector<int64_t>& ids,
                      const std::function<core::Status(const std::vector<int64_t>&)>& fn);

// A group of files named by ID, checked to be this library's and no
// trailers, in the order of their first mention; with their library.
struct GroupFiles {
  std::vector<db::MediaFile> files;
  db::Library lib;
};
core::Result<GroupFiles> loadGroupFiles(const core::Context& ctx, UnmatchedDeps& deps, int64_t library_id,
                                        const std::vector<int64_t>& ids);

// A matcher failure, answered 502 with its text for the admin.
core::Error matcherFailed(const core::Error& err);

// Sets or clears the ignored mark of the library's files among ids (without
// repeats), refusing a file of another library or a matched one; the check
// and the write share one transaction, so nothing matched in between is
// ignored.
core::Status setIgnored(const core::Context& ctx, db::DBTX& on, int64_t library_id, const std::vector<int64_t>& ids,
                        bool ignored);
// The check and the write of setIgnored, on the caller's transaction.
core::Status ignoreIn(const core::Context& ctx, db::DBTX& tx, int64_t library_id, const std::vector<int64_t>& ids,
                      bool ignored);

// The groups listing, group line-up and match (registerUnmatched), ignoring
// (registerIgnore) and season line-ups (registerSeasonLineUps); deps none: 503.
void registerUnmatched(API& api, std::shared_ptr<UnmatchedDeps> deps);
void registerIgnore(API& api, std::shared_ptr<UnmatchedDeps> deps);
void registerSeasonLineUps(API& api, std::shared_ptr<UnmatchedDeps> deps);

}  // namespace pellucine::api
