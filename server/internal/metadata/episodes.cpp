// Episode files: finding their show, linking them by numbers, by a season
// named after its year or by the air date of a daily show.
#include <algorithm>
#include <chrono>
#include <exception>
#include <set>

#include <date/date.h>
#include <date/tz.h>
#include <re2/re2.h>

#include "db/errors.h"
#include "metadata/matcher.h"
#include "metadata/patterns.h"
#include "metadata/pipeline.h"

namespace pellucine::metadata {

namespace {

// Used both when the guess lacks usable numbers in matchEpisode and as the final fallback in
// linkGuess, so a file with neither an air date nor a season plus episodes gets the same message.
constexpr const char* kNoNumbers = "could not read a season and episode number from the file name";
constexpr const char* kNoShowName = "no show name could be read from the folder or file name";



// Splits only on the space character, so tabs stay inside words; runs of spaces collapse and empty
// or all-space input gives an empty vector, e.g. "  a  b " yields {"a", "b"}.
std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Widens the parser's int episode numbers to the int64 form that linkEpisodes takes.
std::vector<int64_t> Wide(const std::vector<int>& ns) { return {ns.begin(), ns.end()}; }

// Today in the server's local zone, plus days, as YYYY-MM-DD.
std::string LocalDatePlus(core::TimePoint now, int days) {
  // If the zone database cannot be read, current_zone throws; zone then stays null and the day
  // below is taken in UTC instead.
  const date::time_zone* zone = nullptr;
  try {
    zone = date::current_zone();
  } catch (const std::exception&) {
  }
  date::sys_days day;
  if (zone) {
    // The local day can differ from the UTC day: 23:30 UTC in a zone two hours ahead is 01:30 on
    // the next date, so the next date is used.
    auto local = zone->to_local(std::chrono::time_point_cast<std::chrono::seconds>(now));
    day = date::sys_days(date::floor<date::days>(local).time_since_epoch());
  } else {
    day = date::floor<date::days>(now);
  }
  // Adding days rolls over months and years, e.g. 25 December plus 14 days gives 8 January of the
  // following year.
  return date::format("%Y-%m-%d", day + date::days(days));
}

}  // namespace

// The country part is split off first; a query that is only a country or only spaces fails with
// kNoShowName before any search is made.
core::Result<std::vector<Candidate>> Matcher::searchShows(const core::Context& ctx, std::string_view query,
                                                          std::optional<int> year) {
  auto [rest, country] = splitCountry(query);
  if (core::TrimSpace(rest).empty()) return std::unexpected(noMatch(kNoShowName));
  return searchOne(ctx, "tv", core::TrimSpace(rest), year, country);
}

// Tries, in order: a season rule, a caller-given show id, a search on the guessed title, then the
// show already stored for the file's folder; each stage returns as soon as it decides.
Matcher::EpisodeMatch Matcher::matchEpisode(const core::Context& ctx, std::optional<int64_t> tmdb_id,
                                            const db::Library& lib, const db::MediaFile& file,
                                            const parser::Guess& g) {
  EpisodeMatch out;
  // A dated guess needs no season, but a numbered one needs both a season and at least one
  // episode.
  if (g.Kind != parser::Kind::kEpisode || (g.AirDate.empty() && (!g.Season || g.Episodes.empty()))) {
    out.err = noMatch(kNoNumbers);
    return out;
  }
  // When a season rule applies, its outcome is final, success or error, and no search is made.
  if (auto rule = seasonRule(ctx, lib, file, g)) {
    auto ids = linkByRule(ctx, *rule, lib, g);
    if (ids) {
      out.episodes = std::move(*ids);
    } else {
      out.err = ids.error();
    }
    return out;
  }
  if (tmdb_id) return linkOrName(ctx, *tmdb_id, lib, file, g);
  // The title is checked with its country removed, so a title that is only a country counts as
  // having no show name.
  if (core::TrimSpace(splitCountry(g.Title).first).empty()) {
    out.err = noMatch(kNoShowName);
    return out;
  }
  Found found = find(
      ctx, "tv", [&](const Candidate& c, bool first) { return fitsShow(ctx, c.TMDBID, first, g); }, g);
  // Even on a search error the ranked candidates are handed back so they can be shown.
  if (found.err) {
    out.candidates = std::move(found.ranked);
    out.err = std::move(found.err);
    return out;
  }
  std::optional<int64_t> show;
  if (found.match) {
    show = found.match->TMDBID;
  } else {
    // With no confident search match, fall back to a show already linked to another file in the
    // same title folder.
    show = folderShow(ctx, lib, file);
  }
  if (show) {
    out = linkOrName(ctx, *show, lib, file, g);
    // Set after linkOrName because that call replaces out wholesale.
    out.candidates = std::move(found.ranked);
    return out;
  }
  out.candidates = std::move(found.ranked);
  // The error names the top-ranked candidate, telling a near miss apart from an empty result.
  if (!out.candidates.empty()) {
    const Candidate& best = out.candidates.front();
    out.err = noShow("no confident match for show {}; best was {} ({})", core::Quote(g.Title),
                     core::Quote(best.Title), best.Year);
  } else {
    out.err = noShow("no results on TMDB for show {}", core::Quote(g.Title));
  }
  return out;
}

// Returns true only when Add reports the "show/season" key (e.g. "2401/1") as new; the callers use
// it to limit extra season fetches.
bool Matcher::refetchSeason(int64_t tmdb_show_id, int64_t season) {
  return refetched_.Add(fmt::format("{}/{}", tmdb_show_id, season));
}

core::Result<std::vector<int64_t>> Matcher::linkEpisodes(const core::Context& ctx, int64_t tmdb_show_id,
                                                         int64_t season, const std::vector<int64_t>& episodes,
                                                         const db::Library& lib) {
  // The per library and show lock keeps concurrent callers from storing the same show twice; the
  // four-worker test expects one show row.
  Held held(shows_.lock(lib.ID, tmdb_show_id));
  db::Show show;
  if (auto got = q_.GetShowByTMDB(ctx, lib.ID, tmdb_show_id)) {
    show = std::move(*got);
  } else if (got.error().Is(db::kErrNoRows)) {
    show = TRY(storeShow(ctx, tmdb_show_id, lib));
  } else {
    return std::unexpected(got.error());
  }

  db::Season stored;
  bool fresh = false;
  auto got = q_.GetSeasonByNumber(ctx, show.ID, season);
  if (!got && !got.error().Is(db::kErrNoRows)) return std::unexpected(got.error());
  // The season is stored again when it is absent, when the stored row is file-named, or when it
  // has no episodes yet.
  bool store = !got || got->FileNamed != 0;
  if (!store) {
    stored = *got;
    store = TRY(q_.ListSeasonEpisodes(ctx, stored.ID)).empty();
  }
  if (store) {
    stored = TRY(storeSeason(ctx, season, show));
    // fresh stops a second fetch in the same call when the season was just stored.
    fresh = true;
  }

  std::vector<int64_t> found, missing;
  // Episodes that exist but are file-named count as missing, so a refetch gets the chance to
  // replace them with TMDB's rows; the vectors are cleared because look runs again after a
  // refetch.
  auto look = [&]() -> core::Status {
    found.clear();
    missing.clear();
    for (int64_t n : episodes) {
      auto e = q_.GetEpisodeByNumber(ctx, stored.ID, n);
      if (e && e->FileNamed == 0) {
        found.push_back(e->ID);
      } else if (e || e.error().Is(db::kErrNoRows)) {
        missing.push_back(n);
      } else {
        return core::Fail(e.error());
      }
    }
    return {};
  };
  TRY(look());
  // A refetch happens only when something is missing, the season was not stored in this call, and
  // refetchSeason allows it for this show and season.
  if (!missing.empty() && !fresh && refetchSeason(tmdb_show_id, season)) {
    stored = TRY(storeSeason(ctx, season, show));
    TRY(look());
  }
  // Any hit is a success with only the found ids, e.g. episodes {3, 4} with 4 unlisted return just
  // episode 3's id.
  if (!found.empty()) return found;
  // The unlisted error is what lets fileNamed create rows from the file name.
  return std::unexpected(
      unlisted("season {} of {} has no episode {} on TMDB", season, core::Quote(show.Title), numberList(missing)));
}

core::Result<std::vector<int64_t>> Matcher::linkGuess(const core::Context& ctx, int64_t tmdb_show_id,
                                                      const db::Library& lib, const parser::Guess& g) {
  // An air date takes precedence over any season and episode numbers in the guess.
  if (!g.AirDate.empty()) return std::vector<int64_t>{TRY(linkByDate(ctx, tmdb_show_id, lib, g))};
  if (g.Season && !g.Episodes.empty()) {
    int64_t season = *g.Season;
    // A season of 1900 or more is read as a year: 2019 becomes the number of the season that first
    // aired in 2019.
    if (season >= 1900) season = TRY(seasonForYear(ctx, tmdb_show_id, season, lib));
    return linkEpisodes(ctx, tmdb_show_id, season, Wide(g.Episodes), lib);
  }
  return std::unexpected(noMatch(kNoNumbers));
}

core::Result<db::Show> Matcher::ensureShow(const core::Context& ctx, int64_t tmdb_show_id, const db::Library& lib) {
  Held held(shows_.lock(lib.ID, tmdb_show_id));
  auto got = q_.GetShowByTMDB(ctx, lib.ID, tmdb_show_id);
  // Returns the stored row, or any lookup error other than no rows, without storing.
  if (got || !got.error().Is(db::kErrNoRows)) return got;
  return storeShow(ctx, tmdb_show_id, lib);
}

core::Result<int64_t> Matcher::seasonForYear(const core::Context& ctx, int64_t tmdb_show_id, int64_t year,
                                             const db::Library& lib) {
  // Stored seasons are checked before TMDB's list; specials (season 0) and seasons without an air
  // date are skipped, and the first season whose air date begins with the year's digits wins.
  const db::Show show = TRY(ensureShow(ctx, tmdb_show_id, lib));
  const std::string digits = std::to_string(year);
  for (const auto& s : TRY(q_.ListSeasons(ctx, show.ID))) {
    if (s.Number > 0 && s.AirDate && s.AirDate->starts_with(digits)) return s.Number;
  }
  for (const auto& s : TRY(getTV(ctx, tmdb_show_id)).Seasons) {
    if (s.SeasonNumber > 0 && s.AirDate.starts_with(digits)) return s.SeasonNumber;
  }
  return std::unexpected(noMatch("{} has no season that aired in {} on TMDB", core::Quote(show.Title), year));
}

core::Result<int64_t> Matcher::linkByDate(const core::Context& ctx, int64_t tmdb_show_id, const db::Library& lib,
                                          const parser::Guess& g) {
  const db::Show show = TRY(ensureShow(ctx, tmdb_show_id, lib));
  // Dates in this form compare as text.
  const std::string latest = LocalDatePlus(opts_.Clock->Now(), 14);
  std::vector<std::string> dates;
  // AirDateAlt is a second reading of the same date, such as with day and month swapped; either
  // reading past the cut-off is dropped.
  for (const std::string* d : {&g.AirDate, &g.AirDateAlt}) {
    if (!d->empty() && *d <= latest) dates.push_back(*d);
  }
  if (dates.empty()) {
    return std::unexpected(noMatch("{} is in the future, so no episode of {} has aired on it", g.AirDate,
                                   core::Quote(show.Title)));
  }
  std::vector<db::Episode> eps;
  std::vector<std::string> hit;
  // The first pass reads only stored episodes; the second may refetch a season, and it runs only
  // if the first found nothing.
  for (bool refetch : {false, true}) {
    for (const auto& d : dates) {
      auto on = TRY(episodesOn(ctx, tmdb_show_id, d, refetch, show));
      if (on.empty()) continue;
      hit.push_back(d);
      for (auto& e : on) eps.push_back(std::move(e));
    }
    if (!eps.empty()) break;
  }
  // Specials are removed only when more than one episode is left and something would remain.
  if (eps.size() > 1) eps = TRY(withoutSpecials(ctx, std::move(eps), show));
  if (eps.size() > 1) {
    // A title match wins; otherwise, when all hits share one date, a part number picks by position
    // in episode-number order, e.g. "Part 2" with two episodes takes the higher-numbered one,
    // while "Part 3" is out of range and leaves two.
    if (auto picked = pickByTitle(g.EpisodeTitle, eps)) {
      eps = {*picked};
    } else if (hit.size() == 1) {
      const int n = partNumber(g.EpisodeTitle);
      if (n >= 1 && static_cast<size_t>(n) <= eps.size()) {
        std::stable_sort(eps.begin(), eps.end(),
                         [](const db::Episode& a, const db::Episode& b) { return a.Number < b.Number; });
        eps = {eps[n - 1]};
      }
    }
  }
  if (eps.size() == 1) return eps.front().ID;
  if (eps.empty()) {
    if (dates.size() == 2) {
      return std::unexpected(noMatch("no episode of {} aired on {} or {} on TMDB", core::Quote(show.Title), dates[0],
                                     dates[1]));
    }
    return std::unexpected(noMatch("no episode of {} aired on {} on TMDB", core::Quote(show.Title), dates[0]));
  }
  // Both readings of the date had episodes and no title settled it.
  if (hit.size() == 2) {
    return std::unexpected(noMatch("the date in the name could be {} or {}, and {} aired on both; pick the right one",
                                   hit[0], hit[1], core::Quote(show.Title)));
  }
  return std::unexpected(
      noMatch("{} episodes of {} aired on {}; pick the right one", eps.size(), core::Quote(show.Title), hit[0]));
}

core::Result<std::vector<db::Episode>> Matcher::episodesOn(const core::Context& ctx, int64_t tmdb_show_id,
                                                           const std::string& date, bool refetch,
                                                           const db::Show& show) {
  // The stored result is returned as is when the lookup failed, found something, or refetching is
  // not allowed.
  auto stored = q_.ListShowEpisodesByAirDate(ctx, show.ID, date);
  if (!stored || !stored->empty() || !refetch) return stored;
  const tmdb::TVShow tv = TRY(getTV(ctx, tmdb_show_id));
  int64_t season = 0;
  // Picks the highest-numbered season that began airing on or before the date, as the one most
  // likely to hold it.
  for (const auto& s : tv.Seasons) {
    if (s.SeasonNumber > season && !s.AirDate.empty() && s.AirDate <= date) season = s.SeasonNumber;
  }
  // With no such season, or with the refetch already spent, the answer is an empty list rather
  // than an error.
  if (season == 0 || !refetchSeason(tmdb_show_id, season)) return std::vector<db::Episode>{};
  {
    Held held(shows_.lock(show.LibraryID, tmdb_show_id));
    auto st = storeSeason(ctx, season, show);
    // A no-match from storing the season is ignored, and the lock is released before the stored
    // episodes are read again.
    if (!st && !IsNoMatch(st.error())) return std::unexpected(st.error());
  }
  return q_.ListShowEpisodesByAirDate(ctx, show.ID, date);
}

core::Result<std::vector<db::Episode>> Matcher::withoutSpecials(const core::Context& ctx,
                                                                std::vector<db::Episode> episodes,
                                                                const db::Show& show) {
  std::set<int64_t> specials;
  for (const auto& s : TRY(q_.ListSeasons(ctx, show.ID)))
    if (s.Number == 0) specials.insert(s.ID);
  std::vector<db::Episode> kept;
  for (const auto& e : episodes)
    if (!specials.contains(e.SeasonID)) kept.push_back(e);
  // If every episode is a special, the input is returned unchanged rather than an empty list.
  if (kept.empty()) return episodes;
  return kept;
}

std::optional<db::Episode> pickByTitle(std::string_view episode_title, const std::vector<db::Episode>& episodes) {
  const std::string name = normalize(episode_title);
  const std::vector<std::string> words = Words(name);
  if (words.empty()) return std::nullopt;
  // Starting both scores at -1 makes the first episode always become best; a later score equal to
  // best lands in second, so a tie blocks any pick.
  double best = -1, second = -1;
  size_t at = 0;
  for (size_t i = 0; i < episodes.size(); ++i) {
    const std::string title = normalize(episodes[i].Title);
    const std::vector<std::string> theirs = Words(title);
    size_t shared = 0;
    for (const auto& w : words) shared += std::find(theirs.begin(), theirs.end(), w) != theirs.end() ? 1 : 0;
    // The score is the higher of the title similarity and the share of the file's words found
    // among the episode's words, e.g. 3 of 4 words gives 0.75.
    const double score =
        std::max(titleSimilarity(episode_title, episodes[i].Title), static_cast<double>(shared) / static_cast<double>(words.size()));
    if (score > best) {
      second = best;
      best = score;
      at = i;
    } else if (score > second) {
      second = score;
    }
  }
  // A pick needs a score of at least 0.8 that no other episode equals.
  if (best >= 0.8 && best != second) return episodes[at];
  return std::nullopt;
}

int partNumber(std::string_view episode_title) {
  int n = 0;
  // No part pattern in the title gives 0, which linkByDate treats as no part number.
  if (!re2::RE2::PartialMatch(episode_title, patterns::PartNumber(), &n)) return 0;
  return n;
}

}  // namespace pellucine::metadata
