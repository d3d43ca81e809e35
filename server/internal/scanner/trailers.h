// Trailer linking: which movie each trailer file of a movie library belongs
// to, kept in the file's extra_of column.
#pragma once

#include <cstdint>
#include <optional>

#include "core/context.h"
#include "core/error.h"
#include "db/queries_library.h"
#include "db/queries_media_file.h"

namespace pellucine::scanner {

struct LinkTrailersResult {
  int64_t Linked = 0;               // files whose link was written
  std::optional<core::Error> Err;  // the first query error; links before it stay written
};

// Links every present trailer of a movie library to the one movie its folder
// and name point at, and clears the link of a trailer that points at none or
// at several. Other library types are left alone.
using TrailerQueries = db::Domains<db::LibraryQueries, db::MediaFileQueries>;
LinkTrailersResult LinkTrailers(const core::Context& ctx, TrailerQueries q, const db::Library& lib);

}  // namespace pellucine::scanner
