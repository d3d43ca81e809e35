/*
 * Builds the show page and the season page from the catalogue queries, the signed-in person's
 * watch state and an optional integrations service, and registers their two GET routes. The
 * Describe functions declare the JSON shape of each record; describeSeason is shared because
 * SeasonDetail carries the Season members at its top level. getShow sums season counts and file
 * statistics, then adds the person's data and finally Sonarr and request data. getSeason groups
 * file records per episode, derives air state, newness and watched counts, then rebuilds the
 * season record and overlays Sonarr data. Without a viewer the per-person parts keep their
 * defaults.
 */
#include "api/shows.h"

#include <algorithm>
#include <set>

#include "api/access.h"
#include "api/watchlists.h"
#include "db/errors.h"
#include "db/stored_time.h"
#include "library/library.h"
#include "library/paths.h"

namespace pellucine::api {

// ---------------------------------------------------------------- records

namespace {

// The Season members, for Season itself and for the season page that carries
// them at its top level.
template <class T>
void describeSeason(Record<T>& r) {
  // The Season member pointer is cast to a member pointer of T, which works because T is Season or
  // derives from it, as SeasonDetail does.
  auto field = [&r]<class V>(std::string name, V Season::*m, FieldOpts o = {}) {
    r.Field(std::move(name), static_cast<V T::*>(m), std::move(o));
  };
  field("id", &Season::id);
  field("showId", &Season::showId);
  field("number", &Season::number, {.doc = "Season number, 0 for specials"});
  field("name", &Season::name);
  field("overview", &Season::overview);
  field("airDate", &Season::airDate, {.doc = "YYYY-MM-DD", .omit_empty = true});
  field("posterPath", &Season::posterPath, {.omit_empty = true});
  field("posterSource", &Season::posterSource,
        {.doc = "Set only when an admin chose the poster", .omit_empty = true, .enum_values = {"tmdb", "upload", "url"}});
  field("episodeCount", &Season::episodeCount,
        {.doc = "The episodes TMDB lists for the season, plus those named after files it does not list yet"});
  field("availableCount", &Season::availableCount, {.doc = "Episodes with a present file"});
  field("watchedCount", &Season::watchedCount,
        {.doc = "Episodes the signed-in person finished; on the show page only those with a present file"});
  field("monitored", &Season::monitored,
        {.doc = "Sonarr monitors the season; absent when no Sonarr holds the show", .omit_empty = true,
         .required = false});
  field("request", &Season::request,
        {.doc = "The newest request naming the season that is not yet available", .omit_empty = true,
         .required = false});
}

}  // namespace

void Describe(Record<Season>& r) {
  r.Name("Season");
  describeSeason(r);
}

void Describe(Record<NextEpisode>& r) {
  r.Name("NextEpisode");
  r.Field("episodeId", &NextEpisode::episodeId);
  r.Field("seasonNumber", &NextEpisode::seasonNumber);
  r.Field("episodeNumber", &NextEpisode::episodeNumber);
  r.Field("title", &NextEpisode::title);
  r.Field("fileId", &NextEpisode::fileId, {.doc = "The newest of the episode's present files"});
}

// describeShow writes the Show members first, so they stand at the top level of the show page.
void Describe(Record<ShowDetail>& r) {
  r.Name("ShowDetail");
  describeShow(r);
  r.Field("seasons", &ShowDetail::seasons, {.doc = "By number, specials (0) first"});
  r.Field("totalEpisodes", &ShowDetail::totalEpisodes, {.doc = "The seasons' episode counts together"});
  r.Field("quality", &ShowDetail::quality,
          {.doc = "Label of the tallest present episode file", .omit_empty = true,
           .enum_values = {"", "4K", "1080p", "720p", "SD"}});
  r.Field("hdr", &ShowDetail::hdr, {.doc = "Some present episode file is HDR"});
  r.Field("totalSize", &ShowDetail::totalSize, {.doc = "Bytes of the present episode files, each file once"});
  r.Field("fileCount", &ShowDetail::fileCount, {.doc = "Distinct present episode files"});
  r.Field("addedAt", &ShowDetail::addedAt, {.doc = "When the newest present file arrived", .omit_empty = true});
  r.Field("nextEpisode", &ShowDetail::nextEpisode,
          {.doc = "The episode the signed-in person would play next; never a special", .omit_empty = true});
  r.Field("managedBy", &ShowDetail::managedBy,
          {.doc = "The Sonarr connection that holds the show", .omit_empty = true, .required = false});
  r.Field("following", &ShowDetail::following, {.doc = "The signed-in person follows the show", .required = false});
  r.Field("watchlists", &ShowDetail::watchlists,
          {.doc = "The signed-in person's watchlists that hold the show, oldest first", .required = false});
  r.Field("crew", &ShowDetail::crew,
          {.doc = "Its creators; empty until credits with person IDs are fetched", .required = false});
  r.Field("tracks", &ShowDetail::tracks,
          {.doc = "The sound and subtitles the signed-in person picked for the show", .omit_empty = true,
           .required = false});
}

void Describe(Record<Episode>& r) {
  r.Name("Episode");
  r.Field("id", &Episode::id);
  r.Field("seasonId", &Episode::seasonId);
  r.Field("number", &Episode::number);
  r.Field("title", &Episode::title);
  r.Field("overview", &Episode::overview);
  r.Field("airDate", &Episode::airDate, {.doc = "YYYY-MM-DD", .omit_empty = true});
  r.Field("stillPath", &Episode::stillPath, {.omit_empty = true});
  r.Field("runtimeMin", &Episode::runtimeMin, {.doc = "Runtime in minutes", .omit_empty = true});
  r.Field("rating", &Episode::rating, {.doc = "TMDB vote average, 0 to 10", .omit_empty = true});
  r.Field("files", &Episode::files, {.doc = "Its present files, by path"});
  r.Field("hasFile", &Episode::hasFile, {.doc = "It has a present file"});
  r.Field("aired", &Episode::aired,
          {.doc = "It aired today or earlier (UTC); always true for an episode named after a file"});
  r.Field("addedAt", &Episode::addedAt, {.doc = "When its newest present file arrived", .omit_empty = true});
  r.Field("isNew", &Episode::isNew,
          {.doc = "Its newest file arrived less than 7 days ago and the signed-in person has not finished it"});
  r.Field("watch", &Episode::watch, {.doc = "The signed-in person's progress", .omit_empty = true});
  r.Field("monitored", &Episode::monitored,
          {.doc = "Sonarr monitors the episode; absent when no Sonarr holds the show", .omit_empty = true,
           .required = false});
  r.Field("download", &Episode::download,
          {.doc = "Its item in Sonarr's download queue", .omit_empty = true, .required = false});
  r.Field("request", &Episode::request,
          {.doc = "For an episode without a present file: its season's request", .omit_empty = true,
           .required = false});
}

void Describe(Record<SeasonDetail>& r) {
  r.Name("SeasonDetail");
  describeSeason(r);
  r.Field("show", &SeasonDetail::show);
  r.Field("episodes", &SeasonDetail::episodes, {.doc = "By number"});
}

// A missing air date or poster path becomes an empty string, which omit_empty then leaves out of
// the JSON.
Season seasonFromDB(const db::Season& row, int64_t available) {
  return Season{.id = row.ID,
                .showId = row.ShowID,
                .number = row.Number,
                .name = row.Name,
                .overview = row.Overview,
                .airDate = row.AirDate.value_or(""),
                .posterPath = row.PosterPath.value_or(""),
                .posterSource = row.PosterSource,
                .episodeCount = row.EpisodeCount,
                .availableCount = available};
}

// ---------------------------------------------------------------- integrations

std::map<int64_t, RequestState> seasonRequests(const core::Context& ctx, Integrations* service, const Viewer& viewer,
                                               int64_t tmdb_id) {
  std::map<int64_t, RequestState> out;
  // Without a service or a viewer there is nobody to ask for, so the map stays empty.
  if (!service || !viewer) return out;
  for (const auto& req : service->ForMedia(ctx, *viewer, "tv", tmdb_id)) {
    // Available requests are skipped; try_emplace keeps the first request met for each season, so
    // ForMedia's order decides which one wins.
    if (req.status == "available") continue;
    for (int64_t season : req.seasons) out.try_emplace(season, req);
  }
  return out;
}

// A missing library or unreadable roots give no item, while unreadable file paths only give an
// empty Paths list.
std::optional<LibraryShowItem> libraryShowItem(const core::Context& ctx, const db::Show& show, BrowseAreaQueries& q) {
  auto lib = q.GetLibrary(ctx, show.LibraryID);
  if (!lib) return std::nullopt;
  auto roots = library::Roots(ctx, q, *lib);
  if (!roots) return std::nullopt;
  auto paths = q.ListShowFilePaths(ctx, show.ID);
  return LibraryShowItem{std::move(*roots), show.TmdbID, paths ? std::move(*paths) : std::vector<std::string>{}};
}

// ---------------------------------------------------------------- the show page

namespace {

core::Result<db::Show> showRow(const core::Context& ctx, BrowseAreaQueries& q, int64_t id) {
  auto row = q.GetShow(ctx, id);
  if (!row) return core::Fail(notFound(row.error(), "show not found"));
  return std::move(*row);
}

// The stored time of an aggregate, when it reads as a time other than zero.
std::optional<core::TimePoint> storedTime(const db::Value& v) {
  auto t = db::ParseTimePtr(toString(v));
  if (!t || *t == core::TimePoint{}) return std::nullopt;
  return t;
}

}  // namespace

core::Result<ShowDetail> getShow(const core::Context& ctx, BrowseDeps& deps, const Viewer& viewer, int64_t id) {
  auto& q = deps.Queries;
  auto row = TRY(showRow(ctx, q, id));
  auto seasons = TRY(q.ListShowSeasons(ctx, row.ID));

  ShowDetail out;
  static_cast<Show&>(out) = showFromDB(row);
  out.crew = crewOf(row.Crew);
  // Example: a season TMDB lists with 4 episodes plus 1 named after a file gets episodeCount 5,
  // and totalEpisodes grows by 5.
  for (const auto& s : seasons) {
    auto season = seasonFromDB(s.Season, s.AvailableCount);
    season.episodeCount += s.FileNamedCount;
    // The Show's own episodeCount counts episodes with a present file, not listed ones.
    out.episodeCount += season.availableCount;
    out.totalEpisodes += season.episodeCount;
    out.seasons.push_back(std::move(season));
  }

  // The statistics sum each present file once, however many episodes it
  // holds, so the size agrees with fileCount.
  auto stats = TRY(q.GetShowFileStats(ctx, row.ID));
  out.quality = qualityLabel(toInt64(stats.MaxHeight));
  out.hdr = toInt64(stats.HasHdr) == 1;
  // TotalSize is null when no present file exists, and the size is then 0.
  out.totalSize = stats.TotalSize ? toInt64(db::Value{*stats.TotalSize}) : 0;
  out.addedAt = storedTime(stats.AddedAt);
  out.fileCount = TRY(q.ListShowFiles(ctx, row.ID));

  if (viewer) {
    std::map<int64_t, int64_t> watched;
    for (const auto& w : TRY(q.ListSeasonWatchedCounts(ctx, viewer->ID, row.ID))) watched[w.SeasonID] = w.Watched;
    // A season missing from the watched counts gets 0, so values from another person can never
    // remain.
    for (auto& s : out.seasons) {
      auto it = watched.find(s.id);
      s.watchedCount = it == watched.end() ? 0 : it->second;
    }
    out.following = TRY(q.IsFollowingShow(ctx, viewer->ID, row.TmdbID));
    out.watchlists = TRY(watchlistsHolding(ctx, q, viewer->ID, "tv", row.TmdbID));
    out.tracks = TRY(showTracks(ctx, viewer->ID, row.TmdbID, q));
    // Having no next episode leaves nextEpisode absent; any other query error fails the whole
    // page.
    if (auto next = q.NextUnwatchedEpisode(ctx, viewer->ID, row.ID)) {
      out.nextEpisode = NextEpisode{.episodeId = next->EpisodeID,
                                    .seasonNumber = next->SeasonNumber,
                                    .episodeNumber = next->EpisodeNumber,
                                    .title = next->Title,
                                    .fileId = toInt64(next->FileID)};
    } else if (!next.error().Is(db::kErrNoRows)) {
      return core::Fail(next.error());
    }
  }

  // Everything from Sonarr and the requests is added only when an integrations service is
  // configured.
  if (auto* service = deps.Integrations.get()) {
    auto requests = seasonRequests(ctx, service, viewer, row.TmdbID);
    SonarrSeasons held;
    // When the show's library item cannot be built, held stays default: managedBy is empty and no
    // season gets a monitored flag.
    if (auto item = libraryShowItem(ctx, row, q)) held = service->SeriesSeasons(item->Roots, item->TmdbID, item->Paths);
    out.managedBy = held.Name;
    for (auto& s : out.seasons) {
      // Both Sonarr's seasons and the requests are keyed by season number, not by season row ID.
      if (auto it = held.Seasons.find(s.number); it != held.Seasons.end()) s.monitored = it->second;
      if (auto it = requests.find(s.number); it != requests.end()) s.request = it->second;
    }
  }
  return out;
}

// ---------------------------------------------------------------- the season page

namespace {

// The date of t in UTC, YYYY-MM-DD.
std::string utcDate(core::TimePoint t) { return db::FormatTime(t).substr(0, 10); }

}  // namespace

core::Result<SeasonDetail> getSeason(const core::Context& ctx, BrowseDeps& deps, const Viewer& viewer, int64_t id,
                                     int64_t number) {
  auto& q = deps.Queries;
  auto show = TRY(showRow(ctx, q, id));
  // The library is needed for its roots, which file records are built against.
  auto lib = TRY(q.GetLibrary(ctx, show.LibraryID));
  auto season_row = q.GetSeasonByNumber(ctx, show.ID, number);
  if (!season_row) return core::Fail(notFound(season_row.error(), "season not found"));
  auto episode_rows = TRY(q.ListSeasonEpisodes(ctx, season_row->ID));
  auto links = TRY(q.ListSeasonFiles(ctx, season_row->ID));
  auto roots = TRY(library::Roots(ctx, q, lib));

  // One record per link, so a file holding two episodes stands under both.
  std::vector<MediaFile> records;
  // records[i] is built from links[i], and the grouping below pairs them by index, so records must
  // keep the length and order of links.
  records.reserve(links.size());
  for (const auto& l : links) records.push_back(mediaFileFromDB(library::RootOf(roots, l.MediaFile.Path), l.MediaFile));
  TRY(decorateRecordingFiles(ctx, deps.Recordings.get(), records));
  std::map<int64_t, std::vector<MediaFile>> by_episode;
  for (size_t i = 0; i < links.size(); ++i) by_episode[links[i].EpisodeID].push_back(std::move(records[i]));

  SeasonDetail out;
  out.show = showFromDB(show);
  // The time comes from deps, so a test clock decides both today's date and newness.
  const auto now = deps.Now();
  const std::string today = utcDate(now);

  std::map<int64_t, db::WatchState> states;
  if (viewer) {
    // Watch states are keyed by item ID, which for episodes is the episode row ID.
    for (auto& st : TRY(q.ListShowWatchStates(ctx, viewer->ID, show.ID))) states.emplace(st.ItemID, std::move(st));
  }

  int64_t available = 0, watched = 0, file_named = 0;
  for (const auto& row : episode_rows) {
    Episode e{.id = row.ID,
              .seasonId = row.SeasonID,
              .number = row.Number,
              .title = row.Title,
              .overview = row.Overview,
              .airDate = row.AirDate.value_or(""),
              .stillPath = row.StillPath.value_or(""),
              .runtimeMin = row.RuntimeMin.value_or(0),
              .rating = row.Rating.value_or(0)};
    if (auto it = by_episode.find(row.ID); it != by_episode.end()) {
      for (auto& f : it->second) {
        // Files that are not present count neither for addedAt nor for hasFile.
        if (f.status != "present") continue;
        if (!e.addedAt || f.addedAt > *e.addedAt) e.addedAt = f.addedAt;
        e.files.push_back(f);
      }
    }
    e.hasFile = !e.files.empty();
    // YYYY-MM-DD strings compare in date order. Example: with today "2025-06-10", "2025-06-10" has
    // aired and "2025-06-11" has not; an empty date has not.
    e.aired = !e.airDate.empty() && e.airDate <= today;
    // An episode named after a file always counts as aired and is added to the season's episode
    // count below.
    if (row.FileNamed == 1) {
      e.aired = true;
      ++file_named;
    }
    const db::WatchState* st = nullptr;
    if (auto it = states.find(row.ID); it != states.end()) {
      st = &it->second;
      e.watch = watchFromDB(*st);
      // Unlike the show page, the season page counts every completed episode, whether or not it
      // has a present file.
      if (st->Completed != 0) ++watched;
    }
    // Without a viewer st is null, so any episode whose newest present file arrived within kNewFor
    // is new.
    e.isNew = e.addedAt && now - *e.addedAt < kNewFor && (!st || st->Completed == 0);
    if (e.hasFile) ++available;
    out.episodes.push_back(std::move(e));
  }

  // This overwrites the season members with fresh values, so the episode count, watched count and
  // request must be set after it.
  static_cast<Season&>(out) = seasonFromDB(*season_row, available);
  out.episodeCount += file_named;
  out.watchedCount = watched;

  if (auto* service = deps.Integrations.get()) {
    auto requests = seasonRequests(ctx, service, viewer, show.TmdbID);
    if (auto it = requests.find(out.number); it != requests.end()) out.request = it->second;

    // Three files are enough for Sonarr to recognise the series by.
    std::vector<std::string> paths;
    // Up to three distinct present paths in link order; a file linked to two episodes appears
    // twice in links, hence the check for duplicates.
    for (const auto& l : links) {
      if (paths.size() == 3) break;
      if (l.MediaFile.Status == "present" && std::find(paths.begin(), paths.end(), l.MediaFile.Path) == paths.end())
        paths.push_back(l.MediaFile.Path);
    }
    // A season without present files falls back to paths from the whole show.
    if (paths.empty()) paths = TRY(q.ListShowFilePaths(ctx, show.ID));

    // No series means no Sonarr holds the show, and every monitored and download flag stays
    // absent.
    if (auto held = service->Series(ctx, roots, show.TmdbID, paths)) {
      if (auto it = held->Seasons.find(out.number); it != held->Seasons.end()) out.monitored = it->second;
      for (auto& e : out.episodes) {
        // Episodes are matched by the pair of season number and episode number.
        auto it = held->Episodes.find({out.number, e.number});
        if (it == held->Episodes.end()) continue;
        e.monitored = it->second.Monitored;
        e.download = it->second.Queued;
      }
    }
    for (auto& e : out.episodes) {
      // Only episodes without a present file carry the season's request; without a season request
      // they carry none.
      if (!e.hasFile) e.request = out.request;
    }
  }
  return out;
}

// ---------------------------------------------------------------- routes

namespace {

struct ShowIDInput {
  int64_t id = 0;
};
void Describe(Record<ShowIDInput>& r) { r.Path("id", &ShowIDInput::id, {.doc = "Show ID."}); }

struct SeasonInput {
  int64_t id = 0;
  int64_t number = 0;
};
void Describe(Record<SeasonInput>& r) {
  r.Path("id", &SeasonInput::id, {.doc = "Show ID."});
  // Season 0 is allowed, since it holds the specials.
  r.Path("number", &SeasonInput::number, {.doc = "Season number; 0 is specials.", .minimum = 0});
}

struct GetShowOutput {
  ShowDetail body;
};
void Describe(Record<GetShowOutput>& r) { r.Body(&GetShowOutput::body); }

struct GetSeasonOutput {
  SeasonDetail body;
};
void Describe(Record<GetSeasonOutput>& r) { r.Body(&GetSeasonOutput::body); }

// An anonymous request yields an empty Viewer, so the pages leave out all per-person data.
Viewer viewerOf(const httpd::Request& r) {
  auto u = userFrom(r);
  if (!u) return std::nullopt;
  return RequestPerson{.ID = u->ID, .Name = u->Name, .Admin = effectiveAdmin(r, *u)};
}

}  // namespace

void registerShowPages(API& api, const std::shared_ptr<BrowseDeps>& deps) {
  Register<ShowIDInput, GetShowOutput>(
      api,
      browseOp({.method = "GET", .path = "/api/shows/{id}", .operation_id = "getShow",
                .summary = "Get a show with its seasons", .tags = {"browse"}, .errors = {401, 404}},
               deps),
      [deps](httpd::Request& r, ShowIDInput& in) -> core::Result<GetShowOutput> {
        return GetShowOutput{TRY(getShow(r.ctx, *deps, viewerOf(r), in.id))};
      });
  Register<SeasonInput, GetSeasonOutput>(
      api,
      browseOp({.method = "GET", .path = "/api/shows/{id}/seasons/{number}", .operation_id = "getSeason",
                .summary = "Get a season with its episodes and files", .tags = {"browse"}, .errors = {401, 404}},
               deps),
      [deps](httpd::Request& r, SeasonInput& in) -> core::Result<GetSeasonOutput> {
        return GetSeasonOutput{TRY(getSeason(r.ctx, *deps, viewerOf(r), in.id, in.number))};
      });
}

}  // namespace pellucine::api
