/*
 * Gathers one person's credits and answers them as their page, one card per title. personDetail
 * reads movie and show credits into castRows. parts groups played parts by title id and picks the
 * best-named credit across both lists. The card queries fetch those ids, onePerTitle keeps one
 * copy per TMDB id ordered newest first, and personTitles attaches the joined parts.
 */
#include "api/people.h"

#include <algorithm>

#include "api/access.h"
#include "core/text.h"
#include "parser/unicode.h"

namespace pellucine::api {

void Describe(Record<PersonTitle>& r) {
  r.Name("PersonTitle");
  describeBrowseItem(r);
  // omit_empty leaves character out of the JSON when no part is named for the title.
  r.Field("character", &PersonTitle::character,
          {.doc = "The parts the person plays in the title, in billing order, joined by \" / \"", .omit_empty = true,
           .required = false});
}

void Describe(Record<PersonDetail>& r) {
  r.Name("PersonDetail");
  r.Field("personId", &PersonDetail::personId, {.doc = "TMDB person ID"});
  r.Field("name", &PersonDetail::name);
  r.Field("profilePath", &PersonDetail::profilePath,
          {.doc = "Their picture, fetched through /api/images/{size}{profilePath}", .omit_empty = true,
           .required = false});
  r.Field("movies", &PersonDetail::movies,
          {.doc = "Movies with them in the billed cast and a present file, newest first"});
  r.Field("shows", &PersonDetail::shows, {.doc = "Shows likewise"});
}

// Any named credit beats the empty default castRow, so the first credit always takes best. Between
// two with pictures, the greater checkedAt string wins; equal ones keep best.
bool betterName(const castRow& credit, const castRow& best) {
  if (best.name.empty()) return true;
  const bool has = credit.profilePath && !credit.profilePath->empty();
  const bool best_has = best.profilePath && !best.profilePath->empty();
  if (has != best_has) return has;
  return credit.checkedAt > best.checkedAt;
}

titleParts parts(const std::vector<castRow>& credits, castRow& best) {
  titleParts out;
  for (const auto& c : credits) {
    // Every title gets an entry even when its part is blank, so ids lists each credited title
    // once, in credit order.
    auto [it, fresh] = out.parts.try_emplace(c.titleID);
    if (fresh) out.ids.push_back(c.titleID);
    std::string part(core::TrimSpace(c.character));
    auto same = [&](const std::string& p) { return parser::text::EqualFold(p, part); };
    // Parts are trimmed and compared case-insensitively: "Alice" then " alice" keeps only "Alice".
    if (!part.empty() && std::none_of(it->second.begin(), it->second.end(), same)) it->second.push_back(part);
    if (betterName(c, best)) best = c;
  }
  return out;
}

std::string newest(const BrowseItem& card) {
  if (!card.releaseDate.empty()) return card.releaseDate;
  if (!card.lastAirDate.empty()) return card.lastAirDate;
  // Padding keeps string order equal to year order, e.g. 999 becomes "0999". A bare "1999"
  // compares below "1999-05-01", so it sorts after the dated card.
  if (card.year > 0) {
    std::string y = std::to_string(card.year);
    return std::string(y.size() < 4 ? 4 - y.size() : 0, '0') + y;
  }
  return "";
}

std::vector<BrowseItem> onePerTitle(std::vector<BrowseItem> cards) {
  // Within each TMDB id the smallest library id comes first, and that is the copy the loop keeps.
  std::stable_sort(cards.begin(), cards.end(), [](const BrowseItem& a, const BrowseItem& b) {
    if (a.tmdbId != b.tmdbId) return a.tmdbId < b.tmdbId;
    return a.libraryId < b.libraryId;
  });
  std::vector<BrowseItem> kept;
  for (auto& c : cards) {
    if (!kept.empty() && kept.back().tmdbId == c.tmdbId) continue;
    kept.push_back(std::move(c));
  }
  // Being stable, cards tied on both date and title key stay in TMDB id order.
  std::stable_sort(kept.begin(), kept.end(), [](const BrowseItem& a, const BrowseItem& b) {
    auto na = newest(a), nb = newest(b);
    if (na != nb) return na > nb;
    return titleKey(a.title) < titleKey(b.title);
  });
  return kept;
}

std::vector<PersonTitle> personTitles(const std::vector<BrowseItem>& cards,
                                      const std::map<int64_t, std::vector<std::string>>& parts) {
  std::vector<PersonTitle> out;
  out.reserve(cards.size());
  for (const auto& c : cards) {
    PersonTitle t;
    static_cast<BrowseItem&>(t) = c;
    // Looked up by the card's id, which must equal the title ids the credits carried; a card
    // without parts gets an empty character.
    if (auto it = parts.find(c.id); it != parts.end()) t.character = core::Join(it->second, " / ");
    out.push_back(std::move(t));
  }
  return out;
}

namespace {

template <class Row>
castRow castOf(const Row& row, int64_t title_id) {
  return castRow{title_id, row.Name, row.Character, row.ProfilePath, row.CheckedAt};
}

}  // namespace

core::Result<PersonDetail> personDetail(const core::Context& ctx, BrowseDeps& deps, std::optional<int64_t> user_id,
                                        int64_t person_id) {
  auto& q = deps.Queries;
  std::vector<castRow> movie_credits, show_credits;
  for (const auto& row : TRY(q.ListPersonMovieCast(ctx, person_id))) movie_credits.push_back(castOf(row, row.MovieID));
  for (const auto& row : TRY(q.ListPersonShowCast(ctx, person_id))) show_credits.push_back(castOf(row, row.ShowID));
  // One best is shared by both lists, so name and picture come from the best credit over movies
  // and shows together.
  castRow best;
  auto movie_parts = parts(movie_credits, best);
  auto show_parts = parts(show_credits, best);

  const auto now = deps.Now();
  auto marks = TRY(loadWatchMarks(ctx, q, user_id, now));
  std::vector<BrowseItem> movies, shows;
  if (!movie_parts.ids.empty()) {
    for (const auto& row : TRY(q.ListMovieCardsByIDs(ctx, movie_parts.ids))) movies.push_back(movieItem(row, now));
  }
  if (!show_parts.ids.empty()) {
    for (const auto& row : TRY(q.ListShowCardsByIDs(ctx, show_parts.ids))) shows.push_back(showItem(row, now));
  }
  movies = onePerTitle(std::move(movies));
  shows = onePerTitle(std::move(shows));
  applyMarks(marks, movies);
  applyMarks(marks, shows);
  // Checked after the card queries, so a person whose credited titles return no cards still gets
  // 404.
  if (movies.empty() && shows.empty()) return core::Fail(NewError(404, "no title in the library has this person"));

  return PersonDetail{.personId = person_id,
                      .name = best.name,
                      .profilePath = best.profilePath.value_or(""),
                      .movies = personTitles(movies, movie_parts.parts),
                      .shows = personTitles(shows, show_parts.parts)};
}

namespace {

struct PersonInput {
  int64_t personId = 0;
};
void Describe(Record<PersonInput>& r) {
  r.Path("personId", &PersonInput::personId,
         {.doc = "TMDB person ID, from a credit's personId.", .minimum = 1});
}

struct PersonOutput {
  PersonDetail body;
};
void Describe(Record<PersonOutput>& r) { r.Body(&PersonOutput::body); }

}  // namespace

void registerPeople(API& api, std::shared_ptr<BrowseDeps> deps) {
  Register<PersonInput, PersonOutput>(
      api,
      browseOp({.method = "GET",
                .path = "/api/people/{personId}",
                .operation_id = "getPerson",
                .summary = "A cast member's movies and shows in the library",
                .description = "The titles in every library with the person in their billed cast, matched by TMDB "
                               "person ID, never by name, with the part played. Titles matched before the server "
                               "kept person IDs count once their credits are fetched again in the background. 404 "
                               "when no title in the library has the person. From API level 34.",
                .tags = {"browse"},
                .errors = {401, 404}},
               deps),
      [deps](httpd::Request& r, PersonInput& in) -> core::Result<PersonOutput> {
        // TRY passes a failure such as the 404 back as the result, which Register writes through
        // WriteError.
        return PersonOutput{TRY(personDetail(r.ctx, *deps, signedInID(r), in.personId))};
      });
}

}  // namespace pellucine::api
