// What the library keeps about a title's people: the top-billed cast as JSON
// and as rows with TMDB person ids (so a person's page finds all their
// titles), and a short crew list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "db/domain.h"
#include "db/queries_cast.h"
#include "tmdb/records.h"

namespace pellucine::people {

using Queries = db::Domains<db::CastQueries>;

// One billed cast member. Stored as {"personId","name","character","profilePath"},
// personId left out when 0, character and profilePath when empty.
struct Credit {
  int64_t PersonID = 0;
  std::string Name;
  std::string Character;
  std::string ProfilePath;
  bool operator==(const Credit&) const = default;
};

// One person behind the camera, stored as {"personId","name","job"}.
struct CrewMember {
  int64_t PersonID = 0;
  std::string Name;
  std::string Job;
  bool operator==(const CrewMember&) const = default;
};

// The most credits a title keeps.
inline constexpr size_t kMaxCast = 12;

// The first 12 of TMDB's cast list, in TMDB's order, whatever their ids.
std::vector<Credit> Cast(const tmdb::Credits& credits);
// The compact JSON text of Cast; "[]" for none.
std::string CreditsJSON(const tmdb::Credits& credits);
// Directors (3), writers (4), composers (2), producers (3), by exact job,
// each person at most once per group, in TMDB's order within a group.
std::vector<CrewMember> MovieCrew(const tmdb::Credits& credits);
// A "Creator" entry for each creator with an id above 0 and a non-blank name.
std::vector<CrewMember> ShowCrew(const tmdb::TVShow& show);

// The JSON texts; "[]" for an empty list.
std::string CastJSON(const std::vector<Credit>& cast);
std::string CrewJSON(const std::vector<CrewMember>& crew);

// The stored crew read back; empty for text that is no JSON list of crew entries.
std::vector<CrewMember> Crew(std::string_view stored);

// Store a title's people on q (the caller owns the transaction). With no
// TMDB title (TMDB no longer knows it) only the check time is renewed. A
// title that is gone changes nothing and is no error.
core::Status StoreMovie(const core::Context& ctx, Queries q, int64_t movie_id, const tmdb::Movie* movie,
                        core::TimePoint now);
core::Status StoreShow(const core::Context& ctx, Queries q, int64_t show_id, const tmdb::TVShow* show,
                       core::TimePoint now);

}  // namespace pellucine::people
