/*
 * Runs the matcher's search side against a fake TMDB held by the test environment. It covers how a
 * guess becomes readings and query groups, the order of searches find sends, the film year rule,
 * the show fit test, references, and the caching of searches, show details and name ids. Title and
 * Episode build guesses. Searches reads back from the fake's request log the texts and years sent
 * to one path, so tests can assert the match and the exact searches in order.
 */
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "metadata/matcher.h"
#include "metadata/test_env.h"

namespace pellucine::metadata {
namespace {

using namespace std::chrono_literals;
using testing::Env;
using Fault = testsupport::FakeTMDB::Fault;

// Only title and year are set. The file title stays empty, so names gives one title reading.
parser::Guess Title(std::string title, std::optional<int> year = std::nullopt) {
  parser::Guess g;
  g.Title = std::move(title);
  g.Year = year;
  return g;
}

// With a season and no air date, fitsShow has to read the show's seasons.
parser::Guess Episode(std::string title, int season, std::vector<int> episodes) {
  parser::Guess g = Title(std::move(title));
  g.Season = season;
  g.Episodes = std::move(episodes);
  return g;
}

// Percent-decodes a query value. Each "%" with two hex digits becomes that byte, so multi-byte
// UTF-8 such as the replacement character comes back whole.
std::string Decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The searches sent to path, as "text" or "text|year".
std::vector<std::string> Searches(const testsupport::FakeTMDB& fake, const std::string& path) {
  std::vector<std::string> out;
  // Requests keep their order, so the list shows the sequence in which find searched.
  for (const auto& r : fake.Requests()) {
    if (r.path != path) continue;
    std::string text, year;
    std::string_view q = r.query;
    while (!q.empty()) {
      size_t amp = q.find('&');
      std::string_view kv = q.substr(0, amp);
      q = amp == std::string_view::npos ? "" : q.substr(amp + 1);
      if (kv.starts_with("query=")) text = Decode(kv.substr(6));
      // Films send the year as year= and shows as first_air_date_year=. Either one appears after a
      // bar.
      if (kv.starts_with("year=") || kv.starts_with("first_air_date_year=")) year = std::string(kv.substr(kv.find('=') + 1));
    }
    out.push_back(year.empty() ? text : text + "|" + year);
  }
  return out;
}

// The flags of each no-match error survive Error::Wrap. A plain TMDB not-found is not a no-match.
TEST(Search, NoMatchErrors) {
  struct Case {
    core::Error err;
    std::string msg;
    bool no_show, unlisted;
  } cases[] = {
      {noMatch("no results on TMDB for {}", core::Quote("X")), "no results on TMDB for \"X\"", false, false},
      {noShow("no results on TMDB for show {}", core::Quote("Y")), "no results on TMDB for show \"Y\"", true, false},
      {unlisted("{} has no season {} on TMDB", core::Quote("Z"), 3), "\"Z\" has no season 3 on TMDB", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.err.message(), c.msg);
    EXPECT_TRUE(IsNoMatch(c.err));
    core::Error wrapped = core::Error::Wrap("match", c.err);
    ASSERT_TRUE(IsNoMatch(wrapped)) << c.msg;
    EXPECT_EQ(wrapped.As<NoMatchError>()->noShow, c.no_show);
    EXPECT_EQ(wrapped.As<NoMatchError>()->unlisted, c.unlisted);
  }
  EXPECT_FALSE(IsNoMatch(core::Error(tmdb::kErrTMDBNotFound)));
}

TEST(Search, AlphaAndOmegaGroups) {
  // Nothing matches, so find sends all four groups in this order.
  Names n = names("movie", Title("Alpha and Omega", 2010));
  ASSERT_EQ(n.readings.size(), 1u);
  EXPECT_EQ(n.readings[0].title, "Alpha and Omega");
  std::vector<std::vector<Query>> want{{{"Alpha and Omega", 2010}},
                                       {{"Alpha and Omega", std::nullopt}},
                                       {{"Alpha & Omega", 2010}},
                                       {{"Alpha & Omega", std::nullopt}}};
  EXPECT_EQ(n.groups, want);

  Env env;
  Found f = env.m->find(env.ctx(), "movie", nullptr, Title("Alpha and Omega", 2010));
  EXPECT_FALSE(f.err);
  EXPECT_FALSE(f.match);
  EXPECT_EQ(Searches(env.fake, "/search/movie"),
            (std::vector<std::string>{"Alpha and Omega|2010", "Alpha and Omega", "Alpha & Omega|2010", "Alpha & Omega"}));

  // A file title equal to the title gives one reading and one base query.
  parser::Guess same = Title("Heat", 1995);
  same.FileTitle = "Heat";
  n = names("movie", same);
  EXPECT_EQ(n.readings.size(), 1u);
  // The two groups are the dated title and the same title without its year.
  EXPECT_EQ(n.groups.size(), 2u);
}

TEST(Search, AndIsTriedAfterThePlainGroups) {
  Env env;
  // The third search finds the show, so the undated "&" query is never sent: find stops at the
  // first ranking with a usable fit.
  Found f = env.m->find(env.ctx(), "tv", nullptr, Title("Rope and Anchor", 2016));
  ASSERT_FALSE(f.err) << f.err->message();
  ASSERT_TRUE(f.match);
  EXPECT_EQ(f.match->TMDBID, 2105);
  EXPECT_EQ(Searches(env.fake, "/search/tv"),
            (std::vector<std::string>{"Rope and Anchor|2016", "Rope and Anchor", "Rope & Anchor|2016"}));
}

// A release-group prefix is stripped only from an all-lower-case film title. A bare trailing
// country counts only in a TV library. A bracketed country means only the stripped title is
// searched.
TEST(Search, ExtraReadings) {
  struct Case {
    std::string name, kind, title;
    int64_t want;                          // 0: no match
    std::vector<std::string> searches;     // in order
    std::string country;
  } cases[] = {
      {"release group", "movie", "grp-lantern keeper", 1001, {"grp-lantern keeper", "lantern keeper"}, ""},
      {"release group needs lower case", "movie", "Grp-Lantern Keeper", 0, {"Grp-Lantern Keeper"}, ""},
      {"bare country in a TV library", "tv", "Saltmarsh Detectives UK", 2001,
       {"Saltmarsh Detectives UK", "Saltmarsh Detectives"}, "UK"},
      {"bare country in a film library", "movie", "Saltmarsh Detectives UK", 0, {"Saltmarsh Detectives UK"}, ""},
      {"country tag already taken off", "tv", "Saltmarsh Detectives (UK)", 2001, {"Saltmarsh Detectives"}, "UK"},
  };
  for (const auto& c : cases) {
    Env env;
    Found f = env.m->find(env.ctx(), c.kind, nullptr, Title(c.title));
    EXPECT_FALSE(f.err) << c.name;
    EXPECT_EQ(f.match ? f.match->TMDBID : 0, c.want) << c.name;
    EXPECT_EQ(Searches(env.fake, c.kind == "tv" ? "/search/tv" : "/search/movie"), c.searches) << c.name;
    EXPECT_EQ(names(c.kind, Title(c.title)).country, c.country) << c.name;
  }
  // The country adds 0.05: 0.7 + 0.3 * 0.6 + 0.05 + ln(31.75) / 1000.
  Env env;
  Found f = env.m->find(env.ctx(), "tv", nullptr, Title("Saltmarsh Detectives UK"));
  ASSERT_FALSE(f.ranked.empty());
  EXPECT_DOUBLE_EQ(f.ranked[0].Score, 0.933);
}

TEST(Search, FilmYearRule) {
  // One year off (accept would take it) but only a search without the year
  // found it: refused, also by the last walk.
  Env env;
  Found f = env.m->find(env.ctx(), "movie", nullptr, Title("Harbor of Glass", 1988));
  EXPECT_FALSE(f.err);
  EXPECT_FALSE(f.match);
  ASSERT_EQ(f.ranked.size(), 2u);
  EXPECT_EQ(f.ranked[0].TMDBID, 1005);
  EXPECT_TRUE(accept(f.ranked[0]));

  // The same film returned by the search with the year is taken.
  Env with;
  // The scripted reply makes the dated search return 1005 from 1987. That puts 1005 in with_year,
  // so the first group is enough and one search is sent.
  with.fake.Script("/search/movie", {Fault{.body = R"({"page":1,"results":[{"id":1005,"title":"Harbor of Glass",
      "original_title":"Harbor of Glass","release_date":"1987-07-01","popularity":2.5}],"total_pages":1})"}});
  f = with.m->find(with.ctx(), "movie", nullptr, Title("Harbor of Glass", 1988));
  ASSERT_TRUE(f.match);
  EXPECT_EQ(f.match->TMDBID, 1005);
  EXPECT_EQ(Searches(with.fake, "/search/movie"), (std::vector<std::string>{"Harbor of Glass|1988"}));
}

// Among the fake shows, 2104 is unknown to TMDB. Show 2101 has a season 1 with three or four
// episodes, no season 2, and a season aired in 2014. Show 2102 has no season aired in 2014.
TEST(Search, ShowFit) {
  Env env;
  parser::Guess dated = Episode("Copper Lane", 1, {1});
  dated.AirDate = "2011-02-01";
  struct Case {
    std::string name;
    int64_t show;
    bool strict;
    parser::Guess g;
    bool want;
  } cases[] = {
      {"air date fits any show", 2104, true, dated, true},
      {"no season fits any show", 2104, true, Title("Copper Lane"), true},
      {"unknown to TMDB", 2104, false, Episode("Copper Lane", 1, {1}), false},
      {"season only", 2101, false, Episode("Copper Lane", 1, {5}), true},
      {"strict needs every episode", 2101, true, Episode("Copper Lane", 1, {3, 5}), false},
      {"strict within the season", 2101, true, Episode("Copper Lane", 1, {2, 3}), true},
      {"episode 0 is never within", 2101, true, Episode("Copper Lane", 1, {0}), false},
      {"season missing", 2101, false, Episode("Copper Lane", 2, {1}), false},
      {"season by air year", 2101, true, Episode("Copper Lane", 2014, {1}), true},
      {"no season aired that year", 2102, false, Episode("Copper Lane", 2014, {1}), false},
  };
  for (const auto& c : cases) {
    // An air date or no season passes without reading the show. The other non-strict cases check
    // only the season.
    auto fits = env.m->fitsShow(env.ctx(), c.show, c.strict, c.g);
    ASSERT_TRUE(fits) << c.name << ": " << fits.error().message();
    EXPECT_EQ(*fits, c.want) << c.name;
  }

  // In find: the ranking is 2104 (unknown), 2101, 2102, 2103; the first usable
  // show needs only the season, every later one each episode.
  struct Walk {
    std::string name;
    parser::Guess g;
    int64_t want;
  } walks[] = {
      {"later shows are strict", Episode("Copper Lane", 2, {6}), 2103},
      {"strict and holding", Episode("Copper Lane", 1, {2}), 2101},
      {"nothing fits: the first usable", Episode("Copper Lane", 9, {1}), 2104},
  };
  for (const auto& w : walks) {
    std::vector<std::pair<int64_t, bool>> asked;
    // Records each call and asks for a strict fit for every candidate after the first one checked.
    Matcher::Check check = [&](const Candidate& c, bool first) {
      asked.emplace_back(c.TMDBID, first);
      return env.m->fitsShow(env.ctx(), c.TMDBID, !first, w.g);
    };
    // For season 2 episode 6, shows 2104, 2101 and 2102 are refused and 2103 is taken. For season
    // 9 nothing fits, so the fallback takes 2104, the first usable.
    Found f = env.m->find(env.ctx(), "tv", check, w.g);
    ASSERT_TRUE(f.match) << w.name;
    EXPECT_EQ(f.match->TMDBID, w.want) << w.name;
    ASSERT_FALSE(asked.empty());
    // Show 2104 is asked first with first true; any second call is strict.
    EXPECT_EQ(asked[0], std::make_pair(int64_t{2104}, true)) << w.name;
    if (asked.size() > 1) {
      EXPECT_FALSE(asked[1].second) << w.name;
    }
  }
  // Each show was read once: getTV caches.
  EXPECT_EQ(env.fake.Count("/tv/2101"), 1);
}

// Links are found anywhere in the text and in any case. Typed ids may use any separator or none. A
// typed id with trailing text, a numeric series link and a short IMDb id give no reference.
TEST(Search, ParseRef) {
  struct Case {
    std::string in;
    std::optional<Ref> want;
  } cases[] = {
      {"https://www.themoviedb.org/movie/603-some-film", Ref{"tmdb", "603", "movie"}},
      {"see THEMOVIEDB.ORG/TV/1399 please", Ref{"tmdb", "1399", "tv"}},
      {"tmdb:603", Ref{"tmdb", "603", ""}},
      {"TMDB 603", Ref{"tmdb", "603", ""}},
      {"tmdb#603", Ref{"tmdb", "603", ""}},
      {" tmdb603 ", Ref{"tmdb", "603", ""}},
      {"https://thetvdb.com/?tab=series&id=71256", Ref{"tvdb", "71256", ""}},
      {"https://thetvdb.com/dereferrer/series/71256", Ref{"tvdb", "71256", ""}},
      {"https://www.thetvdb.com/index.php/movies/3344", Ref{"tvdb", "3344", ""}},
      {"https://thetvdb.com/series/71256", std::nullopt},
      {"tvdb:71256", Ref{"tvdb", "71256", ""}},
      {"TVDB-71256", Ref{"tvdb", "71256", ""}},
      {"https://www.imdb.com/title/TT0133093/", Ref{"imdb", "tt0133093", ""}},
      {"tt0133093", Ref{"imdb", "tt0133093", ""}},
      {"tt12345", std::nullopt},
      {"tmdb:603 extra", std::nullopt},
      {"Some Film 1999", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = parseRef(c.in);
    ASSERT_TRUE(r) << c.in << ": " << r.error().message();
    EXPECT_EQ(*r, c.want) << c.in;
  }
  // A TheTVDB link with a name instead of a number is refused with guidance, not just ignored.
  auto named = parseRef("https://thetvdb.com/series/some-show");
  ASSERT_FALSE(named);
  EXPECT_TRUE(IsNoMatch(named.error()));
  EXPECT_EQ(named.error().message(),
            "TheTVDB links with a name in them cannot be looked up. Enter the numeric ID from that page instead, like "
            "tvdb:71256");
}

// The cases cover every refusal message, tmdb 9999 and tt0000404 coming back as empty lists, and
// direct answers that all carry Score 1.
TEST(Search, SearchByRef) {
  Env env;
  struct Case {
    std::string kind;
    Ref ref;
    std::string refusal;       // "" when answered
    std::vector<int64_t> ids;  // the answer
  } cases[] = {
      {"tv", {"tmdb", "1001", "movie"}, "that link is a TMDB movie; this is a TV library", {}},
      {"movie", {"tmdb", "2001", "tv"}, "that link is a TMDB TV show; this is a movie library", {}},
      {"tv", {"imdb", "tt9000001", ""}, "that ID is a movie on TMDB; this is a TV library", {}},
      {"movie", {"tvdb", "90001", ""}, "that ID is a TV show on TMDB; this is a movie library", {}},
      {"movie", {"tmdb", "9999", ""}, "", {}},
      {"movie", {"imdb", "tt0000404", ""}, "", {}},
      {"tv", {"tmdb", "2001", "tv"}, "", {2001}},
      {"movie", {"tmdb", "1001", ""}, "", {1001}},
      {"movie", {"imdb", "tt9000001", ""}, "", {1001}},
      {"tv", {"tvdb", "90001", ""}, "", {2001}},
  };
  for (const auto& c : cases) {
    auto r = env.m->searchByRef(env.ctx(), c.kind, c.ref);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(r) << c.ref.id;
      EXPECT_TRUE(IsNoMatch(r.error())) << c.ref.id;
      EXPECT_EQ(r.error().message(), c.refusal);
      continue;
    }
    ASSERT_TRUE(r) << c.ref.id << ": " << r.error().message();
    std::vector<int64_t> ids;
    for (const auto& cand : *r) {
      ids.push_back(cand.TMDBID);
      EXPECT_EQ(cand.Score, 1);
    }
    EXPECT_EQ(ids, c.ids) << c.kind << " " << c.ref.source << " " << c.ref.id;
  }
  // Through Find, a show keeps its first origin country and first air year.
  auto show = env.m->searchByRef(env.ctx(), "tv", {"tvdb", "90001", ""});
  ASSERT_TRUE(show);
  EXPECT_EQ(show->at(0).Country, "GB");
  EXPECT_EQ(show->at(0).Year, 2018);
}

// Id 9999 is not on TMDB, so the IMDb id answers 1001. The second call comes from cache, and the
// warning is logged once with the id and library name.
TEST(Search, NameIDAsksAboutAMissingIDOnceAnHour) {
  Env env;
  db::Library lib;
  lib.ID = 1;
  lib.Type = "movie";
  lib.Name = "Films";
  parser::Guess g;
  g.TMDBID = 9999;
  g.IMDBID = "tt9000001";
  for (int i = 0; i < 2; ++i) {
    auto id = env.m->nameID(env.ctx(), lib, g);
    ASSERT_TRUE(id) << id.error().message();
    EXPECT_EQ(*id, 1001);
  }
  EXPECT_EQ(env.fake.Count("/movie/9999"), 1);
  EXPECT_EQ(env.fake.Count("/find/tt9000001"), 1);
  EXPECT_EQ(env.Logged("ID in a name is not on TMDB for this library type"), 1);
  EXPECT_EQ(env.Logged("id=tmdb-9999"), 1);
  EXPECT_EQ(env.Logged("library=Films"), 1);

  // Once the clock passes an hour, TMDB is asked about 9999 again.
  env.clock.Advance(61min);
  ASSERT_TRUE(env.m->nameID(env.ctx(), lib, g));
  EXPECT_EQ(env.fake.Count("/movie/9999"), 2);

  // None: no id, or ids TMDB lacks.
  EXPECT_EQ(env.m->nameID(env.ctx(), lib, parser::Guess{}).value_or(-1), 0);
  parser::Guess tv;
  tv.TVDBID = 90001;
  // A show's TVDB id resolves to nothing in a film library but to 2001 in a TV one.
  EXPECT_EQ(env.m->nameID(env.ctx(), lib, tv).value_or(-1), 0);  // a show, in a film library
  lib.Type = "tv";
  EXPECT_EQ(env.m->nameID(env.ctx(), lib, tv).value_or(-1), 2001);

  // A failure is returned and not cached.
  env.fake.SetBadKey(true);
  parser::Guess other;
  other.TMDBID = 1002;
  lib.Type = "movie";
  // With a bad key the lookup fails. After the key is restored it answers 1002 at once, so the
  // failure was not kept.
  EXPECT_FALSE(env.m->nameID(env.ctx(), lib, other));
  env.fake.SetBadKey(false);
  EXPECT_EQ(env.m->nameID(env.ctx(), lib, other).value_or(-1), 1002);
}

// Ten concurrent equal searches against a slowed endpoint send one request, and all ten get both
// results.
TEST(Search, EqualSearchesShareOneRequest) {
  Env env;
  env.fake.SetDelay("/search/movie", 300ms);
  std::vector<std::future<core::Result<std::vector<ScoreInput>>>> calls;
  for (int i = 0; i < 10; ++i) {
    calls.push_back(std::async(std::launch::async, [&] { return env.m->search(env.ctx(), "movie", "lantern", std::nullopt); }));
  }
  for (auto& c : calls) {
    auto r = c.get();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->size(), 2u);
  }
  EXPECT_EQ(env.fake.Count("/search/movie"), 1);
  // Cached: no new request; another year is another search.
  ASSERT_TRUE(env.m->search(env.ctx(), "movie", "lantern", std::nullopt));
  EXPECT_EQ(env.fake.Count("/search/movie"), 1);
  ASSERT_TRUE(env.m->search(env.ctx(), "movie", "lantern", 2019));
  EXPECT_EQ(env.fake.Count("/search/movie"), 2);
  // Composed and decomposed spellings share one entry.
  ASSERT_TRUE(env.m->search(env.ctx(), "movie", "Am\u00e9lie", std::nullopt));
  ASSERT_TRUE(env.m->search(env.ctx(), "movie", "Ame\u0301lie", std::nullopt));
  EXPECT_EQ(env.fake.Count("/search/movie"), 3);
}

// A bad key fails both search and find. After it is restored the same search reaches TMDB and
// carries the show's countries.
TEST(Search, FailuresAreNotCached) {
  Env env;
  env.fake.SetBadKey(true);
  auto failed = env.m->search(env.ctx(), "tv", "saltmarsh", std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Is(tmdb::kErrTMDBInvalidKey));
  Found f = env.m->find(env.ctx(), "tv", nullptr, Title("Saltmarsh Detectives"));
  ASSERT_TRUE(f.err);
  env.fake.SetBadKey(false);
  auto ok = env.m->search(env.ctx(), "tv", "saltmarsh", std::nullopt);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->size(), 1u);
  EXPECT_EQ(ok->at(0).Countries, std::vector<std::string>{"GB"});
}

TEST(Search, InvalidUTF8IsSearchedWithReplacementCharacters) {
  Env env;
  parser::Guess g = Title("Harbor\xff of Glass", 2021);
  g.FileTitle = "\xfe\xfe";
  Found f = env.m->find(env.ctx(), "movie", nullptr, g);
  EXPECT_FALSE(f.err);
  auto sent = Searches(env.fake, "/search/movie");
  ASSERT_FALSE(sent.empty());
  // The title's invalid byte travels as U+FFFD in the first search.
  EXPECT_EQ(sent[0], "Harbor\uFFFD of Glass|2021");
}

}  // namespace
}  // namespace pellucine::metadata
