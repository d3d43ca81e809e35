/*
 * Builds the rows a screen can show and merges them with the layouts stored for it, then serves
 * the endpoints that read, save and reset those layouts. A request parses the screen name and
 * builds its catalogue of built-in rows and lists. arrange then reads the household default from
 * the settings store and the person's layout from user preferences, and mergeRows fits each one to
 * the catalogue. screenLayout counts the visible lists and turns the placed rows into entries.
 * Writes check the placements, store them as JSON text, publish rows.changed and answer with the
 * rebuilt layout.
 */
#include "api/screen_layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <set>
#include <span>

#include "api/access.h"
#include "api/api.h"
#include "api/operation.h"
#include "core/text.h"
#include "db/errors.h"
#include "db/queries_settings.h"
#include "events/bus.h"
#include "settings/store.h"

namespace pellucine::api {

// ---------------------------------------------------------------- records

void Describe(Record<RowPlacement>& r) {
  r.Name("RowPlacement");
  r.Field("id", &RowPlacement::id, {.doc = "A row ID.", .min_length = 1, .max_length = 64});
  // Only a true hidden is written out, which matches encodeRows.
  r.Field("hidden", &RowPlacement::hidden, {.omit_empty = true});
}

void Describe(Record<RowLayoutEntry>& r) {
  r.Name("RowLayoutEntry");
  r.Field("id", &RowLayoutEntry::id);
  r.Field("title", &RowLayoutEntry::title);
  r.Field("style", &RowLayoutEntry::style);
  r.Field("kind", &RowLayoutEntry::kind, {.doc = "builtin or list."});
  r.Field("hidden", &RowLayoutEntry::hidden,
          {.doc = "The person hid it, or it is a list made for another screen and not placed here yet."});
  r.Field("shown", &RowLayoutEntry::shown, {.doc = "It is drawn when it has something."});
  r.Field("note", &RowLayoutEntry::note, {.doc = "Why a row that is not hidden is not shown.", .omit_empty = true});
  r.Field("listId", &RowLayoutEntry::listId, {.omit_empty = true});
  r.Field("owner", &RowLayoutEntry::owner, {.doc = "Lists: me or everyone.", .omit_empty = true});
}

void Describe(Record<RowLayout>& r) {
  r.Name("RowLayout");
  r.Field("screen", &RowLayout::screen, {.doc = "home or library-<id>."});
  r.Field("rows", &RowLayout::rows, {.doc = "Every row that can be placed, in order; hidden rows included."});
  // Copied from arrangement.customized; for a signed-in person it means they saved their own
  // layout.
  r.Field("customized", &RowLayout::customized, {.doc = "Saved by this person (or an admin, for the default)."});
}

void Describe(Record<ScreenRowLink>& r) {
  r.Name("ScreenRowLink");
  // builtinLink is what fills this, always with kind "library", a libraryId and a sort.
  r.Field("kind", &ScreenRowLink::kind, {.doc = "library or list; hide See all for any other kind."});
  r.Field("libraryId", &ScreenRowLink::libraryId, {.omit_empty = true});
  r.Field("sort", &ScreenRowLink::sort, {.omit_empty = true});
  r.Field("filter", &ScreenRowLink::filter, {.omit_empty = true});
  r.Field("genre", &ScreenRowLink::genre, {.omit_empty = true});
  r.Field("decade", &ScreenRowLink::decade, {.omit_empty = true});
  r.Field("listId", &ScreenRowLink::listId, {.omit_empty = true});
}

// ---------------------------------------------------------------- screens

namespace {

constexpr std::string_view kHome = "home";
constexpr std::string_view kLibraryPrefix = "library-";

// Table entries hold views of string literals; catalogue copies them into the std::string fields
// of rowDef.
struct builtinRow {
  std::string_view id, title, style;
};
// Home's built-in rows, in order.
constexpr builtinRow kHomeRows[] = {
    {"continue", "Continue watching", "continue"},
    {"followed", "New from shows you follow", "episode"},
    {"live", "Live TV", "live"},
    {"recentlyAddedShows", "Recently added \u00b7 TV Shows", "poster"},
    {"recentlyAired", "Recently aired \u00b7 Episodes", "episode"},
    {"recentlyAddedMovies", "Recently added \u00b7 Movies", "poster"},
    {"recentlyReleased", "Recently released \u00b7 Movies", "wide"},
};
// Used on a library screen whose type is "movie".
constexpr builtinRow kMovieRows[] = {
    {"recentlyAdded", "Recently added", "poster"},
    {"recentlyReleased", "Recently released", "wide"},
};
// Used on a library screen of any type other than "movie".
constexpr builtinRow kShowRows[] = {
    {"recentlyAdded", "Recently added", "poster"},
    {"recentlyAired", "Recently aired", "episode"},
};

// Keeps the rows' order, which defaultOrder and mergeRows depend on.
std::vector<std::string> idsOf(const std::vector<rowDef>& rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(r.ID);
  return out;
}

std::vector<std::string> placementIDs(const std::vector<RowPlacement>& rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

// A linear scan; mergeRows calls it inside loops over the row ids.
bool contains(const std::vector<std::string>& list, const std::string& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

// Settings key of the household default, e.g. library 7 gives "rows.default.library.7".
std::string screenRef::defaultKey() const {
  return LibraryID == 0 ? "rows.default.home" : fmt::format("rows.default.library.{}", LibraryID);
}

// User preference key, e.g. library 7 gives "rows.library.7"; Home gives "rows.home".
std::string screenRef::prefKey() const {
  return LibraryID == 0 ? "rows.home" : fmt::format("rows.library.{}", LibraryID);
}

// "library-7" gives {"library-7", 7}. "library-07" fails the round trip through to_string.
// "library-0" and "library--3" fail id > 0. An id too large for int64 fails ec. Any text left
// after the digits fails the end check.
core::Result<screenRef> parseScreen(std::string_view name) {
  if (name == kHome) return screenRef{std::string(name), 0};
  if (name.starts_with(kLibraryPrefix)) {
    auto rest = name.substr(kLibraryPrefix.size());
    int64_t id = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
    // Only the plain decimal form: no sign, no leading zeros.
    if (ec == std::errc() && end == rest.data() + rest.size() && id > 0 && std::to_string(id) == rest)
      return screenRef{std::string(name), id};
  }
  // Anything that is neither "home" nor a well-formed library name ends up here.
  return core::Fail(NewError(422, "a screen is home or library-<id>"));
}

// The screen counts as Home exactly when LibraryID is 0.
std::vector<std::string> screenCat::defaultOrder() const {
  return withWatchlists(idsOf(builtins), idsOf(watchlists), ref.LibraryID == 0);
}

// Home counts lists for both movies and TV.
std::vector<std::string> screenCat::entryTypes() const {
  if (lib) return {lib->Type};
  return {"movie", "tv"};
}

// Example: home with builtins [continue, followed, live] and watchlists [list:5] gives [continue,
// followed, list:5, live]. Without "followed" the block goes after "continue". With neither, and
// on every library screen, at stays at begin and the watchlists come first.
std::vector<std::string> withWatchlists(const std::vector<std::string>& builtins,
                                        const std::vector<std::string>& watchlists, bool home) {
  auto at = builtins.begin();
  if (home) {
    if (auto it = std::find(builtins.begin(), builtins.end(), "followed"); it != builtins.end()) at = it + 1;
    else if (auto c = std::find(builtins.begin(), builtins.end(), "continue"); c != builtins.end()) at = c + 1;
  }
  std::vector<std::string> out(builtins.begin(), at);
  out.insert(out.end(), watchlists.begin(), watchlists.end());
  out.insert(out.end(), at, builtins.end());
  return out;
}

// A missing live TV dependency, a failed or false source check, or an unmatched access value all
// mean no row.
bool liveRowAvailable(const core::Context& ctx, const RowViewer& viewer, RowDeps& deps) {
  if (!deps.LiveTV) return false;
  auto enabled = deps.LiveTV->AnySourceEnabled(ctx);
  if (!enabled || !*enabled) return false;
  auto access = deps.LiveTV->Access(ctx);
  // With no viewer (the household default), any access other than "none" offers the row, so admins
  // can place it for people who may see it.
  if (!viewer) return access != "none";
  return access == "everyone" || (access == "admins" && viewer->IsAdmin);
}

// Every library is loaded. The Home filter uses them to test for TV and movie libraries, and
// builtinLink later uses them to count libraries by type.
core::Result<screenCat> catalogue(const core::Context& ctx, const std::string& screen, int64_t library_id,
                                  const RowViewer& viewer, RowDeps& deps) {
  screenCat cat;
  cat.ref = {screen, library_id};
  cat.user = viewer;
  cat.libs = TRY(deps.Queries.ListLibraries(ctx));
  bool has_tv = false, has_movie = false;
  for (const auto& l : cat.libs) {
    has_tv = has_tv || l.Type == "tv";
    has_movie = has_movie || l.Type == "movie";
    if (l.ID == library_id) cat.lib = l;
  }
  // library_id 0 is Home; any other id must name an existing library.
  if (library_id != 0 && !cat.lib) return core::Fail(NewError(404, "library not found"));

  // Built-in rows carry no list and an empty owner. byID is how arrange and checkPlacements
  // resolve ids.
  auto add = [&](const builtinRow& b) {
    rowDef row{std::string(b.id), std::string(b.title), std::string(b.style), "builtin", std::nullopt, ""};
    cat.byID.emplace(row.ID, row);
    cat.builtins.push_back(std::move(row));
  };
  if (cat.lib) {
    for (const auto& b : cat.lib->Type == "movie" ? std::span<const builtinRow>(kMovieRows)
                                                  : std::span<const builtinRow>(kShowRows))
      add(b);
  } else {
    // Home keeps "continue" always. TV rows need a TV library, movie rows need a movie library,
    // and "live" needs liveRowAvailable.
    for (const auto& b : kHomeRows) {
      std::string_view id = b.id;
      bool keep = id == "continue" ||
                  ((id == "followed" || id == "recentlyAddedShows" || id == "recentlyAired") && has_tv) ||
                  ((id == "recentlyAddedMovies" || id == "recentlyReleased") && has_movie) ||
                  (id == "live" && liveRowAvailable(ctx, viewer, deps));
      if (keep) add(b);
    }
  }
  // The lists the viewer sees (the household's alone for the household
  // default), newest first; a library screen offers those of its type.
  auto lists = viewer ? TRY(deps.Queries.ListVisibleMediaLists(ctx, viewer->ID))
                      : TRY(deps.Queries.ListHouseholdMediaLists(ctx));
  // Sorts by ID, highest first, and stable_sort keeps the query's order for equal ids.
  std::stable_sort(lists.begin(), lists.end(), [](const auto& a, const auto& b) { return a.ID > b.ID; });
  for (auto& l : lists) {
    // Lists dropped here never enter byID, so saved placements of them are discarded by mergeRows
    // and refused by checkPlacements.
    if (cat.lib && l.MediaType != "all" && l.MediaType != cat.lib->Type) continue;
    // Row ids are "list:<id>", distinct from every built-in id. Owner is "me" whenever the list
    // has an OwnerID, and "everyone" otherwise.
    rowDef row{"list:" + std::to_string(l.ID), l.Name, "poster", "list", l, l.OwnerID ? "me" : "everyone"};
    cat.byID.emplace(row.ID, row);
    // Inserting each watchlist at the front reverses the highest-first order, so watchlists end up
    // lowest id first. Other lists go to own when their Screen equals this screen's name, and to
    // other when it does not.
    if (l.SourceKind == "watchlist") cat.watchlists.insert(cat.watchlists.begin(), std::move(row));
    else if (l.Screen == cat.ref.Name) cat.own.push_back(std::move(row));
    else cat.other.push_back(std::move(row));
  }
  return cat;
}

// ---------------------------------------------------------------- stored layouts

std::optional<std::vector<RowPlacement>> storedRows(std::string_view text) {
  // Empty text means nothing is stored; resetting the default stores "". Undecodable JSON and
  // decode errors are also treated as not saved.
  if (text.empty()) return std::nullopt;
  auto parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  // JSON null is a saved but empty layout: mergeRows then fills in every default row, yet
  // customized stays true.
  if (parsed.is_null()) return std::vector<RowPlacement>{};
  std::vector<RowPlacement> rows;
  Errors errors;
  Codec<std::vector<RowPlacement>>::Decode(parsed, rows, errors, "rows", FieldOpts{});
  if (!errors.empty()) return std::nullopt;
  return rows;
}

// Compact output, with hidden written only when true. Invalid UTF-8 is replaced rather than
// throwing during dump.
std::string encodeRows(const std::vector<RowPlacement>& rows) {
  OJson out = OJson::array();
  for (const auto& r : rows) {
    OJson one{{"id", r.id}};
    if (r.hidden) one["hidden"] = true;
    out.push_back(std::move(one));
  }
  return out.dump(-1, ' ', false, OJson::error_handler_t::replace);
}

core::Result<std::optional<std::vector<RowPlacement>>> householdRows(const core::Context& ctx, const screenRef& ref,
                                                                    RowDeps& deps) {
  // A process with no settings store reads as having no household default.
  if (!deps.Settings) return std::optional<std::vector<RowPlacement>>();
  // A missing key yields "" and therefore no layout.
  auto text = TRY(deps.Settings->Get(ctx, ref.defaultKey(), ""));
  return storedRows(text);
}

core::Result<std::optional<std::vector<RowPlacement>>> personRows(const core::Context& ctx, int64_t user_id,
                                                                 const screenRef& ref, RowDeps& deps) {
  auto text = deps.Queries.GetUserPreference(ctx, user_id, ref.prefKey());
  if (!text) {
    // A person with no stored preference has no layout, so the household default applies; any
    // other database error fails the request.
    if (text.error().Is(db::kErrNoRows)) return std::optional<std::vector<RowPlacement>>();
    return core::Fail(text.error());
  }
  return storedRows(*text);
}

// Known ids are the defaults, own and other lists. Saved placements of unknown ids, and repeats
// after the first, are dropped; a kept placement keeps its hidden flag. Without a saved layout,
// the defaults are the starting point.
std::vector<RowPlacement> mergeRows(const std::optional<std::vector<RowPlacement>>& saved,
                                    const std::vector<std::string>& base, const std::vector<std::string>& defaults,
                                    const std::vector<std::string>& own, const std::vector<std::string>& other) {
  std::set<std::string> known(defaults.begin(), defaults.end());
  known.insert(own.begin(), own.end());
  known.insert(other.begin(), other.end());

  std::vector<RowPlacement> out;
  std::set<std::string> placed;
  if (!saved) {
    for (const auto& id : defaults) {
      if (placed.insert(id).second) out.push_back({id, false});
    }
  } else {
    for (const auto& p : *saved) {
      if (known.contains(p.id) && placed.insert(p.id).second) out.push_back(p);
    }
  }

  // The walk order is base, followed by any default ids missing from base, so every default id is
  // visited once.
  std::vector<std::string> order = base;
  for (const auto& id : defaults) {
    if (!contains(base, id)) order.push_back(id);
  }
  for (size_t i = 0; i < order.size(); ++i) {
    const auto& id = order[i];
    // Only default rows missing from out are placed here. Each one goes just after the nearest
    // earlier id in order that out already holds. Example: saved [a, c] with defaults [a, b, c]
    // puts b after a, giving [a, b, c].
    if (!contains(defaults, id) || placed.contains(id)) continue;
    size_t at = 0;  // the very start when nothing before it is present
    // j runs from i-1 down to 0. out is searched afresh each time because earlier insertions
    // change it.
    for (size_t j = i; j-- > 0;) {
      auto it = std::find_if(out.begin(), out.end(), [&](const RowPlacement& p) { return p.id == order[j]; });
      if (it != out.end()) {
        at = static_cast<size_t>(it - out.begin()) + 1;
        break;
      }
    }
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), {id, false});
    placed.insert(id);
  }

  // Own lists not yet placed go on top, in own's order (highest id first). Own lists that were
  // saved stay where they were saved.
  std::vector<RowPlacement> top;
  for (const auto& id : own) {
    if (placed.insert(id).second) top.push_back({id, false});
  }
  out.insert(out.begin(), top.begin(), top.end());
  // Lists made for other screens are offered but hidden at the end, until a layout places them.
  for (const auto& id : other) {
    if (placed.insert(id).second) out.push_back({id, true});
  }
  return out;
}

// Produces the placed rows a viewer sees and whether the layout was customized.
core::Result<arrangement> arrange(const core::Context& ctx, const screenCat& cat, RowDeps& deps) {
  const auto defaults = cat.defaultOrder();
  const auto own = idsOf(cat.own);
  const auto other = idsOf(cat.other);
  auto household = TRY(householdRows(ctx, cat.ref, deps));
  // The household layout, merged against the built-in order, becomes the base for a person, so
  // rows new to them land where the household default puts them.
  auto household_order = household ? placementIDs(mergeRows(household, defaults, defaults, own, other)) : defaults;

  std::optional<std::vector<RowPlacement>> saved = household;
  std::vector<std::string> base = defaults;
  bool customized = household.has_value();
  if (cat.user) {
    auto mine = TRY(personRows(ctx, cat.user->ID, cat.ref, deps));
    customized = mine.has_value();
    // A person who saved nothing keeps the household placements, and customized is false for them.
    if (mine) saved = std::move(mine);
    base = std::move(household_order);
  }

  arrangement out;
  out.customized = customized;
  for (const auto& p : mergeRows(saved, base, defaults, own, other)) {
    placedRow row;
    // at cannot miss here, because mergeRows yields only ids from defaults, own and other, all of
    // which catalogue entered in byID.
    static_cast<rowDef&>(row) = cat.byID.at(p.id);
    row.Hidden = p.hidden;
    out.rows.push_back(std::move(row));
  }
  return out;
}

// Accepts an empty list. Lists made for other screens are in byID, so they may be placed. The
// first unknown or repeated id is reported.
core::Status checkPlacements(const std::vector<RowPlacement>& rows, const screenCat& cat) {
  std::set<std::string> seen;
  for (const auto& r : rows) {
    if (!cat.byID.contains(r.id)) return core::Fail(NewError(422, "this screen has no row " + core::Quote(r.id)));
    if (!seen.insert(r.id).second) return core::Fail(NewError(422, "row " + core::Quote(r.id) + " is placed twice"));
  }
  return {};
}

// ---------------------------------------------------------------- entries

std::vector<RowLayoutEntry> layoutEntries(const std::vector<placedRow>& placed,
                                          const std::map<int64_t, listCounts>& counts) {
  std::vector<RowLayoutEntry> out;
  out.reserve(placed.size());
  size_t counted = 0;
  for (const auto& row : placed) {
    // Positional: shown false, note empty, listId 0.
    RowLayoutEntry e{row.ID, row.Title, row.Style, row.Kind, row.Hidden, false, "", 0, row.Owner};
    if (row.List) e.listId = row.List->ID;
    if (row.Hidden) {
      out.push_back(std::move(e));
      continue;
    }
    listCounts c;
    if (row.List) {
      if (auto it = counts.find(row.List->ID); it != counts.end()) c = it->second;
    }
    if (row.List && row.List->SourceKind == "library" && c.inLibrary == 0) {
      e.note = "Nothing in the library matches this list's filter";
    } else if (row.List && c.entries == 0 && row.List->Error && !row.List->Error->empty()) {
      e.note = "This list couldn't be fetched: " + *row.List->Error;
    } else if (row.List && c.inLibrary == 0 && row.List->SourceKind == "watchlist") {
      e.note = "None of these are in your library yet";
    } else if (row.List && c.inLibrary == 0) {
      e.note = "Nothing from this list is in your library yet";
    } else if (row.Kind == "builtin" && row.ID == "followed") {
      e.shown = true;  // never counted, never pushed out
    } else if (counted < kShownRows) {
      e.shown = true;
      ++counted;
    } else {
      e.note = "Not shown: too many rows";
    }
    out.push_back(std::move(e));
  }
  return out;
}

core::Result<layoutResult> screenLayout(const core::Context& ctx, const std::optional<watchMarks>& marks,
                                        const screenCat& cat, RowDeps& deps) {
  auto arranged = TRY(arrange(ctx, cat, deps));
  layoutResult out;
  out.screen = cat.ref.Name;
  out.customized = arranged.customized;
  // Hidden lists are never counted.
  std::vector<db::MediaList> counted;
  for (const auto& row : arranged.rows)
    if (row.List && !row.Hidden) counted.push_back(*row.List);
  auto view = rowListDeps(deps);
  // The user id is passed when there is a viewer and left empty for the household default.
  out.lists = TRY(loadListData(ctx, view, marks, counted, cat.entryTypes(), cat.ref.LibraryID,
                               cat.user ? std::optional<int64_t>(cat.user->ID) : std::nullopt));
  out.entries = layoutEntries(arranged.rows, out.lists.counts);
  out.placed = std::move(arranged.rows);
  return out;
}

// Maps a built-in row to a "See all" link into a library, sorted by added, released or aired date.
// "continue", "followed" and "live" get no link.
std::optional<ScreenRowLink> builtinLink(const std::string& id, const screenCat& cat) {
  std::string sort;
  if (id == "recentlyAdded" || id == "recentlyAddedMovies" || id == "recentlyAddedShows") sort = "added";
  else if (id == "recentlyReleased") sort = "released";
  else if (id == "recentlyAired") sort = "aired";
  else return std::nullopt;

  // A library screen links to itself. On Home the link needs exactly one library of the row's
  // type: two movie libraries give recentlyAddedMovies no link.
  int64_t library = 0;
  if (cat.lib) {
    library = cat.lib->ID;
  } else {
    const std::string type = id == "recentlyAddedShows" || id == "recentlyAired" ? "tv" : "movie";
    int found = 0;
    for (const auto& l : cat.libs) {
      if (l.Type == type) {
        ++found;
        library = l.ID;
      }
    }
    if (found != 1) return std::nullopt;
  }
  ScreenRowLink link;
  link.kind = "library";
  link.libraryId = library;
  link.sort = sort;
  return link;
}

// ---------------------------------------------------------------- endpoints

void publishRowsChanged(const std::string& screen, std::optional<int64_t> user_id, const RowDeps& deps) {
  // With no bus, nothing is sent.
  if (!deps.Bus) return;
  Json payload{{"screen", screen}};
  if (user_id) deps.Bus->Publish("rows.changed", payload, events::Audience{*user_id, true, false});
  else deps.Bus->Publish("rows.changed", payload);
}

namespace {

// The pattern checks only the shape. "library-0" and "library-007" pass it, and parseScreen then
// refuses them.
struct ScreenInput {
  std::string screen;
};
constexpr std::string_view kScreenPattern = "^(home|library-[0-9]+)$";
void Describe(Record<ScreenInput>& r) {
  r.Path("screen", &ScreenInput::screen,
         {.doc = "home, or library-<id> for a library's Movies or TV screen.", .pattern = std::string(kScreenPattern)});
}

// A required list of at most 100 placements.
struct RowsBody {
  std::vector<RowPlacement> rows;
};
void Describe(Record<RowsBody>& r) {
  r.Name("RowLayoutUpdate");
  r.Field("rows", &RowsBody::rows,
          {.doc = "Rows in order. Rows left out keep their default place, shown. Unknown IDs are refused.",
           .required = true,
           .max_length = 100});
}

struct UpdateInput {
  std::string screen;
  RowsBody body;
};
void Describe(Record<UpdateInput>& r) {
  r.Path("screen", &UpdateInput::screen, {.pattern = std::string(kScreenPattern)});
  r.Body(&UpdateInput::body);
}

struct LayoutOutput {
  RowLayout body;
};
void Describe(Record<LayoutOutput>& r) { r.Body(&LayoutOutput::body); }

// The screen's catalogue for the person, or with no viewer for the household.
core::Result<screenCat> screenFor(const core::Context& ctx, const std::string& name, const RowViewer& viewer,
                                  RowDeps& deps) {
  // The name is parsed before any lookup, so a malformed name is a 422 even when no such library
  // exists.
  auto ref = TRY(parseScreen(name));
  return catalogue(ctx, ref.Name, ref.LibraryID, viewer, deps);
}

// Each endpoint answers with the layout rebuilt from what is now stored, without watch marks.
core::Result<LayoutOutput> answer(const core::Context& ctx, const screenCat& cat, RowDeps& deps) {
  auto layout = TRY(screenLayout(ctx, std::nullopt, cat, deps));
  return LayoutOutput{RowLayout{layout.screen, std::move(layout.entries), layout.customized}};
}

}  // namespace

void registerScreenRows(API& api, std::shared_ptr<RowDeps> deps) {
  Register<ScreenInput, LayoutOutput>(
      api,
      rowsOp({.method = "GET", .path = "/api/me/rows/{screen}", .operation_id = "getRowLayout",
                .summary = "Every row the signed-in person can place on a screen, in their order",
                .description = "Hidden rows are listed too: Add a row offers them. From API level 22.",
                .errors = {401, 404, 422}},
               false, deps),
      [deps](httpd::Request& r, ScreenInput& in) -> core::Result<LayoutOutput> {
        // The request fails here when currentUser fails.
        auto user = TRY(currentUser(r));
        auto cat = TRY(screenFor(r.ctx, in.screen, user, *deps));
        return answer(r.ctx, cat, *deps);
      });

  Register<UpdateInput, LayoutOutput>(
      api,
      rowsOp({.method = "PUT", .path = "/api/me/rows/{screen}", .operation_id = "updateRowLayout",
                .summary = "Save the signed-in person's order of a screen's rows, and which are hidden",
                .description = "Rows left out keep their default place. Sends rows.changed to the person. From API "
                               "level 22.",
                .errors = {401, 404, 422}},
               false, deps),
      [deps](httpd::Request& r, UpdateInput& in) -> core::Result<LayoutOutput> {
        auto user = TRY(currentUser(r));
        auto cat = TRY(screenFor(r.ctx, in.screen, user, *deps));
        // Placements are checked before anything is stored. They are then stored as sent,
        // unmerged, and mergeRows fits them to the catalogue on each read.
        TRY(checkPlacements(in.body.rows, cat));
        TRY(db::SettingsQueries(deps->Queries.db())
                .UpsertUserPreference(r.ctx, user.ID, cat.ref.prefKey(), encodeRows(in.body.rows)));
        publishRowsChanged(cat.ref.Name, user.ID, *deps);
        return answer(r.ctx, cat, *deps);
      });

  Register<ScreenInput, LayoutOutput>(
      api,
      rowsOp({.method = "DELETE", .path = "/api/me/rows/{screen}", .operation_id = "resetRowLayout",
                .summary = "Put a screen's rows back to the household's default for the signed-in person",
                .errors = {401, 404, 422}},
               false, deps),
      [deps](httpd::Request& r, ScreenInput& in) -> core::Result<LayoutOutput> {
        auto user = TRY(currentUser(r));
        auto cat = TRY(screenFor(r.ctx, in.screen, user, *deps));
        // With the preference gone, personRows finds no row and the person follows the household
        // default again.
        TRY(deps->Queries.DeleteUserPreference(r.ctx, user.ID, cat.ref.prefKey()));
        publishRowsChanged(cat.ref.Name, user.ID, *deps);
        return answer(r.ctx, cat, *deps);
      });

  Register<ScreenInput, LayoutOutput>(
      api,
      rowsOp({.method = "GET", .path = "/api/rows/defaults/{screen}", .operation_id = "getDefaultRowLayout",
                .summary = "The household's default order of a screen's rows (admins)",
                .errors = {401, 403, 404, 422}},
               true, deps),
      [deps](httpd::Request& r, ScreenInput& in) -> core::Result<LayoutOutput> {
        // With no viewer, the catalogue uses the household's lists, and "live" is offered when
        // access is anything but "none".
        auto cat = TRY(screenFor(r.ctx, in.screen, std::nullopt, *deps));
        return answer(r.ctx, cat, *deps);
      });

  // The household default lives in the settings store; a process without one
  // keeps no default.
  auto store = [deps]() -> core::Result<settings::Store*> {
    // Saving or resetting the default without a settings store fails with 503.
    if (!deps->Settings) return core::Fail(NewError(503, "settings are not available"));
    return deps->Settings.get();
  };

  Register<UpdateInput, LayoutOutput>(
      api,
      rowsOp({.method = "PUT", .path = "/api/rows/defaults/{screen}", .operation_id = "updateDefaultRowLayout",
                .summary = "Save the household's default order of a screen's rows (admins)",
                .description = "People who never saved their own order follow it. Sends rows.changed to everyone.",
                .errors = {401, 403, 404, 422}},
               true, deps),
      [deps, store](httpd::Request& r, UpdateInput& in) -> core::Result<LayoutOutput> {
        auto cat = TRY(screenFor(r.ctx, in.screen, std::nullopt, *deps));
        TRY(checkPlacements(in.body.rows, cat));
        // The inner TRY unwraps the store and the outer one checks the Set.
        TRY(TRY(store())->Set(r.ctx, cat.ref.defaultKey(), encodeRows(in.body.rows)));
        publishRowsChanged(cat.ref.Name, std::nullopt, *deps);
        return answer(r.ctx, cat, *deps);
      });

  Register<ScreenInput, LayoutOutput>(
      api,
      rowsOp({.method = "DELETE", .path = "/api/rows/defaults/{screen}", .operation_id = "resetDefaultRowLayout",
                .summary = "Put the household's default order of a screen's rows back to the built-in order (admins)",
                .errors = {401, 403, 404, 422}},
               true, deps),
      [deps, store](httpd::Request& r, ScreenInput& in) -> core::Result<LayoutOutput> {
        auto cat = TRY(screenFor(r.ctx, in.screen, std::nullopt, *deps));
        // An empty value makes storedRows return nothing, so the household default goes back to
        // the built-in order and customized becomes false.
        TRY(TRY(store())->Set(r.ctx, cat.ref.defaultKey(), ""));
        publishRowsChanged(cat.ref.Name, std::nullopt, *deps);
        return answer(r.ctx, cat, *deps);
      });
}

}  // namespace pellucine::api
