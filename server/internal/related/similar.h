// The related titles of a film's or show's page, answered from the database
// alone: the other films of a film's collection that the library holds, and
// up to 40 similar titles ranked by the tags they share with it. Films are
// compared with films and shows with shows, across all libraries.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "related/tags.h"

namespace pellucine::related {

// A title as the score sees it; Year and Rating are 0 when the row has none.
struct Ref {
  int64_t ID = 0;
  int64_t TMDBID = 0;
  int64_t LibraryID = 0;
  std::string Title;
  int64_t Year = 0;
  double Rating = 0;
  bool operator==(const Ref&) const = default;
};

// Another title sharing a tag with the title in question; RankA is the tag's
// rank on the title in question, RankB on the other title.
struct Match {
  int64_t OtherID = 0;
  std::string Kind;
  std::string Value;
  int64_t RankA = 0;
  int64_t RankB = 0;
};

// Everything the score needs, gathered for one title.
struct Signals {
  // Titles of this kind whose related data was fetched.
  int64_t total = 0;
  // For each keyword, genre and language tag of the title: on how many titles
  // of this kind it stands, the title itself included.
  std::map<TagKey, int64_t> tagTitles;
  // Each keyword, person and director/creator tag shared with another title.
  std::vector<Match> matches;
  // Titles the title's recommendations name, with their lowest rank.
  std::unordered_map<int64_t, int64_t> recommended;
  // Titles whose recommendations name this title.
  std::vector<int64_t> recommending;
  // The genre and language tags of each candidate.
  std::unordered_map<int64_t, std::vector<TagKey>> tags;
  // Each candidate.
  std::unordered_map<int64_t, Ref> refs;
  // Titles never to propose (a film's collection).
  std::set<int64_t> exclude;

  // The row ids of every candidate, ascending, without repeats.
  std::vector<int64_t> Candidates() const;
  // How rare a tag of the title is: ln(total / count) when both are above 0
  // and the count is below total, else 0.
  double rarity(std::string_view kind, std::string_view value) const;
  // Keeps the lowest rank under which id is recommended.
  void recommend(int64_t id, int64_t rank);
};

Signals newSignals();

// Whether a title's TMDB data should be fetched again: never fetched, or
// fetched at least 90 days ago (30 when the date is within the last year or
// later). A related time that does not read counts as very old.
bool Due(const std::optional<std::string>& related_at, std::string_view date, core::TimePoint now);

// What a page shows below the title.
struct RelatedTitles {
  std::string CollectionName;
  std::vector<int64_t> Collection;  // row ids, in collection order
  std::vector<int64_t> Similar;     // row ids, best first
  bool Due = false;
};

inline constexpr size_t kSimilarLimit = 40;

// A film's collection and similar films. A film id that does not exist
// fails with db::kErrNoRows.
core::Result<RelatedTitles> Movie(const core::Context& ctx, Queries q, int64_t movie_id, core::TimePoint now);
// A show's similar shows; it has no collection.
core::Result<RelatedTitles> Show(const core::Context& ctx, Queries q, int64_t show_id, core::TimePoint now);

core::Result<Signals> movieSignals(const core::Context& ctx, Queries q, int64_t movie_id, int64_t tmdb_id);
core::Result<Signals> showSignals(const core::Context& ctx, Queries q, int64_t show_id, int64_t tmdb_id);

// The similar titles, ranked, at most limit.
std::vector<Ref> Similar(const Ref& title, size_t limit, const Signals& s);

// One ref per TMDB id, in first-seen places; a later copy in library_id
// takes the place of a kept copy elsewhere.
std::vector<Ref> OnePerTitle(const std::vector<Ref>& refs, int64_t library_id);

}  // namespace pellucine::related
