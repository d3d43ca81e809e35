/*
 * Tests the list calls of Client against the fake TMDB server that Env sets up, checking both the
 * items returned and the requests the fake records. Each test builds its own Env, so the recorded
 * requests start empty, and the fixture ids (1001, 2001, 3001, lists 5001 to 5003) come from that
 * environment. The tests cover trending, every chart, discover query building, public lists with
 * page numbers and entry filtering, collections, genres and single summaries. They also cover
 * argument checks that must fail before any request is sent.
 */
#include <functional>

#include <gtest/gtest.h>

#include "tmdb/client.h"
#include "tmdb/test_env.h"

namespace pellucine::tmdb {
namespace {

using core::Context;
using testing::Env;
using testing::Seen;

// Reduces items to (type, id) pairs, so a whole list can be compared in one EXPECT_EQ.
std::vector<std::pair<std::string, int64_t>> Kinds(const std::vector<ListItem>& items) {
  std::vector<std::pair<std::string, int64_t>> out;
  for (const auto& i : items) out.emplace_back(i.MediaType, i.ID);
  return out;
}

TEST(ListsTest, TrendingAllKeepsTitlesThatNameTheirType) {
  Env env;
  auto r = Seen(env.client->Trending(Context::Background(), "all", "day", 1));
  ASSERT_TRUE(r) << r.error().message();
  // decltype(Kinds({})) names the vector-of-pairs type so the expected list can be written as a
  // braced literal.
  EXPECT_EQ(Kinds(r->Items), (decltype(Kinds({})){{"movie", 1001}, {"tv", 2001}}));
  EXPECT_EQ(r->Items[0].Title, "The Lantern Keeper");
  EXPECT_EQ(r->Items[0].Date, "2019-05-03");
  EXPECT_EQ(r->Items[1].Title, "Saltmarsh Detectives");
  EXPECT_EQ(r->Items[1].Date, "2018-09-14");
  EXPECT_EQ(r->Items[1].PosterPath, "/saltmarsh.jpg");
  EXPECT_EQ(r->Items[1].Popularity, 30.75);
  EXPECT_EQ(r->Page, 1);
  EXPECT_EQ(r->TotalPages, 4);
  EXPECT_EQ(env.fake.Requests().at(0).path, "/trending/all/day");
  // Page 1 must not add a page parameter.
  EXPECT_EQ(env.fake.Requests().at(0).query.find("page="), std::string::npos);
}

// Each bad argument must fail with its exact message, and no request may reach the fake.
TEST(ListsTest, RefusedBeforeAnyRequest) {
  Env env;
  auto ctx = Context::Background();
  auto& c = *env.client;
  struct Case {
    std::function<core::Status()> call;
    std::string error;
  } cases[] = {
      {[&] { return testing::Status(c.Trending(ctx, "person", "day", 1)); },
       "tmdb: unknown media type \"person\""},
      {[&] { return testing::Status(c.Trending(ctx, "movie", "month", 1)); },
       "tmdb: unknown trending window \"month\""},
      {[&] { return testing::Status(c.Chart(ctx, "tv", "now_playing", 1)); },
       "tmdb: unknown tv chart \"now_playing\""},
      {[&] { return testing::Status(c.Chart(ctx, "movie", "on_the_air", 1)); },
       "tmdb: unknown movie chart \"on_the_air\""},
      {[&] { return testing::Status(c.Chart(ctx, "all", "popular", 1)); }, "tmdb: unknown media type \"all\""},
      {[&] { return testing::Status(c.Discover(ctx, "all", {}, 1)); }, "tmdb: unknown media type \"all\""},
      {[&] { return testing::Status(c.Genres(ctx, "all")); }, "tmdb: unknown media type \"all\""},
      {[&] { return testing::Status(c.Summary(ctx, "Movie", 1001)); }, "tmdb: unknown media type \"Movie\""},
  };
  // "all" is refused by Chart, Discover and Genres because only Trending passes all_too to
  // CheckType.
  for (const auto& cs : cases) {
    auto r = Seen(cs.call());
    ASSERT_FALSE(r) << cs.error;
    EXPECT_EQ(r.error().message(), cs.error);
  }
  // No recorded request shows that every check runs before get().
  EXPECT_EQ(env.fake.Requests().size(), 0u);
}

TEST(ListsTest, EveryChartOfTheTable) {
  Env env;
  struct Case {
    const char* type;
    const char* chart;
    int64_t first;
  } cases[] = {
      {"movie", "popular", 1001},   {"movie", "top_rated", 1001}, {"movie", "now_playing", 1002},
      {"movie", "upcoming", 1002},  {"tv", "popular", 2001},      {"tv", "top_rated", 2001},
      {"tv", "on_the_air", 2002},   {"tv", "airing_today", 2002},
  };
  // Requests build up across the loop, so each case checks only the last one.
  for (const auto& c : cases) {
    auto r = Seen(env.client->Chart(Context::Background(), c.type, c.chart, 1));
    ASSERT_TRUE(r) << c.chart << ": " << r.error().message();
    ASSERT_FALSE(r->Items.empty()) << c.chart;
    EXPECT_EQ(r->Items[0].MediaType, c.type);  // chart entries carry no type of their own
    EXPECT_EQ(r->Items[0].ID, c.first) << c.chart;
    EXPECT_EQ(env.fake.Requests().back().path, std::string("/") + c.type + "/" + c.chart);
  }
}

TEST(ListsTest, DiscoverCopiesTheQueryAndAsksForThePage) {
  Env env;
  const Values asked{{"with_genres", "18"}, {"sort_by", "popularity.desc"}};
  auto r = Seen(env.client->Discover(Context::Background(), "movie", asked, 2));
  ASSERT_TRUE(r) << r.error().message();
  // The caller's query still holds two keys, which shows that include_adult went into a copy.
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(r->Items.size(), 2u);
  EXPECT_EQ(r->Page, 2);  // the reply says 1; the page asked for is larger
  EXPECT_EQ(r->TotalPages, 7);
  // The expected target has api_key first, then the remaining query keys in alphabetical order,
  // page included.
  EXPECT_EQ(env.fake.Requests().at(0).target, std::string("/discover/movie?api_key=") + testing::kKey +
                                                   "&include_adult=false&page=2&sort_by=popularity.desc&with_genres=18");
}

TEST(ListsTest, PublicListsAndPageNumbers) {
  Env env;
  auto ctx = Context::Background();
  auto items = Seen(env.client->List(ctx, 5001, 1));
  auto results = Seen(env.client->List(ctx, 5002, 1));
  auto emptied = Seen(env.client->List(ctx, 5003, 1));
  ASSERT_TRUE(items && results && emptied);
  // List 5001 names each entry's type, so the movies and the show come back in reply order.
  EXPECT_EQ(Kinds(items->Items), (decltype(Kinds({})){{"movie", 1001}, {"tv", 2001}, {"movie", 1004}}));
  EXPECT_EQ(Kinds(results->Items), Kinds(items->Items));
  EXPECT_TRUE(emptied->Items.empty());  // an empty but present "results" wins over "items"

  struct Case {
    std::string body;
    int64_t asked;
    int64_t page;
    std::vector<std::pair<std::string, int64_t>> kinds;
  } cases[] = {
      {R"({"page":1,"total_pages":9,"results":[{"id":1,"media_type":"movie"}]})", 3, 3, {{"movie", 1}}},
      {R"({"results":[{"id":1,"media_type":"tv"}]})", 1, 1, {{"tv", 1}}},
      {R"({"page":0,"results":[]})", 0, 1, {}},
      {R"({"page":5,"results":[]})", 2, 5, {}},
      // Entries without a type of their own, of another type, or without an id are dropped.
      {R"({"results":[{"id":1},{"id":2,"media_type":"person"},{"id":0,"media_type":"movie"},
          {"id":-4,"media_type":"tv"},{"id":3,"media_type":"movie"}]})",
       1, 1, {{"movie", 3}}},
  };
  // Script replaces the /list/9 reply for each case. In the last case only id 3 survives: id 1 has
  // no type and the list default is "", "person" is not a known type, and ids 0 and -4 are below
  // 1.
  for (const auto& c : cases) {
    env.fake.Script("/list/9", {{.body = c.body}});
    auto r = Seen(env.client->List(ctx, 9, c.asked));
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(r->Page, c.page) << c.body;
    EXPECT_EQ(Kinds(r->Items), c.kinds) << c.body;
    // A page parameter is sent only when the page asked for is above 1, which also holds for the 0
    // of the third case.
    EXPECT_EQ(env.fake.Requests().back().query.find("page=") != std::string::npos, c.asked > 1) << c.body;
  }
}

TEST(ListsTest, CollectionsGenresAndSummaries) {
  Env env;
  auto ctx = Context::Background();
  auto parts = Seen(env.client->Collection(ctx, 3001));
  ASSERT_TRUE(parts);
  // Both parts come back as movies because Collection forces the type on every part.
  EXPECT_EQ(Kinds(*parts), (decltype(Kinds({})){{"movie", 1001}, {"movie", 1002}}));
  EXPECT_EQ((*parts)[1].Date, "2022-11-18");

  // The same collection read through GetCollection keeps its name and the parts' titles.
  auto details = Seen(env.client->GetCollection(ctx, 3001));
  ASSERT_TRUE(details);
  EXPECT_EQ(details->Name, "The Lantern Keeper Collection");
  ASSERT_EQ(details->Parts.size(), 2u);
  EXPECT_EQ(details->Parts[1].Title, "The Lantern Keeper Returns");

  auto genres = Seen(env.client->Genres(ctx, "tv"));
  ASSERT_TRUE(genres);
  ASSERT_EQ(genres->size(), 2u);
  EXPECT_EQ((*genres)[1].Name, "Crime");
  EXPECT_EQ(env.fake.Requests().back().path, "/genre/tv/list");

  auto show = Seen(env.client->Summary(ctx, "tv", 2002));
  ASSERT_TRUE(show);
  EXPECT_EQ(show->Title, "Orbit Kitchen");
  EXPECT_EQ(show->MediaType, "tv");
  auto nobody = Seen(env.client->Summary(ctx, "movie", 1099));  // the reply's id is 0
  ASSERT_FALSE(nobody);
  EXPECT_TRUE(nobody.error().Is(kErrTMDBNotFound));
  // A reply with no usable id and an id the fake does not know must give the same not-found error.
  auto missing = Seen(env.client->Summary(ctx, "movie", 424242));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(kErrTMDBNotFound));
}

}  // namespace
}  // namespace pellucine::tmdb
