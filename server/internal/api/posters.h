// Posters an admin chooses for a film, a series or a season: another of
// TMDB's posters, a picture from a link or an uploaded one, or back to the
// match's own. Pictures from links and uploads live in the custom artwork
// store; after every change, and once at start, the store is swept of the
// pictures no title uses.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/record.h"
#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "db/domain.h"
#include "db/queries_catalogue.h"
#include "db/queries_library.h"
#include "db/queries_title.h"
#include "events/bus.h"
#include "tmdb/records.h"

namespace pellucine::artwork {
class Store;
}
namespace pellucine::tmdb {
class Client;
}

namespace pellucine::api {

class API;

struct PosterChoice {
  std::string path;
  int64_t width = 0;
  int64_t height = 0;
  std::string language;
};
void Describe(Record<PosterChoice>& r);

struct PosterOptions {
  std::string posterPath;
  std::string posterSource;
  std::string tmdbPath;
  std::vector<PosterChoice> posters;
  std::vector<PosterChoice> showPosters;
  bool tmdbAvailable = false;
};
void Describe(Record<PosterOptions>& r);

struct PosterResult {
  std::string posterPath;
  std::string posterSource;
};
void Describe(Record<PosterResult>& r);

// TMDB's posters as choices: English and wordless ones first, each pass in
// TMDB's order, only plain image names, at most 60.
std::vector<PosterChoice> posterChoices(const std::vector<tmdb::Poster>& posters);

// Renews the playback history's copy of a film's ("movie") or a series'
// ("show") poster.
using PosterHistory =
    std::function<core::Status(const core::Context&, std::string_view kind, int64_t id, const std::string& path)>;

using PosterQueries = db::Domains<db::CatalogueQueries, db::LibraryQueries, db::TitleQueries>;

// The poster area's share of the API's dependencies, built in serve.
struct PosterDeps {
  explicit PosterDeps(PosterQueries q) : Queries(q) {}
  PosterQueries Queries;
  std::shared_ptr<artwork::Store> Artwork;  // none: links and uploads answer 503
  std::shared_ptr<tmdb::Client> TMDB;       // none: no TMDB posters
  std::string ImagesDir;                    // the image cache's folder, whose size folders the sweep cleans
  std::shared_ptr<events::Bus> Bus;         // none: changes are not announced
  core::Logger Log;
  PosterHistory History;                    // none: history keeps its copy
};

// Deletes the stored pictures no film, series or season uses, with their
// scaled copies; nothing without a store.
core::Status SweepArtwork(const core::Context& ctx, db::TitleQueries q, const artwork::Store* store,
                          const std::string& images_dir);

// deps none: the operations answer 503.
void registerPosters(API& api, std::shared_ptr<PosterDeps> deps);

}  // namespace pellucine::api
