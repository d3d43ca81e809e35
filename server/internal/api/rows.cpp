/*
 * Builds the browse rows for each library and the home screen from the database queries in
 * RowDeps. For TV libraries, recently added shows come from recent episode files grouped by show
 * and batched to a card limit; recently aired episodes widen their date window until the row
 * fills. Movie rows come from item queries. Every library's rows get its unmatched items, and
 * homeData merges all libraries, adds totals and picks a hero. In arranged mode, getHome and
 * getLibraryRows first read the catalogue and screen layout, fetch only the rows the layout shows,
 * then hand everything to the row builders. registerRows exposes both as GET endpoints.
 */
#include "api/rows.h"

#include <fmt/format.h>

#include <limits>
#include <map>
#include <unordered_map>

#include "api/access.h"
#include "api/follows.h"
#include "api/libraries.h"
#include "api/media_list_rows.h"
#include "api/screen_layout.h"
#include "api/screen_rows.h"
#include "db/errors.h"
#include "db/stored_time.h"

namespace pellucine::api {

// Copies of a RowDeps share one listsState through the shared pointer.
RowDeps::RowDeps(BrowseAreaQueries q) : Queries(q), ListState(std::make_shared<listsState>()) {}

// ---------------------------------------------------------------- records

void Describe(Record<HomeTotals>& r) {
  r.Name("HomeTotals");
  r.Field("movies", &HomeTotals::movies, {.doc = "Movies with a present file."});
  r.Field("shows", &HomeTotals::shows, {.doc = "Shows with a present episode file."});
  r.Field("episodes", &HomeTotals::episodes, {.doc = "Episodes with a present file."});
  r.Field("files", &HomeTotals::files, {.doc = "Present media files, extras left out."});
  r.Field("totalSize", &HomeTotals::totalSize, {.doc = "Bytes of those files."});
}

void Describe(Record<HomeHero>& r) {
  r.Name("HomeHero");
  r.Field("kind", &HomeHero::kind, {.enum_values = {"episode", "movie", "show"}});
  r.Field("kicker", &HomeHero::kicker, {.example_json = R"("New episode · Breaking Bad")"});
  r.Field("title", &HomeHero::title);
  r.Field("facts", &HomeHero::facts, {.example_json = R"("S02E01 · Aired 3 days ago · 47 min")"});
  r.Field("overview", &HomeHero::overview);
  r.Field("backdropPath", &HomeHero::backdropPath, {.omit_empty = true});
  r.Field("posterPath", &HomeHero::posterPath, {.omit_empty = true});
  r.Field("showId", &HomeHero::showId, {.omit_empty = true});
  r.Field("movieId", &HomeHero::movieId, {.omit_empty = true});
  r.Field("episodeId", &HomeHero::episodeId, {.omit_empty = true});
  r.Field("fileId", &HomeHero::fileId, {.omit_empty = true});
  r.Field("seasonNumber", &HomeHero::seasonNumber, {.omit_empty = true});
  r.Field("contentRating", &HomeHero::contentRating, {.omit_empty = true});
  r.Field("quality", &HomeHero::quality, {.omit_empty = true, .enum_values = {"", "4K", "1080p", "720p", "SD"}});
  r.Field("hdr", &HomeHero::hdr);
  r.Field("showTitle", &HomeHero::showTitle, {.omit_empty = true});
  r.Field("episodeNumber", &HomeHero::episodeNumber, {.omit_empty = true});
  r.Field("airDate", &HomeHero::airDate, {.omit_empty = true});
  r.Field("runtimeMin", &HomeHero::runtimeMin, {.omit_empty = true});
}

void Describe(Record<LibraryRows>& r) {
  r.Name("LibraryRows");
  r.Field("recentlyAdded", &LibraryRows::recentlyAdded);
  r.Field("recentlyAired", &LibraryRows::recentlyAired, {.doc = "TV libraries only."});
  r.Field("recentlyReleased", &LibraryRows::recentlyReleased, {.doc = "Movie libraries only."});
  r.Field("rows", &LibraryRows::rows, {.doc = "With arranged=true: the screen's rows in the person's order.",
                                       .omit_empty = true});
}

void Describe(Record<HomeData>& r) {
  r.Name("HomeData");
  r.Field("hero", &HomeData::hero, {.omit_empty = true});
  r.Field("continueWatching", &HomeData::continueWatching);
  r.Field("movieLibraryId", &HomeData::movieLibraryId, {.omit_empty = true});
  r.Field("tvLibraryId", &HomeData::tvLibraryId, {.omit_empty = true});
  r.Field("recentlyAddedShows", &HomeData::recentlyAddedShows);
  r.Field("recentlyAired", &HomeData::recentlyAired);
  r.Field("recentlyAddedMovies", &HomeData::recentlyAddedMovies);
  r.Field("recentlyReleased", &HomeData::recentlyReleased);
  r.Field("totals", &HomeData::totals);
  r.Field("lastScannedAt", &HomeData::lastScannedAt, {.omit_empty = true});
  r.Field("rows", &HomeData::rows,
          {.doc = "With arranged=true: Home's rows in the person's order.", .omit_empty = true});
}

// ---------------------------------------------------------------- helpers

namespace {

// The UTC date days before t, as YYYY-MM-DD.
std::string utcDate(core::TimePoint t, int64_t days_back = 0) {
  // Floors t to whole days on its clock, steps back days_back days and prints a zero-padded
  // year-month-day.
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(t) - std::chrono::days(days_back)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

// Empty when nobody is signed in; callers then skip per-person queries or send 0.
std::optional<int64_t> viewerID(const RowViewer& viewer) {
  if (viewer) return viewer->ID;
  return std::nullopt;
}

// A zero time point counts as unknown and is never recent; otherwise the gap must be strictly
// under kNewFor.
bool isRecent(core::TimePoint added, core::TimePoint now) {
  return added != core::TimePoint{} && now - added < kNewFor;
}

// What one show's recent files add up to.
struct group {
  // The first row read for the show. Later rows are measured against its AddedAt.
  db::ListRecentlyAddedEpisodeFilesRow first;
  std::set<int64_t> episodes;
  // The last row read for a season sets its listed count.
  std::map<int64_t, int64_t> seasons;             // season number → episodes TMDB lists
  std::map<int64_t, std::set<int64_t>> perSeas;  // season number → counted episodes
};

// The season all counted episodes belong to, when there is one.
std::optional<int64_t> oneSeason(const group& g) {
  // Only when the counted episodes fall in exactly one season, specials included as season 0.
  if (g.perSeas.size() != 1) return std::nullopt;
  return g.perSeas.begin()->first;
}

bool seasonComplete(const group& g, int64_t season) {
  // seasons and perSeas gain their keys together, so at() finds any season oneSeason returns. A
  // listed count of 0 never makes a season complete.
  auto listed = g.seasons.at(season);
  return listed > 0 && static_cast<int64_t>(g.perSeas.at(season).size()) >= listed;
}

// The card's subtitle and what arrived, by the first rule that fits.
void describeArrival(BrowseItem& card, const group& g, int64_t total) {
  // Takes the first rule that fits. One episode shows its code. Reaching the show's total gives
  // "Complete series", and a single full season gives "Season N". For example, 10 counted episodes
  // all in season 2, which lists 10, of a show with 30 gives "Season 2"; the same files with only
  // 8 listed for season 2 still give "Season 2", and 7 of them give "7 episodes".
  auto counted = static_cast<int64_t>(g.episodes.size());
  auto season = oneSeason(g);
  bool complete = season && seasonComplete(g, *season);
  if (counted == 1) {
    card.subtitle = seCode(g.first.SeasonNumber, g.first.EpisodeNumber);
    card.episodeId = g.first.EpisodeID;
    card.seasonNumber = g.first.SeasonNumber;
  } else if (total > 0 && counted >= total) {
    card.subtitle = "Complete series";
  } else if (complete) {
    card.subtitle = fmt::format("Season {}", *season);
  } else {
    card.subtitle = fmt::format("{} episodes", counted);
  }
  AddedShow added;
  added.episodes = counted;
  // newShow means this arrival covers at least every episode the card counts, so the show came in
  // whole.
  added.newShow = card.episodeCount >= 1 && counted >= card.episodeCount;
  if (season) {
    added.seasonNumber = season;
    added.seasonComplete = complete;
  }
  card.added = added;
}

}  // namespace

// ---------------------------------------------------------------- row builders

core::Result<std::set<int64_t>> watchedEpisodes(const core::Context& ctx, db::WatchListingQueries q,
                                                std::optional<int64_t> user_id, const std::vector<int64_t>& ids) {
  std::set<int64_t> out;
  // Without a viewer or without ids there is no query and no episode is watched.
  if (!user_id || ids.empty()) return out;
  for (int64_t id : TRY(q.ListWatchedEpisodeIDs(ctx, *user_id, ids))) out.insert(id);
  return out;
}

core::Result<std::vector<BrowseItem>> recentlyAddedShows(const core::Context& ctx, int64_t limit,
                                                         const RowViewer& viewer, RowDeps& deps,
                                                         const db::Library& lib) {
  auto& q = deps.Queries;
  const auto now = deps.Now();
  auto rows = TRY(q.ListRecentlyAddedEpisodeFiles(ctx, lib.ID, kRecentEpisodeFiles));

  std::vector<int64_t> order;
  std::unordered_map<int64_t, group> groups;
  // order keeps the shows in the order their first rows arrive, and cards follow that order.
  for (auto& row : rows) {
    auto it = groups.find(row.ShowID);
    if (it == groups.end()) {
      order.push_back(row.ShowID);
      group g;
      g.first = row;
      it = groups.emplace(row.ShowID, std::move(g)).first;
    }
    auto& g = it->second;
    // A file added more than kArrivedTogether before the show's first row is not part of this
    // arrival and is not counted.
    if (db::ParseTime(g.first.AddedAt) - db::ParseTime(row.AddedAt) > kArrivedTogether) continue;
    g.episodes.insert(row.EpisodeID);
    g.seasons[row.SeasonNumber] = row.SeasonEpisodeCount;
    g.perSeas[row.SeasonNumber].insert(row.EpisodeID);
  }

  std::vector<BrowseItem> cards;
  std::vector<const group*> of_card;
  GenreLists lists;
  // Shows are looked up in batches of limit because some may have no item in this library. With
  // limit 10 and 25 shows, a first batch giving 8 cards leads to a second batch of 10 that adds at
  // most 2. A limit of 0 or less builds no cards.
  for (size_t start = 0; start < order.size() && static_cast<int64_t>(cards.size()) < limit; start += limit) {
    std::vector<int64_t> batch(order.begin() + start,
                               order.begin() + std::min(order.size(), start + static_cast<size_t>(limit)));
    std::unordered_map<int64_t, db::ListShowItemsByIDsRow> items;
    for (auto& row : TRY(q.ListShowItemsByIDs(ctx, lib.ID, batch))) items.emplace(row.ID, std::move(row));
    std::unordered_map<int64_t, int64_t> totals;
    // A show missing from the counts gets total 0 here, which rules out "Complete series".
    for (const auto& row : TRY(q.CountEpisodesByShows(ctx, batch))) totals[row.ShowID] = row.Episodes;
    for (int64_t show_id : batch) {
      if (static_cast<int64_t>(cards.size()) >= limit) break;
      auto it = items.find(show_id);
      if (it == items.end()) continue;
      const auto& g = groups.at(show_id);
      auto card = showItem(it->second, now, &lists);
      card.addedAt = db::ParseTime(g.first.AddedAt);
      card.isNew = isRecent(card.addedAt, now);
      describeArrival(card, g, totals[show_id]);
      cards.push_back(std::move(card));
      // groups gains no entries after the grouping loop, so these pointers stay valid while the
      // cards are finished.
      of_card.push_back(&g);
    }
  }

  std::vector<int64_t> fresh;
  for (size_t i = 0; i < cards.size(); ++i) {
    if (cards[i].isNew) fresh.insert(fresh.end(), of_card[i]->episodes.begin(), of_card[i]->episodes.end());
  }
  // One query for every episode on every new card.
  auto watched = TRY(watchedEpisodes(ctx, q, viewerID(viewer), fresh));
  for (size_t i = 0; i < cards.size(); ++i) {
    if (!cards[i].isNew) continue;
    const auto& eps = of_card[i]->episodes;
    // A card stays new only if the viewer has not watched some episode of the arrival; with nobody
    // signed in nothing is watched, so every new card stays new.
    cards[i].isNew = std::any_of(eps.begin(), eps.end(), [&](int64_t id) { return !watched.contains(id); });
  }
  return cards;
}

core::Result<std::vector<EpisodeCard>> recentlyAired(const core::Context& ctx, int64_t limit, const RowViewer& viewer,
                                                     RowDeps& deps, const db::Library& lib) {
  auto& q = deps.Queries;
  const auto now = deps.Now();
  const std::string today = utcDate(now);
  std::vector<db::ListRecentlyAiredEpisodesRow> rows;
  // The first pass looks 30 days back and the second 365. The third passes an empty lower string.
  // The loop stops at the first pass that returns limit rows, otherwise the rows of the last pass
  // are used.
  for (std::optional<int64_t> window : {std::optional<int64_t>(30), std::optional<int64_t>(365),
                                        std::optional<int64_t>()}) {
    std::string lower = window ? utcDate(now, *window) : "";
    rows = TRY(q.ListRecentlyAiredEpisodes(ctx, lib.ID, lower, today, limit));
    if (static_cast<int64_t>(rows.size()) >= limit) break;
  }

  std::vector<int64_t> ids;
  for (const auto& row : rows) ids.push_back(row.ID);
  auto watched = TRY(watchedEpisodes(ctx, q, viewerID(viewer), ids));

  std::vector<EpisodeCard> cards;
  cards.reserve(rows.size());
  for (const auto& row : rows) {
    EpisodeCard c;
    c.episodeId = row.ID;
    c.showId = row.ShowID;
    c.showTitle = row.ShowTitle;
    c.seasonNumber = row.SeasonNumber;
    c.episodeNumber = row.Number;
    c.title = row.Title;
    c.overview = row.Overview;
    c.airDate = row.AirDate.value_or("");
    c.stillPath = row.StillPath.value_or("");
    c.showPosterPath = row.ShowPosterPath.value_or("");
    c.showBackdropPath = row.ShowBackdropPath.value_or("");
    c.runtimeMin = row.RuntimeMin.value_or(0);
    c.showTmdbId = row.ShowTmdbID;
    c.watched = watched.contains(row.ID);
    // A file id above zero marks the episode as playable and gives the file to play.
    if (int64_t file = toInt64(row.FileID); file > 0) {
      c.hasFile = true;
      c.fileId = file;
    }
    if (auto added = toString(row.AddedAt); !added.empty()) {
      c.addedAt = db::ParseTime(added);
      // Only an episode with an added time can be new, and only while recent and not watched by
      // the viewer.
      c.isNew = isRecent(*c.addedAt, now) && !c.watched;
    }
    cards.push_back(std::move(c));
  }
  return cards;
}

core::Result<LibraryRows> libraryRows(const core::Context& ctx, int64_t limit, const RowViewer& viewer,
                                      const std::optional<watchMarks>& marks, RowWants wants, RowDeps& deps,
                                      const db::Library& lib) {
  auto& q = deps.Queries;
  const auto now = deps.Now();
  LibraryRows out;
  GenreLists lists;
  // Library types other than "tv" and "movie" get no rows of their own, only the unmatched items
  // appended below.
  if (lib.Type == "tv") {
    out.recentlyAdded = TRY(recentlyAddedShows(ctx, limit, viewer, deps, lib));
    if (wants.recentlyAired) out.recentlyAired = TRY(recentlyAired(ctx, limit, viewer, deps, lib));
  } else if (lib.Type == "movie") {
    for (const auto& row : TRY(q.ListRecentlyAddedMovieItems(ctx, lib.ID, limit)))
      out.recentlyAdded.push_back(movieItem(row, now, &lists));
    if (wants.recentlyReleased) {
      for (const auto& row : TRY(q.ListRecentlyReleasedMovieItems(ctx, lib.ID, limit)))
        out.recentlyReleased.push_back(movieItem(row, now, &lists));
      applyMarks(marks, out.recentlyReleased);
    }
  }
  // Marks are applied before the unmatched items are appended, so those items are never marked.
  applyMarks(marks, out.recentlyAdded);
  auto unmatched = TRY(unmatchedItems(ctx, true, q, lib, now));
  out.recentlyAdded.insert(out.recentlyAdded.end(), std::make_move_iterator(unmatched.begin()),
                           std::make_move_iterator(unmatched.end()));
  // The merged row is sorted by added time and then cut to limit, so unmatched items compete with
  // matched ones for places.
  sortItemsOrder(out.recentlyAdded, "added", "");
  if (static_cast<int64_t>(out.recentlyAdded.size()) > limit) out.recentlyAdded.resize(limit);
  return out;
}

core::Result<HomeData> homeData(const core::Context& ctx, const RowViewer& viewer,
                                const std::optional<watchMarks>& marks, RowWants wants, RowDeps& deps) {
  auto& q = deps.Queries;
  auto libraries = TRY(q.ListLibraries(ctx));
  HomeData home;
  // Continue watching needs a viewer and a layout or fixed set that asks for it.
  if (viewer && wants.continueWatching)
    home.continueWatching = TRY(continueWatching(ctx, WatchAreaQueries(q.db()), kRowLimit, *viewer));
  LibraryAreaQueries library_queries(q.db());
  auto counts = TRY(fileStatusCounts(ctx, library_queries));

  std::vector<db::ListNewEpisodeFilesRow> candidates;
  for (const auto& lib : libraries) {
    home.totals.totalSize += toInt64(TRY(q.SumLibrarySize(ctx, lib.ID)));
    if (auto it = counts.find(lib.ID); it != counts.end()) home.totals.files += it->second.present;
    if (lib.LastScannedAt) {
      auto at = db::ParseTime(*lib.LastScannedAt);
      // Keeps the latest scan time of all libraries; a zero time point is skipped.
      if (at != core::TimePoint{} && (!home.lastScannedAt || at > *home.lastScannedAt)) home.lastScannedAt = at;
    }
    // Each library's rows are built with kRowLimit before being merged into the home arrays below.
    auto rows = TRY(libraryRows(ctx, kRowLimit, viewer, marks, wants, deps, lib));
    if (lib.Type == "tv") {
      auto c = TRY(q.CountShowItems(ctx, lib.ID));
      home.totals.shows += c.Shows;
      home.totals.episodes += c.Episodes;
      // The first TV library and the first movie library in query order give the ids the home
      // screen links to.
      if (home.tvLibraryId == 0) home.tvLibraryId = lib.ID;
      std::move(rows.recentlyAdded.begin(), rows.recentlyAdded.end(), std::back_inserter(home.recentlyAddedShows));
      std::move(rows.recentlyAired.begin(), rows.recentlyAired.end(), std::back_inserter(home.recentlyAired));
      auto fresh = TRY(newEpisodeFiles(ctx, lib.ID, viewer, deps));
      std::move(fresh.begin(), fresh.end(), std::back_inserter(candidates));
    } else if (lib.Type == "movie") {
      home.totals.movies += TRY(q.CountMovieItems(ctx, lib.ID));
      if (home.movieLibraryId == 0) home.movieLibraryId = lib.ID;
      std::move(rows.recentlyAdded.begin(), rows.recentlyAdded.end(), std::back_inserter(home.recentlyAddedMovies));
      std::move(rows.recentlyReleased.begin(), rows.recentlyReleased.end(),
                std::back_inserter(home.recentlyReleased));
    }
  }

  // Added times are compared through their formatted strings; release and air dates are compared
  // as stored.
  auto added = [](const BrowseItem& b) { return db::FormatTime(b.addedAt); };
  newestFirst(home.recentlyAddedMovies, added);
  newestFirst(home.recentlyAddedShows, added);
  newestFirst(home.recentlyReleased, [](const BrowseItem& b) { return b.releaseDate; });
  newestFirst(home.recentlyAired, [](const EpisodeCard& c) { return c.airDate; });

  // The hero is picked only after all rows are merged and sorted, since the card fallbacks read
  // the sorted arrays.
  home.hero = pickHero(candidates, home);
  if (home.hero) episodeHeroDetails(ctx, *home.hero, deps);
  return home;
}

// ---------------------------------------------------------------- the hero

core::Result<std::vector<db::ListNewEpisodeFilesRow>> newEpisodeFiles(const core::Context& ctx, int64_t library_id,
                                                                      const RowViewer& viewer, RowDeps& deps) {
  const auto now = deps.Now();
  // A signed-out viewer is sent as id 0. Episodes from kHeroDays back up to today are read, at
  // most kRecentEpisodeFiles of them.
  return deps.Queries.ListNewEpisodeFiles(ctx, viewerID(viewer).value_or(0), library_id, utcDate(now, kHeroDays),
                                          utcDate(now), kRecentEpisodeFiles);
}

bool episodeBefore(const db::ListNewEpisodeFilesRow& a, const db::ListNewEpisodeFilesRow& b) {
  // Specials come after every season.
  auto season = [](int64_t n) { return n == 0 ? std::numeric_limits<int64_t>::max() : n; };
  if (a.SeasonNumber != b.SeasonNumber) return season(a.SeasonNumber) < season(b.SeasonNumber);
  if (a.EpisodeNumber != b.EpisodeNumber) return a.EpisodeNumber < b.EpisodeNumber;
  // For the same episode, the file with the greater height comes first.
  return a.Height.value_or(0) > b.Height.value_or(0);
}

std::optional<db::ListNewEpisodeFilesRow> heroEpisode(const std::vector<db::ListNewEpisodeFilesRow>& rows) {
  const db::ListNewEpisodeFilesRow* best = nullptr;
  std::unordered_map<int64_t, const db::ListNewEpisodeFilesRow*> earliest;
  for (const auto& row : rows) {
    if (row.Seen) continue;
    // Rows from followed shows beat all others; among equals, the later AddedAt wins, and a tie
    // keeps the earlier row.
    if (!best || (row.Follows && !best->Follows) || (row.Follows == best->Follows && row.AddedAt > best->AddedAt))
      best = &row;
    auto [it, added] = earliest.emplace(row.ShowID, &row);
    // At the same time, the earliest unseen episode of each show is tracked by episodeBefore.
    if (!added && episodeBefore(row, *it->second)) it->second = &row;
  }
  if (!best) return std::nullopt;
  // The hero is the best show's earliest unseen episode, not the best row itself. If S02E03 was
  // added last but S02E01 is also unseen, S02E01 is shown. best's show always has an entry in
  // earliest.
  return *earliest.at(best->ShowID);
}

namespace {

HomeHero episodeHero(const db::ListNewEpisodeFilesRow& row) {
  HomeHero h;
  h.kind = "episode";
  h.kicker = "New episode · " + row.ShowTitle;
  h.title = row.Title;
  h.airDate = row.AirDate.value_or("");
  h.facts = seCode(row.SeasonNumber, row.EpisodeNumber) + " · Aired " + h.airDate;
  h.overview = row.Overview;
  h.backdropPath = row.ShowBackdropPath.value_or("");
  h.posterPath = row.ShowPosterPath.value_or("");
  h.showId = row.ShowID;
  h.episodeId = row.EpisodeID;
  h.fileId = row.FileID;
  h.seasonNumber = row.SeasonNumber;
  h.showTitle = row.ShowTitle;
  h.episodeNumber = row.EpisodeNumber;
  h.runtimeMin = row.RuntimeMin.value_or(0);
  return h;
}

// The card's hero: its own pictures, rating and quality.
HomeHero cardHero(const BrowseItem& card) {
  HomeHero h;
  h.kind = card.kind;
  h.kicker = "Recently added";
  h.title = card.title;
  h.overview = card.overview;
  h.backdropPath = card.backdropPath;
  h.posterPath = card.posterPath;
  h.contentRating = card.contentRating;
  h.quality = card.quality;
  h.hdr = card.hdr;
  // Movie facts join year, runtime and quality, skipping zeros and empty quality. A card with year
  // 0, runtime 136 and quality "1080p" gives "136 min · 1080p".
  if (card.kind == "movie") {
    h.movieId = card.id;
    h.runtimeMin = card.runtimeMin;
    std::vector<std::string> facts;
    if (card.year > 0) facts.push_back(fmt::format("{}", card.year));
    if (card.runtimeMin > 0) facts.push_back(fmt::format("{} min", card.runtimeMin));
    if (!card.quality.empty()) facts.push_back(card.quality);
    for (const auto& f : facts) h.facts += (h.facts.empty() ? "" : " · ") + f;
  } else {
    h.showId = card.id;
    h.showTitle = card.title;
    // A show card reuses its arrival subtitle, such as "Season 2", as its facts.
    h.facts = card.subtitle;
  }
  return h;
}

// The first matched card not watched, else the first matched one.
const BrowseItem* heroCard(const std::vector<BrowseItem>& cards) {
  const BrowseItem* first = nullptr;
  for (const auto& c : cards) {
    // Unmatched cards can never be the hero.
    if (c.kind == "unmatched") continue;
    if (!c.watched) return &c;
    if (!first) first = &c;
  }
  return first;
}

}  // namespace

std::optional<HomeHero> pickHero(const std::vector<db::ListNewEpisodeFilesRow>& rows, const HomeData& home) {
  // An unseen new episode comes first, then a recently added movie, then a recently added show.
  if (auto row = heroEpisode(rows)) return episodeHero(*row);
  if (auto card = heroCard(home.recentlyAddedMovies)) return cardHero(*card);
  if (auto card = heroCard(home.recentlyAddedShows)) return cardHero(*card);
  return std::nullopt;
}

void episodeHeroDetails(const core::Context& ctx, HomeHero& hero, RowDeps& deps) {
  // Card heroes already carry their rating and quality; only an episode hero needs them read.
  if (hero.kind != "episode") return;
  auto& q = deps.Queries;
  if (hero.showId != 0) {
    auto show = q.GetShow(ctx, hero.showId);
    // A missing show or file row leaves the field blank without a log. Other read errors are
    // logged but do not fail the request.
    if (show) hero.contentRating = show->ContentRating.value_or("");
    else if (!show.error().Is(db::kErrNoRows))
      deps.Log.Warn("could not read the hero's show", {{"show", hero.showId}, {"err", show.error()}});
  }
  if (hero.fileId != 0) {
    auto file = q.GetMediaFile(ctx, hero.fileId);
    if (file) {
      hero.quality = qualityLabel(file->Height.value_or(0));
      hero.hdr = !file->Hdr.empty();
    } else if (!file.error().Is(db::kErrNoRows)) {
      deps.Log.Warn("could not read the hero's file", {{"file", hero.fileId}, {"err", file.error()}});
    }
  }
}

// ---------------------------------------------------------------- endpoints

RowWants wantsOf(const std::vector<RowLayoutEntry>& entries) {
  RowWants w;
  for (const auto& e : entries) {
    // Hidden entries ask for nothing, so their rows are never fetched.
    if (!e.shown) continue;
    if (e.id == "continue") w.continueWatching = true;
    else if (e.id == "recentlyReleased") w.recentlyReleased = true;
    else if (e.id == "recentlyAired") w.recentlyAired = true;
    else if (e.id == "followed") w.followed = true;
  }
  return w;
}

namespace {

std::optional<int64_t> idOf(const RowViewer& viewer) { return viewer ? std::optional<int64_t>(viewer->ID) : std::nullopt; }

}  // namespace

core::Result<HomeData> getHome(const core::Context& ctx, const RowViewer& viewer, bool arranged, bool empty_rows,
                               RowDeps& deps) {
  const auto now = deps.Now();
  // Watch marks are read once and reused for the layout and every library's rows.
  auto marks = TRY(loadWatchMarks(ctx, deps.Queries, idOf(viewer), now));
  // Without arranged, the fixed set of rows is fetched and returned as separate arrays.
  if (!arranged) return homeData(ctx, viewer, marks, kFixedWants, deps);

  auto cat = TRY(catalogue(ctx, "home", 0, viewer, deps));
  auto layout = TRY(screenLayout(ctx, marks, cat, deps));
  const auto wants = wantsOf(layout.entries);
  auto home = TRY(homeData(ctx, viewer, marks, wants, deps));
  std::vector<EpisodeCard> followed;
  // Followed episodes are read only for a signed-in viewer whose layout shows that row.
  if (viewer && wants.followed) followed = TRY(followedEpisodes(ctx, deps.Queries, viewer->ID, now));
  // homeRows reads the fixed arrays from home, so they are filled before this call and cleared
  // only after it; hero, totals and library ids are kept.
  home.rows = TRY(homeRows(ctx, deps, layout.placed, layout.entries, empty_rows, cat, home, followed, layout.lists));
  home.continueWatching.clear();
  home.recentlyAddedShows.clear();
  home.recentlyAired.clear();
  home.recentlyAddedMovies.clear();
  home.recentlyReleased.clear();
  return home;
}

core::Result<LibraryRows> getLibraryRows(const core::Context& ctx, const RowViewer& viewer, int64_t library_id,
                                         bool arranged, RowDeps& deps) {
  // The library is read first, so an unknown id fails before any other query.
  auto lib = TRY(getLibrary(ctx, deps.Queries, library_id));
  auto marks = TRY(loadWatchMarks(ctx, deps.Queries, idOf(viewer), deps.Now()));
  if (!arranged) return libraryRows(ctx, kRowLimit, viewer, marks, kFixedWants, deps, lib);

  // Each library has its own catalogue and layout, keyed "library-<id>".
  auto cat = TRY(catalogue(ctx, fmt::format("library-{}", lib.ID), lib.ID, viewer, deps));
  auto layout = TRY(screenLayout(ctx, marks, cat, deps));
  auto rows = TRY(libraryRows(ctx, kRowLimit, viewer, marks, wantsOf(layout.entries), deps, lib));
  LibraryRows out;
  // In arranged mode only rows is filled; the three fixed arrays stay empty.
  out.rows = TRY(libraryScreenRows(ctx, deps, layout.placed, layout.entries, cat, rows, layout.lists));
  return out;
}

Operation rowsOp(Operation op, bool admin, const std::shared_ptr<RowDeps>& deps) {
  if (!deps) {
    // Without deps, the added middleware writes a 503 problem and never calls the continuation it
    // is given.
    op.middlewares.push_back([](httpd::ResponseWriter& w, httpd::Request&, const std::function<void()>&) {
      WriteProblem(w, APIError{503, "libraries are not available", "", {}, {}});
    });
  }
  op.tags = {"browse"};
  // Routes are marked as needing an admin or just a signed-in person; both routes below pass
  // false.
  if (admin) adminOp(op);
  else signedInOp(op);
  return op;
}

namespace {

struct LibraryRowsInput {
  int64_t id = 0;
  bool arranged = false;
};
void Describe(Record<LibraryRowsInput>& r) {
  r.Path("id", &LibraryRowsInput::id, {.doc = "The library's ID."});
  r.Query("arranged", &LibraryRowsInput::arranged,
          {.doc = "Send rows in the person's order instead of the fixed arrays."});
}

struct HomeInput {
  bool arranged = false;
  bool emptyRows = false;
};
void Describe(Record<HomeInput>& r) {
  r.Query("arranged", &HomeInput::arranged,
          {.doc = "Send rows in the person's order instead of continueWatching and the four fixed arrays, which "
                  "then come back empty."});
  r.Query("emptyRows", &HomeInput::emptyRows,
          {.doc = "With arranged=true, also send each built-in row the person shows that has nothing right now, "
                  "with its id, style, title and See all and no items. Hidden rows stay out."});
}

struct LibraryRowsOutput {
  LibraryRows body;
};
void Describe(Record<LibraryRowsOutput>& r) { r.Body(&LibraryRowsOutput::body); }

struct HomeOutput {
  HomeData body;
};
void Describe(Record<HomeOutput>& r) { r.Body(&HomeOutput::body); }

}  // namespace

void registerRows(API& api, std::shared_ptr<RowDeps> rows, std::shared_ptr<BrowseDeps> browse) {
  registerLibraryItems(api, std::move(browse));

  // Both handlers capture the shared RowDeps, so it lives as long as the handlers.
  Register<LibraryRowsInput, LibraryRowsOutput>(
      api,
      rowsOp({.method = "GET", .path = "/api/libraries/{id}/rows", .operation_id = "getLibraryRows",
              .summary = "Recently added / aired / released rows for a library", .errors = {401, 404}},
             false, rows),
      [rows](httpd::Request& r, LibraryRowsInput& in) -> core::Result<LibraryRowsOutput> {
        return LibraryRowsOutput{TRY(getLibraryRows(r.ctx, signedInUser(r), in.id, in.arranged, *rows))};
      });

  Register<HomeInput, HomeOutput>(
      api,
      rowsOp({.method = "GET", .path = "/api/home", .operation_id = "getHome",
              .summary = "Everything the home screen shows", .errors = {401}},
             false, rows),
      [rows](httpd::Request& r, HomeInput& in) -> core::Result<HomeOutput> {
        return HomeOutput{TRY(getHome(r.ctx, signedInUser(r), in.arranged, in.emptyRows, *rows))};
      });
}

}  // namespace pellucine::api
