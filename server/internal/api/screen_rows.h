// The rows of an arranged screen: a screen's layout turned into the rows it
// sends, each drawing on row data the handler already gathered, in the
// person's order, with the rows that are hidden or have nothing left out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/browse.h"
#include "api/record.h"
#include "api/rows.h"
#include "api/screen_layout.h"
#include "api/watch.h"

namespace pellucine::httpd {
struct Request;
}

namespace pellucine::api {


// A screen's built-in row by its id, with only its data set, and whether to send it.
using rowFunc = std::function<std::pair<ScreenRow, bool>(const std::string& id)>;

// The shown rows of the layout in its order; the shown lists are noted with
// the lists service, which refreshes those that are due.
core::Result<std::vector<ScreenRow>> arrangedRows(const core::Context& ctx, RowDeps& deps,
                                                  const std::vector<placedRow>& placed,
                                                  const std::vector<RowLayoutEntry>& entries, const rowFunc& fn,
                                                  const screenCat& cat, const listData& lists);
// Home's rows from its data and the followed shows' new episodes; with
// empty_rows a shown built-in row is sent even with nothing in it. With
// Continue watching shown, watchlist rows leave out what it holds.
core::Result<std::vector<ScreenRow>> homeRows(const core::Context& ctx, RowDeps& deps,
                                              const std::vector<placedRow>& placed,
                                              const std::vector<RowLayoutEntry>& entries, bool empty_rows,
                                              const screenCat& cat, const HomeData& home,
                                              const std::vector<EpisodeCard>& followed, const listData& lists);
core::Result<std::vector<ScreenRow>> libraryScreenRows(const core::Context& ctx, RowDeps& deps,
                                                       const std::vector<placedRow>& placed,
                                                       const std::vector<RowLayoutEntry>& entries,
                                                       const screenCat& cat, const LibraryRows& rows,
                                                       const listData& lists);
// The person signed in to the request, or none.
RowViewer signedInUser(const httpd::Request& r);

}  // namespace pellucine::api
