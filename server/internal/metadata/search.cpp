// Candidate search: the readings and queries of a name, the cached TMDB
// search, the choice of a candidate, the TV fit test, and references.
#include <set>

#include <re2/re2.h>

#include "core/text.h"
#include "library/paths.h"
#include "metadata/matcher.h"
#include "metadata/patterns.h"
#include "parser/unicode.h"

namespace pellucine::metadata {

namespace {

// Drops readings and queries that would search for nothing.
bool Blank(std::string_view s) { return core::TrimSpace(s).empty(); }

// The reading of a name: invalid bytes as replacement characters.
std::string Readable(std::string_view s) { return core::ValidUTF8(s); }

// Score stays 0. Country takes the first origin country and stays empty when TMDB lists none.
Candidate FromTV(const tmdb::TVResult& r) {
  Candidate c;
  c.TMDBID = r.ID;
  c.Title = r.Name;
  c.Year = tmdb::Year(r.FirstAirDate);
  c.Overview = r.Overview;
  c.PosterPath = r.PosterPath;
  if (!r.OriginCountry.empty()) c.Country = r.OriginCountry.front();
  return c;
}

Candidate FromMovie(const tmdb::MovieResult& r) {
  Candidate c;
  c.TMDBID = r.ID;
  c.Title = r.Title;
  c.Year = tmdb::Year(r.ReleaseDate);
  c.Overview = r.Overview;
  c.PosterPath = r.PosterPath;
  return c;
}

}  // namespace

core::Error NoMatchOf(NoMatchError e) {
  std::string msg = e.msg;
  return core::Error::Typed(std::move(e), std::move(msg));
}

bool IsNoMatch(const core::Error& err) { return err.As<NoMatchError>() != nullptr; }

// Readings are the titles rank scores against, and queries are the searches sent. Groups are
// ordered so find sends all base queries together first, then each dated base query without its
// year, then each extra spelling alone, dated and undated. Example: "Alpha and Omega" with 2010
// gives four groups: the dated title, the bare title, "Alpha & Omega" with 2010, then "Alpha &
// Omega".
Names names(std::string_view kind, const parser::Guess& g) {
  const bool tv = kind == "tv";
  std::string title = Readable(g.Title), file_title = Readable(g.FileTitle);
  Names n;
  if (tv) {
    // For TV a bracketed country code is cut from both titles, and the title's own code wins over
    // the file title's.
    auto [t, tc] = splitCountry(title);
    auto [ft, fc] = splitCountry(file_title);
    title = t;
    file_title = ft;
    n.country = !tc.empty() ? tc : fc;
  }
  // Each side falls back to the other's year, so a year found in only one place still dates both
  // readings.
  std::optional<int> year = g.Year ? g.Year : g.FileYear;
  std::optional<int> file_year = g.FileYear ? g.FileYear : g.Year;

  std::vector<Query> base, extra;
  if (!Blank(title)) {
    n.readings.push_back({title, year});
    base.push_back({title, year});
  }
  // This is only a reading, not a query, so the file's year still counts in scoring though no
  // search uses it.
  if (g.Year && g.FileYear && file_title.empty()) n.readings.push_back({title, g.FileYear});
  // A file title equal to the title adds nothing: Heat with file title Heat keeps one reading and
  // two groups.
  if (file_title != title && !Blank(file_title)) {
    n.readings.push_back({file_title, file_year});
    base.push_back({file_title, file_year});
  }
  for (const auto& q : base) {
    std::string amp = q.text;
    // Each base query the And pattern rewrites gains an extra "&" spelling, e.g. "Rope and Anchor"
    // becomes "Rope & Anchor". The replacement count tells whether anything changed.
    if (re2::RE2::GlobalReplace(&amp, patterns::And(), " & ") > 0 && !Blank(amp)) extra.push_back({amp, q.year});
  }
  std::string front, code;
  // A bare code after a TV title is used only when no bracketed one was found. The front part
  // becomes an extra reading and query: "Saltmarsh Detectives UK" gives "Saltmarsh Detectives" and
  // UK.
  if (tv && n.country.empty() && re2::RE2::FullMatch(title, patterns::BareCountry(), &front, &code)) {
    n.country = code;
    if (!Blank(front)) {
      n.readings.push_back({front, year});
      extra.push_back({front, year});
    }
  }
  std::string rest;
  // For films only, and only for an all-lower-case title: "grp-lantern keeper" is also tried as
  // "lantern keeper", while "Grp-Lantern Keeper" is left as it is.
  if (!tv && parser::text::ToLower(title) == title && re2::RE2::FullMatch(title, patterns::ReleaseGroup(), &rest) &&
      !Blank(rest)) {
    n.readings.push_back({rest, year});
    extra.push_back({rest, year});
  }

  n.groups.push_back(base);
  for (const auto& q : base)
    if (q.year) n.groups.push_back({{q.text, std::nullopt}});
  for (const auto& q : extra) {
    n.groups.push_back({q});
    if (q.year) n.groups.push_back({{q.text, std::nullopt}});
  }
  return n;
}

core::Result<std::vector<ScoreInput>> Matcher::search(const core::Context& ctx, std::string_view kind,
                                                      std::string_view text, std::optional<int> year) {
  std::string nfc = library::NFC(Readable(text));
  const int y = year.value_or(0);
  // NUL separators keep kind, text and year apart, so no text can collide with another kind or
  // year. A missing year is keyed as 0.
  std::string key = std::string(kind) + '\0' + nfc + '\0' + std::to_string(y);
  // The lambda holds its own copy of the client pointer, so the fetch keeps the client alive while
  // it runs.
  std::shared_ptr<tmdb::Client> client = tmdb_;
  const bool tv = kind == "tv";
  return memo::Load(ctx, searches_, flight_, key,
                    [client, tv, nfc, y](const core::Context& fctx) -> core::Result<std::vector<ScoreInput>> {
                      if (!client) return core::Fail(tmdb::kErrTMDBNoKey);
                      std::vector<ScoreInput> out;
                      if (tv) {
                        for (const auto& r : TRY(client->SearchTV(fctx, nfc, y))) {
                          ScoreInput in;
                          // Fills the Candidate part through the shared mapping, then adds the
                          // fields only scoring uses.
                          static_cast<Candidate&>(in) = FromTV(r);
                          in.OriginalTitle = r.OriginalName;
                          in.Popularity = r.Popularity;
                          in.Countries = r.OriginCountry;
                          out.push_back(std::move(in));
                        }
                      } else {
                        for (const auto& r : TRY(client->SearchMovies(fctx, nfc, y))) {
                          ScoreInput in;
                          static_cast<Candidate&>(in) = FromMovie(r);
                          in.OriginalTitle = r.OriginalTitle;
                          in.Popularity = r.Popularity;
                          out.push_back(std::move(in));
                        }
                      }
                      return out;
                    });
}

// Ranks all hits gathered so far after each group and stops at the first usable candidate that
// check accepts, or the first usable one when there is no check. A search or check failure ends
// the walk with err set. If no group yields a fit, the first usable candidate of the last ranking
// is taken without check.
Found Matcher::find(const core::Context& ctx, std::string_view kind, const Check& check, const parser::Guess& g) {
  Names n = names(kind, g);
  std::set<int64_t> seen, with_year;
  std::vector<ScoreInput> hits;
  Found out;
  auto usable = [&](const Candidate& c) {
    // A film whose known year is not exact is usable only if a search carrying the year returned
    // it. Otherwise a one-year-off film found only by an undated search would pass accept.
    if (kind == "movie" && c.yearKnown && c.yearSim < 1 && !with_year.contains(c.TMDBID)) return false;
    return accept(c);
  };
  for (const auto& group : n.groups) {
    bool added = false;
    for (const auto& q : group) {
      auto found = search(ctx, kind, q.text, q.year);
      if (!found) {
        out.err = found.error();
        return out;
      }
      for (const auto& hit : *found) {
        // Recorded even for hits already seen, so a later dated search can still mark an id first
        // found undated.
        if (q.year) with_year.insert(hit.TMDBID);
        // Duplicates keep their first copy and position, which sets tie order in rank.
        if (seen.insert(hit.TMDBID).second) {
          hits.push_back(hit);
          added = true;
        }
      }
    }
    // A group that found nothing new would give the same ranking, so it is skipped.
    if (!added) continue;
    out.ranked = rank(n.readings, n.country, hits);
    // True only for the first usable candidate checked in this ranking; the show test passes
    // !first as strict.
    bool first = true;
    for (const auto& c : out.ranked) {
      if (!usable(c)) continue;
      if (!check) {
        out.match = c;
        return out;
      }
      auto fits = check(c, first);
      if (!fits) {
        out.err = fits.error();
        return out;
      }
      if (*fits) {
        out.match = c;
        return out;
      }
      first = false;
    }
  }
  // This fallback ignores check, so a show that fits nothing can still be matched.
  for (const auto& c : out.ranked) {
    if (usable(c)) {
      out.match = c;
      break;
    }
  }
  return out;
}

core::Result<bool> Matcher::fitsShow(const core::Context& ctx, int64_t show_id, bool strict, const parser::Guess& g) {
  // An air date, or no season at all, fits any show without reading it.
  if (!g.AirDate.empty() || !g.Season) return true;
  auto show = getTV(ctx, show_id);
  if (!show) {
    // Not found is an answer, false; other errors are passed up.
    if (show.error().Is(tmdb::kErrTMDBNotFound)) return false;
    return std::unexpected(show.error());
  }
  const int season = *g.Season;
  const tmdb::SeasonSummary* found = nullptr;
  for (const auto& s : show->Seasons) {
    // A season matches by number. A season of 1900 or more also counts as a year and matches any
    // regular season whose air date starts with it, e.g. season 2014 and a season aired in 2014.
    if (s.SeasonNumber == season ||
        (season >= 1900 && s.SeasonNumber >= 1 && s.AirDate.starts_with(std::to_string(season)))) {
      found = &s;
      break;
    }
  }
  if (!found) return false;
  // Strict also needs each episode in 1..EpisodeCount, so episode 0 never fits and an empty list
  // always does.
  if (strict) {
    for (int e : g.Episodes)
      if (e < 1 || e > found->EpisodeCount) return false;
  }
  return true;
}

// An empty optional means the text holds no reference.
core::Result<std::optional<Ref>> parseRef(std::string_view text) {
  std::string t(core::TrimSpace(text));
  std::string kind, id;
  // The link's kind is lower-cased so it compares with "tv" and "movie".
  if (re2::RE2::PartialMatch(t, patterns::TMDBLink(), &kind, &id)) return Ref{"tmdb", id, core::AsciiLower(kind)};
  if (re2::RE2::FullMatch(t, patterns::TMDBTyped(), &id)) return Ref{"tmdb", id, ""};
  if (re2::RE2::PartialMatch(t, patterns::TVDBLink(), &id)) return Ref{"tvdb", id, ""};
  // Checked after the numeric TheTVDB link, so the refusal applies only when no numeric id was
  // found.
  if (re2::RE2::PartialMatch(t, patterns::TVDBNamedLink())) {
    return std::unexpected(noMatch(
        "TheTVDB links with a name in them cannot be looked up. Enter the numeric ID from that page instead, like "
        "tvdb:71256"));
  }
  if (re2::RE2::FullMatch(t, patterns::TVDBTyped(), &id)) return Ref{"tvdb", id, ""};
  // Lower-cased so "TT0133093" and "tt0133093" give the same reference.
  if (re2::RE2::PartialMatch(t, patterns::IMDbID(), &id)) return Ref{"imdb", core::AsciiLower(id), ""};
  return std::optional<Ref>{};
}

core::Result<std::vector<Candidate>> Matcher::searchByRef(const core::Context& ctx, std::string_view kind,
                                                          const Ref& ref) {
  // Any kind other than "tv" is treated as a movie library.
  const std::string want = kind == "tv" ? "tv" : "movie";
  if (!ref.kind.empty() && ref.kind != want) {
    if (want == "tv") return std::unexpected(noMatch("that link is a TMDB movie; this is a TV library"));
    return std::unexpected(noMatch("that link is a TMDB TV show; this is a movie library"));
  }
  if (!tmdb_) return core::Fail(tmdb::kErrTMDBNoKey);
  // Not found becomes an empty list, so callers can tell "nothing there" from a failure.
  auto not_found_is_empty = [](const core::Error& e) -> core::Result<std::vector<Candidate>> {
    if (e.Is(tmdb::kErrTMDBNotFound)) return std::vector<Candidate>{};
    return std::unexpected(e);
  };
  std::vector<Candidate> out;
  if (ref.source == "tmdb") {
    int64_t id = 0;
    for (char c : ref.id) {
      // A non-digit, or a value where one more digit could overflow, gives id 0. The bound
      // (INT64_MAX − 9) / 10 keeps id × 10 + 9 within int64_t.
      if (c < '0' || c > '9' || id > (INT64_MAX - 9) / 10) {
        id = 0;
        break;
      }
      id = id * 10 + (c - '0');
    }
    Candidate c;
    if (want == "tv") {
      auto show = tmdb_->GetTV(ctx, id);
      if (!show) return not_found_is_empty(show.error());
      c.TMDBID = show->ID;
      c.Title = show->Name;
      c.Year = tmdb::Year(show->FirstAirDate);
      c.Overview = show->Overview;
      c.PosterPath = show->PosterPath;
    } else {
      auto movie = tmdb_->GetMovie(ctx, id);
      if (!movie) return not_found_is_empty(movie.error());
      c.TMDBID = movie->ID;
      c.Title = movie->Title;
      c.Year = tmdb::Year(movie->ReleaseDate);
      c.Overview = movie->Overview;
      c.PosterPath = movie->PosterPath;
    }
    // A title found by reference is certain, so it scores 1.
    c.Score = 1;
    out.push_back(std::move(c));
    return out;
  }
  // Other sources go through Find, named as source plus "_id", e.g. "imdb_id".
  auto found = tmdb_->Find(ctx, ref.id, ref.source + "_id");
  if (!found) return not_found_is_empty(found.error());
  if (want == "tv") {
    for (const auto& r : found->TVResults) {
      Candidate c = FromTV(r);
      c.Score = 1;
      out.push_back(std::move(c));
    }
    // Refused only when nothing of the wanted kind came back but something of the other kind did.
    // Both empty gives an empty list.
    if (out.empty() && !found->MovieResults.empty())
      return std::unexpected(noMatch("that ID is a movie on TMDB; this is a TV library"));
  } else {
    for (const auto& r : found->MovieResults) {
      Candidate c = FromMovie(r);
      c.Score = 1;
      out.push_back(std::move(c));
    }
    if (out.empty() && !found->TVResults.empty())
      return std::unexpected(noMatch("that ID is a TV show on TMDB; this is a movie library"));
  }
  return out;
}

// Tries the TMDB, IMDb and TVDB ids of the name in that order and returns the first positive
// answer; 0 means none.
core::Result<int64_t> Matcher::nameID(const core::Context& ctx, const db::Library& lib, const parser::Guess& g) {
  std::vector<Ref> refs;
  if (g.TMDBID > 0) refs.push_back({"tmdb", std::to_string(g.TMDBID), ""});
  if (!g.IMDBID.empty()) refs.push_back({"imdb", g.IMDBID, ""});
  if (g.TVDBID > 0) refs.push_back({"tvdb", std::to_string(g.TVDBID), ""});
  for (const auto& ref : refs) {
    // The library type is in the key because the same reference can resolve in a TV library and
    // not in a film one.
    std::string key = lib.Type + ":" + ref.source + ":" + ref.id;
    const std::string type = lib.Type, name = lib.Name;
    auto id = memo::Load(ctx, ids_, flight_, key, [this, ref, type, name](const core::Context& fctx) -> core::Result<int64_t> {
      auto found = searchByRef(fctx, type, ref);
      // Only a no-match refusal becomes 0; other failures are returned as errors.
      if (!found && !IsNoMatch(found.error())) return std::unexpected(found.error());
      if (found && !found->empty()) return found->front().TMDBID;
      // The 0 is what gets cached, so the warning repeats only once the entry is gone.
      log_.Warn("ID in a name is not on TMDB for this library type",
                {{"id", ref.source + "-" + ref.id}, {"library", name}});
      return int64_t{0};
    });
    // An error stops the walk, while a 0 moves on to the next reference.
    if (!id) return id;
    if (*id > 0) return *id;
  }
  return int64_t{0};
}

// Cached per id, so several candidates or files asking about one show read it from TMDB once.
core::Result<tmdb::TVShow> Matcher::getTV(const core::Context& ctx, int64_t show_id) {
  std::shared_ptr<tmdb::Client> client = tmdb_;
  return memo::Load(ctx, tvs_, flight_, show_id, [client, show_id](const core::Context& fctx) -> core::Result<tmdb::TVShow> {
    if (!client) return core::Fail(tmdb::kErrTMDBNoKey);
    return client->GetTV(fctx, show_id);
  });
}

}  // namespace pellucine::metadata
