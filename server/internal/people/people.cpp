/*
 * Turns TMDB credits into the cast and crew a title keeps, and writes them through the cast
 * queries. Cast, MovieCrew and ShowCrew pick the people, CastJSON and CrewJSON render them as
 * compact JSON, and Crew reads stored crew text back. StoreMovie and StoreShow share the Store
 * template. It sets the JSON columns and check time first, and only then replaces the per-person
 * cast rows, all inside the caller's transaction.
 */
#include "people/people.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "db/stored_time.h"

namespace pellucine::people {

namespace {

using ordered_json = nlohmann::ordered_json;

// Names from TMDB may hold invalid UTF-8: it is written with replacement
// characters rather than failing.
std::string Dump(const ordered_json& j) { return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace); }

// One block of the crew list: the exact job titles that belong to it and the most distinct people
// it may hold.
struct CrewGroup {
  std::vector<std::string_view> jobs;
  size_t max;
};

const std::array<CrewGroup, 4>& CrewGroups() {
  // The array order is the output order of MovieCrew: directors, writers, composers, then
  // producers.
  static const std::array<CrewGroup, 4> groups = {{
      {{"Director"}, 3},
      {{"Screenplay", "Writer", "Story"}, 4},
      {{"Original Music Composer"}, 2},
      {{"Producer"}, 3},
  }};
  return groups;
}

// Turns an empty profile path into no value, which the tests read back as a NULL column.
std::optional<std::string> OrNone(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// The shared steps of StoreMovie and StoreShow, over the twin queries.
template <class SetCredits, class Mark, class Delete, class Insert>
core::Status Store(bool known, const std::vector<Credit>& cast, const std::vector<CrewMember>& crew,
                   core::TimePoint now, SetCredits set_credits, Mark mark, Delete del, Insert insert) {
  // One formatted time serves both the mark and the credits update, so either write carries the
  // same stamp.
  const std::string at = db::FormatTime(now);
  // Without a TMDB title only the check time moves; stored credits and cast rows are left as they
  // were.
  if (!known) return mark(at);
  auto changed = set_credits(CastJSON(cast), CrewJSON(crew), at);
  if (!changed) return std::unexpected(changed.error());
  // No updated row means the title row is gone; that counts as success and no cast rows are
  // touched.
  if (*changed == 0) return {};
  // Old rows are deleted before inserting, so a shorter cast leaves no stale rows; a failed delete
  // returns before any insert.
  if (auto st = del(); !st) return st;
  // Billing is the index in the full cast, so skipped entries leave gaps: with no id at index 2
  // the rows run 0, 1, 3.
  for (size_t billing = 0; billing < cast.size(); ++billing) {
    const auto& c = cast[billing];
    // Entries without a positive id stay in the JSON but get no row.
    if (c.PersonID <= 0) continue;
    if (auto st = insert(static_cast<int64_t>(billing), c); !st) return st;
  }
  return {};
}

}  // namespace

std::vector<Credit> Cast(const tmdb::Credits& credits) {
  std::vector<Credit> out;
  for (const auto& m : credits.Cast) {
    // Stops after kMaxCast entries. Entries with id 0 are still kept, in TMDB order.
    if (out.size() == kMaxCast) break;
    out.push_back({m.ID, m.Name, m.Character, m.ProfilePath});
  }
  return out;
}

std::string CastJSON(const std::vector<Credit>& cast) {
  // ordered_json keeps keys in insertion order, so each entry reads personId, name, character,
  // profilePath.
  ordered_json list = ordered_json::array();
  for (const auto& c : cast) {
    ordered_json e = ordered_json::object();
    if (c.PersonID != 0) e["personId"] = c.PersonID;
    e["name"] = c.Name;
    if (!c.Character.empty()) e["character"] = c.Character;
    if (!c.ProfilePath.empty()) e["profilePath"] = c.ProfilePath;
    list.push_back(std::move(e));
  }
  return Dump(list);
}

std::string CreditsJSON(const tmdb::Credits& credits) { return CastJSON(Cast(credits)); }

std::vector<CrewMember> MovieCrew(const tmdb::Credits& credits) {
  std::vector<CrewMember> out;
  for (const auto& group : CrewGroups()) {
    // seen is per group, so one person can appear once as director and again as writer.
    std::set<int64_t> seen;
    for (const auto& m : credits.Crew) {
      // Once a group reaches its cap, the rest of the crew is not scanned; four directors with a
      // cap of 3 give the first three.
      if (seen.size() >= group.max) break;
      if (m.ID <= 0 || seen.contains(m.ID)) continue;
      // Jobs must match exactly, letter case included.
      if (std::find(group.jobs.begin(), group.jobs.end(), m.Job) == group.jobs.end()) continue;
      seen.insert(m.ID);
      out.push_back({m.ID, m.Name, m.Job});
    }
  }
  return out;
}

std::vector<CrewMember> ShowCrew(const tmdb::TVShow& show) {
  std::vector<CrewMember> out;
  for (const auto& p : show.CreatedBy) {
    // A name made only of white space counts as blank.
    if (p.ID <= 0 || core::TrimSpace(p.Name).empty()) continue;
    out.push_back({p.ID, p.Name, "Creator"});
  }
  return out;
}

std::string CrewJSON(const std::vector<CrewMember>& crew) {
  ordered_json list = ordered_json::array();
  for (const auto& c : crew) {
    ordered_json e = ordered_json::object();
    e["personId"] = c.PersonID;
    e["name"] = c.Name;
    e["job"] = c.Job;
    list.push_back(std::move(e));
  }
  return Dump(list);
}

std::vector<CrewMember> Crew(std::string_view stored) {
  // Parsing with exceptions off gives a discarded value for malformed text instead of throwing.
  auto j = nlohmann::json::parse(stored, nullptr, false);
  if (j.is_discarded() || !j.is_array()) return {};
  std::vector<CrewMember> out;
  for (const auto& e : j) {
    // One entry that is not an object makes the whole result empty, not just that entry.
    if (!e.is_object()) return {};
    CrewMember c;
    auto id = e.find("personId");
    auto name = e.find("name");
    auto job = e.find("job");
    // A mistyped entry makes the text no list of crew entries.
    if ((id != e.end() && !id->is_number_integer()) || (name != e.end() && !name->is_string()) ||
        (job != e.end() && !job->is_string()))
      return {};
    // Missing keys are allowed and leave the defaults: id 0 and empty strings.
    if (id != e.end()) c.PersonID = id->get<int64_t>();
    if (name != e.end()) c.Name = name->get<std::string>();
    if (job != e.end()) c.Job = job->get<std::string>();
    out.push_back(std::move(c));
  }
  return out;
}

core::Status StoreMovie(const core::Context& ctx, Queries q, int64_t movie_id, const tmdb::Movie* movie,
                        core::TimePoint now) {
  std::vector<Credit> cast;
  std::vector<CrewMember> crew;
  // A null movie leaves both lists empty and tells Store the title is unknown to TMDB.
  if (movie) {
    cast = Cast(movie->Credits);
    crew = MovieCrew(movie->Credits);
  }
  // The lambdas capture by reference and are only called inside Store, while these locals are
  // alive.
  return Store(
      movie != nullptr, cast, crew, now,
      [&](const std::string& credits, const std::string& crew_json, const std::string& at) {
        return q.SetMovieCredits(ctx, credits, crew_json, at, movie_id);
      },
      [&](const std::string& at) { return q.MarkMovieCastChecked(ctx, at, movie_id); },
      [&] { return q.DeleteMovieCast(ctx, movie_id); },
      [&](int64_t billing, const Credit& c) {
        return q.InsertMovieCast(ctx, movie_id, billing, c.PersonID, c.Name, c.Character, OrNone(c.ProfilePath));
      });
}

core::Status StoreShow(const core::Context& ctx, Queries q, int64_t show_id, const tmdb::TVShow* show,
                       core::TimePoint now) {
  std::vector<Credit> cast;
  std::vector<CrewMember> crew;
  if (show) {
    cast = Cast(show->Credits);
    crew = ShowCrew(*show);
  }
  return Store(
      show != nullptr, cast, crew, now,
      [&](const std::string& credits, const std::string& crew_json, const std::string& at) {
        return q.SetShowCredits(ctx, credits, crew_json, at, show_id);
      },
      [&](const std::string& at) { return q.MarkShowCastChecked(ctx, at, show_id); },
      [&] { return q.DeleteShowCast(ctx, show_id); },
      [&](int64_t billing, const Credit& c) {
        return q.InsertShowCast(ctx, show_id, billing, c.PersonID, c.Name, c.Character, OrNone(c.ProfilePath));
      });
}

}  // namespace pellucine::people
