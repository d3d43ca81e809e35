/*
 * Searches titles across movies, shows and episodes, served as GET /api/search. For each kind,
 * hits gathers candidates through the full-text form, the word-start form or a table scan;
 * titleHits ranks them with the parsed query, bestHits keeps the best n ids, and inOrder reloads
 * the rows in that order. markSearch then adds a signed-in person's watched flags, progress and
 * show counts. searchOp answers every request with a 503 when no search dependencies were given.
 */
#include "api/search.h"

#include <algorithm>
#include <map>
#include <set>

#include "api/access.h"
#include "api/operation.h"
#include "api/problem.h"
#include "api/rows.h"

namespace pellucine::api {

void Describe(Record<SearchEpisode>& r) {
  r.Name("SearchEpisode");
  r.Field("id", &SearchEpisode::id);
  r.Field("showId", &SearchEpisode::showId);
  r.Field("showTitle", &SearchEpisode::showTitle);
  r.Field("showPosterPath", &SearchEpisode::showPosterPath, {.omit_empty = true});
  r.Field("seasonNumber", &SearchEpisode::seasonNumber);
  r.Field("number", &SearchEpisode::number);
  r.Field("title", &SearchEpisode::title);
  r.Field("stillPath", &SearchEpisode::stillPath, {.omit_empty = true});
  r.Field("airDate", &SearchEpisode::airDate, {.omit_empty = true});
  r.Field("fileId", &SearchEpisode::fileId);
  r.Field("watched", &SearchEpisode::watched, {.doc = "The signed-in user has watched it.", .required = false});
  r.Field("runtimeMin", &SearchEpisode::runtimeMin,
          {.doc = "Its length in minutes, as TMDB lists it.", .omit_empty = true});
  r.Field("showTmdbId", &SearchEpisode::showTmdbId,
          {.doc = "The show's TMDB id, so an app searching several servers shows one row for an episode on more "
                  "than one.",
           .omit_empty = true});
  r.Field("progress", &SearchEpisode::progress,
          {.doc = "The fraction the signed-in person has watched (0-1) when partway through.", .omit_empty = true});
}

void Describe(Record<SearchResults>& r) {
  r.Name("SearchResults");
  r.Field("movies", &SearchResults::movies);
  r.Field("shows", &SearchResults::shows);
  r.Field("episodes", &SearchResults::episodes);
}

namespace {

// Only A to Z change; bytes above ASCII, such as those of UTF-8 letters, compare unchanged.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Byte order with A to Z taken as lower case; negative, zero or positive.
int compareTitles(std::string_view a, std::string_view b) {
  // E.g. "abc" against "ABD" first differs at c and d, giving -1; when one is a prefix of the
  // other the shorter sorts first, so "Up" precedes "Upside".
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(asciiLower(a[i]));
    const auto y = static_cast<unsigned char>(asciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

db::SearchQueries::ScanParams scanParams(const searchQuery& q) {
  auto p = q.scanPatterns();
  return {q.legacy, p.word1, p.word2, p.word3, p.title};
}

// The kind's hits: the full-text form for long terms; for short terms the
// word-start form, with the table scan added when it finds too few good
// hits; the scan alone for text without letters or digits.
template <class Search, class Scan>
core::Result<std::vector<searchHit>> hits(const searchQuery& q, size_t limit, Search search, Scan scan) {
  // The full-text branch returns its hits without any scan.
  if (!q.index.empty()) return titleHits(q, TRY(search(q.indexMatch())));
  if (!q.scan.empty()) {
    auto found = titleHits(q, TRY(search(q.startsMatch())));
    // A rank of 3 or lower counts as good; with limit 20 and 25 good hits the scan is skipped.
    const auto good = std::count_if(found.begin(), found.end(), [](const searchHit& h) { return h.rank <= 3; });
    if (static_cast<size_t>(good) >= limit) return found;
    // Scan hits the word-start form already found are skipped, so each id appears once, with the
    // earlier hits first.
    std::set<int64_t> seen;
    for (const auto& h : found) seen.insert(h.id);
    for (auto& h : titleHits(q, TRY(scan(scanParams(q))))) {
      if (seen.insert(h.id).second) found.push_back(std::move(h));
    }
    return found;
  }
  // Neither form applies, so only the scan runs.
  return titleHits(q, TRY(scan(scanParams(q))));
}

// Rows in the order of ids; an id that read no row is left out.
template <class Row>
std::vector<Row> inOrder(const std::vector<int64_t>& ids, std::vector<Row> rows) {
  // A repeated id keeps its first row.
  std::map<int64_t, Row> by_id;
  for (auto& r : rows) {
    const int64_t id = r.ID;
    by_id.emplace(id, std::move(r));
  }
  std::vector<Row> out;
  for (int64_t id : ids) {
    if (auto it = by_id.find(id); it != by_id.end()) out.push_back(std::move(it->second));
  }
  return out;
}

// Both callers pass a positive duration, so this never divides by zero.
double fraction(int64_t position, int64_t duration) {
  return static_cast<double>(position) / static_cast<double>(duration);
}

}  // namespace

// Orders by rank, then title ignoring A to Z case, then season and episode number, with id last so
// distinct hits always have a fixed order.
bool compare(const searchHit& a, const searchHit& b) {
  if (a.rank != b.rank) return a.rank < b.rank;
  if (int c = compareTitles(a.title, b.title); c != 0) return c < 0;
  if (a.season != b.season) return a.season < b.season;
  if (a.number != b.number) return a.number < b.number;
  return a.id < b.id;
}

// Keeps at most limit hits sorted by compare: once full, a hit not better than the last kept is
// skipped; otherwise it is inserted after its equals and the last is dropped. E.g. with limit 2
// and ranks 1 and 2 kept, a new rank 1 hit titled after the first goes between them and the rank 2
// hit falls out. A limit of 0 keeps nothing.
std::vector<int64_t> bestHits(const std::vector<searchHit>& hits, size_t limit) {
  std::vector<searchHit> kept;
  // Room for one extra, since the insert happens before the pop.
  kept.reserve(limit + 1);
  for (const auto& h : hits) {
    if (kept.size() >= limit && (kept.empty() || !compare(h, kept.back()))) continue;
    kept.insert(std::upper_bound(kept.begin(), kept.end(), h, compare), h);
    if (kept.size() > limit) kept.pop_back();
  }
  std::vector<int64_t> ids;
  ids.reserve(kept.size());
  for (const auto& h : kept) ids.push_back(h.id);
  return ids;
}

// Movie hits are ranked on title, original title and year; a row the query does not match is
// dropped.
std::vector<searchHit> titleHits(const searchQuery& q, const std::vector<db::SearchMovieTitlesRow>& rows) {
  std::vector<searchHit> out;
  for (const auto& r : rows) {
    auto [rank, hit] = q.rank(r.Title, r.OriginalTitle.value_or(""), r.Year.value_or(0), r.Legacy != 0);
    if (hit) out.push_back(searchHit{r.ID, rank, r.Title, 0, 0});
  }
  return out;
}

// Episodes are matched on their own title but carry the show title, season and number, so they
// sort grouped by show.
std::vector<searchHit> titleHits(const searchQuery& q, const std::vector<db::SearchEpisodeTitlesRow>& rows) {
  std::vector<searchHit> out;
  for (const auto& r : rows) {
    auto [rank, hit] = q.rank(r.Title, "", 0, r.Legacy != 0);
    if (hit) out.push_back(searchHit{r.ID, rank, r.ShowTitle, r.SeasonNumber, r.Number});
  }
  return out;
}

core::Result<SearchResults> searchLibrary(const core::Context& ctx, std::string_view text, int64_t limit,
                                          SearchDeps& deps, std::optional<int64_t> user_id) {
  auto& q = deps.Queries;
  const searchQuery query = parseSearch(text);
  // A limit below 1 is treated as 1.
  const auto n = static_cast<size_t>(std::max<int64_t>(limit, 1));
  SearchResults out;

  auto movie_hits = TRY(hits(
      query, n, [&](const std::string& m) { return q.SearchMovieTitles(ctx, query.legacy, m); },
      [&](const db::SearchQueries::ScanParams& p) { return q.ScanMovieTitles(ctx, p); }));
  auto movie_ids = bestHits(movie_hits, n);
  // inOrder restores the ranked order of movie_ids, which the list query need not keep, and drops
  // ids that read no row.
  for (const auto& row : inOrder(movie_ids, TRY(q.ListMoviesByIDs(ctx, movie_ids)))) {
    out.movies.push_back(movieFromDB(row));
  }

  auto show_hits = TRY(hits(
      query, n, [&](const std::string& m) { return q.SearchShowTitles(ctx, query.legacy, m); },
      [&](const db::SearchQueries::ScanParams& p) { return q.ScanShowTitles(ctx, p); }));
  auto show_ids = bestHits(show_hits, n);
  for (const auto& row : inOrder(show_ids, TRY(q.ListShowsByIDs(ctx, show_ids)))) out.shows.push_back(showFromDB(row));

  auto episode_hits = TRY(hits(
      query, n, [&](const std::string& m) { return q.SearchEpisodeTitles(ctx, query.legacy, m); },
      [&](const db::SearchQueries::ScanParams& p) { return q.ScanEpisodeTitles(ctx, p); }));
  auto episode_ids = bestHits(episode_hits, n);
  auto episodes = TRY(q.ListSearchEpisodesByIDs(ctx, episode_ids));
  // Watched states are read for every candidate id, including episodes dropped below.
  auto watched = TRY(watchedEpisodes(ctx, q, user_id, episode_ids));
  for (const auto& e : inOrder(episode_ids, std::move(episodes))) {
    // Its file went missing since the candidates were read.
    if (e.FileID == 0) continue;
    // Progress starts at 0; markSearch fills it for episodes not yet watched.
    out.episodes.push_back(SearchEpisode{
        .id = e.ID,
        .showId = e.ShowID,
        .showTitle = e.ShowTitle,
        .showPosterPath = e.ShowPosterPath.value_or(""),
        .seasonNumber = e.SeasonNumber,
        .number = e.Number,
        .title = e.Title,
        .stillPath = e.StillPath.value_or(""),
        .airDate = e.AirDate.value_or(""),
        .fileId = e.FileID,
        .watched = watched.contains(e.ID),
        .runtimeMin = e.RuntimeMin.value_or(0),
        .showTmdbId = e.ShowTmdbID,
        .progress = 0,
    });
  }
  TRY(markSearch(ctx, deps, user_id, out));
  return out;
}

core::Status markSearch(const core::Context& ctx, SearchDeps& deps, std::optional<int64_t> user_id,
                        SearchResults& results) {
  // Without a signed-in person nothing is added.
  if (!user_id) return {};
  auto& q = deps.Queries;
  if (!results.movies.empty()) {
    std::vector<int64_t> ids;
    for (const auto& m : results.movies) ids.push_back(m.id);
    std::map<int64_t, db::ListWatchStatesForItemsRow> states;
    for (auto& s : TRY(q.ListWatchStatesForItems(ctx, *user_id, "movie", ids))) states.emplace(s.ItemID, s);
    for (auto& m : results.movies) {
      auto it = states.find(m.id);
      // A movie is watched only when its state is completed; progress is set only when it is not
      // completed and both position and duration are positive, e.g. 30 of 120 minutes gives 0.25.
      m.watched = it != states.end() && it->second.Completed == 1;
      if (it == states.end()) continue;
      const auto& s = it->second;
      if (s.Completed == 0 && s.DurationMs > 0 && s.PositionMs > 0) m.progress = fraction(s.PositionMs, s.DurationMs);
    }
  }
  if (!results.shows.empty()) {
    std::vector<int64_t> ids;
    for (const auto& s : results.shows) ids.push_back(s.id);
    std::map<int64_t, db::ListShowCardsByIDsRow> cards;
    for (auto& c : TRY(q.ListShowCardsByIDs(ctx, ids))) cards.emplace(c.ID, c);
    std::map<int64_t, int64_t> completed;
    for (const auto& c : TRY(q.ListShowWatchedCountsByIDs(ctx, *user_id, ids))) completed[c.ShowID] = c.Watched;
    for (auto& s : results.shows) {
      int64_t episodes = 0;
      if (auto it = cards.find(s.id); it != cards.end()) {
        episodes = it->second.EpisodeCount;
        s.seasonCount = it->second.SeasonCount;
      }
      // A show missing from either map counts as 0; unwatchedCount is clamped at 0, e.g. 10
      // episodes with 12 watched give 0, and a show with no episodes is never watched.
      const int64_t done = completed.contains(s.id) ? completed[s.id] : 0;
      s.unwatchedCount = std::max<int64_t>(episodes - done, 0);
      s.watched = episodes > 0 && done >= episodes;
    }
  }
  // Episodes already watched need no state; when all are watched the query is skipped.
  std::vector<int64_t> unwatched;
  for (const auto& e : results.episodes) {
    if (!e.watched) unwatched.push_back(e.id);
  }
  if (!unwatched.empty()) {
    std::map<int64_t, db::ListWatchStatesForItemsRow> states;
    for (auto& s : TRY(q.ListWatchStatesForItems(ctx, *user_id, "episode", unwatched))) states.emplace(s.ItemID, s);
    for (auto& e : results.episodes) {
      auto it = states.find(e.id);
      if (e.watched || it == states.end()) continue;
      const auto& s = it->second;
      if (s.Completed == 0 && s.DurationMs > 0 && s.PositionMs > 0) e.progress = fraction(s.PositionMs, s.DurationMs);
    }
  }
  return {};
}

namespace {

struct SearchInput {
  std::string q;
  int64_t limit = kSearchLimit;
};
void Describe(Record<SearchInput>& r) {
  r.Name("SearchInput");
  r.Query("q", &SearchInput::q,
          {.doc = "The title to find; empty lists titles alphabetically.", .min_length = 1,
           .max_length = kMaxSearchText});
  r.Query("limit", &SearchInput::limit,
          {.doc = "The most results of each kind.", .minimum = 1, .maximum = kMaxSearchLimit,
           .default_json = std::to_string(kSearchLimit)});
}

struct SearchOutput {
  SearchResults body;
};
void Describe(Record<SearchOutput>& r) { r.Body(&SearchOutput::body); }

}  // namespace

Operation searchOp(Operation op, const std::shared_ptr<SearchDeps>& deps) {
  if (!deps) {
    // The middleware writes the problem and never calls the next handler, so the handler below
    // never dereferences the null deps.
    op.middlewares.push_back([](httpd::ResponseWriter& w, httpd::Request&, const std::function<void()>&) {
      WriteProblem(w, APIError{503, "libraries are not available", "", {}, {}});
    });
  }
  signedInOp(op);
  return op;
}

void registerSearch(API& api, std::shared_ptr<SearchDeps> deps) {
  Register<SearchInput, SearchOutput>(
      api,
      searchOp({.method = "GET", .path = "/api/search", .operation_id = "search",
                .summary = "Search titles across libraries", .tags = {"browse"}, .errors = {401}},
               deps),
      [deps](httpd::Request& r, SearchInput& in) -> core::Result<SearchOutput> {
        // signedInID may be none, and then the search runs without watch marks.
        return SearchOutput{TRY(searchLibrary(r.ctx, in.q, in.limit, *deps, signedInID(r)))};
      });
}

}  // namespace pellucine::api
