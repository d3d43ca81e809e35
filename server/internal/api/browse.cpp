/*
 * Builds the library grid's answer: itemList gathers the unmatched cards, then the matched ones,
 * applies the person's marks to both, computes totals on the unfiltered lists and facets on the
 * joined list, then filters with chip counts, sorts, adds letter offsets and cuts the page. The
 * Describe overloads register each record's JSON names and options, and the last two functions
 * register the endpoint. The one clock reading taken per request is passed down, so "new" and
 * "this month" share one instant. The only shared state is the static content-rating rank table.
 */
#include "api/browse.h"

#include <date/tz.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "api/access.h"
#include "api/libraries.h"
#include "api/unmatched.h"
#include "core/text.h"
#include "db/stored_time.h"
#include "parser/unicode.h"

namespace pellucine::api {

// ---------------------------------------------------------------- records

void Describe(Record<AddedShow>& r) {
  r.Name("AddedShow");
  r.Field("episodes", &AddedShow::episodes, {.doc = "Episodes added in the row's window."});
  // Left out of the JSON when unset, which the optional leaves for a row spread over more than one
  // season.
  r.Field("seasonNumber", &AddedShow::seasonNumber,
          {.doc = "The one season they were all added to.", .omit_empty = true});
  r.Field("seasonComplete", &AddedShow::seasonComplete,
          {.doc = "That season now has every episode TMDB lists for it."});
  r.Field("newShow", &AddedShow::newShow, {.doc = "The show had no episodes in the library before them."});
}

void Describe(Record<BrowseItem>& r) {
  r.Name("BrowseItem");
  describeBrowseItem(r);
}

void Describe(Record<EpisodeCard>& r) {
  r.Name("EpisodeCard");
  r.Field("episodeId", &EpisodeCard::episodeId);
  r.Field("showId", &EpisodeCard::showId);
  r.Field("showTitle", &EpisodeCard::showTitle);
  r.Field("seasonNumber", &EpisodeCard::seasonNumber);
  r.Field("episodeNumber", &EpisodeCard::episodeNumber);
  r.Field("title", &EpisodeCard::title);
  r.Field("overview", &EpisodeCard::overview);
  r.Field("airDate", &EpisodeCard::airDate, {.omit_empty = true});
  r.Field("stillPath", &EpisodeCard::stillPath, {.omit_empty = true});
  r.Field("showPosterPath", &EpisodeCard::showPosterPath, {.omit_empty = true});
  r.Field("showBackdropPath", &EpisodeCard::showBackdropPath, {.omit_empty = true});
  r.Field("hasFile", &EpisodeCard::hasFile);
  r.Field("fileId", &EpisodeCard::fileId, {.omit_empty = true});
  r.Field("addedAt", &EpisodeCard::addedAt, {.omit_empty = true});
  r.Field("isNew", &EpisodeCard::isNew);
  r.Field("watched", &EpisodeCard::watched);
  r.Field("runtimeMin", &EpisodeCard::runtimeMin, {.omit_empty = true});
  r.Field("showTmdbId", &EpisodeCard::showTmdbId, {.omit_empty = true});
}

void Describe(Record<Credit>& r) {
  r.Name("Credit");
  r.Field("personId", &Credit::personId, {.omit_empty = true});
  r.Field("name", &Credit::name);
  r.Field("character", &Credit::character, {.omit_empty = true});
  r.Field("profilePath", &Credit::profilePath, {.omit_empty = true});
}

void Describe(Record<ItemsInput>& r) {
  // The single filter's allowed values gain a leading "" so an absent filter validates, while each
  // entry of filters must name a real one.
  r.Path("id", &ItemsInput::id, {.doc = "Library ID."});
  r.Query("sort", &ItemsInput::sort,
          {.doc = "Sort key.",
           .enum_values = {"title", "added", "year", "rating", "released", "runtime", "aired"},
           .default_json = "\"title\""});
  r.Query("order", &ItemsInput::order,
          {.doc = "asc or desc; empty keeps the key's own direction (A to Z for title, most or newest first for "
                  "the others).",
           .enum_values = {"", "asc", "desc"}});
  r.Query("filter", &ItemsInput::filter, {.doc = "One filter.", .enum_values = [] {
                                             auto v = kItemFilters;
                                             v.insert(v.begin(), "");
                                             return v;
                                           }()});
  r.Query("filters", &ItemsInput::filters,
          {.doc = "More filters, comma-separated; an item must pass all of them and filter.",
           .enum_values = kItemFilters});
  r.Query("contentRating", &ItemsInput::contentRating,
          {.doc = "Content ratings to keep, comma-separated, as facets.contentRatings names them."});
  r.Query("collection", &ItemsInput::collection, {.doc = "Movies of this TMDB collection only."});
  r.Query("genre", &ItemsInput::genre, {.doc = "One genre."});
  r.Query("decade", &ItemsInput::decade, {.doc = "A decade's first year, e.g. 1990."});
  r.Query("q", &ItemsInput::q, {.doc = "Title contains."});
  r.Query("limit", &ItemsInput::limit, {.doc = "Page size.", .minimum = 1, .maximum = 1000, .default_json = "100"});
  r.Query("offset", &ItemsInput::offset, {.doc = "First item of the page.", .minimum = 0, .default_json = "0"});
}

void Describe(Record<ItemFacets>& r) {
  r.Name("ItemFacets");
  r.Field("genres", &ItemFacets::genres);
  r.Field("decades", &ItemFacets::decades);
  r.Field("contentRatings", &ItemFacets::contentRatings);
}

void Describe(Record<ItemTotals>& r) {
  r.Name("ItemTotals");
  r.Field("items", &ItemTotals::items);
  r.Field("episodes", &ItemTotals::episodes);
  r.Field("continuing", &ItemTotals::continuing);
  r.Field("unmatched", &ItemTotals::unmatched);
  r.Field("totalSize", &ItemTotals::totalSize);
  r.Field("unwatched", &ItemTotals::unwatched);
  r.Field("inProgress", &ItemTotals::inProgress);
  r.Field("newEpisodes", &ItemTotals::newEpisodes);
  r.Field("following", &ItemTotals::following);
  r.Field("addedThisMonth", &ItemTotals::addedThisMonth);
}

void Describe(Record<LetterOffset>& r) {
  r.Name("LetterOffset");
  r.Field("letter", &LetterOffset::letter);
  r.Field("offset", &LetterOffset::offset);
}

void Describe(Record<ItemList>& r) {
  r.Name("ItemList");
  r.Field("items", &ItemList::items);
  r.Field("total", &ItemList::total);
  r.Field("limit", &ItemList::limit);
  r.Field("offset", &ItemList::offset);
  r.Field("facets", &ItemList::facets);
  r.Field("totals", &ItemList::totals);
  r.Field("letters", &ItemList::letters, {.omit_empty = true});
  r.Field("genreCounts", &ItemList::genreCounts);
  r.Field("contentRatingCounts", &ItemList::contentRatingCounts);
}

// ---------------------------------------------------------------- small helpers

std::string qualityLabel(int64_t height) {
  // Thresholds sit below the nominal heights, so a cropped 1080p file of height 1040 still reads
  // "1080p" and 2000 reads "4K"; zero or a negative height gives "" and quality is then omitted
  // from the JSON.
  if (height >= 2000) return "4K";
  if (height >= 1000) return "1080p";
  if (height >= 700) return "720p";
  if (height >= 1) return "SD";
  return "";
}

int64_t toInt64(const db::Value& v) { return v.Int64(); }

std::string toString(const db::Value& v) {
  // Only a string alternative yields text; numbers and nulls give "".
  if (const auto* s = std::get_if<std::string>(&v.v)) return *s;
  return "";
}

std::vector<std::string> genres(std::string_view stored) {
  // Parsing with exceptions off turns bad text into a discarded value, which is_array rejects; a
  // single non-string member empties the whole list rather than being skipped.
  auto j = Json::parse(stored, nullptr, false);
  if (!j.is_array()) return {};
  std::vector<std::string> out;
  out.reserve(j.size());
  for (const auto& g : j) {
    if (!g.is_string()) return {};
    out.push_back(g.get<std::string>());
  }
  return out;
}

std::vector<Credit> credits(std::string_view stored) {
  // value() throws when a present key holds the wrong type, including null; the catch turns that
  // into an empty list. A non-object member also empties the list, and missing keys take the
  // defaults.
  auto j = Json::parse(stored, nullptr, false);
  if (!j.is_array()) return {};
  std::vector<Credit> out;
  try {
    for (const auto& c : j) {
      if (!c.is_object()) return {};
      Credit x;
      x.personId = c.value("personId", int64_t{0});
      x.name = c.value("name", std::string());
      x.character = c.value("character", std::string());
      x.profilePath = c.value("profilePath", std::string());
      out.push_back(std::move(x));
    }
  } catch (const std::exception&) {
    return {};  // a member of the wrong type
  }
  return out;
}

// ---------------------------------------------------------------- marks

void watchMarks::apply(std::vector<BrowseItem>& cards) const {
  for (auto& c : cards) {
    // Shows are looked up as "tv", everything else as "movie"; unmatched cards only get this mark,
    // with their tmdbId of 0.
    c.watchlisted = watchlist.has(c.kind == "show" ? "tv" : "movie", c.tmdbId);
    if (c.kind == "show") {
      auto done_it = shows.find(c.id);
      int64_t done = done_it == shows.end() ? 0 : done_it->second;
      auto new_it = newShows.find(c.id);
      int64_t fresh = new_it == newShows.end() ? 0 : new_it->second;
      // A show with no episodes is never watched; with 10 episodes and 12 completed counts it is
      // watched and unwatchedCount clamps to 0.
      c.watched = c.episodeCount > 0 && done >= c.episodeCount;
      // A show stays new only if it was built new and the person has new unfinished episodes;
      // otherwise its new count is 0.
      c.isNew = c.isNew && fresh > 0;
      c.newEpisodeCount = c.isNew ? fresh : 0;
      c.unwatchedCount = std::max<int64_t>(0, c.episodeCount - done);
    } else if (c.kind == "movie") {
      auto it = movies.find(c.id);
      // A movie with no watch state keeps the marks it was built with.
      if (it == movies.end()) continue;
      const auto& st = it->second;
      c.watched = st.Completed != 0;
      // Progress only for unfinished movies of known length: 30 of 120 minutes gives 0.25.
      if (!c.watched && st.DurationMs > 0)
        c.progress = static_cast<double>(st.PositionMs) / static_cast<double>(st.DurationMs);
      if (c.watched) c.isNew = false;
    }
  }
}

void applyMarks(const std::optional<watchMarks>& marks, std::vector<BrowseItem>& cards) {
  if (marks) marks->apply(cards);
}

core::Result<std::optional<watchMarks>> loadWatchMarks(const core::Context& ctx, BrowseAreaQueries& q,
                                                       std::optional<int64_t> user_id, core::TimePoint now) {
  // Nobody signed in: no query runs and the cards stay as built.
  if (!user_id) return std::optional<watchMarks>();
  watchMarks m;
  // emplace keeps the first state if an id repeats; the show maps below keep the last.
  for (auto& st : TRY(q.ListWatchStatesByType(ctx, *user_id, "movie"))) m.movies.emplace(st.ItemID, std::move(st));
  for (const auto& row : TRY(q.ListShowWatchedCounts(ctx, *user_id))) m.shows[row.ShowID] = row.Watched;
  // The same seven-day window the cards use for isNew, in the stored time format so the query can
  // compare it.
  std::string since = db::FormatTime(now - kNewFor);
  for (const auto& row : TRY(q.ListShowsWithNewEpisodes(ctx, since, *user_id))) m.newShows[row.ShowID] = row.Episodes;
  // Any failed read returns the error, so a partly loaded set of marks is never returned.
  m.watchlist = TRY(loadWatchlisted(ctx, q, *user_id));
  return std::optional<watchMarks>(std::move(m));
}

core::Result<std::optional<watchMarks>> loadWatchMarks(const httpd::Request& r, BrowseDeps& deps) {
  return loadWatchMarks(r.ctx, deps.Queries, signedInID(r), deps.Now());
}

// ---------------------------------------------------------------- cards of a library

core::Result<std::vector<BrowseItem>> libraryItems(const core::Context& ctx, BrowseAreaQueries& q,
                                                   const db::Library& lib, core::TimePoint now, size_t spare) {
  std::vector<BrowseItem> out;
  // Shared by all rows so each distinct stored genre text is decoded once per call.
  GenreLists lists;
  if (lib.Type == "tv") {
    auto rows = TRY(q.ListShowItems(ctx, lib.ID));
    // spare is the number of unmatched cards itemList appends later, so that append moves none of
    // these.
    out.reserve(rows.size() + spare);
    for (const auto& row : rows) out.push_back(showItem(row, now, &lists));
  } else if (lib.Type == "movie") {
    auto rows = TRY(q.ListMovieItems(ctx, lib.ID));
    out.reserve(rows.size() + spare);
    for (const auto& row : rows) out.push_back(movieItem(row, now, &lists));
  } else {
    return core::Fail("unsupported library type " + core::Quote(lib.Type));
  }
  return out;
}

namespace {

// The last element of a slash-separated path: trailing slashes ignored, "."
// for an empty path and "/" for slashes alone.
std::string lastElement(std::string_view p) {
  // Examples: "a/b/" gives "b", "///" gives "/", "file.mkv" gives itself.
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return "/";
  auto at = p.rfind('/');
  return std::string(at == std::string_view::npos ? p : p.substr(at + 1));
}

std::string withCount(std::string_view pattern, size_t n) {
  std::string out(pattern);
  // Replaces the first "%d" only; a pattern without one would make replace throw, and every
  // pattern passed here has one.
  out.replace(out.find("%d"), 2, std::to_string(n));
  return out;
}

}  // namespace

core::Result<std::vector<BrowseItem>> unmatchedItems(const core::Context& ctx, bool episodes, BrowseAreaQueries& q,
                                                     const db::Library& lib, core::TimePoint now) {
  auto all = TRY(q.ListFilesNeedingMatch(ctx, lib.ID));
  std::vector<db::ListFilesNeedingMatchRow> rows;
  rows.reserve(all.size());
  for (auto& row : all) {
    // Only rows whose FileNamed is false are grouped; the rest are dropped here.
    if (!row.FileNamed) rows.push_back(std::move(row));
  }
  // No candidate rows: returns before the overrides and groups are read.
  if (rows.empty()) return std::vector<BrowseItem>{};
  auto overrides = TRY(q.ListMatchOverrides(ctx, lib.ID));
  auto groups = TRY(buildUnmatchedGroups(ctx, q, rows, overrides, lib));
  std::unordered_map<int64_t, const db::ListFilesNeedingMatchRow*> by_id;
  // by_id points into rows, so rows must not be resized while these pointers are used.
  for (const auto& row : rows) by_id.emplace(row.ID, &row);

  std::vector<BrowseItem> out;
  for (const auto& g : groups) {
    // Ignored groups, empty groups and, unless episodes is set, episode-picking groups give no
    // card.
    if (g.kind == "ignored" || (g.kind == "episodes" && !episodes) || g.files.empty()) continue;
    BrowseItem b;
    b.kind = "unmatched";
    // The card takes its id from the group's first file.
    b.id = g.files.front().id;
    b.libraryId = lib.ID;
    b.libraryType = lib.Type;
    b.fileCount = static_cast<int64_t>(g.files.size());
    int64_t height = 0;
    for (const auto& f : g.files) {
      auto it = by_id.find(f.id);
      // A group file not among the kept rows adds nothing to the date, size or height.
      if (it == by_id.end()) continue;
      const auto& row = *it->second;
      // The newest file's time decides addedAt, and so isNew; the size is the sum of all files.
      b.addedAt = std::max(b.addedAt, db::ParseTime(row.AddedAt));
      b.totalSize += row.Size;
      height = std::max(height, row.Height.value_or(0));
    }
    b.quality = qualityLabel(height);
    b.isNew = b.addedAt != core::TimePoint{} && now - b.addedAt < kNewFor;
    // One file is titled by its path's last element; a group by its folder's last element, or the
    // group title when it has no folder.
    if (g.files.size() == 1) {
      b.fileName = g.files.front().relativePath;
      b.title = lastElement(b.fileName);
    } else {
      b.fileName = g.folder;
      b.title = g.folder.empty() ? g.title : lastElement(g.folder);
    }
    // An episode group whose show is known shows the show's title instead.
    if (g.kind == "episodes" && g.show) b.title = g.show->title;
    if (g.kind == "episodes") {
      // For example three files give "3 episodes to pick", one gives "Episode to pick".
      b.subtitle = g.files.size() > 1 ? withCount("%d episodes to pick", g.files.size()) : "Episode to pick";
    } else if (g.kind == "lookup") {
      b.subtitle = "Not looked up yet";
    } else if (g.files.size() > 1) {
      b.subtitle = withCount("Not matched \u00b7 %d files", g.files.size());
    } else {
      b.subtitle = "Not matched";
    }
    out.push_back(std::move(b));
  }
  return out;
}

// ---------------------------------------------------------------- filtering

std::string ratingOf(const BrowseItem& card) { return card.contentRating.empty() ? "unrated" : card.contentRating; }

namespace {
// Only these two statuses count; an empty status, as movies and unmatched cards have, counts as
// not ended.
bool ended(const BrowseItem& c) { return c.status == "Ended" || c.status == "Canceled"; }

bool inProgress(const BrowseItem& c) {
  if (c.watched) return false;
  // Needs unwatchedCount, which only marks set, and at least one episode done: 10 episodes with 7
  // unwatched is in progress, 10 unwatched is not.
  if (c.kind == "show") return c.unwatchedCount && *c.unwatchedCount < c.episodeCount;
  if (c.kind == "movie") return c.progress > 0;
  return false;
}
}  // namespace

bool passes(const std::vector<std::string>& filters, const IDSet* followed, const BrowseItem& card) {
  for (const auto& f : filters) {
    // Any filter but these three rejects an unmatched card outright.
    if (card.kind == "unmatched" && f != "4k" && f != "hdr" && f != "ended") return false;
    // A filter name none of the branches knows leaves ok true and filters nothing.
    bool ok = true;
    if (f == "4k") ok = card.quality == "4K";
    else if (f == "hdr") ok = card.hdr;
    else if (f == "ended") ok = ended(card);
    else if (f == "continuing") ok = !ended(card);
    else if (f == "unwatched") ok = !card.watched;
    else if (f == "following") ok = card.kind == "show" && followed && followed->contains(card.tmdbId);
    else if (f == "inProgress") ok = inProgress(card);
    if (!ok) return false;
  }
  return true;
}

Filtered filterItemsWith(std::vector<BrowseItem> cards, const ItemsInput& in, const IDSet* followed,
                         const IDSet* collection) {
  Filtered out;
  // Search is a case-folded substring test of the trimmed term against the title.
  const std::string term = parser::text::ToLower(core::TrimSpace(in.q));
  std::vector<std::string> filters = in.filters;
  // The single filter joins the list; a card must pass every entry.
  if (!in.filter.empty()) filters.push_back(in.filter);
  std::set<std::string, std::less<>> wanted;
  for (const auto& r : in.contentRating) {
    auto t = core::TrimSpace(r);
    // Blank rating entries are dropped, so "PG, ,R" keeps PG and R.
    if (!t.empty()) wanted.emplace(t);
  }
  std::vector<std::string_view> distinct;
  out.items.reserve(cards.size());
  for (auto& c : cards) {
    const bool unmatched = c.kind == "unmatched";
    const std::string rating = unmatched ? std::string() : ratingOf(c);
    // Every card, filtered out or not, seeds its genres and rating with 0, so each chip of the
    // unfiltered list appears even when nothing it stands for survives.
    for (const auto& g : c.genres) out.genreCounts.try_emplace(g, 0);
    if (!unmatched) out.contentRatingCounts.try_emplace(rating, 0);

    // These filters apply before any counting, so the chip counts reflect them.
    if (!passes(filters, followed, c)) continue;
    if (collection && !collection->contains(c.id)) continue;
    // Decade 1990 keeps years 1990 through 1999; cards with year 0 fail any decade.
    if (in.decade > 0 && !(in.decade <= c.year && c.year < in.decade + 10)) continue;
    if (!term.empty() && parser::text::ToLower(c.title).find(term) == std::string::npos) continue;

    // Each chip count ignores its own selection: genre counts rise for cards that pass the rating
    // choice, rating counts for cards that pass the genre choice, so a chip shows what picking it
    // would keep.
    bool genre_ok = in.genre.empty() || std::any_of(c.genres.begin(), c.genres.end(), [&](const std::string& g) {
                      return parser::text::EqualFold(g, in.genre);
                    });
    // A rating selection always rejects unmatched cards, which have no rating.
    bool rating_ok = wanted.empty() || (!unmatched && wanted.contains(rating));
    if (rating_ok) {
      distinct.clear();
      for (const auto& g : c.genres) {
        // A genre repeated within one card is counted once.
        if (std::find(distinct.begin(), distinct.end(), g) != distinct.end()) continue;
        distinct.push_back(g);
        ++out.genreCounts[g];
      }
    }
    if (genre_ok && !unmatched) ++out.contentRatingCounts[rating];
    // A card is moved out only when kept; the rest stay in the by-value vector.
    if (genre_ok && rating_ok) out.items.push_back(std::move(c));
  }
  return out;
}

std::vector<BrowseItem> filterItems(const std::vector<BrowseItem>& cards, const ItemsInput& in) {
  // The const list is copied into the by-value parameter.
  return filterItemsWith(cards, in, nullptr, nullptr).items;
}

// ---------------------------------------------------------------- sorting

std::string titleKey(std::string_view title) {
  std::string key = parser::text::ToLower(title);
  // At most one prefix is removed, tried in this order: "The A Team" gives "a team".
  for (std::string_view prefix : {"the ", "a ", "an "}) {
    if (key.starts_with(prefix)) return key.substr(prefix.size());
  }
  return key;
}

std::string letterOf(std::string_view title) {
  std::string key = titleKey(title);
  // Only an ASCII a to z first byte gets a letter; "The 39 Steps", punctuation and non-ASCII
  // starts give "#".
  if (!key.empty() && key[0] >= 'a' && key[0] <= 'z') return std::string(1, static_cast<char>(key[0] - 'a' + 'A'));
  return "#";
}

// Records the index of each letter's first card in the order given, so it only means something for
// a title-sorted list; the indices count the whole filtered list, not the page.
std::vector<LetterOffset> letterOffsets(const std::vector<BrowseItem>& cards) {
  std::vector<LetterOffset> out;
  std::set<std::string, std::less<>> seen;
  for (size_t i = 0; i < cards.size(); ++i) {
    auto l = letterOf(cards[i].title);
    if (seen.insert(l).second) out.push_back({l, static_cast<int64_t>(i)});
  }
  return out;
}

namespace {
// The sort keys other than title, compared in their own direction (greatest first).
bool keyLess(const BrowseItem& a, const BrowseItem& b, std::string_view sort) {
  // Greater values come first; dates are compared as strings, so an empty date sorts last.
  if (sort == "added") return a.addedAt > b.addedAt;
  if (sort == "year") return a.year > b.year;
  if (sort == "rating") return a.rating > b.rating;
  if (sort == "released") return a.releaseDate > b.releaseDate;
  if (sort == "runtime") return a.runtimeMin > b.runtimeMin;
  // Only "aired" reaches here, since titleSort sends every other value to the title key.
  return a.lastAirDate > b.lastAirDate;  // "aired"
}
bool titleSort(std::string_view sort) {
  // Any other value, "" and unknown keys included, sorts by title.
  return sort != "added" && sort != "year" && sort != "rating" && sort != "released" && sort != "runtime" &&
         sort != "aired";
}
}  // namespace

bool sortLess(const BrowseItem& a, const BrowseItem& b, std::string_view sort) {
  if (titleSort(sort)) return titleKey(a.title) < titleKey(b.title);  // std::string compares bytes unsigned
  return keyLess(a, b, sort);
}

void sortItemsOrder(std::vector<BrowseItem>& cards, std::string_view sort, std::string_view order) {
  // Title runs A to Z by default, so "desc" reverses it; the other keys run greatest first, so
  // "asc" reverses them: year with "asc" gives oldest first.
  const bool reversed = (order == "asc" && sort != "title") || (order == "desc" && sort == "title");
  // Indices are sorted instead of cards so comparisons move no cards; stable_sort keeps input
  // order for ties, and reversing swaps the arguments, which keeps ties in that order too.
  std::vector<size_t> idx(cards.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  if (titleSort(sort)) {
    // Title keys are made once per card, not once per comparison.
    std::vector<std::string> keys(cards.size());
    for (size_t i = 0; i < cards.size(); ++i) keys[i] = titleKey(cards[i].title);
    std::stable_sort(idx.begin(), idx.end(),
                     [&](size_t a, size_t b) { return reversed ? keys[b] < keys[a] : keys[a] < keys[b]; });
  } else {
    std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
      return reversed ? keyLess(cards[b], cards[a], sort) : keyLess(cards[a], cards[b], sort);
    });
  }
  std::vector<BrowseItem> sorted;
  sorted.reserve(cards.size());
  // Each card is moved exactly once into its sorted place.
  for (size_t i : idx) sorted.push_back(std::move(cards[i]));
  cards = std::move(sorted);
}

std::vector<BrowseItem> sortItems(std::vector<BrowseItem> cards, std::string_view sort) {
  sortItemsOrder(cards, sort, "");
  return cards;
}

// ---------------------------------------------------------------- facets and totals

namespace {
const std::unordered_map<std::string, int>& ratingRanks() {
  // Film ratings rank first, then TV ratings, any unlisted rating at 100 between them, and
  // "unrated" last.
  static const std::unordered_map<std::string, int> ranks = {
      {"G", 1},      {"PG", 2},     {"PG-13", 3},  {"R", 4},      {"NC-17", 5},  {"TV-Y", 11},
      {"TV-Y7", 12}, {"TV-G", 13},  {"TV-PG", 14}, {"TV-14", 15}, {"TV-MA", 16}, {"unrated", 1000}};
  return ranks;
}
int ratingRank(const std::string& r) {
  auto it = ratingRanks().find(r);
  return it == ratingRanks().end() ? 100 : it->second;
}
}  // namespace

// For example G, XYZ, TV-MA, unrated and R sort to G, R, TV-MA, XYZ, unrated.
void sortRatings(std::vector<std::string>& ratings) {
  std::stable_sort(ratings.begin(), ratings.end(), [](const std::string& a, const std::string& b) {
    int ra = ratingRank(a), rb = ratingRank(b);
    if (ra != rb) return ra < rb;
    return a < b;
  });
}

ItemFacets facetsOf(const std::vector<BrowseItem>& cards) {
  ItemFacets f;
  std::set<std::string> genres;
  // Decades descend: years 1994 and 2003 give 2000 then 1990; years 0 or below add none.
  std::set<int64_t, std::greater<>> decades;
  std::set<std::string> ratings_seen;
  for (const auto& c : cards) {
    genres.insert(c.genres.begin(), c.genres.end());
    if (c.year > 0) decades.insert(c.year - c.year % 10);
    // Ratings come from titled cards only, in first-seen order, then sorted by rank.
    if (c.kind != "unmatched") {
      auto r = ratingOf(c);
      if (ratings_seen.insert(r).second) f.contentRatings.push_back(std::move(r));
    }
  }
  f.genres.assign(genres.begin(), genres.end());
  f.decades.assign(decades.begin(), decades.end());
  sortRatings(f.contentRatings);
  return f;
}

// Runs on the unfiltered lists, so totals ignore the request's filters and search.
ItemTotals totalsOf(const std::vector<BrowseItem>& matched, const std::vector<BrowseItem>& unmatched,
                    const IDSet* followed, core::TimePoint month_start) {
  ItemTotals t;
  // items counts only matched cards; unmatched ones add to totalSize and unmatched alone.
  t.items = static_cast<int64_t>(matched.size());
  for (const auto& c : matched) {
    t.episodes += c.episodeCount;
    if (c.kind == "show" && !ended(c)) ++t.continuing;
    if (!c.watched) ++t.unwatched;
    if (inProgress(c)) ++t.inProgress;
    if (c.kind == "show" && c.isNew) ++t.newEpisodes;
    if (c.kind == "show" && followed && followed->contains(c.tmdbId)) ++t.following;
    // Cards with no added time hold the zero time point, which is before any month start here.
    if (c.addedAt >= month_start) ++t.addedThisMonth;
    t.totalSize += c.totalSize;
  }
  t.unmatched = static_cast<int64_t>(unmatched.size());
  for (const auto& c : unmatched) t.totalSize += c.totalSize;
  return t;
}

core::TimePoint monthStart(core::TimePoint t) {
  using namespace std::chrono;
  const date::time_zone* zone = nullptr;
  try {
    // current_zone throws when no time-zone database can be read.
    zone = date::current_zone();
  } catch (const std::exception&) {
    // No zone database: the month in UTC.
  }
  auto secs = floor<seconds>(t);
  if (!zone) {
    // Fallback: midnight UTC on the first day of the month.
    date::year_month_day ymd{date::floor<date::days>(secs)};
    return date::sys_days(ymd.year() / ymd.month() / 1);
  }
  auto local = zone->to_local(secs);
  date::year_month_day ymd{date::floor<date::days>(local)};
  date::local_days first{ymd.year() / ymd.month() / 1};
  try {
    // earliest picks the first of two instants when local midnight occurs twice.
    return zone->to_sys(first, date::choose::earliest);
  } catch (const std::exception&) {
    // Midnight skipped by a clock change: the month begins at the first
    // instant after the gap, which to_sys of the same wall time finds.
    return zone->to_sys(first + hours(1), date::choose::earliest) - hours(1);
  }
}

core::Result<IDSet> followedShows(const core::Context& ctx, BrowseAreaQueries& q, std::optional<int64_t> user_id) {
  // Nobody signed in: an empty set, and no query.
  if (!user_id) return IDSet{};
  auto ids = TRY(q.ListFollowedTMDBIDs(ctx, *user_id));
  return IDSet(ids.begin(), ids.end());
}

core::Result<IDSet> collectionMovies(const core::Context& ctx, int64_t library_id, int64_t collection,
                                     BrowseAreaQueries& q) {
  // The query takes the collection before the library id.
  auto ids = TRY(q.ListLibraryCollectionMovieIDs(ctx, collection, library_id));
  return IDSet(ids.begin(), ids.end());
}

// ---------------------------------------------------------------- the request

core::Result<ItemList> itemList(const core::Context& ctx, BrowseAreaQueries& q, const db::Library& lib,
                                const ItemsInput& in, const std::optional<watchMarks>& marks,
                                std::optional<int64_t> user_id, core::TimePoint now) {
  // Episode-picking groups stay out of the grid; the unmatched count becomes libraryItems' spare
  // room.
  auto unmatched = TRY(unmatchedItems(ctx, false, q, lib, now));
  auto matched = TRY(libraryItems(ctx, q, lib, now, unmatched.size()));
  applyMarks(marks, matched);
  applyMarks(marks, unmatched);
  std::optional<IDSet> followed;
  // Only TV libraries read follows; otherwise followed stays empty and the filters get nullptr.
  if (lib.Type == "tv") followed = TRY(followedShows(ctx, q, user_id));
  std::optional<IDSet> collection;
  // Collection 0 means no collection filter.
  if (in.collection != 0) collection = TRY(collectionMovies(ctx, lib.ID, in.collection, q));

  ItemList out;
  out.limit = in.limit;
  out.offset = in.offset;
  // Totals use the local month's start and are taken before the lists are joined and filtered.
  out.totals = totalsOf(matched, unmatched, followed ? &*followed : nullptr, monthStart(now));
  std::vector<BrowseItem> joined = std::move(matched);
  // Unmatched cards follow the matched ones; the stable sort keeps that order among ties.
  joined.insert(joined.end(), std::make_move_iterator(unmatched.begin()), std::make_move_iterator(unmatched.end()));
  // Facets list every value of the whole library, not only of the filtered cards.
  out.facets = facetsOf(joined);
  auto kept = filterItemsWith(std::move(joined), in, followed ? &*followed : nullptr, collection ? &*collection : nullptr);
  out.genreCounts = std::move(kept.genreCounts);
  out.contentRatingCounts = std::move(kept.contentRatingCounts);
  sortItemsOrder(kept.items, in.sort, in.order);
  // Letters only for the literal "title" key, after sorting, so offsets index the sorted filtered
  // list.
  if (in.sort == "title") out.letters = letterOffsets(kept.items);
  const size_t n = kept.items.size();
  // Offset and limit clamp into the list: with 250 cards, offset 200 and limit 100 give cards 200
  // to 249; offset 300 gives an empty page; total is still 250.
  const size_t start = std::min(n, static_cast<size_t>(std::max<int64_t>(0, in.offset)));
  const size_t end = std::min(n, start + static_cast<size_t>(std::max<int64_t>(0, in.limit)));
  out.items.assign(std::make_move_iterator(kept.items.begin() + static_cast<std::ptrdiff_t>(start)),
                   std::make_move_iterator(kept.items.begin() + static_cast<std::ptrdiff_t>(end)));
  // total counts the filtered cards, not the page.
  out.total = static_cast<int64_t>(n);
  return out;
}

namespace {
struct ItemListOutput {
  // The list is the whole response body.
  ItemList body;
};
void Describe(Record<ItemListOutput>& r) { r.Body(&ItemListOutput::body); }
}  // namespace

Operation browseOp(Operation op, const std::shared_ptr<BrowseDeps>& deps) {
  if (!deps) {
    // With no deps the added middleware writes the 503 problem and never calls the next step, so
    // handlers that dereference deps never run.
    op.middlewares.push_back([](httpd::ResponseWriter& w, httpd::Request&, const std::function<void()>&) {
      WriteProblem(w, APIError{503, "libraries are not available", "", {}, {}});
    });
  }
  signedInOp(op);
  return op;
}

void registerLibraryItems(API& api, std::shared_ptr<BrowseDeps> deps) {
  Register<ItemsInput, ItemListOutput>(
      api,
      browseOp({.method = "GET",
                .path = "/api/libraries/{id}/items",
                .operation_id = "listLibraryItems",
                .summary = "Browse a library's movies or shows with sorting and filters",
                .tags = {"browse"},
                .errors = {401, 404}},
               deps),
      [deps](httpd::Request& r, ItemsInput& in) -> core::Result<ItemListOutput> {
        // The library read fails the request before marks or cards are read.
        auto& q = deps->Queries;
        auto lib = TRY(getLibrary(r.ctx, q, in.id));
        // One clock reading serves both marks and cards, so their seven-day windows agree.
        const auto now = deps->Now();
        const auto user = signedInID(r);
        auto marks = TRY(loadWatchMarks(r.ctx, q, user, now));
        return ItemListOutput{TRY(itemList(r.ctx, q, lib, in, marks, user, now))};
      });
}

}  // namespace pellucine::api
