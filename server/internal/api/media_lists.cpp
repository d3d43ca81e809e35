/*
 * Serves the HTTP API for media lists: it describes the JSON records and registers handlers to
 * list, make, preview, read, change, delete and refresh lists and to page through their entries.
 * Each handler finds the signed-in person and checks access through visibleList or editableList.
 * listMediaType checks a list's media type against its screen and any library it filters.
 * sourceParams turns the API source into lists::Params, and collectList fetches through the lists
 * service, mapping its errors to HTTP statuses. listOutput and mediaListView build the reply.
 * deps.State holds the fetch allowances and the preview and genre caches, and each change
 * publishes lists.changed only after the store succeeds.
 */
#include "api/media_lists.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "api/access.h"
#include "auth/crypto.h"
#include "api/lists_changed.h"
#include "api/screen_layout.h"
#include "core/text.h"
#include "db/errors.h"
#include "db/stored_time.h"
#include "events/bus.h"
#include "lists/mdblist.h"
#include "lists/service.h"
#include "lists/watchlist.h"
#include "memo/group.h"
#include "tmdb/client.h"

namespace pellucine::api {

// ---------------------------------------------------------------- records

void Describe(Record<MediaListSource>& r) {
  // One record serves every source kind. Each member applies only to the kinds its doc names, and
  // for other kinds it stays empty and is omitted from the JSON.
  r.Name("MediaListSource");
  r.Field("kind", &MediaListSource::kind,
          {.doc = "tmdb, mdblist, library or import; in replies also watchlist. Show a list of a kind you do not "
                  "know, and do not offer to edit it.",
           .required = true});
  r.Field("chart", &MediaListSource::chart, {.doc = "tmdb: which chart, list or collection.", .omit_empty = true});
  r.Field("ref", &MediaListSource::ref,
          {.doc = "tmdb list or collection, or mdblist: its id or link.", .omit_empty = true, .max_length = 200});
  r.Field("genres", &MediaListSource::genres,
          {.doc = "tmdb discover: TMDB genre ids, all of which must match.", .omit_empty = true, .max_length = 10});
  r.Field("yearFrom", &MediaListSource::yearFrom, {.omit_empty = true, .minimum = 0, .maximum = 3000});
  r.Field("yearTo", &MediaListSource::yearTo, {.omit_empty = true, .minimum = 0, .maximum = 3000});
  r.Field("minRating", &MediaListSource::minRating, {.omit_empty = true, .minimum = 0, .maximum = 10});
  r.Field("minVotes", &MediaListSource::minVotes, {.omit_empty = true, .minimum = 0});
  r.Field("language", &MediaListSource::language,
          {.doc = "tmdb discover: the original language, ISO 639-1.", .omit_empty = true, .max_length = 8});
  r.Field("sortBy", &MediaListSource::sortBy, {.doc = "popularity, rating, votes or newest.", .omit_empty = true});
  r.Field("libraryId", &MediaListSource::libraryId, {.doc = "library: the library to filter.", .omit_empty = true});
  r.Field("sort", &MediaListSource::sort, {.omit_empty = true});
  r.Field("filter", &MediaListSource::filter, {.omit_empty = true});
  r.Field("genre", &MediaListSource::genre, {.omit_empty = true});
  r.Field("decade", &MediaListSource::decade, {.omit_empty = true});
  // The pasted text is capped at 1,048,576 characters. kCreateBodyBytes below is sized from this
  // cap, so raising the cap means raising that constant as well.
  r.Field("text", &MediaListSource::text,
          {.doc = "import, when making the list: the pasted text or file. Never sent back.",
           .omit_empty = true,
           .max_length = 1048576});
  // format is never read from a request. createList fills it from what the import was read as, and
  // sourceOf sends it back.
  r.Field("format", &MediaListSource::format,
          {.doc = "import, in replies: imdb, letterboxd or lines.", .omit_empty = true});
}

void Describe(Record<MediaListBody>& r) {
  r.Name("MediaListBody");
  // min_length lets a name of only spaces through. createList and updateList trim the name and
  // reject it when nothing is left.
  r.Field("name", &MediaListBody::name, {.required = true, .min_length = 1, .max_length = 80});
  r.Field("mediaType", &MediaListBody::mediaType, {.required = true, .enum_values = {"movie", "tv", "all"}});
  r.Field("source", &MediaListBody::source, {.required = true});
  // parseScreen later splits this into a screen name and a library id. The id is 0 for home, which
  // skips the screen-type check in listMediaType.
  r.Field("screen", &MediaListBody::screen,
          {.doc = "Where its row first shows: home or library-<id>.",
           .required = true,
           .pattern = "^(home|library-[0-9]+)$"});
  // The default of 50 matches what clampLimit gives for a zero or negative limit, so a missing
  // limit and a zero limit end up the same.
  r.Field("limit", &MediaListBody::limit,
          {.doc = "Most entries kept.", .required = false, .minimum = 1, .maximum = 250, .default_json = "50"});
  r.Field("shared", &MediaListBody::shared, {.doc = "Admins: a list for everyone.", .required = false});
}

void Describe(Record<MediaListUpdate>& r) {
  r.Name("MediaListUpdate");
  // Every member is optional. updateList starts from the stored row and changes only the members
  // that are present.
  r.Field("name", &MediaListUpdate::name, {.omit_empty = true, .min_length = 1, .max_length = 80});
  r.Field("source", &MediaListUpdate::source,
          {.doc = "The whole source, replaced; the list is fetched again.", .omit_empty = true});
  r.Field("limit", &MediaListUpdate::limit, {.omit_empty = true, .minimum = 1, .maximum = 250});
  r.Field("shared", &MediaListUpdate::shared,
          {.doc = "Admins: true makes it the household's, false makes a household list their own.",
           .omit_empty = true});
}

void Describe(Record<MediaList>& r) {
  r.Name("MediaList");
  r.Field("id", &MediaList::id);
  r.Field("name", &MediaList::name);
  r.Field("mediaType", &MediaList::mediaType, {.doc = "movie, tv or all."});
  r.Field("source", &MediaList::source);
  r.Field("owner", &MediaList::owner, {.doc = "me, or everyone for a household list."});
  r.Field("canEdit", &MediaList::canEdit);
  r.Field("screen", &MediaList::screen);
  r.Field("limit", &MediaList::limit);
  r.Field("entries", &MediaList::entries);
  r.Field("inLibrary", &MediaList::inLibrary);
  r.Field("notFound", &MediaList::notFound, {.omit_empty = true});
  r.Field("fetching", &MediaList::fetching);
  r.Field("fetchedAt", &MediaList::fetchedAt, {.omit_empty = true});
  // mediaListView sets nextFetchAt only when the source kind is tmdb or mdblist, so other kinds
  // always omit it.
  r.Field("nextFetchAt", &MediaList::nextFetchAt, {.doc = "tmdb and mdblist lists only.", .omit_empty = true});
  r.Field("error", &MediaList::error, {.doc = "Why the last fetch failed.", .omit_empty = true});
  r.Field("errorAt", &MediaList::errorAt, {.omit_empty = true});
  r.Field("createdAt", &MediaList::createdAt);
  r.Field("updatedAt", &MediaList::updatedAt);
  r.Field("sourceName", &MediaList::sourceName, {.omit_empty = true});
  r.Field("sourceUrl", &MediaList::sourceUrl, {.omit_empty = true});
  r.Field("removeWatched", &MediaList::removeWatched);
}

void Describe(Record<MediaListsOutputBody>& r) {
  r.Name("MediaListsOutputBody");
  r.Field("items", &MediaListsOutputBody::items, {.doc = "The person's own lists, then the household's."});
}

void Describe(Record<MediaListPreviewBody>& r) {
  r.Name("MediaListPreviewBody");
  r.Field("mediaType", &MediaListPreviewBody::mediaType, {.required = true, .enum_values = {"movie", "tv", "all"}});
  r.Field("source", &MediaListPreviewBody::source, {.required = true});
  r.Field("limit", &MediaListPreviewBody::limit,
          {.doc = "Most entries the list would keep.",
           .required = false,
           .minimum = 1,
           .maximum = 250,
           .default_json = "50"});
}

void Describe(Record<MediaListPreview>& r) {
  r.Name("MediaListPreview");
  // kPreviewItems caps the items, while total and inLibrary still count every entry kept.
  r.Field("items", &MediaListPreview::items, {.doc = "The first 50 entries."});
  r.Field("total", &MediaListPreview::total, {.doc = "Entries the list would keep."});
  r.Field("inLibrary", &MediaListPreview::inLibrary, {.doc = "Of those, entries the library has."});
  r.Field("notFound", &MediaListPreview::notFound,
          {.doc = "Imported titles TMDB could not find.", .omit_empty = true});
  r.Field("format", &MediaListPreview::format,
          {.doc = "Imports: what the text was read as, imdb, letterboxd or lines.", .omit_empty = true});
}

void Describe(Record<MediaListSourceKind>& r) {
  r.Name("MediaListSourceKind");
  r.Field("kind", &MediaListSourceKind::kind,
          {.doc = "tmdb, mdblist, library or import; offer only the kinds you know."});
  r.Field("name", &MediaListSourceKind::name);
  r.Field("ready", &MediaListSourceKind::ready, {.doc = "It can be used now."});
  r.Field("reason", &MediaListSourceKind::reason, {.doc = "Why it is not ready.", .omit_empty = true});
  r.Field("charts", &MediaListSourceKind::charts,
          {.doc = "tmdb: the charts MediaListSource.chart takes.", .omit_empty = true});
}

void Describe(Record<MediaListGenre>& r) {
  r.Name("MediaListGenre");
  r.Field("id", &MediaListGenre::id, {.doc = "TMDB's genre id."});
  r.Field("name", &MediaListGenre::name);
}

void Describe(Record<MediaListSources>& r) {
  r.Name("MediaListSources");
  r.Field("sources", &MediaListSources::sources);
  r.Field("movieGenres", &MediaListSources::movieGenres,
          {.doc = "TMDB's movie genres, for discover; empty without a working TMDB key."});
  r.Field("tvGenres", &MediaListSources::tvGenres, {.doc = "TMDB's TV genres, for discover."});
  r.Field("lists", &MediaListSources::lists, {.doc = "The person's own lists, watchlists left out."});
  r.Field("maxLists", &MediaListSources::maxLists, {.doc = "Most lists a person may make."});
}

void Describe(Record<MediaListEntries>& r) {
  r.Name("MediaListEntries");
  r.Field("items", &MediaListEntries::items);
  r.Field("total", &MediaListEntries::total, {.doc = "Entries on the list (of the asked media type)."});
  r.Field("inLibrary", &MediaListEntries::inLibrary, {.doc = "Of those, entries the library has."});
  r.Field("limit", &MediaListEntries::limit);
  r.Field("offset", &MediaListEntries::offset);
}

// Builds the narrower dependency set used by the row, count and card helpers. It dereferences
// deps.State, so State must be set. The copy in previewList that resets State is passed only to
// collectList, never here.
listRowDeps rowListDeps(MediaListDeps& deps) {
  return listRowDeps{.Queries = deps.Queries,
                     .State = *deps.State,
                     .Lists = deps.Lists.get(),
                     .Integrations = deps.Integrations.get(),
                     .Log = deps.Log,
                     .Clock = deps.Clock};
}

// ---------------------------------------------------------------- functions

const core::Error& errWatchlistOwnPage() {
  // A single static error is built on first use and returned by reference to every watchlist edit
  // or refresh.
  static const core::Error err = NewError(422, "A watchlist is changed from its own page.");
  return err;
}

// A household list has no OwnerID and is visible to everyone. Another person's own list answers
// 404 like a missing one, so a stranger can't tell it exists. Store errors from GetMediaList go
// through notFound.
core::Result<visible> visibleList(const httpd::Request& r, MediaListDeps& deps, int64_t id) {
  auto user = TRY(currentUser(r));
  auto list = deps.Queries.GetMediaList(r.ctx, id);
  if (!list) return core::Fail(notFound(list.error(), "list not found"));
  if (list->OwnerID && *list->OwnerID != user.ID) return core::Fail(NewError(404, "list not found"));
  return visible{std::move(user), std::move(*list)};
}

// Visibility is checked first, so another person's private list still answers 404, and 403 is left
// for household lists seen by a non-admin.
core::Result<visible> editableList(const httpd::Request& r, MediaListDeps& deps, int64_t id) {
  auto v = TRY(visibleList(r, deps, id));
  if (!canEditList(r, v.user, v.list))
    return core::Fail(NewError(403, "only an admin can change the household's lists"));
  return v;
}

// An owned list can be edited only by its owner, even when an admin asks. A household list needs
// effectiveAdmin.
bool canEditList(const httpd::Request& r, const auth::User& user, const db::MediaList& list) {
  if (list.OwnerID) return *list.OwnerID == user.ID;
  return effectiveAdmin(r, user);
}

namespace {

// A library by id; none when there is no such library.
core::Result<std::optional<db::Library>> libraryByID(const core::Context& ctx, MediaListDeps& deps, int64_t id) {
  // No such row becomes an empty optional, so callers can answer 422. Any other store error fails
  // the call.
  auto lib = deps.Queries.GetLibrary(ctx, id);
  if (lib) return std::optional<db::Library>(std::move(*lib));
  if (lib.error().Is(db::kErrNoRows)) return std::optional<db::Library>();
  return core::Fail(lib.error());
}

// Examples: 0 or -3 gives 50, 120 stays 120, and 400 gives 250.
int64_t clampLimit(int64_t limit) {
  if (limit <= 0) return 50;
  return std::min<int64_t>(limit, 250);
}

// Rebuilds the API source from the stored, encoded params. Text is never copied back, so a pasted
// import is not sent in replies, but the format it was read as is.
MediaListSource sourceOf(const db::MediaList& list) {
  const auto p = lists::DecodeParams(list.Params);
  MediaListSource s;
  s.kind = list.SourceKind;
  s.chart = p.Chart;
  s.ref = p.Ref;
  s.genres = p.Genres;
  s.yearFrom = p.YearFrom;
  s.yearTo = p.YearTo;
  s.minRating = p.MinRating;
  s.minVotes = p.MinVotes;
  s.language = p.Language;
  s.sortBy = p.SortBy;
  s.libraryId = p.LibraryID;
  s.sort = p.Sort;
  s.filter = p.Filter;
  s.genre = p.Genre;
  s.decade = p.Decade;
  s.format = p.Format;
  return s;
}

// Without deps, a middleware answers 503 and never calls the next step, so the handlers, which
// dereference deps, never run. The operations are still registered, tagged and require sign-in
// either way.
Operation listsOp(Operation op, const std::shared_ptr<MediaListDeps>& deps) {
  if (!deps) {
    op.middlewares.push_back([](httpd::ResponseWriter& w, httpd::Request&, const std::function<void()>&) {
      WriteProblem(w, APIError{503, "lists are not available", "", {}, {}});
    });
  }
  op.tags = {"lists"};
  signedInOp(op);
  return op;
}

}  // namespace

// Returns the media type the list will hold. A screen_library of 0 means home and skips the screen
// check. On a TV library's screen, "movie" fails with 422 while "all" passes. A non-library source
// keeps the asked type. A library source takes the type of the library it filters, so "all" on
// home filtering a movie library gives "movie".
core::Result<std::string> listMediaType(const core::Context& ctx, MediaListDeps& deps, int64_t screen_library,
                                        const std::string& media_type, const MediaListSource& source) {
  std::optional<db::Library> screen;
  if (screen_library != 0) {
    screen = TRY(libraryByID(ctx, deps, screen_library));
    if (!screen) return core::Fail(NewError(422, "there is no such library to show the list on"));
    if (media_type != "all" && media_type != screen->Type) {
      return core::Fail(NewError(422, fmt::format("a list on the {} library's screen holds {}", screen->Name,
                                                  screen->Type == "movie" ? "movies" : "TV shows")));
    }
  }
  if (source.kind != "library") return media_type;
  if (source.libraryId <= 0) return core::Fail(NewError(422, "choose a library"));
  auto filtered = TRY(libraryByID(ctx, deps, source.libraryId));
  if (!filtered) return core::Fail(NewError(422, "there is no such library to filter"));
  // When both libraries are known they must share a type. A movie library's screen can't show a
  // list filtering a TV library.
  if (screen && screen->Type != filtered->Type)
    return core::Fail(NewError(422, "a list on this screen filters a library of its type"));
  return filtered->Type;
}

// Does the reverse of sourceOf. It trims the ref, trims and lowercases the language (for example "
// EN " becomes "en") and keeps the import text. Format stays unset until createList copies it from
// what was collected.
lists::Params sourceParams(const MediaListSource& s) {
  lists::Params p;
  p.Chart = s.chart;
  p.Ref = std::string(core::TrimSpace(s.ref));
  p.Genres = s.genres;
  p.YearFrom = s.yearFrom;
  p.YearTo = s.yearTo;
  p.MinRating = s.minRating;
  p.MinVotes = s.minVotes;
  p.Language = core::AsciiLower(core::TrimSpace(s.language));
  p.SortBy = s.sortBy;
  p.LibraryID = s.libraryId;
  p.Sort = s.sort;
  p.Filter = s.filter;
  p.Genre = s.genre;
  p.Decade = s.decade;
  p.Text = s.text;
  return p;
}

// Maps the service's failures. Invalid or refused sources become 422 with their reason. The
// MDBList limit becomes 503. Lists being disabled becomes 422 with the message. Anything else is
// logged and becomes 502 with a readable description.
core::Result<lists::Result> collectList(const core::Context& ctx, MediaListDeps& deps, const std::string& kind,
                                        const lists::Request& req) {
  auto got = deps.Lists->Collect(ctx, kind, req);
  if (got) return got;
  const auto& err = got.error();
  if (const auto* e = err.As<lists::InvalidError>()) return core::Fail(NewError(422, e->Reason));
  if (const auto* e = err.As<lists::RefusedError>()) return core::Fail(NewError(422, e->Reason));
  if (err.As<lists::MDBListLimitError>()) return core::Fail(NewError(503, std::string(lists::kMDBListLimitText)));
  if (err.Is(lists::kErrListsDisabled)) return core::Fail(NewError(422, err.message()));
  // A request that ended gets its own error back unchanged and unlogged, since the source did not
  // fail it.
  if (ctx.Done()) return got;
  deps.Log.Warn("could not fetch a list", {{"source", kind}, {"err", err}});
  return core::Fail(NewError(502, lists::Describe(err)));
}

// Checks the server-wide cap on all lists first. The per-person cap applies only to lists the
// person will own, so shared lists count only against the server cap. Both caps answer 409 at or
// above the limit.
core::Status listRoom(const core::Context& ctx, db::MediaListQueries& q, int64_t user_id, bool shared) {
  if (TRY(q.CountMediaLists(ctx)) >= kServerLists) {
    return core::Fail(NewError(
        409, fmt::format("this server has {} lists, the most it keeps; delete one to make another", kServerLists)));
  }
  if (!shared && TRY(q.CountOwnedMediaLists(ctx, user_id)) >= kPersonLists) {
    return core::Fail(NewError(
        409, fmt::format("you have {} lists, the most one person may make; delete one to make another",
                         kPersonLists)));
  }
  return {};
}

// Loads counts for this one list across both media types. A list missing from the counts map keeps
// a default listCounts.
core::Result<MediaList> listOutput(const httpd::Request& r, MediaListDeps& deps, const auth::User& user,
                                   const db::MediaList& list) {
  auto view = rowListDeps(deps);
  auto data = TRY(loadListData(r.ctx, view, std::nullopt, {list}, {"movie", "tv"}, 0));
  listCounts counts;
  if (auto it = data.counts.find(list.ID); it != data.counts.end()) counts = it->second;
  return mediaListView(r, deps, user, list, counts);
}

// Builds the reply from a stored row and counts that were already loaded, so the lists handler can
// count every list in one call and then build each view.
MediaList mediaListView(const httpd::Request& r, MediaListDeps& deps, const auth::User& user,
                        const db::MediaList& list, const listCounts& counts) {
  MediaList out;
  out.id = list.ID;
  out.name = list.Name;
  out.mediaType = list.MediaType;
  out.source = sourceOf(list);
  // Any owned list reads as "me". This holds because visibleList passes only the caller's own
  // lists or household lists.
  out.owner = list.OwnerID ? "me" : "everyone";
  out.canEdit = canEditList(r, user, list);
  out.screen = list.Screen;
  out.limit = list.EntryLimit;
  out.entries = counts.entries;
  out.inLibrary = counts.inLibrary;
  out.notFound = counts.notFound;
  // deps.Lists is checked here, so a view can be built without the service; it then reports
  // fetching as false.
  out.fetching = deps.Lists && deps.Lists->Fetching(list.ID);
  out.fetchedAt = db::ParseTimePtr(list.FetchedAt);
  if (list.SourceKind == "tmdb" || list.SourceKind == "mdblist") out.nextFetchAt = db::ParseTimePtr(list.NextFetchAt);
  out.error = list.Error.value_or("");
  out.errorAt = db::ParseTimePtr(list.ErrorAt);
  out.createdAt = db::ParseTime(list.CreatedAt);
  out.updatedAt = db::ParseTime(list.UpdatedAt);
  // listRow supplies the source's display name and link. They are left empty when the row has no
  // source.
  auto row = listRow(rowListDeps(deps), list);
  if (row.source) {
    out.sourceName = row.source->name;
    out.sourceUrl = row.source->url;
  }
  // RemoveWatched is stored as an integer, and only 1 counts as true.
  out.removeWatched = list.RemoveWatched == 1;
  return out;
}

// Without a bus this does nothing. The audience comes from the owner, so a household list and a
// private list reach different people.
void publishListChanged(events::Bus* bus, const db::MediaList& list) {
  if (!bus) return;
  bus->Publish(std::string(lists::kListsChangedEvent), nlohmann::json(lists::ListsChanged{list.ID}),
               lists::ChangedAudience(list.OwnerID));
}

// Besides lists.changed, this sends rows.changed for the home screen. An owned watchlist's event
// goes only to its owner's audience, and a household one is published with no audience given.
void watchlistMoved(MediaListDeps& deps, const db::MediaList& list) {
  if (deps.Bus) {
    nlohmann::json payload{{"screen", "home"}};
    if (list.OwnerID) deps.Bus->Publish("rows.changed", payload, events::Audience{*list.OwnerID, true, false});
    else deps.Bus->Publish("rows.changed", payload);
  }
  publishListChanged(deps.Bus.get(), list);
}

// Events are sent only after the delete succeeds. A failed delete returns before anything is
// published.
core::Status deleteList(const core::Context& ctx, MediaListDeps& deps, const db::MediaList& list) {
  TRY(deps.Queries.DeleteMediaList(ctx, list.ID));
  if (lists::IsWatchlist(list)) watchlistMoved(deps, list);
  else publishListChanged(deps.Bus.get(), list);
  return {};
}

// The pasted text enters the key only as its SHA-256 hex, so an import of a megabyte doesn't make
// a megabyte-long key. With no text the last field is empty, giving a key that ends in "|".
std::string previewKey(std::string_view kind, std::string_view media_type, int64_t limit,
                       const lists::Params& params) {
  const std::string text_hash = params.Text.empty() ? "" : auth::Sha256Hex(params.Text);
  return fmt::format("{}|{}|{}|{}|{}", kind, media_type, limit, params.Encode(), text_hash);
}

// Genres are cached per media type in state.genres, and genreGroup lets callers asking at the same
// time share one load. Any failure gives an empty list, so the sources reply still goes out
// without genres.
std::vector<MediaListGenre> tmdbGenres(const core::Context& ctx, MediaListDeps& deps, const std::string& media_type) {
  auto& state = *deps.State;
  // The load outlives a caller that gives up, so it holds its own client.
  auto got = memo::Load(ctx, state.genres, state.genreGroup, media_type,
                        [client = deps.TMDB, media_type](const core::Context& c)
                            -> core::Result<std::vector<MediaListGenre>> {
                          // Without a TMDB client the load fails, and the caller returns no
                          // genres.
                          if (!client) return core::Fail("no TMDB client");
                          std::vector<MediaListGenre> out;
                          for (const auto& g : TRY(client->Genres(c, media_type))) out.push_back({g.ID, g.Name});
                          return out;
                        });
  if (got) return *std::move(got);
  // A request that ended gave up waiting; TMDB did not fail it.
  if (!ctx.Done()) deps.Log.Warn("could not read TMDB's genres", {{"media_type", media_type}, {"err", got.error()}});
  return {};
}

// An empty media type keeps every entry. Otherwise, for example, "tv" drops all movie entries.
std::vector<MediaListEntry> entriesOfType(std::vector<MediaListEntry> entries, std::string_view media_type) {
  if (media_type.empty()) return entries;
  std::erase_if(entries, [&](const MediaListEntry& e) { return e.mediaType != media_type; });
  return entries;
}

// Any sort other than title or released, including empty and "added", returns the entries in the
// order given. Each key is worked out once per entry, then pairs of key and index are sorted.
std::vector<MediaListEntry> sortEntries(std::vector<MediaListEntry> entries, std::string_view sort) {
  std::function<std::string(const MediaListEntry&)> key;
  bool descending = false;
  if (sort == "title") {
    // A title sort uses the library item's title when there is one and the list's own title
    // otherwise.
    key = [](const MediaListEntry& e) { return titleKey(e.item ? e.item->title : e.title); };
  } else if (sort == "released") {
    descending = true;
    key = [](const MediaListEntry& e) -> std::string {
      if (e.item && !e.item->releaseDate.empty()) return e.item->releaseDate;
      // The year is padded to four digits so it compares like a date string. A release
      // "2021-05-01" sorts before a bare "2021" when descending, and an entry with no date or year
      // sorts last.
      if (e.year > 0) return fmt::format("{:04d}", e.year);
      return "";
    };
  } else {
    return entries;
  }
  std::vector<std::pair<std::string, size_t>> keyed;
  keyed.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) keyed.emplace_back(key(entries[i]), i);
  // Only the key is compared. stable_sort keeps entries with equal keys in their incoming order.
  std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto& a, const auto& b) {
    return descending ? a.first > b.first : a.first < b.first;
  });
  std::vector<MediaListEntry> out;
  out.reserve(entries.size());
  for (const auto& [k, i] : keyed) out.push_back(std::move(entries[i]));
  return out;
}

// ---------------------------------------------------------------- handlers

namespace {

// Steps run from the cheap checks to the costly ones: name, admin right, screen, media type, room,
// fetch allowance, fetching the source, then storing. A failure at any step stores nothing.
core::Result<MediaList> createList(httpd::Request& r, MediaListDeps& deps, const MediaListBody& body) {
  auto user = TRY(currentUser(r));
  const std::string name(core::TrimSpace(body.name));
  if (name.empty()) return core::Fail(NewError(422, "give the list a name"));
  if (body.shared && !effectiveAdmin(r, user))
    return core::Fail(NewError(403, "only admins can make lists for everyone"));
  auto screen = TRY(parseScreen(body.screen));
  const auto media_type = TRY(listMediaType(r.ctx, deps, screen.LibraryID, body.mediaType, body.source));
  // Counted again inside the insert's transaction; this early check spares a
  // fetch that could not be stored anyway.
  TRY(listRoom(r.ctx, deps.Queries, user.ID, body.shared));
  // Charges the person's fetch allowance for this kind before any source is reached. If the charge
  // fails, the request ends with that error.
  TRY(deps.State->fetches.fetch(r, body.source.kind, user));
  auto params = sourceParams(body.source);
  const int limit = static_cast<int>(clampLimit(body.limit));
  auto collected = TRY(collectList(r.ctx, deps, body.source.kind, {params, media_type, limit}));
  // An import records how its text was read, so replies can show it without keeping the text.
  if (body.source.kind == "import") params.Format = collected.Format;

  const auto now = deps.Now();
  const std::string stamp = db::FormatTime(now);
  db::CreateMediaListParams p;
  // A shared list is left with no OwnerID, which makes it a household list. CreatedBy always
  // records who made it.
  if (!body.shared) p.OwnerID = user.ID;
  p.CreatedBy = user.ID;
  p.Screen = screen.Name;
  p.Name = name;
  p.SourceKind = body.source.kind;
  p.Params = params.Encode();
  p.MediaType = media_type;
  p.EntryLimit = limit;
  p.SourceUrl = collected.URL;
  // FetchedAt is stamped only for kinds that lists::Fetched reports. The next fetch time comes
  // from lists::NextFetch for every kind.
  if (lists::Fetched(body.source.kind)) p.FetchedAt = stamp;
  p.NextFetchAt = lists::NextFetch(body.source.kind, now, params);
  p.WantedAt = stamp;
  // Create stores the row and its entries, and runs listRoom on the transaction's queries. Two
  // requests racing past the early check can't both exceed a cap.
  auto made = TRY(deps.Lists->Create(r.ctx, collected.Entries, p,
                                     [&](const core::Context& ctx, db::MediaListQueries& tx) {
                                       return listRoom(ctx, tx, user.ID, body.shared);
                                     }));
  publishListChanged(deps.Bus.get(), made);
  return listOutput(r, deps, user, made);
}

// The row starts as a copy of the stored values. Each member present in the body overwrites its
// part, and a change of limit or source marks the list for fetching again.
core::Result<MediaList> updateList(httpd::Request& r, MediaListDeps& deps, int64_t id, const MediaListUpdate& body) {
  auto [user, list] = TRY(editableList(r, deps, id));
  if (lists::IsWatchlist(list)) return core::Fail(errWatchlistOwnPage());
  db::UpdateMediaListParams row{list.Name,     list.SourceKind, list.Params,     list.EntryLimit,
                                list.OwnerID,  list.SourceUrl,  list.NextFetchAt, list.ID};
  bool refetch = false;
  if (body.name) {
    std::string name(core::TrimSpace(*body.name));
    if (name.empty()) return core::Fail(NewError(422, "give the list a name"));
    row.Name = std::move(name);
  }
  if (body.shared) {
    if (!effectiveAdmin(r, user)) return core::Fail(NewError(403, "only admins can share lists with everyone"));
    // true clears the owner and makes the list the household's. false gives a household list to
    // the acting admin. false on a list that already has an owner changes nothing.
    if (*body.shared) row.OwnerID.reset();
    else if (!row.OwnerID) row.OwnerID = user.ID;
  }
  // Only a clamped value that differs triggers a fetch. With 250 stored, a body of 300 clamps to
  // 250 and changes nothing.
  if (body.limit && clampLimit(*body.limit) != list.EntryLimit) {
    row.EntryLimit = clampLimit(*body.limit);
    refetch = true;
  }
  auto params = lists::DecodeParams(list.Params);
  if (body.source) {
    // Imports can't be switched into or out of, because their titles came from text that is not
    // kept.
    if (list.SourceKind == "import" || body.source->kind == "import")
      return core::Fail(NewError(422, "an import's titles can't be changed: make a new list"));
    // Passing 0 skips the screen check. The new source must give the stored media type, so
    // switching to a library of the other type fails with 422.
    auto type = TRY(listMediaType(r.ctx, deps, 0, list.MediaType, *body.source));
    if (type != list.MediaType) return core::Fail(NewError(422, "a list's media type can't change: make a new list"));
    row.SourceKind = body.source->kind;
    params = sourceParams(*body.source);
    row.Params = params.Encode();
    refetch = true;
  }

  const auto now = deps.Now();
  lists::Service::Change change;
  if (refetch) {
    const lists::Request req{params, list.MediaType, static_cast<int>(row.EntryLimit)};
    // Reached only through a limit change, since a source change involving an import is refused
    // above. The stored entries are cut to the new limit and stored again as the fetched result.
    if (row.SourceKind == "import") {
      auto entries = TRY(deps.Lists->Entries(r.ctx, list.ID));
      if (static_cast<int64_t>(entries.size()) > row.EntryLimit) entries.resize(row.EntryLimit);
      change.Fetched = lists::Result{.Entries = std::move(entries), .URL = "", .Format = ""};
    } else if (row.SourceKind == "library") {
      TRY(collectList(r.ctx, deps, row.SourceKind, req));
      change.ClearEntries = true;
      row.SourceUrl.clear();
      row.NextFetchAt.reset();
    } else {
      // Outside sources charge the allowance and fetch. The new entries replace the stored ones
      // only when lists::Outside reports the kind.
      TRY(deps.State->fetches.fetch(r, row.SourceKind, user));
      auto collected = TRY(collectList(r.ctx, deps, row.SourceKind, req));
      row.SourceUrl = collected.URL;
      row.NextFetchAt = lists::NextFetch(row.SourceKind, now, params);
      if (lists::Outside(row.SourceKind))
        change.Fetched = lists::Result{.Entries = std::move(collected.Entries), .URL = collected.URL, .Format = ""};
    }
  }
  // The row and its entries change together: a failed replacement leaves the
  // list as it was, its source still matching its entries.
  auto updated = TRY(deps.Lists->Update(r.ctx, now, row, change));
  publishListChanged(deps.Bus.get(), updated);
  // When ownership changed, the old row is published too, so the audience that lost or gained the
  // list hears of it.
  if (updated.OwnerID != list.OwnerID) publishListChanged(deps.Bus.get(), list);
  return listOutput(r, deps, user, updated);
}

// Refreshes only lists fetched from outside. Each path that ends without a fetch being tried gives
// back the refresh mark with forget, so the attempt doesn't count against the person.
core::Result<MediaList> refreshList(httpd::Request& r, MediaListDeps& deps, int64_t id) {
  auto [user, list] = TRY(editableList(r, deps, id));
  if (lists::IsWatchlist(list)) return core::Fail(errWatchlistOwnPage());
  if (!lists::Outside(list.SourceKind))
    return core::Fail(NewError(422, "imports and library lists are not fetched"));
  auto& limits = deps.State->fetches;
  TRY(limits.refresh(r, list.ID, user));
  // The refresh mark was already taken, so a failed fetch allowance must forget it before
  // returning.
  if (auto st = limits.fetch(r, list.SourceKind, user); !st) {
    limits.forget(list.ID);
    return core::Fail(st.error());
  }
  // The list is marked wanted before Fetch, which fills stored with the row as it stands after the
  // attempt.
  deps.Lists->Want(r.ctx, {list});
  db::MediaList stored;
  auto fetched = deps.Lists->Fetch(r.ctx, list.ID, &stored);
  if (!fetched) {
    const auto& err = fetched.error();
    if (err.Is(lists::kErrListFetching)) {
      limits.forget(list.ID);
      return core::Fail(NewError(409, "this list is being fetched"));
    }
    if (err.Is(lists::kErrListsDisabled)) {
      limits.forget(list.ID);
      return core::Fail(NewError(422, err.message()));
    }
    // An ID of 0 means Fetch filled no row, so the error itself is returned. Otherwise the stored
    // row, with its recorded error, is the reply.
    if (stored.ID == 0) return core::Fail(err);
    return listOutput(r, deps, user, stored);
  }
  return listOutput(r, deps, user, *fetched);
}

// A preview sends at most this many entries, whatever its total.
constexpr size_t kPreviewItems = 50;

// A library card as a list entry at that rank.
MediaListEntry cardEntry(int64_t rank, const BrowseItem& card) {
  MediaListEntry e;
  e.rank = rank;
  e.mediaType = card.kind == "show" ? "tv" : "movie";
  e.title = card.title;
  e.year = card.year;
  e.posterPath = card.posterPath;
  e.found = true;
  e.item = card;
  return e;
}

// Works out what a list would hold without storing anything. Library sources are read straight
// from the library, and other sources are collected through the preview cache, then matched to
// library items by TMDB id.
core::Result<MediaListPreview> previewList(httpd::Request& r, const std::shared_ptr<MediaListDeps>& deps,
                                           const MediaListPreviewBody& body) {
  auto user = TRY(currentUser(r));
  const auto& kind = body.source.kind;
  const auto media_type = TRY(listMediaType(r.ctx, *deps, 0, body.mediaType, body.source));
  auto marks = TRY(loadWatchMarks(r.ctx, deps->Queries, user.ID, deps->Now()));
  const auto params = sourceParams(body.source);
  const int64_t limit = clampLimit(body.limit);
  const lists::Request req{params, media_type, static_cast<int>(limit)};
  auto view = rowListDeps(*deps);
  MediaListPreview out;

  if (kind == "library") {
    // Collecting only checks the source. A row that is never saved carries the kind and params so
    // libraryListItems can filter as a saved list would.
    TRY(collectList(r.ctx, *deps, kind, req));
    db::MediaList list;
    list.SourceKind = kind;
    list.Params = params.Encode();
    const auto items = TRY(libraryListItems(r.ctx, view, marks, list));
    // Every library card is in the library, so total and inLibrary are equal. With limit 50 and 80
    // matching items, both are 50.
    out.total = out.inLibrary = std::min<int64_t>(limit, static_cast<int64_t>(items.size()));
    for (int64_t i = 0; i < out.total && out.items.size() < kPreviewItems; ++i)
      out.items.push_back(cardEntry(i + 1, items[i]));
    return out;
  }

  auto& state = *deps->State;
  const auto key = previewKey(kind, media_type, limit, params);
  // Only a preview that reaches the source is charged; a cached one is free.
  if (!state.preview.Get(key)) TRY(state.fetches.fetch(r, kind, user));
  // The load runs on for the others when this request ends, so it holds its
  // own copy of what it uses.
  auto own = std::make_shared<MediaListDeps>(*deps);
  own->State.reset();
  own->Bus.reset();
  // Previews with the same key share one collection in previewGroup, and the result is kept in
  // state.preview.
  auto result = TRY(memo::Load(r.ctx, state.preview, state.previewGroup, key,
                               [own, kind, req](const core::Context& ctx) { return collectList(ctx, *own, kind, req); }));
  // The cards are keyed "mediaType/tmdbId", for example "movie/603", matching the lookup below.
  const auto cards = TRY(libraryItemsByTMDB(r.ctx, view, result.Entries, marks));
  out.total = static_cast<int64_t>(result.Entries.size());
  out.format = result.Format;
  for (const auto& entry : result.Entries) {
    const BrowseItem* card = nullptr;
    // An entry without a TMDB id was not matched, so it is counted as not found and can never be
    // in the library.
    if (entry.TMDBID > 0) {
      if (auto it = cards.find(fmt::format("{}/{}", entry.MediaType, entry.TMDBID)); it != cards.end())
        card = &it->second;
    } else {
      ++out.notFound;
    }
    if (card) ++out.inLibrary;
    if (out.items.size() < kPreviewItems) {
      auto e = apiEntry(entry);
      if (card) e.item = *card;
      out.items.push_back(std::move(e));
    }
  }
  return out;
}

// The charts a TMDB list takes, in the order the form offers them.
const std::vector<std::string>& tmdbCharts() {
  // The order here is the order the form offers, and listSources sends it unchanged with the tmdb
  // kind.
  static const std::vector<std::string> charts = {"trending-day", "trending-week", "popular",      "top-rated",
                                                  "now-playing",  "upcoming",      "on-the-air",   "airing-today",
                                                  "discover",     "list",          "collection"};
  return charts;
}

// For each source kind the service reports whether it is ready and why not. A library source is
// also not ready when there are no libraries. Genres are read only when tmdb is ready, sparing
// TMDB calls that would fail.
core::Result<MediaListSources> listSources(httpd::Request& r, MediaListDeps& deps) {
  auto user = TRY(currentUser(r));
  const auto libraries = TRY(deps.Queries.ListLibraries(r.ctx));
  MediaListSources out;
  static const std::pair<std::string_view, std::string_view> kinds[] = {
      {"tmdb", "TMDB"}, {"mdblist", "MDBList"}, {"library", "Your library"}, {"import", "An import"}};
  bool tmdb_ready = false;
  for (const auto& [kind, name] : kinds) {
    MediaListSourceKind k;
    k.kind = kind;
    k.name = name;
    std::tie(k.ready, k.reason) = deps.Lists->Ready(kind);
    if (kind == "library" && libraries.empty()) {
      k.ready = false;
      k.reason = "Add a library first";
    }
    if (kind == "tmdb") {
      k.charts = tmdbCharts();
      tmdb_ready = k.ready;
    }
    out.sources.push_back(std::move(k));
  }
  if (tmdb_ready) {
    out.movieGenres = tmdbGenres(r.ctx, deps, "movie");
    out.tvGenres = tmdbGenres(r.ctx, deps, "tv");
  }
  out.lists = TRY(deps.Queries.CountOwnedMediaLists(r.ctx, user.ID));
  out.maxLists = kPersonLists;
  return out;
}

// Query defaults: 100 entries per page, starting at offset 0.
struct EntriesInput {
  int64_t id = 0;
  int64_t limit = 100;
  int64_t offset = 0;
  std::string sort;
  std::string mediaType;
};
void Describe(Record<EntriesInput>& r) {
  r.Path("id", &EntriesInput::id, {.doc = "List ID."});
  r.Query("limit", &EntriesInput::limit, {.minimum = 1, .maximum = 250, .default_json = "100"});
  r.Query("offset", &EntriesInput::offset, {.minimum = 0, .default_json = "0"});
  r.Query("sort", &EntriesInput::sort,
          {.doc = "added: a watchlist's own order, newest first, a title counting from when it reached the library "
                  "if that was after it was saved (the default for a watchlist; other lists keep their order); "
                  "title: by title; released: newest release (or first air date) first. From API level 33.",
           .enum_values = {"added", "title", "released"}});
  r.Query("mediaType", &EntriesInput::mediaType,
          {.doc = "Only movies or only shows; total and inLibrary count those. From API level 33.",
           .enum_values = {"movie", "tv"}});
}

// Builds a list's entries either straight from the library or from the stored entries matched with
// library cards. It then filters by media type, sorts and pages, and adds request states for the
// page only.
core::Result<MediaListEntries> listEntries(httpd::Request& r, MediaListDeps& deps, const EntriesInput& in) {
  auto [user, list] = TRY(visibleList(r, deps, in.id));
  deps.Lists->Want(r.ctx, {list});
  auto marks = TRY(loadWatchMarks(r.ctx, deps.Queries, user.ID, deps.Now()));
  auto view = rowListDeps(deps);
  const bool watchlist = lists::IsWatchlist(list);
  std::vector<MediaListEntry> entries;

  if (list.SourceKind == "library") {
    const auto items = TRY(libraryListItems(r.ctx, view, marks, list));
    // Library lists are cut to the list's entry limit here, since nothing is stored for them.
    const auto n = std::min<int64_t>(list.EntryLimit, static_cast<int64_t>(items.size()));
    for (int64_t i = 0; i < n; ++i) {
      auto e = cardEntry(i + 1, items[i]);
      e.tmdbId = items[i].tmdbId;
      e.watchlisted = items[i].watchlisted;
      entries.push_back(std::move(e));
    }
  } else {
    const auto stored = TRY(deps.Lists->Entries(r.ctx, list.ID));
    const auto data = TRY(loadListData(r.ctx, view, std::move(marks), {list}, {"movie", "tv"}, 0));
    auto cards = TRY(data.cards(r.ctx, view, {list.ID}, 0));
    std::map<int64_t, BrowseItem> by_rank;
    // Cards are matched to stored entries by rank, and try_emplace keeps the first card found for
    // a rank.
    for (auto& ri : cards[list.ID]) by_rank.try_emplace(ri.rank, std::move(ri.item));
    savedPlace places;
    // A list without saved picks keeps a default savedPlace.
    if (auto it = data.picks.find(list.ID); it != data.picks.end()) places = savedPlaces(it->second);
    std::vector<std::pair<MediaListEntry, std::string>> keyed;  // with its saved place
    for (const auto& s : stored) {
      auto e = apiEntry(s);
      if (auto it = by_rank.find(s.Rank); it != by_rank.end()) e.item = std::move(it->second);
      e.watchlisted = data.marks && data.marks->watchlist.has(s.MediaType, s.TMDBID);
      keyed.emplace_back(std::move(e), places.of(s.Rank, s.AddedAt));
    }
    // A watchlist is ordered by saved place by default, with rank breaking ties. Other lists keep
    // their stored order unless a sort is asked.
    if (watchlist && (in.sort.empty() || in.sort == "added"))
      sortSaved(keyed, [](const auto& k) { return std::pair<const std::string&, int64_t>(k.second, k.first.rank); });
    for (auto& [e, at] : keyed) entries.push_back(std::move(e));
  }

  // Filtering comes before counting, so total and inLibrary count only the asked media type.
  entries = sortEntries(entriesOfType(std::move(entries), in.mediaType), in.sort);
  MediaListEntries out;
  out.total = static_cast<int64_t>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].item) ++out.inLibrary;
    // A watchlist's ranks are renumbered 1 to n after filtering and sorting. Other lists keep
    // their stored ranks.
    if (watchlist) entries[i].rank = static_cast<int64_t>(i) + 1;
  }
  // Clamping keeps the slice in range. With a total of 30, offset 40 gives an empty page, and
  // offset 20 with limit 100 gives entries 20 to 29.
  const auto start = std::min(in.offset, out.total);
  const auto end = std::min(out.total, start + in.limit);
  out.items.assign(std::make_move_iterator(entries.begin() + start), std::make_move_iterator(entries.begin() + end));
  requestStates(r.ctx, view, r, user, out.items);
  out.limit = in.limit;
  out.offset = in.offset;
  return out;
}

// Input for the operations addressed by a list id in the path alone: read, delete and refresh.
struct ListIDInput {
  int64_t id = 0;
};
void Describe(Record<ListIDInput>& r) { r.Path("id", &ListIDInput::id, {.doc = "List ID."}); }

struct CreateInput {
  MediaListBody body;
};
void Describe(Record<CreateInput>& r) { r.Body(&CreateInput::body); }

struct UpdateInput {
  int64_t id = 0;
  MediaListUpdate body;
};
void Describe(Record<UpdateInput>& r) {
  r.Path("id", &UpdateInput::id, {.doc = "List ID."});
  r.Body(&UpdateInput::body);
}

// The output wrappers put a record in the response body so Register can describe and send it.
struct ListOutput {
  MediaList body;
};
void Describe(Record<ListOutput>& r) { r.Body(&ListOutput::body); }

struct ListsOutput {
  MediaListsOutputBody body;
};
void Describe(Record<ListsOutput>& r) { r.Body(&ListsOutput::body); }

struct PreviewInput {
  MediaListPreviewBody body;
};
void Describe(Record<PreviewInput>& r) { r.Body(&PreviewInput::body); }

struct PreviewOutput {
  MediaListPreview body;
};
void Describe(Record<PreviewOutput>& r) { r.Body(&PreviewOutput::body); }

struct SourcesOutput {
  MediaListSources body;
};
void Describe(Record<SourcesOutput>& r) { r.Body(&SourcesOutput::body); }

struct EntriesOutput {
  MediaListEntries body;
};
void Describe(Record<EntriesOutput>& r) { r.Body(&EntriesOutput::body); }

// An import's text may be 1,048,576 characters, each up to six bytes once
// JSON escapes it, beside the other members.
constexpr size_t kCreateBodyBytes = size_t{8} << 20;

}  // namespace

// Every handler captures the shared deps. When deps is null, listsOp's middleware answers 503
// before any of them runs.
void registerMediaLists(API& api, std::shared_ptr<MediaListDeps> deps) {
  Register<Empty, ListsOutput>(
      api,
      listsOp({.method = "GET", .path = "/api/lists", .operation_id = "listMediaLists",
               .summary = "The signed-in person's lists and the household's", .description = "From API level 22.",
               .errors = {401}},
              deps),
      [deps](httpd::Request& r, Empty&) -> core::Result<ListsOutput> {
        auto user = TRY(currentUser(r));
        // All visible lists are counted in one loadListData call, and each view then looks up its
        // own counts.
        auto all = TRY(deps->Queries.ListVisibleMediaLists(r.ctx, user.ID));
        auto view = rowListDeps(*deps);
        auto data = TRY(loadListData(r.ctx, view, std::nullopt, all, {"movie", "tv"}, 0));
        ListsOutput out;
        for (const auto& l : all) {
          listCounts c;
          if (auto it = data.counts.find(l.ID); it != data.counts.end()) c = it->second;
          out.body.items.push_back(mediaListView(r, *deps, user, l, c));
        }
        return out;
      });

  auto create = listsOp({.method = "POST", .path = "/api/lists", .operation_id = "createMediaList",
                         .summary = "Make a list; its row goes at the top of the screen it was made on",
                         .description = "Fetches it at once (for tmdb and mdblist). Members may make 25; shared "
                                        "lists are for admins. Sends lists.changed.",
                         .default_status = 201,
                         .errors = {401, 403, 409, 429, 502, 503}},
                        deps);
  // Create and preview both accept imports, so both allow bodies up to kCreateBodyBytes.
  create.max_body_bytes = kCreateBodyBytes;
  Register<CreateInput, ListOutput>(api, create, [deps](httpd::Request& r, CreateInput& in) -> core::Result<ListOutput> {
    return ListOutput{TRY(createList(r, *deps, in.body))};
  });

  auto preview = listsOp({.method = "POST", .path = "/api/lists/preview", .operation_id = "previewMediaList",
                          .summary = "What a list would hold, and how much of it the library has, without saving it",
                          .errors = {401, 429, 502, 503}},
                         deps);
  preview.max_body_bytes = kCreateBodyBytes;
  Register<PreviewInput, PreviewOutput>(api, preview,
                                        [deps](httpd::Request& r, PreviewInput& in) -> core::Result<PreviewOutput> {
                                          return PreviewOutput{TRY(previewList(r, deps, in.body))};
                                        });

  Register<Empty, SourcesOutput>(
      api,
      listsOp({.method = "GET", .path = "/api/list-sources", .operation_id = "getMediaListSources",
               .summary = "The sources lists can be made from, and their options", .errors = {401}},
              deps),
      [deps](httpd::Request& r, Empty&) -> core::Result<SourcesOutput> {
        return SourcesOutput{TRY(listSources(r, *deps))};
      });

  Register<ListIDInput, ListOutput>(
      api,
      listsOp({.method = "GET", .path = "/api/lists/{id}", .operation_id = "getMediaList", .summary = "A list",
               .errors = {401, 404}},
              deps),
      [deps](httpd::Request& r, ListIDInput& in) -> core::Result<ListOutput> {
        auto [user, list] = TRY(visibleList(r, *deps, in.id));
        // Reading a list tells the service it is wanted, as reading its entries does, before the
        // reply is built.
        deps->Lists->Want(r.ctx, {list});
        return ListOutput{TRY(listOutput(r, *deps, user, list))};
      });

  Register<UpdateInput, ListOutput>(
      api,
      listsOp({.method = "PATCH", .path = "/api/lists/{id}", .operation_id = "updateMediaList",
               .summary = "Rename a list, change its source or limit, or share it with the household",
               .errors = {401, 403, 404, 429, 502, 503}},
              deps),
      [deps](httpd::Request& r, UpdateInput& in) -> core::Result<ListOutput> {
        return ListOutput{TRY(updateList(r, *deps, in.id, in.body))};
      });

  Register<ListIDInput, Empty>(
      api,
      listsOp({.method = "DELETE", .path = "/api/lists/{id}", .operation_id = "deleteMediaList",
               .summary = "Delete a list and its row from every screen", .errors = {401, 403, 404}},
              deps),
      [deps](httpd::Request& r, ListIDInput& in) -> core::Result<Empty> {
        // Deleting needs the same right as editing: the owner for an owned list, or an admin for a
        // household one.
        auto [user, list] = TRY(editableList(r, *deps, in.id));
        TRY(deleteList(r.ctx, *deps, list));
        return Empty{};
      });

  Register<ListIDInput, ListOutput>(
      api,
      listsOp({.method = "POST", .path = "/api/lists/{id}/refresh", .operation_id = "refreshMediaList",
               .summary = "Fetch a list again now",
               .description = "409 while a fetch runs. Imports and library lists are not fetched.",
               .errors = {401, 403, 404, 409, 429}},
              deps),
      [deps](httpd::Request& r, ListIDInput& in) -> core::Result<ListOutput> {
        return ListOutput{TRY(refreshList(r, *deps, in.id))};
      });

  Register<EntriesInput, EntriesOutput>(
      api,
      listsOp({.method = "GET", .path = "/api/lists/{id}/entries", .operation_id = "listMediaListEntries",
               .summary = "Every title on a list in order, with the library's item where it has one",
               .description = "The list's See all page. Missing titles carry requestState when the person may "
                              "request.",
               .errors = {401, 404}},
              deps),
      [deps](httpd::Request& r, EntriesInput& in) -> core::Result<EntriesOutput> {
        return EntriesOutput{TRY(listEntries(r, *deps, in))};
      });
}

}  // namespace pellucine::api
