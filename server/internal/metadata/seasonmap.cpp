// Season line-ups: placing a folder's file episode numbers on TMDB seasons
// when TMDB numbers them differently, and linking files by a stored rule.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "db/errors.h"
#include "metadata/matcher.h"

namespace pellucine::metadata {

// Maps a file's own season and episode numbers onto TMDB's numbering through a SeasonRule. The
// rule shifts episode numbers from a starting point, then carries them over season by season using
// the per-season episode counts of a TMDB show. Matcher::seasonRule finds the stored rule for a
// file's folder, season and first episode. linkByRule fetches the show, places all of the file's
// episodes with placeAll and links them, or returns a no-match message. seasonList and
// episodeOrders fetch TMDB data through memo::Load with a per-key cache and the shared flight_;
// numberList formats episode lists for messages, so {3, 4} becomes "[3 4]".
std::string numberList(const std::vector<int64_t>& ns) {
  std::string out = "[";
  for (size_t i = 0; i < ns.size(); ++i) out += (i ? " " : "") + std::to_string(ns[i]);
  return out + "]";
}

namespace {

// Shared by the json and ordered_json overloads below; assigning J::object() first drops anything
// j held before.
template <class J>
void ruleJSON(J& j, const SeasonRule& r) {
  j = J::object();
  j["fromSeason"] = r.FromSeason;
  j["fromEpisode"] = r.FromEpisode;
  j["tmdbId"] = r.TMDBID;
  j["toSeason"] = r.ToSeason;
  j["toEpisode"] = r.ToEpisode;
}

template <class J>
void showJSON(J& j, const ShowRef& r) {
  j = J::object();
  j["tmdbId"] = r.TMDBID;
  j["title"] = r.Title;
  // Year and poster are left out when unset (0 or empty), while seasons is always written.
  if (r.Year != 0) j["year"] = r.Year;
  if (!r.PosterPath.empty()) j["posterPath"] = r.PosterPath;
  j["seasons"] = r.Seasons;
}

}  // namespace

void to_json(nlohmann::json& j, const SeasonRule& r) { ruleJSON(j, r); }
void to_json(nlohmann::ordered_json& j, const SeasonRule& r) { ruleJSON(j, r); }
void to_json(nlohmann::json& j, const ShowRef& r) { showJSON(j, r); }
void to_json(nlohmann::ordered_json& j, const ShowRef& r) { showJSON(j, r); }

// Missing keys fall back to 0 instead of throwing, but a key of the wrong type still throws from
// value().
void from_json(const nlohmann::json& j, SeasonRule& r) {
  r.FromSeason = j.value("fromSeason", int64_t{0});
  r.FromEpisode = j.value("fromEpisode", int64_t{0});
  r.TMDBID = j.value("tmdbId", int64_t{0});
  r.ToSeason = j.value("toSeason", int64_t{0});
  r.ToEpisode = j.value("toEpisode", int64_t{0});
}

SeasonRule ruleFromRow(const db::SeasonMap& row) {
  return {row.FromSeason, row.FromEpisode, row.TmdbID, row.ToSeason, row.ToEpisode};
}


// Offsets n from FromEpisode onto ToEpisode in ToSeason, then carries the excess into the next
// season number until it fits. Example: rule {2,1,_,1,14}, counts {1:26,2:13}, n=14 gives
// e=14+13=27, which is over 26, so it becomes e=1 in season 2. FromSeason is not checked here.
std::tuple<int64_t, int64_t, bool> SeasonRule::place(const std::map<int64_t, int64_t>& counts, int64_t n) const {
  // File episodes before the rule's starting episode have no place under it.
  if (n < FromEpisode) return {0, 0, false};
  int64_t e = ToEpisode + (n - FromEpisode);
  int64_t s = ToSeason;
  // Each round moves to a later season, so the walk ends with the counts.
  for (;;) {
    auto it = counts.find(s);
    // A season number absent from counts, either a gap or past the last season, ends the walk with
    // no place.
    if (it == counts.end()) return {0, 0, false};
    // A season counted with 0 episodes is passed over while e is at least 1.
    if (e <= it->second) return {s, e, true};
    e -= it->second;
    ++s;
  }
}

// Every episode of the file must land in one TMDB season. Otherwise, or if any episode has no
// place, or the list is empty, the result is {0, {}, false]; placed numbers keep the input order.
std::tuple<int64_t, std::vector<int64_t>, bool> SeasonRule::placeAll(const std::map<int64_t, int64_t>& counts,
                                                                     const std::vector<int64_t>& episodes) const {
  if (episodes.empty()) return {0, {}, false};
  int64_t season = 0;
  std::vector<int64_t> out;
  for (size_t i = 0; i < episodes.size(); ++i) {
    auto [s, e, ok] = place(counts, episodes[i]);
    if (!ok || (i > 0 && s != season)) return {0, {}, false};
    season = s;
    out.push_back(e);
  }
  return {season, out, true};
}

// Seasons numbered 0 or below are left out, so specials never take part in placement; a repeated
// season number keeps its last count.
std::map<int64_t, int64_t> seasonCounts(const tmdb::TVShow& show) {
  std::map<int64_t, int64_t> counts;
  for (const auto& s : show.Seasons)
    if (s.SeasonNumber > 0) counts[s.SeasonNumber] = s.EpisodeCount;
  return counts;
}

// Accepts only season/episode names: no air date, season 1 to 1899, at least one episode, and
// every episode above 0, which is checked through the smallest.
bool numbered(const parser::Guess& g) {
  if (!g.AirDate.empty() || !g.Season || *g.Season < 1 || *g.Season > 1899 || g.Episodes.empty()) return false;
  return *std::min_element(g.Episodes.begin(), g.Episodes.end()) > 0;
}

parser::Guess guessOf(const db::MediaFile& file) {
  parser::Guess g;
  // Parsing with exceptions off turns unreadable text into a default Guess; an exception from the
  // conversion is swallowed as well.
  auto j = nlohmann::json::parse(file.Parsed, nullptr, false);
  if (j.is_discarded()) return g;
  try {
    from_json(j, g);
  } catch (const std::exception&) {
  }
  return g;
}

// Seasons counts only seasons numbered above 0, the same set placement uses.
ShowRef showRef(const tmdb::TVShow& show) {
  return {show.ID, show.Name, tmdb::Year(show.FirstAirDate), show.PosterPath,
          static_cast<int64_t>(seasonCounts(show).size())};
}

// Rules are looked up by library, folder, the file's season and its smallest episode number.
std::optional<SeasonRule> Matcher::seasonRule(const core::Context& ctx, const db::Library& lib,
                                              const db::MediaFile& file, const parser::Guess& g) {
  if (!numbered(g)) return std::nullopt;
  const std::string folder = Folder(lib, file);
  if (folder.empty()) return std::nullopt;
  const int first = *std::min_element(g.Episodes.begin(), g.Episodes.end());
  auto row = q_.GetSeasonMap(ctx, lib.ID, folder, *g.Season, first);
  if (!row) {
    // A missing rule is the normal case and is not logged; any other read error is logged, and
    // both give no rule.
    if (!row.error().Is(db::kErrNoRows)) log_.Warn("read season line-up", {{"folder", folder}, {"err", row.error()}});
    return std::nullopt;
  }
  return ruleFromRow(*row);
}

core::Result<std::vector<int64_t>> Matcher::linkByRule(const core::Context& ctx, const SeasonRule& rule,
                                                       const db::Library& lib, const parser::Guess& g) {
  auto show = getTV(ctx, rule.TMDBID);
  if (!show) {
    // A show that has left TMDB becomes a no-match rather than a failure; other fetch errors pass
    // through unchanged.
    if (show.error().Is(tmdb::kErrTMDBNotFound))
      return std::unexpected(noMatch("the show this season was lined up with is no longer on TMDB"));
    return std::unexpected(show.error());
  }
  const std::vector<int64_t> episodes(g.Episodes.begin(), g.Episodes.end());
  auto [season, placed, ok] = rule.placeAll(seasonCounts(*show), episodes);
  if (ok) return linkEpisodes(ctx, rule.TMDBID, season, placed, lib);
  // Every placeAll failure, including episodes split across two seasons, gets this one message.
  return std::unexpected(noMatch(
      "season {}, episode {} is past the end of {} on TMDB, where this season was lined up to start at season {}, "
      "episode {}",
      g.Season.value_or(0), numberList(episodes), core::Quote(show->Name), rule.ToSeason, rule.ToEpisode));
}

core::Result<tmdb::Season> Matcher::seasonList(const core::Context& ctx, int64_t tmdb_show_id, int64_t season) {
  // The client pointer is copied into the loader so the loader holds its own reference; with no
  // client, the load fails with kErrTMDBNoKey.
  std::shared_ptr<tmdb::Client> client = tmdb_;
  return memo::Load(ctx, seasonLists_, flight_, fmt::format("{}/{}", tmdb_show_id, season),
                    [client, tmdb_show_id, season](const core::Context& fctx) -> core::Result<tmdb::Season> {
                      if (!client) return core::Fail(tmdb::kErrTMDBNoKey);
                      return client->GetSeason(fctx, tmdb_show_id, season);
                    });
}

// Keeps at most the first 6 groups that could be read, in listing order; groups that answer
// not-found are skipped and do not count. A show whose listing answers not-found gives an empty
// list, not an error.
core::Result<std::vector<tmdb::EpisodeGroup>> Matcher::episodeOrders(const core::Context& ctx,
                                                                     int64_t tmdb_show_id) {
  std::shared_ptr<tmdb::Client> client = tmdb_;
  return memo::Load(
      ctx, orders_, flight_, tmdb_show_id,
      [client, tmdb_show_id](const core::Context& fctx) -> core::Result<std::vector<tmdb::EpisodeGroup>> {
        if (!client) return core::Fail(tmdb::kErrTMDBNoKey);
        std::vector<tmdb::EpisodeGroup> out;
        auto list = client->GetEpisodeGroups(fctx, tmdb_show_id);
        if (!list) {
          if (list.error().Is(tmdb::kErrTMDBNotFound)) return out;
          return std::unexpected(list.error());
        }
        for (const auto& summary : *list) {
          if (out.size() >= 6) break;
          auto group = client->GetEpisodeGroup(fctx, summary.ID);
          if (!group) {
            if (group.error().Is(tmdb::kErrTMDBNotFound)) continue;
            return std::unexpected(group.error());
          }
          // Sorted here, before the cache shares it.
          for (auto& part : group->Groups) {
            // stable_sort keeps TMDB's order among episodes with equal Order values.
            std::stable_sort(part.Episodes.begin(), part.Episodes.end(),
                             [](const auto& a, const auto& b) { return a.Order < b.Order; });
          }
          out.push_back(std::move(*group));
        }
        return out;
      });
}

}  // namespace pellucine::metadata
