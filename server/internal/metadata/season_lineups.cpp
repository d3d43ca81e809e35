// Season line-ups by hand: finding the seasons of a show folder that TMDB
// numbers differently and proposing a rule for each, previewing where a rule
// puts every file, and applying rules (remembered for the folder on request).
#include <algorithm>

#include <nlohmann/json.hpp>

#include "metadata/matcher.h"

namespace pellucine::metadata {

namespace {

// Reads a season's episode count, or 0 when the map has no such season. Callers can then treat a
// season TMDB lacks as an empty one, for example OnTMDB for season 5 of a four-season show.
int64_t countOf(const std::map<int64_t, int64_t>& counts, int64_t season) {
  auto it = counts.find(season);
  return it == counts.end() ? 0 : it->second;
}

// Lets a run-together name agree with a spaced one after normalizing, as with "Fogbank" and "Fog
// Bank".
std::string removeSpaces(std::string s) {
  std::erase(s, ' ');
  return s;
}

}  // namespace

// ordered_json keeps keys in the order they are set, so the key order here is the order the golden
// files compare against.
void to_json(nlohmann::ordered_json& j, const SeasonSuggestion& v) {
  j = nlohmann::ordered_json::object();
  j["rule"] = v.Rule;
  j["show"] = v.Show;
  j["lastSeason"] = v.LastSeason;
  j["lastEpisode"] = v.LastEpisode;
  j["found"] = v.Found;
  j["source"] = v.Source;
  j["detail"] = v.Detail;
}

// "fileIds" is always written, as an empty array if need be. "suggestion" is left out entirely
// when there is none, rather than written as null.
void to_json(nlohmann::ordered_json& j, const SeasonLineUp& v) {
  j = nlohmann::ordered_json::object();
  j["season"] = v.Season;
  j["fromEpisode"] = v.FromEpisode;
  j["lastEpisode"] = v.LastEpisode;
  j["fileIds"] = nlohmann::ordered_json::array();
  for (int64_t id : v.FileIDs) j["fileIds"].push_back(id);
  j["onTmdb"] = v.OnTMDB;
  if (v.Suggestion) j["suggestion"] = *v.Suggestion;
}

// An empty air date is dropped rather than written as an empty string.
void to_json(nlohmann::ordered_json& j, const SeasonChoice& v) {
  j = nlohmann::ordered_json::object();
  j["number"] = v.Number;
  j["name"] = v.Name;
  j["episodeCount"] = v.EpisodeCount;
  if (!v.AirDate.empty()) j["airDate"] = v.AirDate;
}

void to_json(nlohmann::ordered_json& j, const EpisodeChoice& v) {
  j = nlohmann::ordered_json::object();
  j["season"] = v.Season;
  j["number"] = v.Number;
  j["title"] = v.Title;
  if (!v.AirDate.empty()) j["airDate"] = v.AirDate;
}

// "to" is always present, empty for a file that was not placed. "season", "episodes" and "reason"
// appear only when the file has them.
void to_json(nlohmann::ordered_json& j, const PreviewFile& v) {
  j = nlohmann::ordered_json::object();
  j["fileId"] = v.FileID;
  if (v.Season) j["season"] = *v.Season;
  if (!v.Episodes.empty()) j["episodes"] = v.Episodes;
  j["to"] = nlohmann::ordered_json::array();
  for (const auto& e : v.To) j["to"].push_back(e);
  if (!v.Reason.empty()) j["reason"] = v.Reason;
}

// "show" and "found" are always written, and each list is written as an array even when empty.
void to_json(nlohmann::ordered_json& j, const SeasonPreview& v) {
  j = nlohmann::ordered_json::object();
  j["show"] = v.Show;
  j["seasons"] = nlohmann::ordered_json::array();
  for (const auto& s : v.Seasons) j["seasons"].push_back(s);
  j["episodes"] = nlohmann::ordered_json::array();
  for (const auto& e : v.Episodes) j["episodes"].push_back(e);
  j["files"] = nlohmann::ordered_json::array();
  for (const auto& f : v.Files) j["files"].push_back(f);
  j["found"] = v.Found;
}

// Both sides are normalized, and an empty result on either side never matches. Equality, with or
// without spaces, is tried first. After that, a title may only extend the name with whole words.
// "The Long Crossings" does not count as "The Long Crossing" because the next character must be a
// space.
bool sameName(std::string_view tmdb_name, std::string_view file_title) {
  const std::string name = normalize(tmdb_name), title = normalize(file_title);
  if (name.empty() || title.empty()) return false;
  if (name == title || removeSpaces(name) == removeSpaces(title)) return true;
  // A file title may add words after the name, such as a part number; short
  // names would agree with too much that way.
  return name.size() >= 8 && title.starts_with(name + " ");
}

// Only exactly 1 takes the singular, so 0 reads as "0 episodes".
std::string plural(int64_t n, std::string_view one, std::string_view many) {
  return std::string(n == 1 ? one : many);
}

// Checks the rule episode by episode against an alternative TMDB order. A file's number n is used
// as the 1-based position in the part, and the rule must place n exactly where the part's nth
// entry points. With a rule 2x1 to 1x23, file episode 3 must be the part's third entry and be
// season 1, episode 3+22=25 there. Any number the rule cannot place, or any number outside the
// part, rejects the rule.
bool orderAgrees(const SeasonRule& rule, const std::map<int64_t, int64_t>& counts,
                 const std::vector<seasonFile>& files, const tmdb::EpisodeGroupPart& part) {
  for (const auto& f : files) {
    for (int64_t n : f.episodes) {
      auto [s, e, ok] = rule.place(counts, n);
      if (!ok || n < 1 || n > static_cast<int64_t>(part.Episodes.size())) return false;
      const auto& at = part.Episodes[n - 1];
      if (at.SeasonNumber != s || at.EpisodeNumber != e) return false;
    }
  }
  return true;
}

// Builds a suggestion from a rule whose target may overrun its season. The target is first carried
// forward through TMDB's counts, then every file must be placeable. The result keeps the carried
// target, so a rule into 2x14 of a show whose season 2 has 13 episodes comes out as 3x1.
std::optional<SeasonSuggestion> suggestion(const tmdb::TVShow& show, const SeasonRule& rule,
                                           const std::vector<seasonFile>& files, std::string_view source,
                                           std::string detail) {
  const auto counts = seasonCounts(show);
  int64_t s = rule.ToSeason, e = rule.ToEpisode;
  // Each round moves to a later season, so the walk ends with the counts.
  for (auto it = counts.find(s); it != counts.end() && e > it->second; it = counts.find(s)) {
    e -= it->second;
    ++s;
  }
  // Stops when the walk lands on a season TMDB lacks, either because the target season was never
  // there or because the episodes ran past the last season.
  if (!counts.contains(s)) return std::nullopt;
  SeasonSuggestion out;
  out.Rule = rule;
  out.Rule.ToSeason = s;
  out.Rule.ToEpisode = e;
  out.Show = showRef(show);
  out.Source = std::string(source);
  out.Detail = std::move(detail);
  // Files are taken in the order given. The last one therefore sets LastSeason and LastEpisode,
  // and any file that cannot be placed drops the whole suggestion.
  for (const auto& f : files) {
    auto [season, placed, ok] = out.Rule.placeAll(counts, f.episodes);
    if (!ok) return std::nullopt;
    ++out.Found;
    out.LastSeason = season;
    out.LastEpisode = *std::max_element(placed.begin(), placed.end());
  }
  return out;
}

// A library that is not TV gives an empty list, not an error. The folder's show must load from
// TMDB, or the call fails. Only files that do not fit TMDB's numbering are grouped, one line-up
// per season.
core::Result<std::vector<SeasonLineUp>> Matcher::SuggestSeasons(const core::Context& ctx,
                                                                const std::vector<db::MediaFile>& files,
                                                                int64_t tmdb_id, const db::Library& library) {
  std::vector<SeasonLineUp> out;
  if (library.Type != "tv") return out;
  const auto [rs, lib] = rooted(ctx, files, library);
  const tmdb::TVShow show = TRY(getTV(ctx, tmdb_id));
  const auto counts = seasonCounts(show);
  std::map<int64_t, std::vector<seasonFile>> seasons;
  for (const auto& file : files) {
    const parser::Guess g = guessOf(file);
    if (!numbered(g)) continue;
    const int64_t last = *std::max_element(g.Episodes.begin(), g.Episodes.end());
    // A file is left out when its highest episode fits the season's TMDB count. Files of a season
    // TMDB lacks are always kept. Season 1 files 1 to 3 of a show with a long season 1 drop out;
    // season 2 files 14 to 26 against 13 episodes stay.
    if (auto c = counts.find(*g.Season); c != counts.end() && last <= c->second) continue;
    seasons[*g.Season].push_back({file.ID, std::vector<int64_t>(g.Episodes.begin(), g.Episodes.end()), g.EpisodeTitle});
  }
  // The folder is worked out once from all the files, not per season. Only the neighbour source
  // uses it.
  const std::string folder = sharedFolder(rs, files, lib);
  // The map walks the seasons in ascending order.
  for (auto& [number, season_files] : seasons) {
    // Line-ups list their files by first episode, whatever order the files came in. The stable
    // sort keeps the input order for files that share a first episode.
    std::stable_sort(season_files.begin(), season_files.end(),
                     [](const seasonFile& a, const seasonFile& b) { return a.episodes.front() < b.episodes.front(); });
    SeasonLineUp up;
    up.Season = number;
    const auto& first = season_files.front().episodes;
    // The smallest number in the earliest file, so a file holding episodes 2 and 1 starts the
    // line-up at 1.
    up.FromEpisode = *std::min_element(first.begin(), first.end());
    up.OnTMDB = countOf(counts, number);
    for (const auto& f : season_files) {
      up.FileIDs.push_back(f.id);
      up.LastEpisode = std::max(up.LastEpisode, *std::max_element(f.episodes.begin(), f.episodes.end()));
    }
    // Any TMDB or database failure while suggesting ends the whole call. Seasons handled before it
    // are discarded.
    up.Suggestion = TRY(suggestSeason(ctx, folder, show, season_files, lib, up));
    out.push_back(std::move(up));
  }
  return out;
}

// Tries the sources in a fixed order and returns the first suggestion found: TMDB's other episode
// orders, a run-on past the season's end, episode names, a later show of the same name, then a
// neighbouring season's stored rule. Errors from any source end the search. An empty optional
// means no source had a suggestion.
core::Result<std::optional<SeasonSuggestion>> Matcher::suggestSeason(const core::Context& ctx,
                                                                     const std::string& folder,
                                                                     const tmdb::TVShow& show,
                                                                     const std::vector<seasonFile>& files,
                                                                     const db::Library& lib, const SeasonLineUp& up) {
  if (auto s = TRY(fromOrder(ctx, show, files, up))) return s;
  if (auto s = fromRunOn(show, files, up)) return s;
  if (auto s = TRY(fromNames(ctx, show, files, up))) return s;
  if (auto s = TRY(fromOwnShow(ctx, show, files, up))) return s;
  return fromNeighbour(ctx, folder, files, lib, up);
}

// Looks through each of TMDB's alternative orders of the show for a part numbered like the files'
// season. The part must have at least as many entries as the highest file episode. The entry at
// FromEpisode gives the target, which is kept only if every file then lands where the part says. A
// part that fails moves the search on to the next part or order.
Matcher::SuggestionOr Matcher::fromOrder(const core::Context& ctx, const tmdb::TVShow& show,
                                         const std::vector<seasonFile>& files, const SeasonLineUp& up) {
  const auto orders = TRY(episodeOrders(ctx, show.ID));
  const auto counts = seasonCounts(show);
  for (const auto& group : orders) {
    for (const auto& part : group.Groups) {
      if (part.Order != up.Season || static_cast<int64_t>(part.Episodes.size()) < up.LastEpisode) continue;
      if (up.FromEpisode < 1 || up.FromEpisode > static_cast<int64_t>(part.Episodes.size())) continue;
      const auto& ep = part.Episodes[up.FromEpisode - 1];
      // Entries placed in season 0 or below are never offered as a target.
      if (ep.SeasonNumber <= 0) continue;
      // When the part and the TMDB season agree on the episode number, the part simply is that
      // season. Otherwise the text names the starting episode, as in part 2 starting at season 1,
      // episode 23.
      const std::string text = up.FromEpisode == ep.EpisodeNumber
                                   ? fmt::format("is season {}", ep.SeasonNumber)
                                   : fmt::format("starts at season {}, episode {}", ep.SeasonNumber, ep.EpisodeNumber);
      std::string detail =
          fmt::format("TMDB also lists the show in {} parts ({}), as your files are numbered. Part {} {}.",
                      group.Groups.size(), core::Quote(group.Name), up.Season, text);
      const SeasonRule rule{up.Season, up.FromEpisode, show.ID, ep.SeasonNumber, ep.EpisodeNumber};
      auto s = suggestion(show, rule, files, "order", std::move(detail));
      if (s && orderAgrees(rule, counts, files, part)) return s;
    }
  }
  return std::optional<SeasonSuggestion>{};
}

std::optional<SeasonSuggestion> Matcher::fromRunOn(const tmdb::TVShow& show, const std::vector<seasonFile>& files,
                                                   const SeasonLineUp& up) {
  // Applies only when TMDB has the season and the files start after its last episode. Files 2x14
  // on with 13 episodes qualify; a season TMDB lacks (OnTMDB 0) never does.
  if (up.OnTMDB <= 0 || up.FromEpisode <= up.OnTMDB) return std::nullopt;
  // The rule maps the season onto itself. The walk in suggestion then carries the overflow into
  // the following seasons.
  const SeasonRule rule{up.Season, up.FromEpisode, show.ID, up.Season, up.FromEpisode};
  auto s = suggestion(show, rule, files, "runOn", "");
  // The detail is written afterwards because it names the season the walk arrived at, not the one
  // the rule started with.
  if (s)
    s->Detail = fmt::format("Season {} has {} {} on TMDB, so these run on into season {}.", up.Season, up.OnTMDB,
                            plural(up.OnTMDB, "episode", "episodes"), s->Rule.ToSeason);
  return s;
}

// Finds the TMDB season holding the first named file's episode title, with its episode offset,
// then requires every named file to agree. No names gives nothing. A single name is enough only
// when it is the only file. Shows with more than 60 seasons are not searched season by season.
Matcher::SuggestionOr Matcher::fromNames(const core::Context& ctx, const tmdb::TVShow& show,
                                         const std::vector<seasonFile>& files, const SeasonLineUp& up) {
  const seasonFile* first = nullptr;
  int64_t named = 0;
  for (const auto& f : files) {
    if (f.title.empty()) continue;
    ++named;
    if (!first) first = &f;
  }
  if (named == 0 || (named == 1 && files.size() > 1) || show.Seasons.size() > 60) return std::optional<SeasonSuggestion>{};
  // The first named file's own number, used to shift the TMDB match back to the start of the
  // line-up.
  const int64_t c = first->episodes.front();
  for (const auto& summary : show.Seasons) {
    if (summary.SeasonNumber <= 0) continue;
    auto season = seasonList(ctx, show.ID, summary.SeasonNumber);
    if (!season) {
      // A season TMDB cannot find is skipped. Any other failure ends the search.
      if (season.error().Is(tmdb::kErrTMDBNotFound)) continue;
      return std::unexpected(season.error());
    }
    for (const auto& ep : season->Episodes) {
      if (!sameName(ep.Name, first->title)) continue;
      // Shifts the match back to FromEpisode. A file 4x1 named like TMDB's 3x2 with FromEpisode 1
      // gives 2-(1-1)=2, so the rule is 4x1 to 3x2.
      const int64_t e = ep.EpisodeNumber - (c - up.FromEpisode);
      // A match so early that FromEpisode would fall before episode 1 is skipped.
      if (e <= 0) continue;
      const SeasonRule rule{up.Season, up.FromEpisode, show.ID, summary.SeasonNumber, e};
      const auto [agree, count] = TRY(namesAgree(ctx, show, rule, files));
      // Every named file must agree. One mismatch moves the search on to the next candidate
      // episode.
      if (agree != count) continue;
      std::string detail =
          named == 1 ? fmt::format("The episode name in your file is in season {} on TMDB.", summary.SeasonNumber)
                     : fmt::format("The {} episode names in your files are season {}'s on TMDB.", named,
                                   summary.SeasonNumber);
      if (auto s = suggestion(show, rule, files, "names", std::move(detail))) return s;
    }
  }
  return std::optional<SeasonSuggestion>{};
}

// Returns how many titled files agree with the rule and how many have titles. Only a file's first
// episode is checked: it is placed by the rule and compared with that TMDB episode's name. A
// titled file the rule cannot place, or whose season TMDB cannot find, still counts as named but
// never as agreeing.
core::Result<std::pair<int64_t, int64_t>> Matcher::namesAgree(const core::Context& ctx, const tmdb::TVShow& show,
                                                              const SeasonRule& rule,
                                                              const std::vector<seasonFile>& files) {
  const auto counts = seasonCounts(show);
  int64_t agree = 0, named = 0;
  for (const auto& f : files) {
    if (f.title.empty()) continue;
    ++named;
    auto [s, e, ok] = rule.place(counts, f.episodes.front());
    if (!ok) continue;
    auto season = seasonList(ctx, rule.TMDBID, s);
    if (!season) {
      if (season.error().Is(tmdb::kErrTMDBNotFound)) continue;
      return std::unexpected(season.error());
    }
    for (const auto& ep : season->Episodes)
      if (ep.EpisodeNumber == e && sameName(ep.Name, f.title)) ++agree;
  }
  return std::pair{agree, named};
}

// Searches TMDB for other shows whose normalized title is the show's name plus more words, and
// maps the season onto season 1 of one of them. When the files carry titles, the first later show
// whose names all agree wins outright. When they carry none, the first later show that can hold
// the files is kept as a fallback.
Matcher::SuggestionOr Matcher::fromOwnShow(const core::Context& ctx, const tmdb::TVShow& show,
                                           const std::vector<seasonFile>& files, const SeasonLineUp& up) {
  const auto results = TRY(search(ctx, "tv", show.Name, std::nullopt));
  const std::string prefix = normalize(show.Name) + " ";
  std::optional<SeasonSuggestion> fallback;
  int taken = 0;
  for (const auto& r : results) {
    if (r.TMDBID == show.ID || !normalize(r.Title).starts_with(prefix)) continue;
    // Only the first few later shows are worth their look-ups.
    if (++taken > 5) break;
    auto later = getTV(ctx, r.TMDBID);
    if (!later) {
      if (later.error().Is(tmdb::kErrTMDBNotFound)) continue;
      return std::unexpected(later.error());
    }
    // Dates compare as text in year-month-day form.
    if (later->FirstAirDate.empty() || later->FirstAirDate <= show.FirstAirDate) continue;
    // The episode number is kept as it is, so 3x1 of the folder becomes 1x1 of the later show.
    const SeasonRule rule{up.Season, up.FromEpisode, later->ID, 1, up.FromEpisode};
    auto s = suggestion(*later, rule, files, "ownShow", "");
    if (!s) continue;
    const auto [agree, named] = TRY(namesAgree(ctx, *later, rule, files));
    // Named files decide this candidate: a disagreement skips it and agreement returns at once.
    // Unnamed files fall through to the fallback.
    if (named > 0) {
      if (agree != named) continue;
      s->Detail = named == 1 ? "TMDB lists this season as a show of its own. The episode name in your files agrees."
                             : fmt::format("TMDB lists this season as a show of its own. All {} episode names in your "
                                           "files agree.",
                                           named);
      return s;
    }
    // Only the first later show that can hold the files becomes the fallback. It is returned only
    // if no candidate with agreeing names turns up.
    if (!fallback) {
      // Episodes in the later show's first season, or 0 if TMDB lists no season 1.
      const int64_t first_season = countOf(seasonCounts(*later), 1);
      s->Detail = fmt::format(
          "TMDB lists a later show with this name and {} {} in its first season. Check the names before matching.",
          first_season, plural(first_season, "episode", "episodes"));
      fallback = std::move(s);
    }
  }
  return fallback;
}

// Reuses a rule stored for the same folder. The last row, in the order the query returns them,
// that moved an earlier season from its first episode to a first episode is taken, and the line-up
// is shifted by the same gap between seasons. This needs a folder shared by the files.
Matcher::SuggestionOr Matcher::fromNeighbour(const core::Context& ctx, const std::string& folder,
                                             const std::vector<seasonFile>& files, const db::Library& lib,
                                             const SeasonLineUp& up) {
  if (folder.empty()) return std::optional<SeasonSuggestion>{};
  const auto rows = TRY(q_.ListFolderSeasonMaps(ctx, lib.ID, folder));
  const db::SeasonMap* near = nullptr;
  for (const auto& row : rows)
    if (row.FromEpisode == 1 && row.ToEpisode == 1 && row.FromSeason < up.Season) near = &row;
  if (!near) return std::optional<SeasonSuggestion>{};
  auto show = getTV(ctx, near->TmdbID);
  if (!show) {
    // A stored show TMDB no longer has gives no suggestion instead of an error.
    if (show.error().Is(tmdb::kErrTMDBNotFound)) return std::optional<SeasonSuggestion>{};
    return std::unexpected(show.error());
  }
  // Keeps the season gap: season 3 lined up as 2 puts season 4 at 2+(4-3)=3. The target must exist
  // with at least LastEpisode episodes, so 8 files need TMDB's season 3 to have 8 or more.
  const int64_t target = near->ToSeason + (up.Season - near->FromSeason);
  if (target <= 0 || countOf(seasonCounts(*show), target) < up.LastEpisode) return std::optional<SeasonSuggestion>{};
  const SeasonRule rule{up.Season, up.FromEpisode, near->TmdbID, target, up.FromEpisode};
  return suggestion(*show, rule, files, "neighbour",
                    fmt::format("Follows season {}, which was lined up as season {}.", near->FromSeason,
                                near->ToSeason));
}

// Shows what a rule would do without writing anything. It lists TMDB's regular seasons in number
// order and the target season's episodes, and gives each file either the episodes it would land on
// or a reason it would not move. Found counts the files that would be placed.
core::Result<SeasonPreview> Matcher::PreviewSeason(const core::Context& ctx, const std::vector<db::MediaFile>& files,
                                                   const db::Library& lib, const SeasonRule& rule) {
  if (lib.Type != "tv") return std::unexpected(unsupportedType(lib.Type));
  const tmdb::TVShow show = TRY(getTV(ctx, rule.TMDBID));
  SeasonPreview out;
  out.Show = showRef(show);
  const auto counts = seasonCounts(show);
  for (const auto& s : show.Seasons)
    if (s.SeasonNumber > 0) out.Seasons.push_back({s.SeasonNumber, s.Name, s.EpisodeCount, s.AirDate});
  std::stable_sort(out.Seasons.begin(), out.Seasons.end(),
                   [](const SeasonChoice& a, const SeasonChoice& b) { return a.Number < b.Number; });
  // A target season absent from TMDB's counts leaves the episode list empty. So does a not-found
  // reply, while other failures end the call.
  if (counts.contains(rule.ToSeason)) {
    auto season = seasonList(ctx, rule.TMDBID, rule.ToSeason);
    if (season) {
      for (const auto& ep : season->Episodes) out.Episodes.push_back({rule.ToSeason, ep.EpisodeNumber, ep.Name, ep.AirDate});
    } else if (!season.error().Is(tmdb::kErrTMDBNotFound)) {
      return std::unexpected(season.error());
    }
  }
  for (const auto& file : files) {
    const parser::Guess g = guessOf(file);
    PreviewFile pf;
    pf.FileID = file.ID;
    if (g.Season) pf.Season = *g.Season;
    pf.Episodes.assign(g.Episodes.begin(), g.Episodes.end());
    if (!numbered(g)) {
      pf.Reason = "The name has no season and episode number to line up.";
    } else if (*g.Season != rule.FromSeason || *std::min_element(g.Episodes.begin(), g.Episodes.end()) < rule.FromEpisode) {
      pf.Reason = "Not part of what is being lined up.";
    } else if (auto [season, placed, ok] = rule.placeAll(counts, pf.Episodes); !ok) {
      pf.Reason = fmt::format("Past the end of {} on TMDB.", show.Name);
    } else {
      // A not-found episode list still places the file, but with empty titles and dates.
      auto list = seasonList(ctx, rule.TMDBID, season);
      if (!list && !list.error().Is(tmdb::kErrTMDBNotFound)) return std::unexpected(list.error());
      for (int64_t n : placed) {
        EpisodeChoice to{season, n, "", ""};
        if (list) {
          // When TMDB lists a number twice, the later entry wins.
          for (const auto& ep : list->Episodes) {
            if (ep.EpisodeNumber != n) continue;
            to.Title = ep.Name;
            to.AirDate = ep.AirDate;
          }
        }
        pf.To.push_back(std::move(to));
      }
      ++out.Found;
    }
    out.Files.push_back(std::move(pf));
  }
  return out;
}

// Applies each rule to its files in turn. Files inside the rule are linked and recorded as
// matched; files outside it are counted as needing episodes and left untouched. A failed link that
// is a plain no-match is recorded on the file as unmatched with the message. Any other failure
// stops the call and returns the counts reached so far together with the error.
std::pair<GroupResult, core::Status> Matcher::ApplySeasons(const core::Context& ctx,
                                                           const std::vector<SeasonApply>& applies, bool remember,
                                                           const db::Library& library) {
  GroupResult out;
  // The result is returned with the error, so counts made before a failure are not lost.
  auto fail = [&](core::Error e) { return std::pair<GroupResult, core::Status>{out, std::unexpected(std::move(e))}; };
  if (library.Type != "tv") return fail(unsupportedType(library.Type));
  // No transaction over the whole apply: each file's record is its own, and
  // what was recorded or stored before a failure stays.
  for (const auto& apply : applies) {
    const SeasonRule& rule = apply.Rule;
    const auto [rs, lib] = rooted(ctx, apply.Files, library);
    // The show is fetched only to check that TMDB has it before any file is touched. The value is
    // not kept.
    if (auto show = getTV(ctx, rule.TMDBID); !show) return fail(show.error());
    for (const auto& file : apply.Files) {
      const parser::Guess g = guessOf(file);
      // Files outside the rule are counted and left as they were, as the apply test checks for a
      // season 2 file under a season 1 rule.
      if (!numbered(g) || *g.Season != rule.FromSeason ||
          *std::min_element(g.Episodes.begin(), g.Episodes.end()) < rule.FromEpisode) {
        ++out.NeedEpisodes;
        continue;
      }
      auto ids = linkByRule(ctx, rule, lib, g);
      if (ids) {
        // The test of this method sees files recorded here as matched and locked, linked to the
        // rule's episodes.
        if (auto st = record(ctx, file.ID, "matched", std::nullopt, std::nullopt, true, std::move(*ids), {}); !st)
          return fail(st.error());
        ++out.Matched;
        continue;
      }
      if (!IsNoMatch(ids.error())) return fail(ids.error());
      if (auto st = record(ctx, file.ID, "unmatched", std::nullopt, ids.error().message(), false, {}, {}); !st)
        return fail(st.error());
      ++out.NeedEpisodes;
    }
    // Worked out per apply from that apply's files. Files from two folders give an empty folder,
    // so nothing is remembered for them.
    std::string folder = sharedFolder(rs, apply.Files, lib);
    if (remember && !folder.empty()) {
      // Upserting keeps one row for the same folder and start: applying the same rule again
      // rewrites that row rather than adding one.
      if (auto st = q_.UpsertSeasonMap(ctx, library.ID, folder, rule.FromSeason, rule.FromEpisode, rule.TMDBID,
                                       rule.ToSeason, rule.ToEpisode);
          !st)
        return fail(st.error());
      out.Folder = std::move(folder);
    }
  }
  if (!applies.empty()) {
    // Names the show of the last apply only. A lookup that fails leaves ShowID unset without
    // failing the call.
    if (auto show = q_.GetShowByTMDB(ctx, library.ID, applies.back().Rule.TMDBID)) out.ShowID = show->ID;
  }
  return {out, {}};
}

}  // namespace pellucine::metadata
