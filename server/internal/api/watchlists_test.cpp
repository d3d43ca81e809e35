#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "api/api.h"
#include "api/watchlist_endpoints.h"
#include "api/watchlists.h"
#include "db/testing_fixture.h"

namespace pellucine::api {
namespace {

using db::CatalogueFixture;

db::ListWatchlistEntriesRow Saved(int64_t rank, std::string added, std::optional<std::string> poster) {
  return {.ListID = 1, .Rank = rank, .MediaType = "movie", .TmdbID = 100 - rank, .PosterPath = std::move(poster),
          .AddedAt = std::move(added)};
}

TEST(WatchlistPosters, SavedOrderAtMostFourWithPostersOnly) {
  struct Case {
    const char* name;
    std::vector<db::ListWatchlistEntriesRow> entries;
    std::vector<rankRef> picks;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"none saved", {}, {}, {}},
      {"newest save first, titles without a poster skipped",
       {Saved(0, "2026-01-01", "/a.jpg"), Saved(-1, "2026-02-01", std::nullopt), Saved(-2, "2026-03-01", "/c.jpg"),
        Saved(-3, "2026-04-01", "")},
       {},
       {"/c.jpg", "/a.jpg"}},
      {"at most four",
       {Saved(0, "2026-01-01", "/a.jpg"), Saved(-1, "2026-01-02", "/b.jpg"), Saved(-2, "2026-01-03", "/c.jpg"),
        Saved(-3, "2026-01-04", "/d.jpg"), Saved(-4, "2026-01-05", "/e.jpg")},
       {},
       {"/e.jpg", "/d.jpg", "/c.jpg", "/b.jpg"}},
      {"a title saved long ago that reached the library today comes first",
       {Saved(0, "2020-01-01", "/old.jpg"), Saved(-1, "2026-05-01", "/new.jpg")},
       {{.rank = 0, .at = "2026-06-01"}},
       {"/old.jpg", "/new.jpg"}},
      {"equal times: the later save (lower rank) first",
       {Saved(0, "2026-01-01", "/a.jpg"), Saved(-1, "2026-01-01", "/b.jpg")},
       {},
       {"/b.jpg", "/a.jpg"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(posters(c.entries, savedPlaces(c.picks)), c.want) << c.name;
  }
}

TEST(MarkWatchlisted, OnlyForASignedInPerson) {
  CatalogueFixture f;
  const int64_t ann = f.AddUser("ann");
  auto list = CatalogueFixture::Must(f.q().CreateWatchlist(f.ctx(), ann, "Watchlist", 500, 1, "2026-01-01T00:00:00.000Z"));
  CatalogueFixture::Must(f.q().InsertWatchlistEntry(
      f.ctx(), {.ListID = list.ID, .Rank = 0, .MediaType = "movie", .TmdbID = 11, .ImdbID = std::nullopt,
                .Title = "Star Wars", .Year = std::nullopt, .PosterPath = std::nullopt, .AddedAt = "2026-01-01T00:00:00.000Z"}));
  struct Case {
    const char* name;
    std::optional<int64_t> person;
    std::vector<bool> want;  // for movie 11 (marked true beforehand), movie 12 (false), tv 11 (true)
  };
  const Case cases[] = {
      {"nobody signed in: untouched", std::nullopt, {true, false, true}},
      {"the person's own marks", ann, {true, false, false}},
  };
  for (const auto& c : cases) {
    std::vector<Requestable> titles{{.mediaType = "movie", .tmdbId = 11, .watchlisted = true},
                                    {.mediaType = "movie", .tmdbId = 12, .watchlisted = false},
                                    {.mediaType = "tv", .tmdbId = 11, .watchlisted = true}};
    ASSERT_TRUE(markWatchlisted(f.ctx(), f.q(), c.person, titles)) << c.name;
    std::vector<bool> got;
    for (const auto& t : titles) got.push_back(t.watchlisted);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(WatchlistDocument, EightOperationsAndTheConflict) {
  auto a = New(Deps{});
  const auto doc = a->api->OpenAPI();
  std::vector<std::string> ids;
  for (const auto& op : a->api->operations()) {
    if (op.tags == std::vector<std::string>{"watchlists"}) {
      ids.push_back(op.operation_id);
      EXPECT_TRUE(op.description.ends_with(". From API level 33.")) << op.operation_id;
    }
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"listWatchlists", "createWatchlist", "updateWatchlist", "deleteWatchlist",
                                           "saveToWatchlist", "removeFromWatchlist", "saveToOnlyWatchlist",
                                           "removeFromWatchlists"}));
  const auto& responses = doc["paths"]["/api/me/watchlist/titles/{mediaType}/{tmdbId}"]["put"]["responses"];
  ASSERT_EQ(responses.size(), 3u) << responses.dump();
  EXPECT_EQ(responses["200"]["content"]["application/json"]["schema"]["$ref"],
            "#/components/schemas/WatchlistTitleChange");
  EXPECT_EQ(responses["409"]["description"], "The person has two or more watchlists: choose one.");
  EXPECT_EQ(responses["409"]["content"]["application/problem+json"]["schema"]["$ref"],
            "#/components/schemas/WatchlistsConflict");
  EXPECT_EQ(responses["default"]["content"]["application/problem+json"]["schema"]["$ref"],
            "#/components/schemas/ErrorModel");
  const auto& conflict = doc["components"]["schemas"]["WatchlistsConflict"];
  EXPECT_EQ(conflict["properties"]["watchlists"]["items"]["$ref"], "#/components/schemas/Watchlist");
  EXPECT_TRUE(conflict["properties"].contains("detail"));
  // Other operations keep the kit's usual failures.
  EXPECT_TRUE(doc["paths"]["/api/me/watchlists/{id}"]["patch"]["responses"].contains("404"));
}

}  // namespace
}  // namespace pellucine::api
