/*
 * Builds the collection views of a movie library from stored rows: the list of a library's
 * collections, one collection's page, and the short form on a film's page, plus the two API routes
 * for the list and the page. collectionParts turns a stored TMDB parts list into release order,
 * and all three views use it. They count its entries for total, and the page compares them with
 * the library's held films to find what is missing. collectionRequestStates then gives each
 * missing film a state, taking the library state first and the server's open requests second
 * through openRequestStates. With no stored TMDB record, each view falls back to the library's own
 * rows and leaves total, part and missing empty.
 */
#include "api/collections.h"

#include <algorithm>
#include <map>
#include <set>
#include <nlohmann/json.hpp>

#include "api/access.h"
#include "api/libraries.h"
#include "api/watchlists.h"
#include "core/text.h"
#include "db/errors.h"

namespace pellucine::api {

namespace {

// The LibraryCollection members, for the list's record and for the page that
// carries them at its top level.
template <class T>
void describeCollection(Record<T>& r) {
  // Record<T> takes member pointers of T, so each LibraryCollection member is cast to a pointer
  // into T. This lets LibraryCollectionDetail list the inherited keys at its own top level rather
  // than nested.
  auto field = [&r]<class V>(std::string name, V LibraryCollection::*m, FieldOpts o) {
    r.Field(std::move(name), static_cast<V T::*>(m), std::move(o));
  };
  field("id", &LibraryCollection::id, {.doc = "TMDB collection ID; the item grid's collection filter takes it"});
  field("name", &LibraryCollection::name, {});
  field("count", &LibraryCollection::count, {.doc = "The collection's films in this library with a present file"});
  field("total", &LibraryCollection::total,
        {.doc = "The films TMDB lists in it; absent until the collection is fetched", .omit_empty = true});
  field("posterPath", &LibraryCollection::posterPath,
        {.doc = "The collection's own poster, else its earliest film's in the library", .omit_empty = true});
  field("backdropPath", &LibraryCollection::backdropPath,
        {.doc = "The collection's own backdrop, else its earliest film's", .omit_empty = true});
  field("firstYear", &LibraryCollection::firstYear,
        {.doc = "The year of its earliest film in the library", .omit_empty = true});
  field("lastYear", &LibraryCollection::lastYear, {.doc = "The year of its latest film in the library", .omit_empty = true});
}

}  // namespace

void Describe(Record<MovieCollection>& r) {
  r.Name("MovieCollection");
  r.Field("id", &MovieCollection::id, {.doc = "TMDB collection ID"});
  r.Field("name", &MovieCollection::name);
  r.Field("part", &MovieCollection::part,
          {.doc = "The movie's place among the collection's films by release, from 1", .omit_empty = true});
  r.Field("total", &MovieCollection::total,
          {.doc = "The films TMDB lists in the collection; absent until it is fetched", .omit_empty = true});
  r.Field("have", &MovieCollection::have, {.doc = "The collection's films in this library with a present file"});
}

void Describe(Record<LibraryCollection>& r) {
  r.Name("LibraryCollection");
  describeCollection(r);
}

void Describe(Record<LibraryCollections>& r) {
  r.Name("LibraryCollections");
  r.Field("items", &LibraryCollections::items, {.doc = "By name, leading articles aside"});
}

void Describe(Record<LibraryCollectionDetail>& r) {
  r.Name("LibraryCollectionDetail");
  describeCollection(r);
  r.Field("movies", &LibraryCollectionDetail::movies,
          {.doc = "The library's films of the collection that have a present file, in release order"});
  r.Field("missing", &LibraryCollectionDetail::missing,
          {.doc = "The films TMDB lists in the collection that the library lacks, in release order; empty until "
                  "the collection is fetched"});
}

std::vector<tmdb::CollectionPart> collectionParts(std::string_view parts) {
  std::vector<tmdb::CollectionPart> out;
  try {
    auto j = nlohmann::json::parse(parts);
    if (!j.is_array()) return {};
    for (const auto& e : j) {
      // One non-object element empties the whole result instead of being skipped, so [1, 2] gives
      // no parts.
      if (!e.is_object()) return {};
      out.push_back(e.get<tmdb::CollectionPart>());
    }
  } catch (const std::exception&) {
    // A parse failure or an element that does not convert gives no parts rather than an error, so
    // a bad stored record counts as a total of 0.
    return {};
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    // Dated parts go before undated ones. Two undated parts compare equal, so stable_sort keeps
    // their stored order; dates compare as text. Example: ids 4 (no date), 3 (2003-05-15), 1
    // (1999-03-31) and 2 (2003-05-15) come out as 1, 3, 2, 4, with 3 ahead of 2 because they tie.
    if (a.ReleaseDate.empty() || b.ReleaseDate.empty()) return !a.ReleaseDate.empty() && b.ReleaseDate.empty();
    return a.ReleaseDate < b.ReleaseDate;
  });
  return out;
}

namespace {

// The server's open film requests by TMDB id: an approved one makes the film
// "downloading", any other "requested" unless it already has a state.
std::map<int64_t, std::string> openRequestStates(const core::Context& ctx, const RequestStateSources& src,
                                                 bool& movies_requestable) {
  std::map<int64_t, std::string> states;
  // With no service, no signed-in user, or Seerr configured, no open request is read.
  // movies_requestable then stays false, so collectionRequestStates applies no request state at
  // all.
  if (!src.Service || !src.User || src.Service->SeerrConfigured()) return states;
  // Set before the read, so a failed read below leaves this flag as the request targets say, with
  // an empty map.
  movies_requestable = src.Service->Requests().Movies;
  auto open = src.Service->ListOpenRequests(ctx);
  if (!open) {
    src.Log.Warn("could not read open requests for a collection", {{"err", open.error()}});
    return states;
  }
  for (const auto& req : *open) {
    if (req.MediaType != "movie") continue;
    // An approved request overwrites any state, while any other status only fills an empty slot
    // through try_emplace. So a film with both approved and pending requests ends up downloading,
    // whatever order the list has.
    if (req.Status == "approved") states[req.TmdbID] = "downloading";
    else states.try_emplace(req.TmdbID, "requested");
  }
  return states;
}

}  // namespace

std::vector<Requestable> collectionRequestStates(const core::Context& ctx, const RequestStateSources& src,
                                                 std::vector<Requestable> entries) {
  bool movies_requestable = false;
  auto states = openRequestStates(ctx, src, movies_requestable);
  for (auto& e : entries) {
    // Every entry is reset before libraryState, so no state carried in on input survives. A state
    // that libraryState sets other than requestable is kept, and open requests are not consulted
    // for it.
    e.state = "requestable";
    libraryState(ctx, e, src.Queries);
    if (e.state != "requestable" || !movies_requestable) continue;
    if (auto it = states.find(e.tmdbId); it != states.end()) e.state = it->second;
  }
  return entries;
}

LibraryCollection collectionFromRow(const db::ListLibraryCollectionsRow& row) {
  // A non-empty TMDB name wins over the name stored on the library's films; a missing CollectionID
  // becomes 0.
  LibraryCollection c{.id = row.CollectionID.value_or(0),
                      .name = row.TmdbName && !row.TmdbName->empty() ? *row.TmdbName : row.CollectionName,
                      .count = row.Movies};
  // total counts every stored part, including entries with an id of 0 or less that
  // libraryCollection never lists as missing. With no stored record it stays 0, which omit_empty
  // leaves out of the JSON.
  if (row.Parts) c.total = static_cast<int64_t>(collectionParts(*row.Parts).size());
  // The collection's own art is used only when non-empty, else the earliest film's, else an empty
  // string.
  c.posterPath = row.PosterPath && !row.PosterPath->empty() ? *row.PosterPath : row.FirstPosterPath.value_or("");
  c.backdropPath =
      row.BackdropPath && !row.BackdropPath->empty() ? *row.BackdropPath : row.FirstBackdropPath.value_or("");
  c.firstYear = toInt64(row.FirstYear);
  c.lastYear = toInt64(row.LastYear);
  return c;
}

core::Result<LibraryCollections> libraryCollections(const core::Context& ctx, BrowseAreaQueries& q,
                                                    int64_t library_id) {
  auto lib = TRY(getLibrary(ctx, q, library_id));
  LibraryCollections out;
  // A library that is not of films gets an empty list, not an error; any failure from getLibrary
  // is returned as it is.
  if (lib.Type != "movie") return out;
  for (const auto& row : TRY(q.ListLibraryCollections(ctx, lib.ID))) out.items.push_back(collectionFromRow(row));
  // titleKey sets leading articles aside, so "The Alpha Collection" sorts under A, before "Beta
  // Collection". stable_sort keeps the query's order for names that share a key.
  std::stable_sort(out.items.begin(), out.items.end(),
                   [](const auto& a, const auto& b) { return titleKey(a.name) < titleKey(b.name); });
  return out;
}

core::Result<LibraryCollectionDetail> libraryCollection(const core::Context& ctx, BrowseDeps& deps,
                                                        const core::Logger& log, std::optional<int64_t> user_id,
                                                        int64_t library_id, int64_t collection_id) {
  auto& q = deps.Queries;
  auto lib = TRY(getLibrary(ctx, q, library_id));
  // Both not-found cases below answer with this same 404: a library that is not of films, and a
  // collection absent from the library's list.
  const auto too_few = [] {
    return core::Fail(NewError(404, "the library has fewer than two films of this collection"));
  };
  if (lib.Type != "movie") return too_few();
  auto rows = TRY(q.ListLibraryCollections(ctx, lib.ID));
  // The collection is looked up in the same query the list uses, so a page exists exactly when the
  // list shows the collection.
  auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.CollectionID == collection_id; });
  if (row == rows.end()) return too_few();

  LibraryCollectionDetail out;
  // Assigning to the base fills only the LibraryCollection keys and leaves movies and missing
  // empty for the steps below.
  static_cast<LibraryCollection&>(out) = collectionFromRow(*row);
  // TMDB ids of the library's films that came back as cards; parts with these ids are left out of
  // missing.
  std::set<int64_t> held;
  auto ids = TRY(q.ListLibraryCollectionMovieIDs(ctx, collection_id, lib.ID));
  const auto now = deps.Now();
  // An empty id list skips the card query.
  if (!ids.empty()) {
    for (const auto& card : TRY(q.ListMovieCardsByIDs(ctx, ids))) {
      out.movies.push_back(movieItem(card, now));
      held.insert(card.TmdbID);
    }
  }
  // Release dates compare as text, and the film id breaks ties so that films on the same date keep
  // a fixed order.
  std::stable_sort(out.movies.begin(), out.movies.end(), [](const auto& a, const auto& b) {
    if (a.releaseDate != b.releaseDate) return a.releaseDate < b.releaseDate;
    return a.id < b.id;
  });
  // Watch marks for the optional user are applied after sorting, on the final movie list.
  applyMarks(TRY(loadWatchMarks(ctx, q, user_id, now)), out.movies);

  auto fetched = q.GetTMDBCollection(ctx, collection_id);
  if (!fetched) {
    // A missing TMDB record is not an error: the page returns with the library's films and an
    // empty missing list. Any other database error fails the request.
    if (fetched.error().Is(db::kErrNoRows)) return out;
    return core::Fail(fetched.error());
  }
  std::vector<Requestable> missing;
  for (const auto& part : collectionParts(fetched->Parts)) {
    // Parts with no usable id, or held here, are skipped. A film this library has only with a
    // missing file is not held, so it is listed, and collectionRequestStates decides its state.
    if (part.ID <= 0 || held.contains(part.ID)) continue;
    missing.push_back({.mediaType = "movie",
                       .tmdbId = part.ID,
                       .title = part.Title,
                       .year = tmdb::Year(part.ReleaseDate),
                       .overview = part.Overview,
                       .posterPath = part.PosterPath});
  }
  // The integrations service may be absent, which leaves request states out. Watchlist marks are
  // added afterwards, on the final list.
  out.missing = collectionRequestStates(ctx, {q, deps.Integrations.get(), user_id, log}, std::move(missing));
  TRY(markWatchlisted(ctx, q, user_id, out.missing));
  return out;
}

core::Result<std::optional<MovieCollection>> movieCollection(
    const core::Context& ctx, db::Domains<db::RelatedQueries, db::MediaListQueries> q, const db::Movie& movie) {
  if (!movie.CollectionID) return std::nullopt;
  MovieCollection c{.id = *movie.CollectionID,
                    .name = std::string(core::TrimSpace(movie.CollectionName.value_or("")))};
  auto ids = TRY(q.ListLibraryCollectionMovieIDs(ctx, movie.CollectionID, movie.LibraryID));
  // have counts the cards returned, not the ids, and the card query is skipped when there are no
  // ids.
  if (!ids.empty()) c.have = static_cast<int64_t>(TRY(q.ListMovieCardsByIDs(ctx, ids)).size());
  auto fetched = q.GetTMDBCollection(ctx, c.id);
  if (!fetched) {
    // For a collection not yet fetched, this returns with part and total at 0, which the JSON
    // omits.
    if (fetched.error().Is(db::kErrNoRows)) return c;
    return core::Fail(fetched.error());
  }
  if (!fetched->Name.empty()) c.name = fetched->Name;
  auto parts = collectionParts(fetched->Parts);
  c.total = static_cast<int64_t>(parts.size());
  auto it = std::find_if(parts.begin(), parts.end(), [&](const auto& p) { return p.ID == movie.TmdbID; });
  // part is the 1-based place in release order: with sorted parts 1, 3, 2, 4, the film with TMDB
  // id 2 gets part 3. A film absent from the stored parts keeps part 0.
  if (it != parts.end()) c.part = it - parts.begin() + 1;
  return c;
}

// ---------------------------------------------------------------- routes

namespace {

struct LibraryIDInput {
  int64_t id = 0;
};
void Describe(Record<LibraryIDInput>& r) { r.Path("id", &LibraryIDInput::id, {.doc = "Library ID."}); }

struct CollectionInput {
  int64_t id = 0;
  int64_t collectionId = 0;
};
void Describe(Record<CollectionInput>& r) {
  r.Path("id", &CollectionInput::id, {.doc = "Library ID."});
  r.Path("collectionId", &CollectionInput::collectionId, {.doc = "TMDB collection ID."});
}

struct LibraryCollectionsOutput {
  LibraryCollections body;
};
void Describe(Record<LibraryCollectionsOutput>& r) { r.Body(&LibraryCollectionsOutput::body); }

struct LibraryCollectionOutput {
  LibraryCollectionDetail body;
};
void Describe(Record<LibraryCollectionOutput>& r) { r.Body(&LibraryCollectionOutput::body); }

}  // namespace

void registerCollections(API& api, std::shared_ptr<BrowseDeps> deps) {
  Register<LibraryIDInput, LibraryCollectionsOutput>(
      api,
      browseOp({.method = "GET",
                .path = "/api/libraries/{id}/collections",
                .operation_id = "listLibraryCollections",
                .summary = "A movie library's TMDB collections",
                .description = "The collections the library has two films of or more. Empty for a TV library. "
                               "From API level 34.",
                .tags = {"browse"},
                .errors = {401, 404}},
               deps),
      [deps](httpd::Request& r, LibraryIDInput& in) -> core::Result<LibraryCollectionsOutput> {
        return LibraryCollectionsOutput{TRY(libraryCollections(r.ctx, deps->Queries, in.id))};
      });
  // The logger is copied out of the API config here and captured by value, so the handler holds
  // its own copy.
  core::Logger log = api.config().log;
  Register<CollectionInput, LibraryCollectionOutput>(
      api,
      browseOp({.method = "GET",
                .path = "/api/libraries/{id}/collections/{collectionId}",
                .operation_id = "getLibraryCollection",
                .summary = "A collection's films: the library's, and the ones it lacks to request",
                .description = "404 when the library has fewer than two of its films. The reply never waits on "
                               "TMDB. From API level 34.",
                .tags = {"browse"},
                .errors = {401, 404}},
               deps),
      [deps, log](httpd::Request& r, CollectionInput& in) -> core::Result<LibraryCollectionOutput> {
        // signedInID gives the optional user that watch marks, request states and watchlists are
        // read for.
        return LibraryCollectionOutput{
            TRY(libraryCollection(r.ctx, *deps, log, signedInID(r), in.id, in.collectionId))};
      });
}

}  // namespace pellucine::api
