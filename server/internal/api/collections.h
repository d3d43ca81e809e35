// TMDB collections (film series) in a movie library: the ones it has two
// films of or more, a page per collection with the library's films and the
// ones it lacks with what a request for each would be, and the short form on
// a film's own page. Everything is read from the database: the related-title
// refresher stores each collection's TMDB record in the background, and until
// then a collection shows only what the library's films say of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/browse.h"
#include "api/integrations.h"
#include "api/operation.h"
#include "api/record.h"
#include "api/requestable.h"
#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "db/queries_media_lists.h"
#include "db/queries_related.h"
#include "db/queries_requests.h"
#include "db/records_title.h"
#include "tmdb/records.h"

namespace pellucine::api {

// The collection a film belongs to, as its page shows it.
struct MovieCollection {
  int64_t id = 0;
  std::string name{};
  int64_t part = 0;   // the film's place by release, from 1; 0 until known
  int64_t total = 0;  // the films TMDB lists; 0 until fetched
  int64_t have = 0;   // the collection's films in the library with a present file
};
void Describe(Record<MovieCollection>& r);

// The stored parts in release order: dated parts by their date as text,
// undated ones last, each group keeping its stored order. Text that does not
// read as a list of parts gives none.
std::vector<tmdb::CollectionPart> collectionParts(std::string_view parts);

// What the request states of a collection's missing films are read with.
struct RequestStateSources {
  db::RequestQueries Queries;
  Integrations* Service = nullptr;   // none: no open requests count
  std::optional<int64_t> User;       // the signed-in person, if any
  core::Logger Log;
};

// Each entry with its state: "available" when some library has the film with
// a present file, else "downloading" or "requested" by the server's open
// requests (read only with an integrations service, a signed-in person, no
// Seerr and a Radarr that takes requests), else "requestable".
std::vector<Requestable> collectionRequestStates(const core::Context& ctx, const RequestStateSources& src,
                                                 std::vector<Requestable> entries);

// One collection of a library's list.
struct LibraryCollection {
  int64_t id = 0;
  std::string name{};
  int64_t count = 0;
  int64_t total = 0;
  std::string posterPath{};
  std::string backdropPath{};
  int64_t firstYear = 0;
  int64_t lastYear = 0;
};
void Describe(Record<LibraryCollection>& r);

struct LibraryCollections {
  std::vector<LibraryCollection> items{};
};
void Describe(Record<LibraryCollections>& r);

// A collection's page: the collection's keys, then the library's films of it
// and the ones it lacks.
struct LibraryCollectionDetail : LibraryCollection {
  std::vector<BrowseItem> movies{};
  std::vector<Requestable> missing{};
};
void Describe(Record<LibraryCollectionDetail>& r);

// A collection of the library's list from its row; no query.
LibraryCollection collectionFromRow(const db::ListLibraryCollectionsRow& row);

// The library's collections by name, leading articles aside; none for a
// library that is not of films.
core::Result<LibraryCollections> libraryCollections(const core::Context& ctx, BrowseAreaQueries& q,
                                                    int64_t library_id);
// A collection's page, for the signed-in person (if any); 404 when the
// library has fewer than two of its films.
core::Result<LibraryCollectionDetail> libraryCollection(const core::Context& ctx, BrowseDeps& deps,
                                                        const core::Logger& log, std::optional<int64_t> user_id,
                                                        int64_t library_id, int64_t collection_id);

// listLibraryCollections and getLibraryCollection; deps none: they answer 503.
void registerCollections(API& api, std::shared_ptr<BrowseDeps> deps);

// The film page's collection; none for a film without one.
core::Result<std::optional<MovieCollection>> movieCollection(
    const core::Context& ctx, db::Domains<db::RelatedQueries, db::MediaListQueries> q, const db::Movie& movie);

}  // namespace pellucine::api
