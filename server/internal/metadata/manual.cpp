// Matching by hand: an admin searches TMDB for a title or pastes a link, and
// matches a file to the title chosen. A file matched by hand is locked, so
// the automatic runs never undo the choice.
#include "metadata/matcher.h"

namespace pellucine::metadata {

namespace {

constexpr const char* kNeedNumbers = "season and episode numbers are required for this file";

}  // namespace

core::Error unsupportedType(std::string_view type) {
  return core::Error(fmt::format("unsupported library type {}", core::Quote(type)));
}

core::Result<std::vector<Candidate>> Matcher::Search(const core::Context& ctx, std::string_view library_type,
                                                     std::string_view query, std::optional<int> year) {
  auto ref = TRY(parseRef(query));
  if (ref) return searchByRef(ctx, library_type, *ref);
  if (library_type == "tv") return searchShows(ctx, query, year);
  if (library_type == "movie") return searchMovies(ctx, query, year);
  return std::unexpected(unsupportedType(library_type));
}

core::Status Matcher::Apply(const core::Context& ctx, int64_t tmdb_id, std::optional<int64_t> season,
                            const std::vector<int64_t>& episodes, const db::Library& library,
                            const db::MediaFile& file) {
  const db::Library lib = rooted(ctx, {file}, library).second;
  if (lib.Type == "tv") {
    const parser::Guess stored = guessOf(file);
    parser::Guess g;
    if (!season && episodes.empty()) {
      if (stored.AirDate.empty() && (!stored.Season || stored.Episodes.empty()))
        return std::unexpected(noMatch("{}", kNeedNumbers));
      g = stored;
    } else {
      std::optional<int64_t> s = season;
      if (!s && stored.Season) s = *stored.Season;
      std::vector<int64_t> eps = episodes;
      if (eps.empty()) eps.assign(stored.Episodes.begin(), stored.Episodes.end());
      if (!s || eps.empty()) return std::unexpected(noMatch("{}", kNeedNumbers));
      g.Kind = parser::Kind::kEpisode;
      g.Title = stored.Title;
      g.Season = static_cast<int>(*s);
      g.Episodes.assign(eps.begin(), eps.end());
    }
    // No file-named fallback here: the admin sees what TMDB lacks.
    auto ids = TRY(linkGuess(ctx, tmdb_id, lib, g));
    return record(ctx, file.ID, "matched", std::nullopt, std::nullopt, true, std::move(ids), {});
  }
  if (lib.Type == "movie") {
    const int64_t movie = TRY(storeMovie(ctx, tmdb_id, lib));
    TRY(record(ctx, file.ID, "matched", movie, std::nullopt, true, {}, {}));
    linkTrailers(ctx, library);
    return {};
  }
  return std::unexpected(unsupportedType(lib.Type));
}

}  // namespace pellucine::metadata
