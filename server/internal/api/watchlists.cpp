/*
 * Serves a person's watchlists in two halves. The first turns every entry on the person's
 * watchlists into a set of media-type/TMDB-id keys, so catalogue results can be flagged as
 * watchlisted with a single read. The second describes the watchlist records and registers the
 * /api/me/watchlists and /api/me/watchlist operations. Each handler resolves the person (and, for
 * an id, checks through ownWatchlist that the list is their own watchlist), then lets the lists
 * service make the change. It announces the change through watchlistMoved or publishListChanged
 * and answers with views that watchlistViews builds from the list data and the person's saved
 * entries.
 */
#include "api/watchlists.h"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "api/access.h"
#include "api/problem.h"
#include "api/watchlist_endpoints.h"
#include "db/stored_time.h"
#include "lists/watchlist.h"

namespace pellucine::api {

namespace {
// Builds a key such as "movie/603". The slash keeps the media type and the id apart in one string.
std::string titleKeyOf(std::string_view media_type, int64_t tmdb_id) {
  std::string key(media_type);
  key += '/';
  key += std::to_string(tmdb_id);
  return key;
}
}  // namespace

bool watchlisted::has(std::string_view media_type, int64_t tmdb_id) const {
  // Ids of zero or below never match, although add stores whatever id it is given.
  if (tmdb_id <= 0) return false;
  return keys.contains(titleKeyOf(media_type, tmdb_id));
}

void watchlisted::add(std::string_view media_type, int64_t tmdb_id) { keys.insert(titleKeyOf(media_type, tmdb_id)); }

// Reads every entry on all of the person's watchlists at once, so a title on any of them is in the
// set. A failed read returns its error and no set.
core::Result<watchlisted> loadWatchlisted(const core::Context& ctx, db::WatchlistQueries q, int64_t user_id) {
  auto rows = q.ListWatchlistEntries(ctx, user_id);
  if (!rows) return core::Fail(rows.error());
  watchlisted out;
  for (const auto& e : *rows) out.add(e.MediaType, e.TmdbID);
  return out;
}

// Without a signed-in person or with no titles, nothing is read and every flag keeps the value it
// already had. Otherwise one read serves every title.
core::Status markWatchlisted(const core::Context& ctx, db::WatchlistQueries q, std::optional<int64_t> user_id,
                             std::vector<Requestable>& titles) {
  if (!user_id || titles.empty()) return {};
  auto set = TRY(loadWatchlisted(ctx, q, *user_id));
  for (auto& t : titles) t.watchlisted = set.has(t.mediaType, t.tmdbId);
  return {};
}

// The query takes the title before the person, the reverse of this function's order.
core::Result<std::vector<int64_t>> watchlistsHolding(const core::Context& ctx, db::WatchlistQueries q,
                                                     int64_t user_id, std::string_view media_type, int64_t tmdb_id) {
  return q.ListWatchlistsHolding(ctx, media_type, tmdb_id, user_id);
}

}  // namespace pellucine::api

// ================================================================ the endpoints

namespace pellucine::api {

// ---------------------------------------------------------------- records

void Describe(Record<Watchlist>& r) {
  // These docs become the published schema, so they must match what watchlistViews fills in.
  r.Name("Watchlist");
  r.Field("id", &Watchlist::id, {.doc = "Also the list id: its rows are list:<id>."});
  r.Field("name", &Watchlist::name);
  r.Field("titles", &Watchlist::titles, {.doc = "Titles on it, in the library or not."});
  r.Field("inLibrary", &Watchlist::inLibrary, {.doc = "Titles some library has now."});
  r.Field("removeWatched", &Watchlist::removeWatched,
          {.doc = "A title leaves once the person finishes it: a movie when watched, a show when every episode "
                  "in the library is."});
  r.Field("posters", &Watchlist::posters,
          {.doc = "TMDB poster paths of its first four titles that have one, in its order."});
  r.Field("contains", &Watchlist::contains,
          {.doc = "With mediaType and tmdbId in the listing's query: whether it holds that title."});
  r.Field("createdAt", &Watchlist::createdAt);
  r.Field("updatedAt", &Watchlist::updatedAt, {.doc = "When its name, its switch or its titles last changed."});
}

void Describe(Record<WatchlistList>& r) {
  r.Name("WatchlistList");
  r.Field("items", &WatchlistList::items, {.doc = "In the order they were made."});
  r.Field("max", &WatchlistList::max, {.doc = "The most watchlists one person keeps."});
  r.Field("maxTitles", &WatchlistList::maxTitles, {.doc = "The most titles one watchlist holds."});
}

void Describe(Record<WatchlistBody>& r) {
  r.Name("WatchlistBody");
  r.Field("name", &WatchlistBody::name,
          {.doc = "Unlike the names of the person's other watchlists, whatever the case.",
           .required = true,
           .min_length = 1,
           .max_length = static_cast<size_t>(lists::kMaxWatchlistName)});
  // Left out means on, which the create handler makes true with value_or(true).
  r.Field("removeWatched", &WatchlistBody::removeWatched, {.doc = "On when left out.", .omit_empty = true});
}

void Describe(Record<WatchlistUpdate>& r) {
  r.Name("WatchlistUpdate");
  r.Field("name", &WatchlistUpdate::name,
          {.omit_empty = true, .min_length = 1, .max_length = static_cast<size_t>(lists::kMaxWatchlistName)});
  r.Field("removeWatched", &WatchlistUpdate::removeWatched, {.omit_empty = true});
}

void Describe(Record<WatchlistTitleDetails>& r) {
  r.Name("WatchlistTitleDetails");
  r.Field("title", &WatchlistTitleDetails::title,
          {.doc = "Needed for a title the server has no record of.", .omit_empty = true, .max_length = 300});
  r.Field("year", &WatchlistTitleDetails::year, {.doc = "Kept when from 1870 to 2100.", .omit_empty = true});
  r.Field("posterPath", &WatchlistTitleDetails::posterPath,
          {.doc = "TMDB's poster path, kept only in TMDB's shape (/abc123.jpg).", .omit_empty = true,
           .max_length = 200});
}

void Describe(Record<WatchlistTitleChange>& r) {
  r.Name("WatchlistTitleChange");
  r.Field("watchlists", &WatchlistTitleChange::watchlists,
          {.doc = "The person's watchlists that hold the title now, in the order they were made."});
  r.Field("watchlist", &WatchlistTitleChange::watchlist,
          {.doc = "The watchlist it was saved to or taken from, as it is now.", .omit_empty = true});
  r.Field("created", &WatchlistTitleChange::created,
          {.doc = "The person had no watchlist and Watchlist was made for this save.", .omit_empty = true});
  r.Field("removed", &WatchlistTitleChange::removed,
          {.doc = "The watchlists it was taken off, for an undo.", .omit_empty = true});
}

// ---------------------------------------------------------------- functions

core::Result<visible> ownWatchlist(const httpd::Request& r, MediaListDeps& deps, int64_t id) {
  // visibleList settles whether the list exists and can be seen. Its 404 is reworded so the
  // message names a watchlist, and its other errors pass through as they are.
  auto v = visibleList(r, deps, id);
  if (!v) {
    if (const auto* e = AsAPIError(v.error()); e && e->status == 404)
      return core::Fail(NewError(404, "watchlist not found"));
    return v;
  }
  // A list that can be seen is still refused unless it is of the watchlist kind and has an owner,
  // which turns away household lists.
  if (!lists::IsWatchlist(v->list) || !v->list.OwnerID) return core::Fail(NewError(404, "watchlist not found"));
  return v;
}

// Only the lists service's InvalidError becomes a 422, with its reason as the message. Every other
// error, including SeveralError, is returned unchanged.
core::Error watchlistError(const core::Error& err) {
  if (const auto* e = err.As<lists::InvalidError>()) return NewError(422, e->Reason);
  return err;
}

core::Result<Watchlist> watchlistOutput(const core::Context& ctx, MediaListDeps& deps, int64_t user_id,
                                        const db::MediaList& list) {
  // Reuses the listing builder with one list and no title to ask after. The result holds exactly
  // one view, because each list given adds one, so front() always has an element.
  auto views = TRY(watchlistViews(ctx, deps, user_id, {list}, "", 0));
  return std::move(views.front());
}

core::Result<WatchlistTitleChange> titleChange(const core::Context& ctx, MediaListDeps& deps, int64_t user_id,
                                               std::string_view media_type, int64_t tmdb_id, int64_t watchlist_id,
                                               WatchlistTitleChange change) {
  // Read after the write, so the ids include a save or removal just made.
  change.watchlists = TRY(watchlistsHolding(ctx, deps.Queries, user_id, media_type, tmdb_id));
  // 0 means the change was not to one watchlist, as in removal from all of them. The change then
  // carries no watchlist view.
  if (watchlist_id != 0) {
    // The list is read again so the name, counts and times shown are the ones stored now, not the
    // caller's earlier copy.
    auto list = TRY(deps.Queries.GetMediaList(ctx, watchlist_id));
    change.watchlist = TRY(watchlistOutput(ctx, deps, user_id, list));
  }
  return change;
}

// entries is taken by value, so sorting here leaves the caller's rows alone. Each entry is ordered
// by its place from places, with its Rank as the second key.
std::vector<std::string> posters(std::vector<db::ListWatchlistEntriesRow> entries, const savedPlace& places) {
  sortSaved(entries, [&places](const db::ListWatchlistEntriesRow& e) {
    return std::pair{places.of(e.Rank, e.AddedAt), e.Rank};
  });
  std::vector<std::string> out;
  for (const auto& e : entries) {
    // Stops once four posters are gathered. Entries without a poster are skipped and do not use a
    // slot: with the second of six lacking one, the posters are those of entries one, three, four
    // and five.
    if (out.size() >= kWatchlistPosters) break;
    if (e.PosterPath && !e.PosterPath->empty()) out.push_back(*e.PosterPath);
  }
  return out;
}

core::Result<std::vector<Watchlist>> watchlistViews(const core::Context& ctx, MediaListDeps& deps, int64_t user_id,
                                                    const std::vector<db::MediaList>& lists,
                                                    std::string_view media_type, int64_t tmdb_id) {
  std::vector<Watchlist> out;
  // No lists means no queries at all.
  if (lists.empty()) return out;
  auto rows = rowListDeps(deps);
  // Counts and picks cover movie and tv titles for all the given lists in one load.
  auto data = TRY(loadListData(ctx, rows, std::nullopt, lists, {"movie", "tv"}, 0));
  std::map<int64_t, std::vector<db::ListWatchlistEntriesRow>> saved;
  // One read gives the person's entries on all their watchlists. They are grouped by list id, so
  // each list below finds only its own.
  for (auto& e : TRY(deps.Queries.ListWatchlistEntries(ctx, user_id))) saved[e.ListID].push_back(std::move(e));

  for (const auto& l : lists) {
    Watchlist w;
    w.id = l.ID;
    w.name = l.Name;
    if (auto it = data.counts.find(l.ID); it != data.counts.end()) {
      w.titles = it->second.entries;
      w.inLibrary = it->second.inLibrary;
    }
    w.removeWatched = l.RemoveWatched == 1;
    w.createdAt = db::ParseTime(l.CreatedAt);
    w.updatedAt = db::ParseTime(l.UpdatedAt);
    auto entries = saved.find(l.ID);
    // A list with no saved entries keeps its counts, but contains stays false and posters stays
    // empty.
    if (entries == saved.end()) {
      out.push_back(std::move(w));
      continue;
    }
    savedPlace places;
    // Without picks for the list, a default savedPlace is used, and the posters follow the
    // entries' own saved times.
    if (auto p = data.picks.find(l.ID); p != data.picks.end()) places = savedPlaces(p->second);
    // With an empty media type, as watchlistOutput passes, no entry matches, so contains stays
    // false.
    w.contains = std::ranges::any_of(entries->second, [&](const db::ListWatchlistEntriesRow& e) {
      return e.MediaType == media_type && e.TmdbID == tmdb_id;
    });
    w.posters = posters(std::move(entries->second), places);
    out.push_back(std::move(w));
  }
  return out;
}

// The WatchlistsConflict schema is registered on the first call only; later calls point at the one
// already in the registry.
OJson watchlistsConflictResponses(API& api) {
  auto& reg = api.registry();
  if (!reg.Find("WatchlistsConflict")) {
    // The API's problem details with the person's watchlists beside them.
    OJson schema = *reg.Find("ErrorModel");
    // The conflict schema is the error model with two more properties: an instance URI and the
    // watchlists the 409 carries.
    schema["properties"]["instance"] = {
        {"type", "string"}, {"format", "uri"}, {"description", "A URI reference that identifies this occurrence."}};
    schema["properties"]["watchlists"] = {
        {"type", "array"},
        {"items", Codec<Watchlist>::Schema(reg)},
        {"description", "The person's watchlists as the listing sends them for this title, with contains."}};
    reg.Put("WatchlistsConflict", std::move(schema));
  }
  auto problem = [](const std::string& name) {
    return OJson{{"application/problem+json", {{"schema", SchemaRegistry::RefTo(name)}}}};
  };
  // Only the 409 and the default answer are described; the operation's other responses come from
  // the registration.
  OJson out = OJson::object();
  out["409"] = {{"description", "The person has two or more watchlists: choose one."},
                {"content", problem("WatchlistsConflict")}};
  out["default"] = {{"description", "Error"}, {"content", problem("ErrorModel")}};
  return out;
}

lists::Service::Title savedTitle(std::string_view media_type, int64_t tmdb_id,
                                 const std::optional<WatchlistTitleDetails>& body) {
  lists::Service::Title t;
  t.MediaType = std::string(media_type);
  t.TMDBID = tmdb_id;
  // Without a body, title, year and poster path keep their defaults. With one, they pass through
  // as sent, and the lists service decides what it keeps.
  if (body) {
    t.Title = body->title;
    t.Year = body->year;
    t.PosterPath = body->posterPath;
  }
  return t;
}

// ---------------------------------------------------------------- handlers

namespace {

// An empty mediaType or a zero tmdbId leaves every contains false.
struct ListWatchlistsInput {
  std::string mediaType;
  int64_t tmdbId = 0;
};
void Describe(Record<ListWatchlistsInput>& r) {
  r.Query("mediaType", &ListWatchlistsInput::mediaType,
          {.doc = "With tmdbId: mark the watchlists that hold this title.", .enum_values = {"movie", "tv"}});
  r.Query("tmdbId", &ListWatchlistsInput::tmdbId);
}

struct WatchlistIDInput {
  int64_t id = 0;
};
void Describe(Record<WatchlistIDInput>& r) { r.Path("id", &WatchlistIDInput::id, {.doc = "Watchlist ID."}); }

struct CreateWatchlistInput {
  WatchlistBody body;
};
void Describe(Record<CreateWatchlistInput>& r) { r.Body(&CreateWatchlistInput::body); }

struct UpdateWatchlistInput {
  int64_t id = 0;
  WatchlistUpdate body;
};
void Describe(Record<UpdateWatchlistInput>& r) {
  r.Path("id", &UpdateWatchlistInput::id, {.doc = "Watchlist ID."});
  r.Body(&UpdateWatchlistInput::body);
}

// Shared by every title path: the media type is movie or tv, and the TMDB id is at least 1.
const FieldOpts kMediaTypePath{.enum_values = {"movie", "tv"}};
const FieldOpts kTMDBIDPath{.minimum = 1};

struct WatchlistTitlePath {
  int64_t id = 0;
  std::string mediaType;
  int64_t tmdbId = 0;
};
void Describe(Record<WatchlistTitlePath>& r) {
  r.Path("id", &WatchlistTitlePath::id, {.doc = "Watchlist ID."});
  r.Path("mediaType", &WatchlistTitlePath::mediaType, kMediaTypePath);
  r.Path("tmdbId", &WatchlistTitlePath::tmdbId, kTMDBIDPath);
}

struct SaveToWatchlistInput {
  int64_t id = 0;
  std::string mediaType;
  int64_t tmdbId = 0;
  std::optional<WatchlistTitleDetails> body;
};
void Describe(Record<SaveToWatchlistInput>& r) {
  r.Path("id", &SaveToWatchlistInput::id, {.doc = "Watchlist ID."});
  r.Path("mediaType", &SaveToWatchlistInput::mediaType, kMediaTypePath);
  r.Path("tmdbId", &SaveToWatchlistInput::tmdbId, kTMDBIDPath);
  // The body is optional, so a title the server already knows can be saved with an empty request.
  r.Body(&SaveToWatchlistInput::body, {.required = false});
}

struct AnyWatchlistTitlePath {
  std::string mediaType;
  int64_t tmdbId = 0;
};
void Describe(Record<AnyWatchlistTitlePath>& r) {
  r.Path("mediaType", &AnyWatchlistTitlePath::mediaType, kMediaTypePath);
  r.Path("tmdbId", &AnyWatchlistTitlePath::tmdbId, kTMDBIDPath);
}

struct SaveToOnlyWatchlistInput {
  std::string mediaType;
  int64_t tmdbId = 0;
  std::optional<WatchlistTitleDetails> body;
};
void Describe(Record<SaveToOnlyWatchlistInput>& r) {
  r.Path("mediaType", &SaveToOnlyWatchlistInput::mediaType, kMediaTypePath);
  r.Path("tmdbId", &SaveToOnlyWatchlistInput::tmdbId, kTMDBIDPath);
  r.Body(&SaveToOnlyWatchlistInput::body, {.required = false});
}

struct WatchlistListOutput {
  WatchlistList body;
};
void Describe(Record<WatchlistListOutput>& r) { r.Body(&WatchlistListOutput::body); }

struct WatchlistOutput {
  Watchlist body;
};
void Describe(Record<WatchlistOutput>& r) { r.Body(&WatchlistOutput::body); }

struct TitleChangeOutput {
  WatchlistTitleChange body;
};
void Describe(Record<TitleChangeOutput>& r) { r.Body(&TitleChangeOutput::body); }

// With no deps, the added middleware writes a 503 and never calls the next step. Each handler
// dereferences deps, so it must not run when deps is null.
Operation watchlistsOp(Operation op, const std::shared_ptr<WatchlistDeps>& deps) {
  if (!deps) {
    op.middlewares.push_back([](httpd::ResponseWriter& w, httpd::Request&, const std::function<void()>&) {
      WriteProblem(w, APIError{503, "watchlists are not available", "", {}, {}});
    });
  }
  op.tags = {"watchlists"};
  // Appended to every watchlist operation's own description.
  op.description += " From API level 33.";
  op.max_body_bytes = kSmallBodyBytes;
  // Makes every watchlist operation need a signed-in person.
  signedInOp(op);
  return op;
}

// Reached only through saveToOnlyWatchlist. It turns the lists service's one-press save into
// either a title change or a 409.
core::Result<WatchlistTitleChange> saveToOnly(httpd::Request& r, WatchlistDeps& deps,
                                              const SaveToOnlyWatchlistInput& in) {
  auto user = TRY(currentUser(r));
  auto saved = deps.Lists->SaveToOnlyWatchlist(r.ctx, user.ID, savedTitle(in.mediaType, in.tmdbId, in.body));
  if (!saved) {
    // Two or more watchlists come back as SeveralError. Any other failure goes through
    // watchlistError.
    const auto* several = saved.error().As<lists::SeveralError>();
    if (!several) return core::Fail(watchlistError(saved.error()));
    // The conflict lists those watchlists as the listing would show them, with contains set for
    // this title, so the app can open its picker straight away.
    auto views = TRY(watchlistViews(r.ctx, deps, user.ID, several->Watchlists, in.mediaType, in.tmdbId));
    APIError conflict;
    conflict.status = 409;
    conflict.detail = fmt::format("You have {} watchlists. Choose one to save to.", views.size());
    conflict.members.emplace_back("watchlists", ToJSON(views));
    return core::Fail(NewError(std::move(conflict)));
  }
  // A newly made watchlist is announced with watchlistMoved. A save to an existing one is
  // announced as a list change only when the title was added, so a title already there sends
  // nothing.
  if (saved->Created) watchlistMoved(deps, saved->List);
  else if (saved->Added) publishListChanged(deps.Bus.get(), saved->List);
  WatchlistTitleChange change;
  change.created = saved->Created;
  // The view is of the watchlist the service chose or made.
  return titleChange(r.ctx, deps, user.ID, in.mediaType, in.tmdbId, saved->List.ID, std::move(change));
}

}  // namespace

void registerWatchlists(API& api, std::shared_ptr<WatchlistDeps> deps) {
  Register<ListWatchlistsInput, WatchlistListOutput>(
      api,
      watchlistsOp({.method = "GET", .path = "/api/me/watchlists", .operation_id = "listWatchlists",
                    .summary = "The signed-in person's watchlists",
                    .description = "Apps read it when they start and again on rows.changed, and press Watchlist "
                                   "with saveToOnlyWatchlist when there is at most one, else open the picker.",
                    .errors = {401}},
                   deps),
      [deps](httpd::Request& r, ListWatchlistsInput& in) -> core::Result<WatchlistListOutput> {
        auto user = TRY(currentUser(r));
        // The person's watchlists in the order the query returns them, which the listing keeps.
        auto mine = TRY(deps->Queries.ListWatchlists(r.ctx, user.ID));
        WatchlistListOutput out;
        out.body.items = TRY(watchlistViews(r.ctx, *deps, user.ID, mine, in.mediaType, in.tmdbId));
        // The limits are the lists service's constants, so apps see the same numbers the service
        // enforces.
        out.body.max = lists::kMaxWatchlists;
        out.body.maxTitles = lists::kMaxWatchlistTitles;
        return out;
      });

  Register<CreateWatchlistInput, WatchlistOutput>(
      api,
      watchlistsOp({.method = "POST", .path = "/api/me/watchlists", .operation_id = "createWatchlist",
                    .summary = "Make a watchlist",
                    .description = "422 when the person has 25, or another of theirs has the name. Its rows go on "
                                   "Home after Continue watching and New from shows you follow, and first on Movies "
                                   "and TV screens. Sends rows.changed to the person.",
                    .default_status = 201,
                    .errors = {401, 422}},
                   deps),
      [deps](httpd::Request& r, CreateWatchlistInput& in) -> core::Result<WatchlistOutput> {
        auto user = TRY(currentUser(r));
        // The service enforces the count limit and the unique name. Its refusals reach the person
        // as 422 with the reason word for word.
        auto made = deps->Lists->CreateWatchlist(r.ctx, user.ID, in.body.name, in.body.removeWatched.value_or(true));
        if (!made) return core::Fail(watchlistError(made.error()));
        // A new watchlist adds rows to the person's screens, so it is announced with
        // watchlistMoved.
        watchlistMoved(*deps, *made);
        return WatchlistOutput{TRY(watchlistOutput(r.ctx, *deps, user.ID, *made))};
      });

  Register<UpdateWatchlistInput, WatchlistOutput>(
      api,
      watchlistsOp({.method = "PATCH", .path = "/api/me/watchlists/{id}", .operation_id = "updateWatchlist",
                    .summary = "Rename a watchlist, or turn Remove titles once watched on or off",
                    .description = "422 for a name another of the person's watchlists has. Another person's "
                                   "watchlist is not found, for admins too. Sends rows.changed to the person.",
                    .errors = {401, 404, 422}},
                   deps),
      [deps](httpd::Request& r, UpdateWatchlistInput& in) -> core::Result<WatchlistOutput> {
        auto [user, list] = TRY(ownWatchlist(r, *deps, in.id));
        // A name or switch left out is passed on as none, for the service to keep as it is.
        auto updated = deps->Lists->UpdateWatchlist(r.ctx, in.body.name, in.body.removeWatched, list);
        if (!updated) return core::Fail(watchlistError(updated.error()));
        // Nothing is announced when the name and the switch stay as they were.
        if (updated->Name != list.Name || updated->RemoveWatched != list.RemoveWatched) watchlistMoved(*deps, *updated);
        return WatchlistOutput{TRY(watchlistOutput(r.ctx, *deps, user.ID, *updated))};
      });

  Register<WatchlistIDInput, Empty>(
      api,
      watchlistsOp({.method = "DELETE", .path = "/api/me/watchlists/{id}", .operation_id = "deleteWatchlist",
                    .summary = "Delete a watchlist",
                    .description = "Its titles stay in the library; its rows leave every screen. deleteMediaList "
                                   "does the same. Sends rows.changed to the person.",
                    .default_status = 204,
                    .errors = {401, 404}},
                   deps),
      [deps](httpd::Request& r, WatchlistIDInput& in) -> core::Result<Empty> {
        auto [user, list] = TRY(ownWatchlist(r, *deps, in.id));
        // deleteList does the deleting and the announcing, as it does for deleteMediaList.
        TRY(deleteList(r.ctx, *deps, list));
        return Empty{};
      });

  Register<SaveToWatchlistInput, TitleChangeOutput>(
      api,
      watchlistsOp({.method = "PUT", .path = "/api/me/watchlists/{id}/titles/{mediaType}/{tmdbId}",
                    .operation_id = "saveToWatchlist", .summary = "Save a movie or show to a watchlist",
                    .description = "Any title, the library's or not. The body describes a title the server has no "
                                   "record of (one only Request search has shown); it is ignored when the server "
                                   "knows the title. A title already there keeps its place. 422 when the watchlist "
                                   "holds 500. Sends lists.changed to the person.",
                    .errors = {401, 404, 422}},
                   deps),
      [deps](httpd::Request& r, SaveToWatchlistInput& in) -> core::Result<TitleChangeOutput> {
        auto [user, list] = TRY(ownWatchlist(r, *deps, in.id));
        // The result says whether the title was newly added. A title already there keeps its place
        // and sends no change.
        auto added = deps->Lists->SaveToWatchlist(r.ctx, list, savedTitle(in.mediaType, in.tmdbId, in.body));
        if (!added) return core::Fail(watchlistError(added.error()));
        if (*added) publishListChanged(deps->Bus.get(), list);
        return TitleChangeOutput{TRY(titleChange(r.ctx, *deps, user.ID, in.mediaType, in.tmdbId, list.ID, {}))};
      });

  Register<WatchlistTitlePath, TitleChangeOutput>(
      api,
      watchlistsOp({.method = "DELETE", .path = "/api/me/watchlists/{id}/titles/{mediaType}/{tmdbId}",
                    .operation_id = "removeFromWatchlist", .summary = "Take a movie or show off a watchlist",
                    .description = "Succeeds when it is not there. Sends lists.changed to the person.",
                    .errors = {401, 404}},
                   deps),
      [deps](httpd::Request& r, WatchlistTitlePath& in) -> core::Result<TitleChangeOutput> {
        auto [user, list] = TRY(ownWatchlist(r, *deps, in.id));
        // Only a title that was actually taken off announces a change. A missing title still
        // answers 200 with the current state.
        if (TRY(deps->Lists->RemoveFromWatchlist(r.ctx, in.mediaType, in.tmdbId, list)))
          publishListChanged(deps->Bus.get(), list);
        return TitleChangeOutput{TRY(titleChange(r.ctx, *deps, user.ID, in.mediaType, in.tmdbId, list.ID, {}))};
      });

  auto only = watchlistsOp(
      {.method = "PUT", .path = "/api/me/watchlist/titles/{mediaType}/{tmdbId}", .operation_id = "saveToOnlyWatchlist",
       .summary = "Save a movie or show to the person's watchlist, when they have one",
       .description = "The Watchlist button pressed once. With no watchlist it makes one called Watchlist (created) "
                      "and saves there; with one it saves there; with two or more it saves nothing and answers 409 "
                      "with the watchlists (WatchlistsConflict), and the app opens the picker. The body is "
                      "saveToWatchlist's."},
      deps);
  // Replaces the default error documentation so the 409 names WatchlistsConflict.
  only.error_responses = watchlistsConflictResponses(api);
  Register<SaveToOnlyWatchlistInput, TitleChangeOutput>(
      api, only, [deps](httpd::Request& r, SaveToOnlyWatchlistInput& in) -> core::Result<TitleChangeOutput> {
        return TitleChangeOutput{TRY(saveToOnly(r, *deps, in))};
      });

  Register<AnyWatchlistTitlePath, TitleChangeOutput>(
      api,
      watchlistsOp({.method = "DELETE", .path = "/api/me/watchlist/titles/{mediaType}/{tmdbId}",
                    .operation_id = "removeFromWatchlists",
                    .summary = "Take a movie or show off every one of the person's watchlists",
                    .description = "On Watchlist pressed again. Succeeds when no watchlist holds it. Sends "
                                   "lists.changed for each watchlist it left.",
                    .errors = {401}},
                   deps),
      [deps](httpd::Request& r, AnyWatchlistTitlePath& in) -> core::Result<TitleChangeOutput> {
        auto user = TRY(currentUser(r));
        // Each watchlist the title left is announced and listed in removed, so the app can offer
        // an undo.
        auto left = TRY(deps->Lists->RemoveFromWatchlists(r.ctx, user.ID, in.mediaType, in.tmdbId));
        WatchlistTitleChange change;
        for (const auto& l : left) {
          publishListChanged(deps->Bus.get(), l);
          change.removed.push_back(l.ID);
        }
        // Passes 0 because the title left possibly several watchlists, so no single watchlist view
        // is sent.
        return TitleChangeOutput{TRY(titleChange(r.ctx, *deps, user.ID, in.mediaType, in.tmdbId, 0, std::move(change)))};
      });
}

}  // namespace pellucine::api
