#include "db/queries_watchlists.h"

#include "db/testing_fixture.h"

namespace pellucine::db {
namespace {

TEST(WatchlistQueries, ListWatchlistEntriesGivesTheOwnersSavedTitles) {
  CatalogueFixture f;
  auto ann = f.AddUser("ann");
  auto bob = f.AddUser("bob");
  auto list = [&](int64_t owner, const char* kind) {
    return CatalogueFixture::Must(One<int64_t>(
        f.db(), f.ctx(),
        "INSERT INTO media_lists (owner_id, created_by, screen, name, source_kind, media_type) "
        "VALUES (?1, ?1, 'home', ?2, ?2, 'all') RETURNING id",
        {owner, kind}));
  };
  auto entry = [&](int64_t list_id, int64_t rank, const char* type, int64_t tmdb, std::optional<std::string> at) {
    CatalogueFixture::Must(Exec(f.db(), f.ctx(),
                                "INSERT INTO media_list_entries (list_id, rank, media_type, tmdb_id, title, "
                                "poster_path, added_at) VALUES (?, ?, ?, ?, 't', '/p.jpg', ?)",
                                {list_id, rank, type, tmdb, at}));
  };
  auto second = list(ann, "watchlist");
  auto first = list(ann, "watchlist");
  auto other = list(ann, "tmdb");
  auto bobs = list(bob, "watchlist");
  entry(first, 0, "movie", 11, "2026-01-01T00:00:00.000Z");
  entry(first, -1, "tv", 21, "2026-01-02T00:00:00.000Z");
  entry(second, 0, "movie", 12, "2026-01-03T00:00:00.000Z");
  entry(second, 1, "movie", 13, std::nullopt);  // not saved: a fetched entry
  entry(other, 0, "movie", 14, "2026-01-03T00:00:00.000Z");
  entry(bobs, 0, "movie", 15, "2026-01-03T00:00:00.000Z");

  WatchlistQueries q(f.db());
  auto rows = q.ListWatchlistEntries(f.ctx(), ann);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].ListID, second);
  EXPECT_EQ((*rows)[0].TmdbID, 12);
  EXPECT_EQ((*rows)[1].ListID, first);
  EXPECT_EQ((*rows)[1].Rank, -1);
  EXPECT_EQ((*rows)[1].MediaType, "tv");
  EXPECT_EQ((*rows)[1].PosterPath, "/p.jpg");
  EXPECT_EQ((*rows)[2].Rank, 0);
  EXPECT_EQ((*rows)[2].AddedAt, "2026-01-01T00:00:00.000Z");
  EXPECT_TRUE(q.ListWatchlistEntries(f.ctx(), std::nullopt)->empty());
}

}  // namespace
}  // namespace pellucine::db
