// A film or series a person may ask for, with where it stands: already in
// the library, asked for, on its way, or free to request. The collection
// page lists the films it lacks this way; the request search will too.
#pragma once

#include <cstdint>
#include <string>

#include "api/record.h"
#include "core/context.h"
#include "db/queries_requests.h"

namespace pellucine::api {

struct Requestable {
  std::string mediaType{};  // "movie" or "tv"
  int64_t tmdbId = 0;
  std::string title{};
  int64_t year = 0;
  std::string overview{};
  std::string posterPath{};
  std::string state{};  // "requestable", "requested", "downloading" or "available"
  int64_t movieId = 0;
  int64_t showId = 0;
  bool watchlisted = false;
};
void Describe(Record<Requestable>& r);

// Sets state "available" with the library's movie (or show) when some library
// has the title with a present file, the lowest id first; otherwise, or when
// the read fails, leaves the entry as it was.
void libraryState(const core::Context& ctx, Requestable& entry, db::RequestQueries q);

}  // namespace pellucine::api
