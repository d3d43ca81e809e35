/*
 * Computes a film's or show's related titles from the database: the films of a film's collection,
 * and up to kSimilarLimit similar titles. Gather runs one kind's queries through a table of member
 * pointers, first the title's own signals and then, only when candidates exist, their tags and
 * refs. Similar scores each candidate from recommendations, shared directors or creators, rare
 * keywords, cast, genres, language and year, then drops the weak ones, keeps one copy per TMDB id
 * and sorts. Movie and Show work out Due, stop early for a never-fetched title, and pass the
 * gathered Signals to Similar.
 */
#include "related/similar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/time_text.h"
#include "db/stored_time.h"
#include "parser/unicode.h"

namespace pellucine::related {

namespace {

using namespace std::chrono;

// The signal queries of one kind of title. Film and show twins share their
// row types, so one gathering serves both.
struct SignalQueries {
  // Each field points at one RelatedQueries method, so Gather runs identical steps for films and
  // shows.
  core::Result<int64_t> (db::RelatedQueries::*count)(const core::Context&);
  core::Result<std::vector<db::CountMovieTagTitlesRow>> (db::RelatedQueries::*tag_titles)(const core::Context&,
                                                                                          int64_t);
  core::Result<std::vector<db::ListMovieTagMatchesRow>> (db::RelatedQueries::*matches)(const core::Context&, int64_t);
  core::Result<std::vector<db::ListMovieRecommendedRow>> (db::RelatedQueries::*recommended)(const core::Context&,
                                                                                            int64_t);
  // Takes the title's TMDB id as text, not its row id.
  core::Result<std::vector<int64_t>> (db::RelatedQueries::*recommending)(const core::Context&, const std::string&);
  core::Result<std::vector<db::ListMovieTagsOfRow>> (db::RelatedQueries::*tags_of)(const core::Context&,
                                                                                   const std::vector<int64_t>&);
  core::Result<std::vector<db::ListMovieRelatedRefsRow>> (db::RelatedQueries::*refs)(const core::Context&,
                                                                                     const std::vector<int64_t>&);
};

// Initialiser order must follow the field order of SignalQueries; a swapped pair of same-typed
// entries would compile and query the wrong thing.
constexpr SignalQueries kMovieSignals{
    &db::RelatedQueries::CountRelatedMovies,   &db::RelatedQueries::CountMovieTagTitles,
    &db::RelatedQueries::ListMovieTagMatches,  &db::RelatedQueries::ListMovieRecommended,
    &db::RelatedQueries::ListMoviesRecommending, &db::RelatedQueries::ListMovieTagsOf,
    &db::RelatedQueries::ListMovieRelatedRefs,
};

constexpr SignalQueries kShowSignals{
    &db::RelatedQueries::CountRelatedShows,   &db::RelatedQueries::CountShowTagTitles,
    &db::RelatedQueries::ListShowTagMatches,  &db::RelatedQueries::ListShowRecommended,
    &db::RelatedQueries::ListShowsRecommending, &db::RelatedQueries::ListShowTagsOf,
    &db::RelatedQueries::ListShowRelatedRefs,
};

// The title's own queries run first, because Candidates needs matches, recommended and
// recommending before the per-candidate tags and refs can be asked for.
core::Result<Signals> Gather(const core::Context& ctx, db::RelatedQueries& q, const SignalQueries& sq,
                             int64_t title_id, int64_t tmdb_id) {
  Signals s = newSignals();
  // Titles of this kind that were fetched, the denominator of rarity.
  s.total = TRY((q.*sq.count)(ctx));
  for (auto& row : TRY((q.*sq.tag_titles)(ctx, title_id))) {
    // A repeated tag key overwrites, so the last row's count is kept.
    s.tagTitles[TagKey{std::move(row.Kind), std::move(row.Value)}] = row.Titles;
  }
  for (auto& row : TRY((q.*sq.matches)(ctx, title_id))) {
    s.matches.push_back({row.OtherID, std::move(row.Kind), std::move(row.Value), row.RankA, row.RankB});
  }
  // Through recommend, so an id listed twice keeps its lowest rank.
  for (const auto& row : TRY((q.*sq.recommended)(ctx, title_id))) s.recommend(row.ID, row.Rank);
  s.recommending = TRY((q.*sq.recommending)(ctx, std::to_string(tmdb_id)));
  auto candidates = s.Candidates();
  // With no candidates, the two list queries are skipped; tags and refs stay empty, and Similar
  // then returns nothing.
  if (candidates.empty()) return s;
  for (auto& row : TRY((q.*sq.tags_of)(ctx, candidates))) {
    s.tags[row.MovieID].push_back(TagKey{std::move(row.Kind), std::move(row.Value)});
  }
  for (auto& row : TRY((q.*sq.refs)(ctx, candidates))) {
    // A missing year or rating becomes 0, which Similar reads as unknown.
    s.refs[row.ID] = Ref{row.ID, row.TmdbID, row.LibraryID, std::move(row.Title), row.Year.value_or(0),
                         row.Rating.value_or(0)};
  }
  return s;
}


// Keywords and cast are summed apart so each can be capped before joining score; strong records
// that some qualifying signal was seen.
struct Scored {
  Ref ref;
  double score = 0;
  bool strong = false;
  double keywords = 0;  // the keyword sum
  double cast = 0;      // the cast sum
};

// Drops everything but the row ids, keeping order.
std::vector<int64_t> IDs(const std::vector<Ref>& refs) {
  std::vector<int64_t> out;
  out.reserve(refs.size());
  for (const auto& r : refs) out.push_back(r.ID);
  return out;
}

}  // namespace

Signals newSignals() { return Signals{}; }

// emplace leaves an existing entry in place, so a lower rank must replace it by hand: recommend(5,
// 7) then recommend(5, 3) keeps 3, and a later recommend(5, 9) still keeps 3.
void Signals::recommend(int64_t id, int64_t rank) {
  auto [it, fresh] = recommended.emplace(id, rank);
  if (!fresh && rank < it->second) it->second = rank;
}

// Merges the three sources, then sorts and removes repeats so each candidate is queried once.
std::vector<int64_t> Signals::Candidates() const {
  std::vector<int64_t> out;
  out.reserve(matches.size() + recommended.size() + recommending.size());
  for (const auto& m : matches) out.push_back(m.OtherID);
  for (const auto& [id, rank] : recommended) out.push_back(id);
  out.insert(out.end(), recommending.begin(), recommending.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Example: total 4 and count 2 give ln 2 ≈ 0.69. A tag on every title (count equal to total) and a
// tag not in tagTitles both give 0.
double Signals::rarity(std::string_view kind, std::string_view value) const {
  auto it = tagTitles.find(TagKey{std::string(kind), std::string(value)});
  if (it == tagTitles.end()) return 0;
  int64_t count = it->second;
  if (total <= 0 || count <= 0 || count >= total) return 0;
  return std::log(static_cast<double>(total) / static_cast<double>(count));
}

// The date is compared as text with the date twelve months before now. With now 2025-06-01, a date
// of 2024-06-01 or later, future ones included, needs 30 days. A date of 2024-05-31, or an empty
// date, needs 90.
bool Due(const std::optional<std::string>& related_at, std::string_view date, core::TimePoint now) {
  if (!related_at) return true;
  // Text that does not read gives the zero time, which is very old.
  core::TimePoint at = db::ParseTime(*related_at);
  auto age = days(90);
  if (!date.empty() && !(date < core::DateMonthsBefore(now, 12))) age = days(30);
  // Inclusive: a title fetched exactly 30 days ago with a recent date is already due.
  return now - at >= age;
}

core::Result<Signals> movieSignals(const core::Context& ctx, Queries q, int64_t movie_id, int64_t tmdb_id) {
  return Gather(ctx, q, kMovieSignals, movie_id, tmdb_id);
}

core::Result<Signals> showSignals(const core::Context& ctx, Queries q, int64_t show_id, int64_t tmdb_id) {
  return Gather(ctx, q, kShowSignals, show_id, tmdb_id);
}

// The collection is listed even for a never-fetched film; similar titles only once its related
// data exists.
core::Result<RelatedTitles> Movie(const core::Context& ctx, Queries q, int64_t movie_id, core::TimePoint now) {
  auto info = TRY(q.GetMovieRelatedInfo(ctx, movie_id));
  RelatedTitles out;
  out.Due = Due(info.RelatedCheckedAt, info.ReleaseDate.value_or(""), now);
  std::set<int64_t> exclude;
  if (info.CollectionID) {
    std::vector<Ref> members;
    // Every member's row id goes into exclude, including copies in other libraries, so none of
    // them can come back as similar.
    for (const auto& m : TRY(q.ListCollectionMovies(ctx, info.CollectionID, info.TmdbID))) {
      exclude.insert(m.ID);
      members.push_back(Ref{.ID = m.ID, .TMDBID = m.TmdbID, .LibraryID = m.LibraryID, .Title = {}});
    }
    // One row per member, preferring the copy in the page's own library.
    out.Collection = IDs(OnePerTitle(members, info.LibraryID));
    out.CollectionName = info.CollectionName.value_or("");
  }
  // Never fetched: no signals to score, so Similar stays empty and Due is true.
  if (!info.RelatedCheckedAt) return out;
  auto s = TRY(movieSignals(ctx, q, info.ID, info.TmdbID));
  // Set after Gather, which starts from empty Signals.
  s.exclude = std::move(exclude);
  Ref title{.ID = info.ID, .TMDBID = info.TmdbID, .LibraryID = info.LibraryID, .Title = {},
            .Year = info.Year.value_or(0)};
  out.Similar = IDs(Similar(title, kSimilarLimit, s));
  return out;
}

// Same path as Movie, without a collection, so exclude stays empty.
core::Result<RelatedTitles> Show(const core::Context& ctx, Queries q, int64_t show_id, core::TimePoint now) {
  auto info = TRY(q.GetShowRelatedInfo(ctx, show_id));
  RelatedTitles out;
  out.Due = Due(info.RelatedCheckedAt, info.FirstAirDate.value_or(""), now);
  if (!info.RelatedCheckedAt) return out;
  auto s = TRY(showSignals(ctx, q, info.ID, info.TmdbID));
  Ref title{.ID = info.ID, .TMDBID = info.TmdbID, .LibraryID = info.LibraryID, .Title = {},
            .Year = info.Year.value_or(0)};
  out.Similar = IDs(Similar(title, kSimilarLimit, s));
  return out;
}

std::vector<Ref> Similar(const Ref& title, size_t limit, const Signals& s) {
  std::unordered_map<int64_t, Scored> cands;
  // A candidate is made on first use, and only for a known row that is
  // neither a copy of the title nor excluded.
  auto candidate = [&](int64_t id) -> Scored* {
    if (auto it = cands.find(id); it != cands.end()) return &it->second;
    auto ref = s.refs.find(id);
    if (ref == s.refs.end() || ref->second.TMDBID == title.TMDBID || s.exclude.contains(id)) return nullptr;
    return &cands.emplace(id, Scored{.ref = ref->second}).first->second;
  };

  for (const auto& [id, rank] : s.recommended) {
    if (auto* c = candidate(id)) {
      // Rank 0 scores 10, rank 10 scores 9, and rank 20 or beyond scores 8.
      c->score += 8 + 2 * std::max(0.0, 1 - static_cast<double>(rank) / 20);
      c->strong = true;
    }
  }
  for (int64_t id : s.recommending) {
    if (auto* c = candidate(id)) {
      // Being named by another title's recommendations adds a flat 5.
      c->score += 5;
      c->strong = true;
    }
  }
  for (const auto& m : s.matches) {
    Scored* c = candidate(m.OtherID);
    if (!c) continue;
    if (m.Kind == "director" || m.Kind == "creator") {
      // Each shared director or creator adds 3; three shared directors give 9.
      c->score += 3;
      c->strong = true;
    } else if (m.Kind == "keyword") {
      // A keyword counts only when it is rare; one on every title adds nothing and does not make
      // the candidate strong.
      if (double r = s.rarity("keyword", m.Value); r > 0) {
        c->keywords += r;
        c->strong = true;
      }
    } else if (m.Kind == "person") {
      // 1.5 when both sides bill the person in their first five places (ranks 0 to 4), else 0.5.
      // Ranks 2 and 3 on both sides give 3.
      c->cast += (m.RankA < 5 && m.RankB < 5) ? 1.5 : 0.5;
      c->strong = true;
    }
  }

  std::vector<Scored> kept;
  for (auto& [id, c] : cands) {
    // Keywords are capped at 6 and cast at 4, so six top-billed shared actors (9) still add only
    // 4.
    c.score += std::min(c.keywords, 6.0) + std::min(c.cast, 4.0);
    double genres = 0;
    // Only the candidate's tags that are also in the page's tagTitles count, so unshared genres
    // and languages add nothing.
    if (auto tags = s.tags.find(id); tags != s.tags.end()) {
      for (const auto& tag : tags->second) {
        auto count = s.tagTitles.find(tag);
        if (count == s.tagTitles.end()) continue;
        if (tag.Kind == "genre") {
          genres += 0.5 * s.rarity("genre", tag.Value);
        } else if (tag.Kind == "language" && s.total > 0 && count->second * 2 < s.total) {
          c.score += 1;
        }
      }
    }
    // Genre rarity is halved and capped at 2. Two genres on 2 of 19 titles give 0.5 × ln 9.5 ≈
    // 1.13 each, so 2.
    c.score += std::min(genres, 2.0);
    // Needs both years known; within ten years either way adds 0.5.
    if (title.Year > 0 && c.ref.Year > 0 && std::abs(title.Year - c.ref.Year) <= 10) c.score += 0.5;
    // Both conditions must hold: genres, language and year alone can reach 3.5 but never make a
    // candidate strong, and one top-billed actor (1.5) is strong but too low.
    if (c.strong && c.score >= 3) kept.push_back(std::move(c));
  }

  // One per TMDB id: a copy in the title's library wins, else the lower row id.
  std::unordered_map<int64_t, size_t> by_tmdb;
  std::vector<Scored> unique;
  for (auto& c : kept) {
    // The first copy of a TMDB id takes the next slot; later copies only compete for that slot.
    auto [it, fresh] = by_tmdb.emplace(c.ref.TMDBID, unique.size());
    if (fresh) {
      unique.push_back(std::move(c));
      continue;
    }
    Scored& held = unique[it->second];
    bool c_home = c.ref.LibraryID == title.LibraryID;
    bool held_home = held.ref.LibraryID == title.LibraryID;
    // A copy in the title's library beats one elsewhere; when both or neither are there, the lower
    // row id wins.
    if (c_home != held_home ? c_home : c.ref.ID < held.ref.ID) held = std::move(c);
  }

  // The lower-cased title is computed once per entry rather than on every comparison.
  struct Ranked {
    Scored* c;
    std::string lower;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(unique.size());
  for (auto& c : unique) ranked.push_back({&c, parser::text::ToLower(c.ref.Title)});
  // Score descending, then rating descending, then title without case, then row id, so equal
  // entries still get a fixed order.
  std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.c->score != b.c->score) return a.c->score > b.c->score;
    if (a.c->ref.Rating != b.c->ref.Rating) return a.c->ref.Rating > b.c->ref.Rating;
    if (a.lower != b.lower) return a.lower < b.lower;
    return a.c->ref.ID < b.c->ref.ID;
  });
  std::vector<Ref> out;
  // Keeps at most limit, best first.
  for (size_t i = 0; i < ranked.size() && i < limit; ++i) out.push_back(ranked[i].c->ref);
  return out;
}

// Example with library 1 and refs (id, TMDB, library) 1/10/2, 2/20/2, 3/10/1, 4/10/1, 5/20/3. Ref
// 3 takes ref 1's place. Ref 4 loses, because the kept copy is already in library 1. Ref 5 is in
// neither, so the result is 3, 2.
std::vector<Ref> OnePerTitle(const std::vector<Ref>& refs, int64_t library_id) {
  std::vector<Ref> out;
  std::unordered_map<int64_t, size_t> at;
  for (const auto& r : refs) {
    auto [it, fresh] = at.emplace(r.TMDBID, out.size());
    if (fresh) {
      out.push_back(r);
    } else if (r.LibraryID == library_id && out[it->second].LibraryID != library_id) {
      out[it->second] = r;
    }
  }
  return out;
}

}  // namespace pellucine::related
