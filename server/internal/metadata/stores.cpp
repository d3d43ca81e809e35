// Film look-ups, and the stores of TMDB films, shows, seasons and of
// episodes that only a file name knows.
#include <nlohmann/json.hpp>

#include "core/path.h"
#include "core/text.h"
#include "library/paths.h"
#include "metadata/pipeline.h"
#include "db/stored_time.h"
#include "metadata/matcher.h"
#include "people/people.h"
#include "related/tags.h"
#include "trailers/trailers.h"

namespace pellucine::metadata {

namespace {

// Empty text becomes nullopt, so optional columns get NULL instead of an empty string.
std::optional<std::string> TextOrNull(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// Zero of any number type, such as a runtime or rating, counts as absent.
template <class N>
std::optional<N> NumberOrNull(N n) {
  if (n == 0) return std::nullopt;
  return n;
}

}  // namespace

// A year of 0 or below from tmdb::Year is treated as no year.
std::optional<int64_t> yearPtr(std::string_view date) {
  int64_t y = tmdb::Year(date);
  if (y > 0) return y;
  return std::nullopt;
}

// Keeps genre names only, as a JSON array; the replace handler substitutes invalid UTF-8 instead
// of throwing.
std::string GenresJSON(const std::vector<tmdb::Genre>& genres) {
  auto list = nlohmann::json::array();
  for (const auto& g : genres) list.push_back(g.Name);
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Searches with the year first and, only when that finds nothing, again without it; results are
// ranked against this single title reading.
core::Result<std::vector<Candidate>> Matcher::searchOne(const core::Context& ctx, std::string_view kind,
                                                        std::string_view title, std::optional<int> year,
                                                        std::string_view country) {
  auto found = TRY(search(ctx, kind, title, year));
  if (found.empty() && year) found = TRY(search(ctx, kind, title, std::nullopt));
  return rank({Reading{std::string(title), year}}, country, found);
}

core::Result<std::vector<Candidate>> Matcher::searchMovies(const core::Context& ctx, std::string_view query,
                                                           std::optional<int> year) {
  std::string_view text = core::TrimSpace(query);
  // A blank or whitespace-only query fails as a no-match before any TMDB call.
  if (text.empty()) return std::unexpected(noMatch("no title could be read from the file name"));
  return searchOne(ctx, "movie", text, year, "");
}

// A given TMDB id skips search and is stored directly. Otherwise the ranked candidates are
// returned even on failure, and only a confident match is stored.
Matcher::MovieMatch Matcher::matchMovie(const core::Context& ctx, std::optional<int64_t> tmdb_id,
                                        const db::Library& lib, const parser::Guess& g) {
  MovieMatch out;
  auto store = [&](int64_t id) {
    auto row = storeMovie(ctx, id, lib);
    if (row) {
      out.movie = *row;
    } else {
      out.err = row.error();
    }
  };
  if (tmdb_id) {
    store(*tmdb_id);
    return out;
  }
  if (core::TrimSpace(g.Title).empty()) {
    out.err = noMatch("no title could be read from the file name");
    return out;
  }
  Found found = find(ctx, "movie", nullptr, g);
  out.candidates = std::move(found.ranked);
  if (found.err) {
    out.err = std::move(found.err);
  } else if (found.match) {
    store(found.match->TMDBID);
  } else if (!out.candidates.empty()) {
    // Results without a confident match: the message names the top-ranked candidate and its year.
    const Candidate& best = out.candidates.front();
    out.err = noMatch("no confident match for {}; best was {} ({})", core::Quote(g.Title), core::Quote(best.Title),
                      best.Year);
  } else {
    out.err = noMatch("no results on TMDB for {}", core::Quote(g.Title));
  }
  return out;
}

// Fetches the film and fills the upsert fields, then writes the film, its people and its related
// tags in one write callback, where any failing step ends the call with its error. Returns the
// stored row's ID.
core::Result<int64_t> Matcher::storeMovie(const core::Context& ctx, int64_t tmdb_id, const db::Library& lib) {
  if (!tmdb_) return core::Fail(tmdb::kErrTMDBNoKey);
  const tmdb::Movie m = TRY(tmdb_->GetMovie(ctx, tmdb_id));
  const core::TimePoint now = opts_.Clock->Now();
  db::UpsertMovieParams p;
  p.LibraryID = lib.ID;
  p.TmdbID = tmdb_id;
  p.ImdbID = TextOrNull(m.IMDBID);
  p.Title = m.Title;
  p.OriginalTitle = TextOrNull(m.OriginalTitle);
  p.Year = yearPtr(m.ReleaseDate);
  p.ReleaseDate = TextOrNull(m.ReleaseDate);
  p.Overview = m.Overview;
  p.Tagline = TextOrNull(m.Tagline);
  p.RuntimeMin = NumberOrNull(m.Runtime);
  p.Genres = GenresJSON(m.Genres);
  p.Rating = NumberOrNull(m.VoteAverage);
  p.PosterPath = TextOrNull(m.PosterPath);
  p.BackdropPath = TextOrNull(m.BackdropPath);
  p.Credits = people::CreditsJSON(m.Credits);
  // Written even when empty: an empty rating was looked up, NULL was not.
  p.ContentRating = m.ReleaseDates.Certification("US");
  p.Trailers = trailers::Encode(trailers::Choose(m.Videos.Results));
  // The trailer check is stamped with the same clock reading passed to the people and tags stores.
  p.TrailersCheckedAt = db::FormatTime(now);
  int64_t id = 0;
  TRY(write(ctx, [&](Queries& q) -> core::Status {
    auto row = TRY(q.UpsertMovie(ctx, p));
    id = row.ID;
    TRY(people::StoreMovie(ctx, q, id, &m, now));
    return related::StoreMovie(ctx, q, id, &m, now);
  }));
  return id;
}

// Upserts the season with an episode count taken from the fetched episode list, then each episode
// under it; the first failing upsert is returned.
core::Result<db::Season> writeSeason(const core::Context& ctx, Queries& q, const tmdb::Season& season,
                                     const db::Show& show) {
  auto row = TRY(q.UpsertSeason(ctx, show.ID, season.SeasonNumber, season.Name, season.Overview,
                                TextOrNull(season.AirDate), TextOrNull(season.PosterPath),
                                static_cast<int64_t>(season.Episodes.size())));
  for (const auto& e : season.Episodes) {
    db::UpsertEpisodeParams p;
    p.SeasonID = row.ID;
    p.ShowID = show.ID;
    p.Number = e.EpisodeNumber;
    p.Title = e.Name;
    p.Overview = e.Overview;
    p.AirDate = TextOrNull(e.AirDate);
    p.StillPath = TextOrNull(e.StillPath);
    p.RuntimeMin = NumberOrNull(e.Runtime);
    p.Rating = NumberOrNull(e.VoteAverage);
    TRY(q.UpsertEpisode(ctx, p));
  }
  return row;
}

core::Result<db::Show> Matcher::storeShow(const core::Context& ctx, int64_t tmdb_id, const db::Library& lib) {
  if (!tmdb_) return core::Fail(tmdb::kErrTMDBNoKey);
  const tmdb::TVShow show = TRY(getTV(ctx, tmdb_id));
  // Every listed season in full, four at a time; a season TMDB lists but
  // does not answer for is written from the list alone.
  std::vector<std::optional<tmdb::Season>> full(show.Seasons.size());
  // A season answering not-found leaves full[i] empty; any other error stops the fetch.
  TRY(forEachLimited(ctx, show.Seasons.size(), 4, [&](const core::Context& c, size_t i) -> core::Status {
    auto s = tmdb_->GetSeason(c, tmdb_id, show.Seasons[i].SeasonNumber);
    if (!s) {
      if (s.error().Is(tmdb::kErrTMDBNotFound)) return {};
      return core::Fail(s.error());
    }
    full[i] = std::move(*s);
    return {};
  }));
  // Cancellation during the fetch is reported even when no season call failed, with kCanceled if
  // the context stored no error.
  if (ctx.Done()) return core::Fail(ctx.Err().value_or(core::Error(core::kCanceled)));

  const core::TimePoint now = opts_.Clock->Now();
  db::UpsertShowParams p;
  p.LibraryID = lib.ID;
  p.TmdbID = tmdb_id;
  p.Title = show.Name;
  p.OriginalTitle = TextOrNull(show.OriginalName);
  p.Year = yearPtr(show.FirstAirDate);
  p.FirstAirDate = TextOrNull(show.FirstAirDate);
  p.Overview = show.Overview;
  p.Status = TextOrNull(show.Status);
  p.Genres = GenresJSON(show.Genres);
  p.Rating = NumberOrNull(show.VoteAverage);
  p.PosterPath = TextOrNull(show.PosterPath);
  p.BackdropPath = TextOrNull(show.BackdropPath);
  p.LastAirDate = TextOrNull(show.LastAirDate);
  if (show.NextEpisode) p.NextAirDate = TextOrNull(show.NextEpisode->AirDate);
  p.Credits = people::CreditsJSON(show.Credits);
  p.ContentRating = show.ContentRatings.Certification("US");
  db::Show stored;
  TRY(write(ctx, [&](Queries& q) -> core::Status {
    stored = TRY(q.UpsertShow(ctx, p));
    TRY(related::StoreShow(ctx, q, stored.ID, &show, now));
    TRY(people::StoreShow(ctx, q, stored.ID, &show, now));
    // Each season is first written from the show's summary with TMDB's count. It is then written
    // again in full when its details came back, and that count comes from the listed episodes.
    for (size_t i = 0; i < show.Seasons.size(); ++i) {
      const auto& s = show.Seasons[i];
      TRY(q.UpsertSeason(ctx, stored.ID, s.SeasonNumber, s.Name, s.Overview, TextOrNull(s.AirDate),
                         TextOrNull(s.PosterPath), s.EpisodeCount));
      if (full[i]) TRY(writeSeason(ctx, q, *full[i], stored));
    }
    return {};
  }));
  return stored;
}

core::Result<db::Season> Matcher::storeSeason(const core::Context& ctx, int64_t number, const db::Show& show) {
  if (!tmdb_) return core::Fail(tmdb::kErrTMDBNoKey);
  auto season = tmdb_->GetSeason(ctx, show.TmdbID, number);
  if (!season) {
    // Not-found becomes an unlisted error naming the show and season; other errors pass through.
    if (season.error().Is(tmdb::kErrTMDBNotFound))
      return std::unexpected(unlisted("{} has no season {} on TMDB", core::Quote(show.Title), number));
    return std::unexpected(season.error());
  }
  db::Season stored;
  TRY(write(ctx, [&](Queries& q) -> core::Status {
    stored = TRY(writeSeason(ctx, q, *season, show));
    return {};
  }));
  return stored;
}

// Creates seasons and episodes titled from the file for numbers TMDB lacks, returning episode IDs
// in season order, then list order. Any season below 1, empty episode list or episode below 1
// makes the call return an empty list, not an error.
core::Result<std::vector<int64_t>> Matcher::linkFileNamed(const core::Context& ctx, int64_t tmdb_show_id,
                                                          const std::map<int64_t, std::vector<int64_t>>& numbers,
                                                          std::string_view path, const db::Library& lib) {
  if (numbers.empty()) return std::vector<int64_t>{};
  for (const auto& [season, episodes] : numbers) {
    if (season < 1 || episodes.empty()) return std::vector<int64_t>{};
    for (int64_t e : episodes)
      if (e < 1) return std::vector<int64_t>{};
  }
  const std::string title = fileTitle(path);
  // Held until return, covering both the show read and the write.
  Held held(shows_.lock(lib.ID, tmdb_show_id));
  const db::Show show = TRY(q_.GetShowByTMDB(ctx, lib.ID, tmdb_show_id));
  std::vector<int64_t> ids;
  TRY(write(ctx, [&](Queries& q) -> core::Status {
    // Cleared so each run of the callback starts from an empty list.
    ids.clear();
    for (const auto& [number, episodes] : numbers) {
      // IDs are read back by number after each insert, so they belong to whichever row holds that
      // number afterwards.
      TRY(q.InsertFileNamedSeason(ctx, show.ID, number, fmt::format("Season {}", number)));
      const db::Season season = TRY(q.GetSeasonByNumber(ctx, show.ID, number));
      for (int64_t e : episodes) {
        TRY(q.InsertFileNamedEpisode(ctx, season.ID, show.ID, e, title));
        const db::Episode episode = TRY(q.GetEpisodeByNumber(ctx, season.ID, e));
        ids.push_back(episode.ID);
      }
    }
    return {};
  }));
  return ids;
}

}  // namespace pellucine::metadata
