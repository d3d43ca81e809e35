/*
 * Builds the home screen's list rows and a list's entries. loadListData takes library lists' items
 * directly, and for every other list loads the library titles it matches through matchesOf, then
 * keeps one title per rank with listData::pick. listScreenRows turns that data into rows through
 * listData::cards, which loads movie and show cards in batches through cardsByID. Library cards,
 * list matches and cards are cached per library generation, and the caches are read and written
 * only while generation reports it running. The file also maps list entries to library cards by
 * TMDB id and sets each entry's request state.
 */
#include "api/media_list_rows.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "api/access.h"
#include "api/integrations.h"
#include "db/errors.h"
#include "db/stored_time.h"
#include "lists/service.h"
#include "lists/watchlist.h"

namespace pellucine::api {

// Registers each MediaListEntry field under its wire name, with docs for the values a client must
// interpret.
void Describe(Record<MediaListEntry>& r) {
  r.Name("MediaListEntry");
  r.Field("rank", &MediaListEntry::rank);
  r.Field("mediaType", &MediaListEntry::mediaType, {.doc = "movie or tv."});
  r.Field("tmdbId", &MediaListEntry::tmdbId, {.omit_empty = true});
  r.Field("imdbId", &MediaListEntry::imdbId, {.omit_empty = true});
  r.Field("title", &MediaListEntry::title);
  r.Field("year", &MediaListEntry::year, {.omit_empty = true});
  r.Field("posterPath", &MediaListEntry::posterPath, {.omit_empty = true});
  r.Field("found", &MediaListEntry::found, {.doc = "False for an imported title TMDB could not find."});
  r.Field("item", &MediaListEntry::item, {.doc = "The library's title, when it has it.", .omit_empty = true});
  r.Field("requestState", &MediaListEntry::requestState,
          {.doc = "requestable, requested, downloading or available.", .omit_empty = true});
  r.Field("watchlisted", &MediaListEntry::watchlisted, {.omit_empty = true});
  r.Field("addedAt", &MediaListEntry::addedAt, {.doc = "Watchlists: when the title was saved.", .omit_empty = true});
}

namespace {

const core::Clock* orSystem(const core::Clock* c) { return c ? c : &core::SystemClock::Instance(); }

bool has(const std::vector<std::string>& v, std::string_view s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// The ids, ascending, once each.
std::vector<int64_t> distinct(std::vector<int64_t> ids) {
  // Sort, then drop adjacent repeats: {3, 1, 3} becomes {1, 3}.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace

// Every cache and the fetch limits read one clock: the caller's, or the system clock when none is
// given.
listsState::listsState(const core::Clock* c)
    : clock(orSystem(c)),
      library(clock),
      matches(clock),
      movieCards(clock),
      showCards(clock),
      preview(std::chrono::minutes(5), 64, clock),
      previewGroup(std::chrono::seconds(60)),
      genres(std::chrono::hours(24), 4, clock),
      genreGroup(std::chrono::seconds(30)),
      fetches(clock) {}

// deps.ListState is dereferenced, so a RowDeps passed here must carry one. Lists and Integrations
// may be null, and the code that uses them checks.
listRowDeps rowListDeps(RowDeps& deps) {
  return listRowDeps{.Queries = deps.Queries,
                     .State = *deps.ListState,
                     .Lists = deps.Lists.get(),
                     .Integrations = deps.Integrations.get(),
                     .Log = deps.Log,
                     .Clock = deps.Clock};
}

// A pair: the library generation, and whether it is running; the caches are used only while it is.
std::pair<uint64_t, bool> generation(const listRowDeps& deps) { return lists::LibraryGeneration(deps.Lists); }

// The list's fetched-at time (empty if it was never fetched), then "|", then its updated-at time.
// A list that was re-fetched or edited gets a new version, and cached matches with an older one
// are rebuilt.
std::string listVersion(const db::MediaList& list) { return list.FetchedAt.value_or("") + "|" + list.UpdatedAt; }

std::string savedOrArrived(const std::optional<std::string>& saved, const std::string& arrived) {
  // The two are compared as strings, so a missing saved time ("") loses to any arrival time.
  return std::max(saved.value_or(""), arrived);
}

core::Result<std::vector<BrowseItem>> libraryItemsCache::items(const core::Context& ctx, listRowDeps& deps,
                                                               const db::Library& lib) {
  const auto [gen, running] = generation(deps);
  if (running) {
    std::shared_ptr<const std::vector<BrowseItem>> hit;
    {
      std::lock_guard lock(mu_);
      auto it = m_.find(lib.ID);
      // A hit needs the same generation and an entry younger than kListCacheFor.
      if (it != m_.end() && it->second.gen == gen && clock_->Now() - it->second.at < kListCacheFor) {
        hit = it->second.items;
      }
    }
    // The cached vector is returned as a copy, so callers can change their cards without touching
    // the cache.
    if (hit) return *hit;
  }
  // The lock is not held while building, so two callers may both build, and the later store
  // replaces the earlier one.
  auto built = std::make_shared<const std::vector<BrowseItem>>(TRY(libraryItems(ctx, deps.Queries, lib, deps.Now())));
  if (running) {
    std::lock_guard lock(mu_);
    m_[lib.ID] = libraryItemsEntry{gen, clock_->Now(), built};
  }
  return *built;
}

// Each list is served from the matches cache when the generation and listVersion agree. The others
// are loaded together, with one count query and one rank query each for movies and shows, over all
// their ids.
core::Result<std::map<int64_t, std::shared_ptr<const listMatches>>> matchesOf(const core::Context& ctx,
                                                                              listRowDeps& deps,
                                                                              const std::vector<db::MediaList>& lists) {
  const auto [gen, running] = generation(deps);
  std::map<int64_t, std::shared_ptr<const listMatches>> out;
  std::map<int64_t, listMatches> loading;
  std::vector<int64_t> ids;
  for (const auto& l : lists) {
    auto version = listVersion(l);
    if (running) {
      // get gives an optional pointer, so both the optional and the pointer inside it must be set.
      if (auto hit = deps.State.matches.get(gen, l.ID); hit && *hit && (*hit)->version == version) {
        out[l.ID] = *hit;
        continue;
      }
    }
    // A list id that appears twice is queued and loaded once.
    if (loading.emplace(l.ID, listMatches{std::move(version), {}, {}}).second) ids.push_back(l.ID);
  }
  if (ids.empty()) return out;

  auto& q = deps.Queries;
  for (const auto& row : TRY(q.CountMediaListEntries(ctx, ids))) {
    auto it = loading.find(row.ListID);
    if (it == loading.end()) continue;
    // The middle count is left zero here.
    it->second.totals[row.MediaType] = {row.Entries, 0, static_cast<int64_t>(row.NotFound.value_or(0))};
  }
  auto addRefs = [&](const auto& rows, bool show) {
    for (const auto& row : rows) {
      auto it = loading.find(row.ListID);
      if (it == loading.end()) continue;
      // Each matched library title becomes a rankRef: the entry's rank, whether it is a show, the
      // title's id, its library, and the later of its saved and arrived times.
      it->second.refs.push_back({row.Rank, show, row.ID, row.LibraryID, savedOrArrived(row.SavedAt, row.ArrivedAt)});
    }
  };
  // Movies are added before shows, so the stable sort below keeps a rank's movies ahead of its
  // shows.
  addRefs(TRY(q.ListMediaListMovieRanks(ctx, ids)), false);
  addRefs(TRY(q.ListMediaListShowRanks(ctx, ids)), true);

  for (const auto& l : lists) {
    auto it = loading.find(l.ID);
    // Skips cache hits, and a list id already built earlier in this loop, whose entry was moved
    // out.
    if (it == loading.end() || out.contains(l.ID)) continue;
    auto& m = it->second;
    std::stable_sort(m.refs.begin(), m.refs.end(), [](const rankRef& a, const rankRef& b) { return a.rank < b.rank; });
    // Watchlists are then reordered by saved time rather than rank.
    if (lists::IsWatchlist(l)) m.refs = savedOrder(std::move(m.refs));
    auto shared = std::make_shared<const listMatches>(std::move(m));
    if (running) deps.State.matches.put(gen, l.ID, shared);
    out[l.ID] = std::move(shared);
  }
  return out;
}

// Every ref of a rank takes the earliest time among that rank's refs, so an entry's titles stay
// together. The refs then sort newest first, with ties by rank: if rank 2 has times "b" and "a",
// both become "a".
std::vector<rankRef> savedOrder(std::vector<rankRef> refs) {
  std::map<int64_t, std::string> place;  // by rank: the earliest at of its refs
  for (const auto& r : refs) {
    auto [it, fresh] = place.try_emplace(r.rank, r.at);
    if (!fresh && r.at < it->second) it->second = r.at;
  }
  for (auto& r : refs) r.at = place[r.rank];
  std::stable_sort(refs.begin(), refs.end(), [](const rankRef& a, const rankRef& b) {
    if (a.at != b.at) return a.at > b.at;
    return a.rank < b.rank;
  });
  return refs;
}

std::string savedPlace::of(int64_t rank, std::string_view fallback) const {
  // The rank's saved time, or the fallback when no pick has that rank.
  if (auto it = at.find(rank); it != at.end()) return it->second;
  return std::string(fallback);
}

savedPlace savedPlaces(const std::vector<rankRef>& picks) {
  savedPlace out;
  // try_emplace keeps the first ref of each rank, which is the order pick returned them in.
  for (const auto& r : picks) out.at.try_emplace(r.rank, r.at);
  return out;
}

core::Result<std::vector<BrowseItem>> libraryListItems(const core::Context& ctx, listRowDeps& deps,
                                                       const std::optional<watchMarks>& marks,
                                                       const db::MediaList& list) {
  const auto params = lists::DecodeParams(list.Params);
  auto lib = deps.Queries.GetLibrary(ctx, params.LibraryID);
  if (!lib) {
    // A list whose library no longer exists shows as empty rather than as an error.
    if (lib.error().Is(db::kErrNoRows)) return std::vector<BrowseItem>{};
    return core::Fail(lib.error());
  }
  auto cards = TRY(deps.State.library.items(ctx, deps, *lib));
  // cards is the cache's copy, so the viewer's marks stay out of the cache.
  applyMarks(marks, cards);
  ItemsInput in;
  in.filter = params.Filter;
  in.genre = params.Genre;
  in.decade = params.Decade;
  return sortItems(filterItems(cards, in), lists::LibrarySort(params));
}

core::Result<listData> loadListData(const core::Context& ctx, listRowDeps& deps, std::optional<watchMarks> marks,
                                    const std::vector<db::MediaList>& lists,
                                    const std::vector<std::string>& media_types, int64_t library_id,
                                    std::optional<int64_t> viewer) {
  listData data;
  data.marks = std::move(marks);
  data.mediaTypes = media_types;
  data.libraryID = library_id;
  std::vector<db::MediaList> matched;
  for (const auto& l : lists) {
    if (l.SourceKind == "library") {
      // Watch marks are loaded at most once per call, only for a known viewer, and only when a
      // library list needs them.
      if (!data.marks && viewer) data.marks = TRY(loadWatchMarks(ctx, deps.Queries, viewer, deps.Now()));
      auto items = TRY(libraryListItems(ctx, deps, data.marks, l));
      const auto n = static_cast<int64_t>(items.size());
      data.items[l.ID] = std::move(items);
      data.counts[l.ID] = {n, n, 0};
    } else {
      matched.push_back(l);
    }
  }
  if (matched.empty()) return data;
  // matchesOf gives an entry for every list in matched, so at() below finds one for each.
  data.matches = TRY(matchesOf(ctx, deps, matched));
  for (const auto& l : matched) {
    const auto& m = *data.matches.at(l.ID);
    listCounts c;
    // Only the media types asked for are counted.
    for (const auto& type : data.mediaTypes) {
      if (auto it = m.totals.find(type); it != m.totals.end()) {
        c.entries += it->second.entries;
        c.notFound += it->second.notFound;
      }
    }
    auto picks = data.pick(m.refs);
    // inLibrary counts ranks, not titles: a rank matched in two libraries counts once.
    c.inLibrary = static_cast<int64_t>(picks.size());
    data.picks[l.ID] = std::move(picks);
    data.counts[l.ID] = c;
  }
  return data;
}

// The refs must arrive sorted by rank, because a repeated rank is found only by comparing it with
// the last one kept. If drop matches any ref of a rank, the whole rank goes, and refs of a type
// not in mediaTypes are skipped. Of a rank's refs, the first is kept, unless a later one is in
// libraryID and the kept one is not: with libraryID 2, a rank matched in libraries 1 and 2 keeps
// library 2's title.
std::vector<rankRef> listData::pick(const std::vector<rankRef>& refs,
                                    const std::function<bool(const rankRef&)>& drop) const {
  std::set<int64_t> dropped;
  if (drop) {
    for (const auto& r : refs)
      if (drop(r)) dropped.insert(r.rank);
  }
  const bool tv = has(mediaTypes, "tv"), movies = has(mediaTypes, "movie");
  std::vector<rankRef> out;
  for (const auto& r : refs) {
    if (dropped.contains(r.rank) || (r.show ? !tv : !movies)) continue;
    if (out.empty() || out.back().rank != r.rank) {
      out.push_back(r);
    } else if (r.libraryID == libraryID && out.back().libraryID != libraryID) {
      out.back() = r;
    }
  }
  return out;
}

listData listData::without(const std::vector<const db::MediaList*>& lists,
                           const std::vector<ContinueItem>& cont) const {
  std::set<int64_t> movies, shows;
  for (const auto& c : cont) {
    if (c.movieId) movies.insert(*c.movieId);
    else if (c.showId) shows.insert(*c.showId);
  }
  // With nothing to drop, the data is copied as it is.
  if (movies.empty() && shows.empty()) return *this;
  listData out = *this;
  auto drop = [&](const rankRef& r) { return r.show ? shows.contains(r.id) : movies.contains(r.id); };
  for (const auto* l : lists) {
    if (!l || !lists::IsWatchlist(*l)) continue;
    auto it = matches.find(l->ID);
    if (it == matches.end() || !it->second) continue;
    out.picks[l->ID] = pick(it->second->refs, drop);
  }
  return out;
}

core::Result<std::map<int64_t, std::vector<rankedItem>>> listData::cards(const core::Context& ctx,
                                                                         listRowDeps& deps,
                                                                         const std::vector<int64_t>& ids,
                                                                         int64_t limit) const {
  std::map<int64_t, std::vector<rankRef>> cut;
  std::vector<int64_t> movie_ids, show_ids;
  for (int64_t id : ids) {
    auto it = picks.find(id);
    if (it == picks.end()) continue;
    auto refs = it->second;
    // Each list's picks are cut to limit first, so only shown titles are loaded; a limit of zero
    // or less keeps them all.
    if (limit > 0 && static_cast<int64_t>(refs.size()) > limit) refs.resize(limit);
    for (const auto& r : refs) (r.show ? show_ids : movie_ids).push_back(r.id);
    cut[id] = std::move(refs);
  }
  // One batched load per type, shared by all the lists.
  const auto movie_cards = TRY(movieCardsByID(ctx, deps, movie_ids));
  const auto show_cards = TRY(showCardsByID(ctx, deps, show_ids));
  std::map<int64_t, std::vector<rankedItem>> out;
  for (int64_t id : ids) {
    auto it = cut.find(id);
    if (it == cut.end()) continue;
    std::vector<BrowseItem> items;
    std::vector<int64_t> ranks;
    for (const auto& r : it->second) {
      const auto& from = r.show ? show_cards : movie_cards;
      auto card = from.find(r.id);
      // A pick whose card did not load is skipped, and its rank goes with it.
      if (card == from.end()) continue;
      items.push_back(card->second);
      ranks.push_back(r.rank);
    }
    applyMarks(marks, items);
    auto& row = out[id];
    // items and ranks were pushed together, so index i pairs each card with its rank.
    for (size_t i = 0; i < items.size(); ++i) row.push_back({ranks[i], std::move(items[i])});
  }
  return out;
}

namespace {

// Cache hits are taken per id, and the misses are deduplicated and fetched in one load call. Each
// returned row becomes a card, stored for the generation while it runs. Ids that load does not
// return are left out of the result. One GenreLists is shared by every card built in a call.
template <class Load, class Make>
core::Result<std::map<int64_t, BrowseItem>> cardsByID(const core::Context& ctx, listRowDeps& deps,
                                                      genCache<BrowseItem>& cache, const std::vector<int64_t>& ids,
                                                      Load load, Make make) {
  const auto [gen, running] = generation(deps);
  std::map<int64_t, BrowseItem> out;
  std::vector<int64_t> missing;
  for (int64_t id : ids) {
    if (running) {
      if (auto hit = cache.get(gen, id)) {
        out[id] = std::move(*hit);
        continue;
      }
    }
    missing.push_back(id);
  }
  missing = distinct(std::move(missing));
  if (missing.empty()) return out;
  const auto now = deps.Now();
  GenreLists genre_lists;
  for (const auto& row : TRY(load(ctx, missing))) {
    auto card = make(row, now, &genre_lists);
    if (running) cache.put(gen, row.ID, card);
    out[row.ID] = std::move(card);
  }
  return out;
}

}  // namespace

core::Result<std::map<int64_t, BrowseItem>> movieCardsByID(const core::Context& ctx, listRowDeps& deps,
                                                           const std::vector<int64_t>& ids) {
  // Movie cards come from movie ids through the movieCards cache.
  return cardsByID(
      ctx, deps, deps.State.movieCards, ids,
      [&](const core::Context& c, const std::vector<int64_t>& load) { return deps.Queries.ListMovieCardsByIDs(c, load); },
      [](const auto& row, core::TimePoint now, GenreLists* gl) { return movieItem(row, now, gl); });
}

core::Result<std::map<int64_t, BrowseItem>> showCardsByID(const core::Context& ctx, listRowDeps& deps,
                                                          const std::vector<int64_t>& ids) {
  // Show cards come from show ids through the showCards cache.
  return cardsByID(
      ctx, deps, deps.State.showCards, ids,
      [&](const core::Context& c, const std::vector<int64_t>& load) { return deps.Queries.ListShowCardsByIDs(c, load); },
      [](const auto& row, core::TimePoint now, GenreLists* gl) { return showItem(row, now, gl); });
}

// Library lists use their items, and other lists get cards cut to kRowLimit. A list with nothing
// to show is left out of the map, so callers skip its row.
core::Result<std::map<int64_t, ScreenRow>> listScreenRows(const core::Context& ctx, listRowDeps& deps,
                                                          const std::vector<db::MediaList>& lists,
                                                          const listData& data) {
  std::vector<int64_t> ids;
  for (const auto& l : lists)
    if (l.SourceKind != "library") ids.push_back(l.ID);
  const auto cards = TRY(data.cards(ctx, deps, ids, kRowLimit));
  std::map<int64_t, ScreenRow> out;
  for (const auto& l : lists) {
    ScreenRow row = listRow(deps, l);
    listCounts c;
    if (auto it = data.counts.find(l.ID); it != data.counts.end()) c = it->second;
    if (l.SourceKind == "library") {
      auto it = data.items.find(l.ID);
      if (it == data.items.end() || it->second.empty()) continue;
      const auto& items = it->second;
      // The row shows up to kRowLimit items, but its subtitle counts all of them: 130 items gives
      // "130 titles".
      row.items.assign(items.begin(), items.begin() + std::min<size_t>(items.size(), kRowLimit));
      row.subtitle = fmt::format("{} · From {}", plural(static_cast<int64_t>(items.size()), "title"),
                                 row.source ? row.source->name : l.SourceKind);
    } else {
      auto it = cards.find(l.ID);
      if (it == cards.end() || it->second.empty()) continue;
      for (const auto& ri : it->second) row.items.push_back(ri.item);
      row.subtitle = listRowLine(c.entries, c.inLibrary, c.notFound, row);
    }
    out.emplace(l.ID, std::move(row));
  }
  return out;
}

// The row id is "list:" and the list's id, with a see-all link to the list. Watchlists return
// before a source is set, which changes their subtitle in listRowLine.
ScreenRow listRow(const listRowDeps& deps, const db::MediaList& list) {
  ScreenRow row;
  row.id = "list:" + std::to_string(list.ID);
  row.style = "poster";
  row.title = list.Name;
  row.listId = list.ID;
  ScreenRowLink link;
  link.kind = "list";
  link.listId = list.ID;
  row.seeAll = std::move(link);
  if (lists::IsWatchlist(list)) return row;
  ScreenRowSource src;
  src.kind = list.SourceKind;
  // Without a lists service, the source kind serves as its name.
  src.name = deps.Lists ? deps.Lists->Name(list.SourceKind, lists::DecodeParams(list.Params)) : list.SourceKind;
  src.url = list.SourceUrl;
  row.source = std::move(src);
  return row;
}

// With a source the subtitle reads "12 of 40 · From <name>". Without one (watchlists) it reads "12
// of 40 in your library", or nothing when every entry is in the library.
std::string listRowLine(int64_t entries, int64_t in_library, int64_t /*not_found*/, const ScreenRow& row) {
  if (row.source) return fmt::format("{} of {} · From {}", in_library, entries, row.source->name);
  if (in_library >= entries) return "";
  return fmt::format("{} of {} in your library", in_library, entries);
}

std::string plural(int64_t n, std::string_view word) {
  // 1 gives "1 title"; 0 and every other count add an s.
  if (n == 1) return fmt::format("1 {}", word);
  return fmt::format("{} {}s", n, word);
}

core::Result<std::map<std::string, BrowseItem>> libraryItemsByTMDB(const core::Context& ctx, listRowDeps& deps,
                                                                   const std::vector<lists::Entry>& entries,
                                                                   const std::optional<watchMarks>& marks) {
  std::vector<int64_t> movies, shows;
  for (const auto& e : entries) {
    // Entries without a positive TMDB id, or of another media type, are not looked up.
    if (e.TMDBID <= 0) continue;
    if (e.MediaType == "movie") movies.push_back(e.TMDBID);
    else if (e.MediaType == "tv") shows.push_back(e.TMDBID);
  }
  const auto now = deps.Now();
  GenreLists genre_lists;
  std::vector<std::string> keys;
  std::vector<BrowseItem> cards;
  std::set<std::string> seen;
  // Keys are "movie/<tmdb id>" or "tv/<tmdb id>". The first row for a key wins, and make runs only
  // for a new key.
  auto add = [&](std::string key, auto make) {
    if (!seen.insert(key).second) return;
    keys.push_back(std::move(key));
    cards.push_back(make());
  };
  if (!movies.empty()) {
    for (const auto& row : TRY(deps.Queries.ListMovieItemsByTMDB(ctx, distinct(movies))))
      add(fmt::format("movie/{}", row.TmdbID), [&] { return movieItem(row, now, &genre_lists); });
  }
  if (!shows.empty()) {
    for (const auto& row : TRY(deps.Queries.ListShowItemsByTMDB(ctx, distinct(shows))))
      add(fmt::format("tv/{}", row.TmdbID), [&] { return showItem(row, now, &genre_lists); });
  }
  applyMarks(marks, cards);
  std::map<std::string, BrowseItem> out;
  // keys and cards are pushed together, so index i pairs each key with its card.
  for (size_t i = 0; i < keys.size(); ++i) out.emplace(std::move(keys[i]), std::move(cards[i]));
  return out;
}

MediaListEntry apiEntry(const lists::Entry& e) {
  MediaListEntry out;
  out.rank = e.Rank;
  out.mediaType = e.MediaType;
  out.tmdbId = e.TMDBID;
  out.imdbId = e.IMDbID;
  out.title = e.Title;
  out.year = e.Year;
  out.posterPath = e.PosterPath;
  out.found = e.Found();
  // addedAt is set only when the entry has one; item and requestState are left for the caller.
  if (!e.AddedAt.empty()) out.addedAt = db::ParseTimePtr(e.AddedAt);
  return out;
}

void requestStates(const core::Context& ctx, listRowDeps& deps, const httpd::Request& r, const auth::User& user,
                   std::vector<MediaListEntry>& entries) {
  auto* svc = deps.Integrations;
  if (!svc) return;
  const bool admin = effectiveAdmin(r, user);
  bool movies = false, shows = false;
  const bool seerr = svc->SeerrConfigured();
  // With Seerr configured, the person's own Seerr access decides which types can be requested;
  // otherwise the server's request targets do.
  if (seerr) {
    auto access = svc->SeerrAccess(ctx, user.ID, user.Name, admin);
    movies = access.Movies;
    shows = access.Shows;
  } else {
    auto targets = svc->Requests();
    movies = targets.Movies;
    shows = targets.Shows;
  }
  // When neither type can be requested, no entry gets a request state.
  if (!movies && !shows) return;
  std::map<std::string, std::string> open;
  if (!seerr) {
    auto rows = svc->ListOpenRequests(ctx);
    if (!rows) {
      // A failed read is logged and treated as no open requests, so those titles show as
      // requestable.
      deps.Log.Warn("could not read open requests for a list", {{"err", rows.error()}});
    } else {
      for (const auto& req : *rows) {
        auto key = fmt::format("{}/{}", req.MediaType, req.TmdbID);
        // "approved" always overwrites and any other status only fills a gap, so one approved
        // request makes "downloading" whatever order the rows come in.
        if (req.Status == "approved") open[key] = "downloading";
        else open.try_emplace(key, "requested");
      }
    }
  }
  for (auto& e : entries) {
    // Entries TMDB could not find get no state.
    if (!e.found) continue;
    if (e.mediaType == "movie" ? !movies : !shows) continue;
    if (e.item) {
      e.requestState = "available";
      continue;
    }
    // With Seerr configured nothing was read into open, so every entry that is not in the library
    // is requestable.
    auto it = open.find(fmt::format("{}/{}", e.mediaType, e.tmdbId));
    e.requestState = it != open.end() ? it->second : "requestable";
  }
}

}  // namespace pellucine::api
