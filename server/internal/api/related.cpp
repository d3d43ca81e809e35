/*
 * Builds the related-title rows at the end of a movie or show page and registers the two GET
 * routes that serve them. relatedRows reads the stored collection and similar ids through
 * related::Movie or related::Show and queues a refresh when that data is due. It then loads cards
 * for all ids in one call and cuts them into a collection row and a More like this row through
 * rowOf. cardDeps lends the area's shared card caches when BrowseDeps has them and otherwise falls
 * back to caches owned by the calling request.
 */
#include "api/related.h"

#include "api/access.h"
#include "api/media_list_rows.h"
#include "related/refresher.h"
#include "related/similar.h"

namespace pellucine::api {

void Describe(Record<RelatedRows>& r) {
  r.Name("RelatedRows");
  r.Field("rows", &RelatedRows::rows,
          {.doc = "The collection's other films (movies only), then More like this once 3 titles qualify; empty "
                  "when neither has anything"});
}

namespace {

// A poster row of the first kRowLimit ids that have a card, marked; none
// when fewer than least have one.
std::optional<ScreenRow> rowOf(std::string id, std::string title, const std::vector<int64_t>& ids,
                               const std::map<int64_t, BrowseItem>& cards, const std::optional<watchMarks>& marks,
                               size_t least) {
  ScreenRow row;
  row.id = std::move(id);
  row.style = "poster";
  row.title = std::move(title);
  for (int64_t i : ids) {
    // The limit is checked before the lookup, and ids without a card never fill a slot, so later
    // ids take their place.
    if (row.items.size() == static_cast<size_t>(kRowLimit)) break;
    if (auto it = cards.find(i); it != cards.end()) row.items.push_back(it->second);
  }
  // least counts cards actually found, so a title named by the service but lacking a card does not
  // help reach the threshold.
  if (row.items.size() < least) return std::nullopt;
  // Marks are applied only to a row that will be returned.
  applyMarks(marks, row.items);
  return row;
}

// The list rows' card caches when the area shares them, else caches of this
// request alone.
listRowDeps cardDeps(BrowseDeps& deps, std::unique_ptr<listsState>& own) {
  listsState* state = deps.ListState.get();
  if (!state) {
    // The caller owns this fallback state, and the returned deps refer into it, so they must not
    // outlive own.
    own = std::make_unique<listsState>(deps.Clock);
    state = own.get();
  }
  return listRowDeps{.Queries = deps.Queries,
                     .State = *state,
                     .Lists = deps.Lists.get(),
                     .Integrations = nullptr,
                     .Log = core::Logger(),
                     .Clock = deps.Clock};
}

}  // namespace

core::Result<std::vector<ScreenRow>> relatedRows(const core::Context& ctx, std::string_view kind, int64_t id,
                                                 BrowseDeps& deps, std::optional<int64_t> user_id) {
  const bool movie = kind == "movie";
  const auto now = deps.Now();
  auto got = movie ? related::Movie(ctx, deps.Queries, id, now) : related::Show(ctx, deps.Queries, id, now);
  // The error becomes a 404 whose detail is the kind followed by "not found".
  if (!got) return core::Fail(notFound(got.error(), std::string(kind) + " not found"));
  // The page never waits on TMDB: a due title is only queued (or dropped
  // when the queue is full).
  if (got->Due) related::Want(deps.Related.get(), kind, id);

  std::vector<ScreenRow> rows;
  // Collection ids come first in one combined list, so a single card lookup serves both rows.
  std::vector<int64_t> ids = got->Collection;
  ids.insert(ids.end(), got->Similar.begin(), got->Similar.end());
  // With nothing related, the reply is empty before any cache or watch-mark work.
  if (ids.empty()) return rows;

  // Declared in this scope so the fallback caches stay alive while card_deps is used.
  std::unique_ptr<listsState> own;
  auto card_deps = cardDeps(deps, own);
  auto cards = TRY(movie ? movieCardsByID(ctx, card_deps, ids) : showCardsByID(ctx, card_deps, ids));
  auto marks = TRY(loadWatchMarks(ctx, deps.Queries, user_id, now));
  // A collection row needs only one card and More like this needs three. Each row keeps its ids in
  // stored order, and an empty row is left out.
  if (auto row = rowOf("collection", got->CollectionName, got->Collection, cards, marks, 1)) rows.push_back(std::move(*row));
  if (auto row = rowOf("similar", "More like this", got->Similar, cards, marks, 3)) rows.push_back(std::move(*row));
  return rows;
}

namespace {

struct RelatedInput {
  int64_t id = 0;
};
void Describe(Record<RelatedInput>& r) { r.Path("id", &RelatedInput::id, {.doc = "The movie's or show's ID."}); }

struct RelatedOutput {
  RelatedRows body;
};
void Describe(Record<RelatedOutput>& r) { r.Body(&RelatedOutput::body); }

}  // namespace

void registerRelated(API& api, std::shared_ptr<BrowseDeps> deps) {
  const Operation base{
      .method = "GET",
      .description = "Titles from this server's libraries of the same kind, for the end of the page. Ask once the "
                     "page's details have arrived; the reply never waits on TMDB. Items are marked for the "
                     "signed-in person as Home's are. From API level 30."};
  struct Route {
    std::string kind, path, operation_id, summary;
  };
  for (const auto& route : std::vector<Route>{
           {"movie", "/api/movies/{id}/related", "getMovieRelated",
            "The rows at the end of a movie's page: its collection and More like this"},
           {"show", "/api/shows/{id}/related", "getShowRelated", "The row at the end of a show's page: More like this"}}) {
    Operation op = base;
    op.path = route.path;
    op.operation_id = route.operation_id;
    op.summary = route.summary;
    op.tags = {"browse"};
    op.errors = {401, 404};
    // The handler captures the shared deps so they stay alive with the route, and it copies kind
    // for each route.
    Register<RelatedInput, RelatedOutput>(
        api, browseOp(std::move(op), deps),
        [deps, kind = route.kind](httpd::Request& r, RelatedInput& in) -> core::Result<RelatedOutput> {
          // signedInID gives the viewer whose watch marks the cards receive.
          return RelatedOutput{{TRY(relatedRows(r.ctx, kind, in.id, *deps, signedInID(r)))}};
        });
  }
}

}  // namespace pellucine::api
