// Fixing matches by hand: the TMDB search an admin uses to find the right
// title for a library or a file, and moving every file of a wrongly matched
// show or film to another TMDB title in one step (a preview that saves
// nothing, then the move). The matcher's fixing operations reach the API
// through MatchFixer; the file endpoints share the readiness check and the
// candidate search.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "api/files.h"
#include "api/operation.h"
#include "api/record.h"
#include "core/context.h"
#include "core/error.h"
#include "db/queries_catalogue.h"
#include "db/queries_library.h"
#include "db/queries_title.h"
#include "db/records_library.h"
#include "db/records_media_file.h"
#include "db/records_title.h"
#include "events/bus.h"
#include "metadata/matcher.h"

namespace pellucine::api {

class API;

// What the API uses of the matcher to fix matches by hand.
class MatchFixer {
 public:
  virtual ~MatchFixer() = default;
  // Whether its TMDB client holds an API key; read anew at every call.
  virtual bool Ready() const = 0;
  // Candidates for a typed title or a pasted reference, best first; a
  // refusal comes as the matcher's no-match error.
  virtual core::Result<std::vector<metadata::Candidate>> Search(const core::Context& ctx,
                                                                std::string_view library_type,
                                                                std::string_view query, std::optional<int> year) = 0;
  // Matches one file by hand and locks the match; lib's Path is the folder
  // that holds the file.
  virtual core::Status Apply(const core::Context& ctx, int64_t tmdb_id, std::optional<int64_t> season,
                             const std::vector<int64_t>& episodes, const db::Library& lib,
                             const db::MediaFile& file) = 0;
  virtual std::pair<metadata::RematchPlan, core::Status> PreviewShowRematch(const core::Context& ctx,
                                                                            int64_t tmdb_id,
                                                                            const db::Show& show) = 0;
  virtual std::pair<metadata::RematchResult, core::Status> RematchShow(const core::Context& ctx, int64_t tmdb_id,
                                                                       bool remember, const db::Library& lib,
                                                                       const db::Show& show) = 0;
  virtual core::Result<metadata::RematchPlan> PreviewMovieRematch(const core::Context& ctx,
                                                                  const db::Movie& movie) = 0;
  virtual std::pair<metadata::RematchResult, core::Status> RematchMovie(const core::Context& ctx, int64_t tmdb_id,
                                                                        bool remember, const db::Library& lib,
                                                                        const db::Movie& movie) = 0;
};

// The matcher as the fixing endpoints see it.
template <class M>
class FixerLink final : public MatchFixer {
 public:
  explicit FixerLink(M& m) : m_(m) {}
  bool Ready() const override { return m_.Configured(); }
  core::Result<std::vector<metadata::Candidate>> Search(const core::Context& ctx, std::string_view library_type,
                                                        std::string_view query, std::optional<int> year) override {
    return m_.Search(ctx, library_type, query, year);
  }
  core::Status Apply(const core::Context& ctx, int64_t tmdb_id, std::optional<int64_t> season,
                     const std::vector<int64_t>& episodes, const db::Library& lib,
                     const db::MediaFile& file) override {
    return m_.Apply(ctx, tmdb_id, season, episodes, lib, file);
  }
  std::pair<metadata::RematchPlan, core::Status> PreviewShowRematch(const core::Context& ctx, int64_t tmdb_id,
                                                                    const db::Show& show) override {
    return m_.PreviewShowRematch(ctx, tmdb_id, show);
  }
  std::pair<metadata::RematchResult, core::Status> RematchShow(const core::Context& ctx, int64_t tmdb_id,
                                                               bool remember, const db::Library& lib,
                                                               const db::Show& show) override {
    return m_.RematchShow(ctx, tmdb_id, remember, lib, show);
  }
  core::Result<metadata::RematchPlan> PreviewMovieRematch(const core::Context& ctx,
                                                          const db::Movie& movie) override {
    return m_.PreviewMovieRematch(ctx, movie);
  }
  std::pair<metadata::RematchResult, core::Status> RematchMovie(const core::Context& ctx, int64_t tmdb_id,
                                                                bool remember, const db::Library& lib,
                                                                const db::Movie& movie) override {
    return m_.RematchMovie(ctx, tmdb_id, remember, lib, movie);
  }

 private:
  M& m_;
};

// The matcher's preview and move records, as the API document describes them.
void Describe(Record<metadata::RematchPlan>& r);
void Describe(Record<metadata::RematchResult>& r);

struct CandidateList {
  std::vector<Candidate> items{};  // written as [] when there are none
};
void Describe(Record<CandidateList>& r);

// Nothing when the matcher is there with a TMDB key, else 503 "TMDB API key
// not configured".
core::Status tmdbReady(const MatchFixer* fixer);
core::Status tmdbReady(bool ready);
// The matcher's search: a no-match refusal answers 422 with its message, any
// other failure 502 with its text.
core::Result<CandidateList> searchCandidates(const core::Context& ctx, MatchFixer& fixer,
                                             std::string_view library_type, std::string_view query,
                                             std::optional<int> year);

// Marks an operation of a library management area admin-only; without the
// area's services (available false) it answers 503 before anything else.
Operation adminArea(Operation op, bool available);
// The same for an operation open to every signed-in person.
Operation signedInArea(Operation op, bool available);

// Announces a change of a library's titles or files; nothing without a bus.
void libraryChanged(const std::shared_ptr<events::Bus>& bus, int64_t library_id);

using RematchQueries = db::Domains<db::CatalogueQueries, db::LibraryQueries, db::TitleQueries>;

// The rematch area's share of the API's dependencies, built in serve.
struct RematchDeps {
  explicit RematchDeps(RematchQueries q) : Queries(q) {}
  RematchQueries Queries;
  std::shared_ptr<MatchFixer> Fixer;      // none: the TMDB operations answer 503
  std::shared_ptr<events::Bus> Bus;       // none: changes are not announced
};

// The library search and the show and film moves; deps none: 503.
void registerRematch(API& api, std::shared_ptr<RematchDeps> deps);

}  // namespace pellucine::api
