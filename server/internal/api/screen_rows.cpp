/*
 * Turns a screen's layout into the rows it sends, and describes those rows for the JSON codec.
 * arrangedRows walks the placed rows and their layout entries in parallel: list rows come from
 * listScreenRows, built only for shown lists, and built-in rows come from a function that supplies
 * each row's data and whether to send it. homeRows and libraryScreenRows build that function from
 * data the handler already gathered. Home also trims the list data against a shown Continue
 * watching row before passing it on.
 */
#include "api/screen_rows.h"

#include "api/access.h"
#include "lists/service.h"

namespace pellucine::api {

void Describe(Record<ScreenRowSource>& r) {
  r.Name("ScreenRowSource");
  r.Field("kind", &ScreenRowSource::kind, {.doc = "tmdb, mdblist, library or import."});
  r.Field("name", &ScreenRowSource::name, {.doc = "The name shown after From.", .example_json = R"("TMDB")"});
  r.Field("url", &ScreenRowSource::url, {.omit_empty = true});
}

void Describe(Record<ScreenRow>& r) {
  r.Name("ScreenRow");
  r.Field("id", &ScreenRow::id);
  r.Field("style", &ScreenRow::style,
          {.doc = "poster, wide, episode, continue or live; skip a row whose style you do not know."});
  r.Field("title", &ScreenRow::title, {.example_json = R"("Recently added · Movies")"});
  r.Field("subtitle", &ScreenRow::subtitle, {.omit_empty = true, .example_json = R"("18 of 50 · From TMDB")"});
  r.Field("items", &ScreenRow::items, {.omit_empty = true});
  r.Field("episodes", &ScreenRow::episodes, {.omit_empty = true});
  r.Field("continue", &ScreenRow::continue_, {.omit_empty = true});
  r.Field("seeAll", &ScreenRow::seeAll, {.omit_empty = true});
  r.Field("source", &ScreenRow::source, {.omit_empty = true});
  r.Field("listId", &ScreenRow::listId, {.omit_empty = true});
}

core::Result<std::vector<ScreenRow>> arrangedRows(const core::Context& ctx, RowDeps& deps,
                                                  const std::vector<placedRow>& placed,
                                                  const std::vector<RowLayoutEntry>& entries, const rowFunc& fn,
                                                  const screenCat& cat, const listData& lists) {
  // entries and placed pair up by index; only their common length is walked.
  const size_t n = std::min(entries.size(), placed.size());
  std::vector<db::MediaList> shown;
  // Only shown lists are built, so a hidden list costs no query.
  for (size_t i = 0; i < n; ++i)
    if (entries[i].shown && placed[i].List) shown.push_back(*placed[i].List);
  auto view = rowListDeps(deps);
  const auto list_rows = TRY(listScreenRows(ctx, view, shown, lists));
  // The lists service hears only of shown lists, and only after their rows were built.
  if (deps.Lists && !shown.empty()) deps.Lists->Want(ctx, shown);

  std::vector<ScreenRow> out;
  for (size_t i = 0; i < n; ++i) {
    const auto& e = entries[i];
    if (!e.shown) continue;
    if (placed[i].List) {
      // A shown list that produced no row is left out.
      if (auto it = list_rows.find(placed[i].List->ID); it != list_rows.end()) out.push_back(it->second);
      continue;
    }
    // fn supplies only the data; id, title, style and seeAll are set here from the entry and
    // catalogue, overwriting anything fn set.
    auto [row, send] = fn(e.id);
    if (!send) continue;
    row.id = e.id;
    row.title = e.title;
    row.style = e.style;
    row.seeAll = builtinLink(e.id, cat);
    out.push_back(std::move(row));
  }
  return out;
}

namespace {

// Sets one vector member of a fresh row through a member pointer; the row is sent when send_empty
// is set or the data is not empty, e.g. an empty vector with send_empty false gives {row, false}.
template <class T>
std::pair<ScreenRow, bool> withData(std::vector<T> ScreenRow::*field, const std::vector<T>& data, bool send_empty) {
  ScreenRow row;
  row.*field = data;
  return {std::move(row), send_empty || !data.empty()};
}

}  // namespace

core::Result<std::vector<ScreenRow>> homeRows(const core::Context& ctx, RowDeps& deps,
                                              const std::vector<placedRow>& placed,
                                              const std::vector<RowLayoutEntry>& entries, bool empty_rows,
                                              const screenCat& cat, const HomeData& home,
                                              const std::vector<EpisodeCard>& followed, const listData& lists) {
  // A title being watched is not shown twice: watchlist rows leave out what
  // a shown Continue watching row holds.
  const listData* data = &lists;
  listData trimmed;
  // The trim is done once, for the first shown built-in continue entry, and every placed list is
  // passed, shown or not. data then points at trimmed, which outlives the call below.
  for (size_t i = 0; i < entries.size() && i < placed.size(); ++i) {
    if (entries[i].id != "continue" || entries[i].kind != "builtin" || !entries[i].shown) continue;
    std::vector<const db::MediaList*> placed_lists;
    for (const auto& p : placed)
      if (p.List) placed_lists.push_back(&*p.List);
    trimmed = lists.without(placed_lists, home.continueWatching);
    data = &trimmed;
    break;
  }
  auto fn = [&](const std::string& id) -> std::pair<ScreenRow, bool> {
    if (id == "continue") return withData(&ScreenRow::continue_, home.continueWatching, empty_rows);
    if (id == "followed") return withData(&ScreenRow::episodes, followed, empty_rows);
    // Live carries no data and is sent whenever it is shown.
    if (id == "live") return {ScreenRow{}, true};
    if (id == "recentlyAddedShows") return withData(&ScreenRow::items, home.recentlyAddedShows, empty_rows);
    if (id == "recentlyAired") return withData(&ScreenRow::episodes, home.recentlyAired, empty_rows);
    if (id == "recentlyAddedMovies") return withData(&ScreenRow::items, home.recentlyAddedMovies, empty_rows);
    if (id == "recentlyReleased") return withData(&ScreenRow::items, home.recentlyReleased, empty_rows);
    // An id this screen does not know yields no row.
    return {ScreenRow{}, false};
  };
  return arrangedRows(ctx, deps, placed, entries, fn, cat, *data);
}

core::Result<std::vector<ScreenRow>> libraryScreenRows(const core::Context& ctx, RowDeps& deps,
                                                       const std::vector<placedRow>& placed,
                                                       const std::vector<RowLayoutEntry>& entries,
                                                       const screenCat& cat, const LibraryRows& rows,
                                                       const listData& lists) {
  auto fn = [&](const std::string& id) -> std::pair<ScreenRow, bool> {
    // Library screens never send an empty built-in row.
    if (id == "recentlyAdded") return withData(&ScreenRow::items, rows.recentlyAdded, false);
    if (id == "recentlyAired") return withData(&ScreenRow::episodes, rows.recentlyAired, false);
    if (id == "recentlyReleased") return withData(&ScreenRow::items, rows.recentlyReleased, false);
    return {ScreenRow{}, false};
  };
  return arrangedRows(ctx, deps, placed, entries, fn, cat, lists);
}

RowViewer signedInUser(const httpd::Request& r) { return userFrom(r); }

}  // namespace pellucine::api
