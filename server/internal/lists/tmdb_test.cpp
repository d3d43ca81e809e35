/*
 * Exercises the TMDB source against a fake TMDB server held in Env, whose request log and per-path
 * counts show what Fetch asked for. The tests cover Validate's refusal sentences, reference
 * parsing in tmdbRef, when paging stops, and how failures surface. They also cover each chart's
 * API path and page URL, the missing-key path and the exact discover query sent. Fetches run
 * through env.Drive, and fetch cases reset the fake first so that counts belong to one case alone.
 */
#include "lists/tmdb.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/fake_http.h"
#include "tmdb/test_env.h"

namespace pellucine::lists {
namespace {

using tmdb::testing::Env;
using testsupport::FakeTMDB;

// The default limit of 250 is the highest Fetch allows, so paging is bounded by the data or the
// page cap.
Request Req(std::string chart, std::string media_type, std::string ref = "", int limit = 250) {
  Request r;
  r.Params.Chart = std::move(chart);
  r.Params.Ref = std::move(ref);
  r.MediaType = std::move(media_type);
  r.Limit = limit;
  return r;
}

// The refusal's sentence, or "" when the request is accepted; a refusal
// must be an InvalidError.
std::string Refusal(const core::Status& st) {
  // An accepted status reads as "", which the case tables use as the expected text for success.
  if (st) return "";
  EXPECT_NE(st.error().As<InvalidError>(), nullptr) << st.error().message();
  return Describe(st.error());
}

TEST(TMDBSource, ValidateChartsAndMediaTypes) {
  Env env;
  TMDB src(env.client);
  struct Case {
    std::string chart, type, ref, want;
  };
  // Collection accepts "all" because only tv is refused there, and a ref of spaces trims to empty.
  // The odd chart checks that the echoed word has its quote and newline escaped.
  const std::vector<Case> cases{
      {"", "movie", "", "Choose a TMDB chart, discover, a list or a collection"},
      {"popular", "all", "", "Choose movies or TV shows for TMDB's popular chart"},
      {"top-rated", "all", "", "Choose movies or TV shows for TMDB's top rated chart"},
      {"popular", "tv", "", ""},
      {"upcoming", "tv", "", "TMDB's upcoming chart is of movies"},
      {"now-playing", "movie", "", ""},
      {"on-the-air", "all", "", "TMDB's on the air chart is of TV shows"},
      {"airing-today", "tv", "", ""},
      {"trending-day", "all", "", ""},
      {"trending-week", "tv", "", ""},
      {"Popular", "movie", "", "TMDB has no chart \"Popular\""},
      {"odd\"chart\n", "movie", "", "TMDB has no chart \"odd\\\"chart\\n\""},
      {"collection", "all", "10", ""},
      {"collection", "tv", "10", "TMDB's collections are of movies"},
      {"collection", "movie", "", "Enter the TMDB collection's ID or link"},
      {"list", "tv", "8123", ""},
      {"list", "all", "  ", "Enter the TMDB list's ID or link"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Refusal(src.Validate(Req(c.chart, c.type, c.ref))), c.want) << c.chart << "/" << c.type;
  }
  EXPECT_EQ(env.fake.Requests().size(), 0u);  // validation asks TMDB nothing
}

TEST(TMDBSource, ValidateDiscover) {
  // Built without a client, since Validate needs none.
  TMDB src;
  struct Case {
    std::string type;
    std::function<void(Params&)> set;
    std::string want;
  };
  // The last case passes because Validate leaves MinRating and MinVotes unchecked; discover then
  // adds no filter for them.
  const std::vector<Case> cases{
      {"all", [](Params&) {}, "Choose movies or TV shows to discover"},
      {"movie", [](Params& p) { p.YearFrom = 2000, p.YearTo = 1990; }, "The first year comes after the last"},
      {"movie", [](Params& p) { p.YearFrom = 2000; }, ""},
      {"tv", [](Params& p) { p.Genres = std::vector<int64_t>(10, 18); }, ""},
      {"tv", [](Params& p) { p.Genres = std::vector<int64_t>(11, 18); }, "Choose at most 10 genres"},
      {"movie", [](Params& p) { p.Language = "KO"; }, "The language is a two-letter code, such as ko or fr"},
      {"movie", [](Params& p) { p.Language = "ko"; }, ""},
      {"movie", [](Params& p) { p.SortBy = "Rating"; }, "Sort by popularity, rating, votes or newest"},
      {"movie", [](Params& p) { p.SortBy = "newest", p.MinRating = -3, p.MinVotes = -1; }, ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    Request r = Req("discover", cases[i].type);
    cases[i].set(r.Params);
    EXPECT_EQ(Refusal(src.Validate(r)), cases[i].want) << "case " << i;
  }
}

TEST(TMDBSource, References) {
  struct Case {
    std::string ref, kind;
    int64_t want;  // 0: refused with the text below
    std::string error;
  };
  const std::string not_tmdb_list = "That isn't a TMDB list's ID or a link to one on themoviedb.org";
  // Cases cover a bare number, links with and without a scheme, any letter case, a port, a
  // trailing slash, a query and fragment, a slug with no leading digits, the wrong kind, a later
  // match after a zero, and hosts that only resemble the domain.
  const std::vector<Case> cases{
      {" 8123\t", "list", 8123, ""},
      {"0", "list", 0, not_tmdb_list},
      {"-5", "list", 0, not_tmdb_list},
      {"themoviedb.org/list/8123-best-films", "list", 8123, ""},
      {"www.themoviedb.org/collection/10-some-collection?language=fr#parts", "collection", 10, ""},
      {"https://www.themoviedb.org/list/best-films", "list", 0, "That link isn't to a TMDB list"},
      {"https://www.themoviedb.org/list/8123", "collection", 0, "That link isn't to a TMDB collection"},
      {"HTTPS://WWW.TheMovieDB.ORG/list/8123", "list", 8123, ""},
      {"https://themoviedb.org:8443/list/8123/", "list", 8123, ""},
      {"https://www.themoviedb.org/u/someone/list/0-x/list/77", "list", 77, ""},
      {"https://api.themoviedb.org/list/8123", "list", 0, not_tmdb_list},
      {"https://themoviedb.org.example/list/8123", "list", 0, not_tmdb_list},
      {"not a link at all", "list", 0, not_tmdb_list},
      {"", "collection", 0, "Enter the TMDB collection's ID or link"},
  };
  for (const auto& c : cases) {
    auto got = tmdbRef(c.ref, c.kind);
    if (c.want > 0) {
      ASSERT_TRUE(got) << c.ref << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.ref;
    } else {
      ASSERT_FALSE(got) << c.ref;
      EXPECT_EQ(Refusal(std::unexpected(got.error())), c.error) << c.ref;
    }
  }
}

TEST(TMDBSource, PagesUntilTheLimitTheLastPageAnEmptyPageOrTheCap) {
  Env env;
  TMDB src(env.client);
  struct Case {
    int64_t list;
    int limit;
    int requests;
    size_t entries;
  };
  // requests counts the asks for the list's path and entries the entries returned; with 10 items a
  // page, 14 pages give 140, under the limit, so the cap is what stops the loop.
  const std::vector<Case> cases{
      {5101, 250, 3, 6},      // 3 pages in all, room for more
      {5102, 250, 2, 2},      // the second page is empty
      {5120, 250, 13, 250},   // 20 items a page: 260 read, 250 kept
      {5110, 250, 14, 140},   // 10 items a page: the 14-page cap
      {5120, 0, 1, 1},        // a limit of 0 counts as 1
      {5120, 1000, 13, 250},  // one of 1000 as 250
  };
  for (const auto& c : cases) {
    env.fake.Reset();
    auto r = env.Drive([&] { return src.Fetch(core::Context(), Req("list", "all", std::to_string(c.list), c.limit)); });
    ASSERT_TRUE(r) << c.list << ": " << r.error().message();
    const std::string path = "/list/" + std::to_string(c.list);
    EXPECT_EQ(env.fake.Count(path), c.requests) << c.list << " limit " << c.limit;
    EXPECT_EQ(r->Entries.size(), c.entries) << c.list << " limit " << c.limit;
    EXPECT_EQ(r->URL, "https://www.themoviedb.org" + path);
    // Page 1 is asked without a page number, the rest in order.
    auto log = env.fake.Requests();
    // Request i carries page i + 1, so no page is skipped or asked twice.
    for (size_t i = 0; i < log.size(); ++i) {
      auto q = testsupport::ParseQuery(log[i].query);
      EXPECT_EQ(q.contains("page") ? q.at("page") : "1", std::to_string(i + 1));
    }
  }
  // Entries keep TMDB's order, ranked from 1, with years from the dates.
  auto r = env.Drive([&] { return src.Fetch(core::Context(), Req("list", "all", "5101")); });
  ASSERT_TRUE(r);
  // The first entry of list 5101 ranks 1 and takes its year from its date.
  EXPECT_EQ(r->Entries[0], (Entry{.Rank = 1, .MediaType = "movie", .TMDBID = 510100, .Title = "Paged Film 510100",
                                  .Year = 2000, .PosterPath = "/paged-510100.jpg"}));
  EXPECT_EQ(r->Entries[5].Rank, 6);
  EXPECT_EQ(r->Entries[5].TMDBID, 510105);
}

TEST(TMDBSource, AFailingPageFailsTheWholeFetch) {
  Env env;
  TMDB src(env.client);
  // The second page fails every attempt the client makes.
  env.fake.Script("/list/5101", {FakeTMDB::Fault{}, {.status = 500, .message = "down"},
                                 {.status = 500, .message = "down"}, {.status = 500, .message = "down"}});
  auto r = env.Drive([&] { return src.Fetch(core::Context(), Req("list", "movie", "5101")); });
  ASSERT_FALSE(r);
  // The failing page's client error is returned as is, naming the path and status.
  EXPECT_EQ(r.error().message(), "tmdb: /list/5101 returned 500: down");
  // The person sees the described sentence, not the client's message.
  EXPECT_EQ(Describe(r.error()), "Couldn't fetch the list; it is tried again later");

  // A list or collection TMDB doesn't have is a refusal people can read.
  for (auto [chart, ref] : {std::pair{"list", "5999"}, std::pair{"collection", "3999"}}) {
    auto gone = env.Drive([&] { return src.Fetch(core::Context(), Req(chart, "movie", ref)); });
    ASSERT_FALSE(gone);
    ASSERT_NE(gone.error().As<RefusedError>(), nullptr) << gone.error().message();
    EXPECT_EQ(Describe(gone.error()), std::string("TMDB has no such ") + chart + "; it may be private or deleted");
  }
  // A chart's not-found stays the client's error.
  env.fake.Script("/movie/popular", {{.status = 404}});
  // The same 404 on a chart is not turned into a refusal.
  auto chart = env.Drive([&] { return src.Fetch(core::Context(), Req("popular", "movie")); });
  ASSERT_FALSE(chart);
  EXPECT_TRUE(chart.error().Is(tmdb::kErrTMDBNotFound));
  EXPECT_EQ(chart.error().As<RefusedError>(), nullptr);
}

TEST(TMDBSource, ChartsCollectionsAndTheirPages) {
  Env env;
  TMDB src(env.client);
  struct Case {
    Request req;
    std::string path, url;
  };
  // Each case pairs the API path the fake must see with the web page the result links to; trending
  // links to the site root, and a collection link becomes /collection/3001 in both.
  const std::vector<Case> cases{
      {Req("popular", "movie"), "/movie/popular", "https://www.themoviedb.org/movie"},
      {Req("top-rated", "tv"), "/tv/top_rated", "https://www.themoviedb.org/tv/top-rated"},
      {Req("on-the-air", "tv"), "/tv/on_the_air", "https://www.themoviedb.org/tv/on-the-air"},
      {Req("now-playing", "movie"), "/movie/now_playing", "https://www.themoviedb.org/movie/now-playing"},
      {Req("trending-week", "all"), "/trending/all/week", "https://www.themoviedb.org/"},
      {Req("collection", "all", "https://www.themoviedb.org/collection/3001-harbor"), "/collection/3001",
       "https://www.themoviedb.org/collection/3001"},
  };
  for (const auto& c : cases) {
    env.fake.Reset();
    auto r = env.Drive([&] { return src.Fetch(core::Context(), c.req); });
    ASSERT_TRUE(r) << c.path << ": " << r.error().message();
    EXPECT_GE(env.fake.Count(c.path), 1) << c.path;
    EXPECT_EQ(r->URL, c.url);
    EXPECT_FALSE(r->Entries.empty()) << c.path;
    for (const auto& e : r->Entries) {
      EXPECT_TRUE(e.Found());
      // A request for all may mix movies and TV, so the type is compared only for single-type
      // requests.
      if (c.req.MediaType != "all") {
        EXPECT_EQ(e.MediaType, c.req.MediaType);
      }
    }
  }
  // The fake was reset before the last case, so this counts the collection fetch alone.
  EXPECT_EQ(env.fake.Count("/collection/3001"), 1);  // one request, no paging
}

TEST(TMDBSource, NoKeyNoRequest) {
  // The client here fails tmdb::Configured, as the assertions below show.
  Env env("");
  // A source with no client and one whose client is not configured fail alike, with the same
  // sentence.
  for (TMDB src : {TMDB(), TMDB(env.client)}) {
    auto r = src.Fetch(core::Context(), Req("popular", "movie"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(tmdb::kErrTMDBNoKey));
    EXPECT_EQ(Describe(r.error()), "This server has no TMDB key");
  }
  // Neither source reached the fake.
  EXPECT_EQ(env.fake.Requests().size(), 0u);
}

TEST(TMDBSource, DiscoverQueryAsSent) {
  Env env;
  core::FakeClock wall;
  // 23:30 keeps the same calendar day, so the newest sort's upper bound is that day and not the
  // next.
  wall.Set(std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours(23) +
           std::chrono::minutes(30));
  TMDB src(env.client, &wall);
  using Q = std::map<std::string, std::string>;
  struct Case {
    std::string type;
    std::function<void(Params&)> set;
    Q want;  // besides include_adult=false
  };
  // Cases: newest with no last year stops today; a given last year replaces today; rating alone
  // adds the 200-vote floor; an explicit 50 replaces it; 7.0 is written "7"; a three-digit year
  // pads to four, and genres join with commas.
  const std::vector<Case> cases{
      {"movie", [](Params& p) { p.SortBy = "newest"; },
       {{"sort_by", "primary_release_date.desc"}, {"primary_release_date.lte", "2026-03-04"}}},
      {"tv", [](Params& p) { p.SortBy = "newest", p.YearTo = 1999; },
       {{"sort_by", "first_air_date.desc"}, {"first_air_date.lte", "1999-12-31"}}},
      {"movie", [](Params& p) { p.SortBy = "rating"; }, {{"sort_by", "vote_average.desc"}, {"vote_count.gte", "200"}}},
      {"movie", [](Params& p) { p.SortBy = "rating", p.MinVotes = 50; },
       {{"sort_by", "vote_average.desc"}, {"vote_count.gte", "50"}}},
      {"movie", [](Params& p) { p.SortBy = "votes", p.MinRating = 7.0; },
       {{"sort_by", "vote_count.desc"}, {"vote_average.gte", "7"}}},
      {"tv",
       [](Params& p) {
         p.Genres = {18, 9648};
         p.YearFrom = 987;
         p.MinRating = 7.5;
         p.Language = "ko";
       },
       {{"sort_by", "popularity.desc"},
        {"with_genres", "18,9648"},
        {"first_air_date.gte", "0987-01-01"},
        {"vote_average.gte", "7.5"},
        {"with_original_language", "ko"}}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    env.fake.Reset();
    Request r = Req("discover", cases[i].type);
    cases[i].set(r.Params);
    auto got = env.Drive([&] { return src.Fetch(core::Context(), r); });
    ASSERT_TRUE(got) << "case " << i << ": " << got.error().message();
    // Discover has no page URL.
    EXPECT_EQ(got->URL, "");
    auto log = env.fake.Requests();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].path, "/discover/" + cases[i].type);
    auto q = testsupport::ParseQuery(log[0].query);
    // api_key and include_adult=false are absent from discover's query, so the client adds them;
    // the key is dropped and include_adult expected before comparing.
    q.erase("api_key");
    Q want = cases[i].want;
    want["include_adult"] = "false";
    EXPECT_EQ(q, want) << "case " << i;
  }
  // Never in exponent form.
  Params tiny;
  tiny.MinRating = 1e-7;
  // discover is called directly: even a rating this small is written in full decimals.
  EXPECT_EQ(discover("movie", tiny, wall.Now()).at("vote_average.gte"), "0.0000001");
}

}  // namespace
}  // namespace pellucine::lists
