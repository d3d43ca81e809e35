/*
 * Turns a TMDB list request into ranked entries. Validate checks the chart word against the media
 * type and that chart's own parameters, and never asks TMDB anything. Fetch runs Validate again
 * and requires a configured client. It then picks one client call per chart and reads it page by
 * page through a shared loop; a collection comes in a single call. tmdbRef turns a list or
 * collection reference into its number, discover turns the filters into a query, and the items go
 * to finish with the media type and the clamped limit, beside the TMDB page the result links to.
 */
#include "lists/tmdb.h"

#include <charconv>
#include <chrono>
#include <map>
#include <set>

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/text.h"
#include "lists/sources.h"

namespace pellucine::lists {

namespace {

// Fetch never asks for more than this many pages, whatever the limit: at 10 items a page, a limit
// of 250 yields only 140 entries.
constexpr int64_t kMaxPages = 14;

// Chart words to TMDB's chart names, by media type.
const std::map<std::string, std::map<std::string, std::string>>& chartTable() {
  // Keyed by media type, then by the hyphenated chart word; the values are TMDB's underscored
  // names. Fetch reads it with .at only for the charts Validate accepts outside list, collection,
  // discover and trending.
  static const std::map<std::string, std::map<std::string, std::string>> table{
      {"movie", {{"popular", "popular"}, {"top-rated", "top_rated"}, {"now-playing", "now_playing"}, {"upcoming", "upcoming"}}},
      {"tv", {{"popular", "popular"}, {"top-rated", "top_rated"}, {"on-the-air", "on_the_air"}, {"airing-today", "airing_today"}}},
  };
  return table;
}

const std::set<std::string>& sortWords() {
  // SortBy must match one of these exactly: the empty word passes, and discover then sorts by
  // popularity, while "Rating" is refused.
  static const std::set<std::string> words{"", "popularity", "rating", "votes", "newest"};
  return words;
}

const RE2& languagePattern() {
  // Exactly two lowercase ASCII letters, so "ko" passes and "KO" does not.
  static const RE2 re("^[a-z]{2}$");
  return re;
}

// "top-rated" as people read it: "top rated".
std::string spoken(std::string chart) {
  // Each hyphen becomes a space, so "on-the-air" reads "on the air" in refusals.
  for (char& c : chart) {
    if (c == '-') c = ' ';
  }
  return chart;
}

// The shortest plain decimal that reads back as v, never in exponent form.
std::string plainDecimal(double v) {
  char buf[512];
  // Fixed format with no precision gives the shortest digits that read back exactly: 7.0 gives "7"
  // and 1e-7 gives "0.0000001". The buffer is wide enough for any double written this way, so
  // fmt's default form is only a fallback for a reported error.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc{}) return fmt::format("{}", v);
  return std::string(buf, end);
}

std::string today(core::TimePoint now) {
  // The day the time point falls in; a time of 23:30 still gives that same day, written
  // zero-padded as year-month-day.
  std::chrono::year_month_day d{std::chrono::floor<std::chrono::days>(now)};
  return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

Entry toEntry(const tmdb::ListItem& it) {
  // Rank is not set here; Year comes from the item's date through tmdb::Year.
  return Entry{.MediaType = it.MediaType,
               .TMDBID = it.ID,
               .Title = it.Title,
               .Year = tmdb::Year(it.Date),
               .PosterPath = it.PosterPath};
}

}  // namespace

core::Result<int64_t> tmdbRef(std::string_view ref, std::string_view kind) {
  // Whitespace around the reference is ignored, so " 8123\t" reads as 8123.
  ref = core::TrimSpace(ref);
  if (ref.empty()) return std::unexpected(invalid("Enter the TMDB {}'s ID or link", kind));
  // A bare number counts only when above 0; "0" and "-5" fall through to the link parse, fail it
  // and get the not-a-TMDB refusal.
  if (auto n = wholeNumber(ref); n && *n > 0) return *n;
  auto link = readLink(ref);
  if (!link || link->host != kTMDBDomain) {
    return std::unexpected(invalid("That isn't a TMDB {}'s ID or a link to one on {}", kind, kTMDBDomain));
  }
  std::vector<std::string_view> segments;
  std::string_view path = trimSlashes(link->path);
  // Splits the path at each '/', one segment per slash, with the last segment running to the end.
  for (size_t start = 0;;) {
    size_t slash = path.find('/', start);
    segments.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Every segment equal to kind is tried with the leading digits of the segment after it, so
  // "8123-best-films" gives 8123. A zero or digitless follower moves the search on, so
  // ".../list/0-x/list/77" gives 77, and kind as the last segment has no follower.
  for (size_t i = 0; i + 1 < segments.size(); ++i) {
    if (segments[i] != kind) continue;
    std::string_view next = segments[i + 1];
    size_t digits = 0;
    while (digits < next.size() && next[digits] >= '0' && next[digits] <= '9') ++digits;
    if (auto n = wholeNumber(next.substr(0, digits)); n && *n > 0) return *n;
  }
  return std::unexpected(invalid("That link isn't to a TMDB {}", kind));
}

tmdb::Values discover(std::string_view media_type, const lists::Params& p, core::TimePoint now) {
  // TV filters on the first air date, every other type on the primary release date.
  const std::string date_field = media_type == "tv" ? "first_air_date" : "primary_release_date";
  tmdb::Values q;
  if (!p.Genres.empty()) {
    std::vector<std::string> genres;
    for (int64_t g : p.Genres) genres.push_back(std::to_string(g));
    q["with_genres"] = core::Join(genres, ",");
  }
  // Years widen to whole calendar years and pad to four digits: 987 becomes "0987-01-01".
  if (p.YearFrom > 0) q[date_field + ".gte"] = fmt::format("{:04d}-01-01", p.YearFrom);
  if (p.YearTo > 0) q[date_field + ".lte"] = fmt::format("{:04d}-12-31", p.YearTo);
  // Zero or negative minimums add no filter at all.
  if (p.MinRating > 0) q["vote_average.gte"] = plainDecimal(p.MinRating);
  int64_t min_votes = p.MinVotes;
  // Sorting by rating with no vote minimum sets a floor of 200 votes; a minimum the person gives,
  // such as 50, is kept as is.
  if (min_votes == 0 && p.SortBy == "rating") min_votes = 200;
  if (min_votes > 0) q["vote_count.gte"] = std::to_string(min_votes);
  if (!p.Language.empty()) q["with_original_language"] = p.Language;
  // Any other sort word, including the empty one, sorts by popularity.
  if (p.SortBy == "votes") {
    q["sort_by"] = "vote_count.desc";
  } else if (p.SortBy == "rating") {
    q["sort_by"] = "vote_average.desc";
  } else if (p.SortBy == "newest") {
    q["sort_by"] = date_field + ".desc";
  } else {
    q["sort_by"] = "popularity.desc";
  }
  // Newest first would otherwise open with titles not out yet.
  if (p.SortBy == "newest" && p.YearTo == 0) q[date_field + ".lte"] = today(now);
  return q;
}

// Checks run in a fixed order and the first failure is the refusal. Media types: list and trending
// take any, collection refuses only tv, popular and top-rated refuse only all, now-playing and
// upcoming need movie, and on-the-air and airing-today need tv.
core::Status TMDB::Validate(const Request& req) {
  const auto& p = req.Params;
  const std::string& chart = p.Chart;
  const std::string& type = req.MediaType;
  if (chart.empty()) return std::unexpected(invalid("Choose a TMDB chart, discover, a list or a collection"));
  if (chart == "list") {
    // The reference is parsed here only to refuse a bad one; Fetch parses it again for the number.
    TRY(tmdbRef(p.Ref, "list"));
    return {};
  }
  if (chart == "collection") {
    if (type == "tv") return std::unexpected(invalid("TMDB's collections are of movies"));
    TRY(tmdbRef(p.Ref, "collection"));
    return {};
  }
  if (chart == "popular" || chart == "top-rated") {
    if (type == "all") return std::unexpected(invalid("Choose movies or TV shows for TMDB's {} chart", spoken(chart)));
    return {};
  }
  if (chart == "now-playing" || chart == "upcoming") {
    if (type != "movie") return std::unexpected(invalid("TMDB's {} chart is of movies", spoken(chart)));
    return {};
  }
  if (chart == "on-the-air" || chart == "airing-today") {
    if (type != "tv") return std::unexpected(invalid("TMDB's {} chart is of TV shows", spoken(chart)));
    return {};
  }
  if (chart == "trending-day" || chart == "trending-week") return {};
  if (chart == "discover") {
    if (type == "all") return std::unexpected(invalid("Choose movies or TV shows to discover"));
    // Years are compared only when both are set; either one alone is accepted.
    if (p.YearFrom > 0 && p.YearTo > 0 && p.YearTo < p.YearFrom) {
      return std::unexpected(invalid("The first year comes after the last"));
    }
    if (!sortWords().contains(p.SortBy)) return std::unexpected(invalid("Sort by popularity, rating, votes or newest"));
    if (!p.Language.empty() && !RE2::FullMatch(p.Language, languagePattern())) {
      return std::unexpected(invalid("The language is a two-letter code, such as ko or fr"));
    }
    if (p.Genres.size() > 10) return std::unexpected(invalid("Choose at most 10 genres"));
    return {};
  }
  // Chart words are case-sensitive, so "Popular" lands here; Quote escapes quotes and newlines in
  // the echoed word.
  return std::unexpected(invalid("TMDB has no chart {}", core::Quote(chart)));
}

core::Result<lists::Result> TMDB::Fetch(const core::Context& ctx, const Request& req) {
  // Validating first means an unknown chart is refused before the key is looked at.
  TRY(Validate(req));
  // Client may be null; Configured covers that as well as an unconfigured client, and both give
  // kErrTMDBNoKey before any request.
  if (!tmdb::Configured(Client.get())) return core::Fail(tmdb::kErrTMDBNoKey);
  // A limit of 0 counts as 1, and one of 1000 as 250.
  const int limit = std::clamp(req.Limit, 1, 250);
  const std::string& chart = req.Params.Chart;
  const std::string& type = req.MediaType;

  // Reads pages until the limit, TMDB's last page, an empty page or the
  // page cap; the first failing page fails the whole fetch.
  auto pages = [&](auto read) -> core::Result<std::vector<tmdb::ListItem>> {
    std::vector<tmdb::ListItem> items;
    // The limit is checked before each page, so the last page can overshoot: at 20 items a page,
    // 12 pages give 240, a 13th is read, and of the 260 only 250 come back.
    for (int64_t n = 1; static_cast<int>(items.size()) < limit && n <= kMaxPages; ++n) {
      auto page = TRY(read(n));
      items.insert(items.end(), page.Items.begin(), page.Items.end());
      // Stops once TMDB reports the page just read as its last; page numbers start at 1.
      if (page.Items.empty() || page.Page >= page.TotalPages) break;
    }
    return items;
  };

  // Stays empty for discover, which has no TMDB page to link.
  std::string url;
  core::Result<std::vector<tmdb::ListItem>> items;
  if (chart == "list") {
    int64_t number = TRY(tmdbRef(req.Params.Ref, "list"));
    url = fmt::format("{}/list/{}", kTMDBSite, number);
    items = pages([&](int64_t n) { return Client->List(ctx, number, n); });
  } else if (chart == "discover") {
    // The injected clock, when given, decides the date that the newest sort stops at.
    auto query = discover(type, req.Params, (Now ? Now : &core::SystemClock::Instance())->Now());
    items = pages([&](int64_t n) { return Client->Discover(ctx, type, query, n); });
  } else if (chart == "collection") {
    int64_t number = TRY(tmdbRef(req.Params.Ref, "collection"));
    url = fmt::format("{}/collection/{}", kTMDBSite, number);
    // A collection comes in one call, with no paging and no page cap.
    items = Client->Collection(ctx, number);
  } else if (chart == "trending-day" || chart == "trending-week") {
    // Drops the "trending-" prefix, leaving "day" or "week".
    std::string window = chart.substr(std::string_view("trending-").size());
    url = std::string(kTMDBSite) + "/";
    items = pages([&](int64_t n) { return Client->Trending(ctx, type, window, n); });
  } else {
    // The popular chart's page is the media type's own page; the others add the name with hyphens,
    // so top_rated gives /tv/top-rated.
    const std::string& name = chartTable().at(type).at(chart);
    url = fmt::format("{}/{}", kTMDBSite, type);
    if (chart != "popular") {
      std::string path = name;
      std::replace(path.begin(), path.end(), '_', '-');
      url += "/" + path;
    }
    items = pages([&](int64_t n) { return Client->Chart(ctx, type, name, n); });
  }
  if (!items) {
    // Only a missing list or collection becomes a refusal people can read; a chart's not-found
    // stays the client's error.
    if ((chart == "list" || chart == "collection") && items.error().Is(tmdb::kErrTMDBNotFound)) {
      return std::unexpected(MakeRefused("TMDB has no such " + chart + "; it may be private or deleted"));
    }
    return std::unexpected(items.error());
  }
  std::vector<Entry> entries;
  entries.reserve(items->size());
  for (const auto& it : *items) entries.push_back(toEntry(it));
  return lists::Result{.Entries = finish(std::move(entries), type, limit), .URL = url, .Format = ""};
}

}  // namespace pellucine::lists
