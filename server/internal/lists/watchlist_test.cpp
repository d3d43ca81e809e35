/*
 * Tests the watchlist rules through a Service built over a test catalogue database and a manual
 * clock. The rules covered are name checks and the per-person limit, the rank and times a saved
 * title gets, which facts an entry stores, saving to a person's only watchlist, and how Leave
 * takes off titles finished after they were saved. Each test gets a fresh fixture with two users.
 * The helpers read rows straight from the database, so assertions see what was stored, not only
 * what the service returned.
 */
#include "lists/watchlist.h"

#include <gtest/gtest.h>

#include "db/stored_time.h"
#include "db/testing_fixture.h"

namespace pellucine::lists {
namespace {

using namespace std::chrono_literals;
using db::CatalogueFixture;

class WatchlistTest : public ::testing::Test {
 protected:
  WatchlistTest() {
    // Handing the service &clock makes it stamp times from the manual clock, which is why tests
    // can compare stored times with db::FormatTime(clock.Now()).
    svc = New(Queries(f.db()), tmdb::New("", ""), nullptr, nullptr, core::Logger(), false, nullptr, &clock);
  }
  // A user of 0 falls back to ann, so this helper cannot reach a user whose id is zero; a failed
  // creation aborts the test through Must.
  db::MediaList make(std::string_view name, bool remove_watched = true, int64_t user = 0) {
    return CatalogueFixture::Must(svc->CreateWatchlist(f.ctx(), user ? user : ann, name, remove_watched),
                                  "create watchlist");
  }
  // A missing row yields a default MediaList, so a later field comparison fails instead of the
  // test crashing.
  db::MediaList stored(int64_t id) { return f.q().GetMediaList(f.ctx(), id).value_or(db::MediaList{}); }
  std::vector<db::MediaListEntry> entries(int64_t id) {
    return f.q().ListMediaListEntries(f.ctx(), id).value_or(std::vector<db::MediaListEntry>{});
  }
  // Anything other than an InvalidError comes back as a marked string with its message, so a
  // mismatching EXPECT_EQ shows what was actually returned.
  static std::string invalidReason(const core::Error& e) {
    const auto* r = e.As<InvalidError>();
    return r ? r->Reason : "(not an InvalidError: " + e.message() + ")";
  }
  // A movie with year 0 and an empty poster path, so for an id the server does not know, only the
  // given title can describe it.
  Service::Title film(int64_t tmdb, std::string title = "Film") {
    return Service::Title{"movie", tmdb, std::move(title), 0, ""};
  }

  CatalogueFixture f;
  core::ManualClock clock;
  std::unique_ptr<Service> svc;
  // ann and bob are initialised after f, which AddUser needs, because members are initialised in
  // declaration order.
  int64_t ann = f.AddUser("ann");
  int64_t bob = f.AddUser("bob");
};

TEST_F(WatchlistTest, NamesAndCounts) {
  auto first = make("Weekend");
  EXPECT_EQ(first.SourceKind, "watchlist");
  EXPECT_EQ(first.EntryLimit, 500);
  EXPECT_EQ(first.CreatedAt, db::FormatTime(clock.Now()));
  // The clash check trims the name and ignores case, and the reason names the existing list as it
  // is stored.
  EXPECT_EQ(invalidReason(svc->CreateWatchlist(f.ctx(), ann, "  WEEKEND ", true).error()),
            "You already have a watchlist called Weekend.");
  // Whitespace alone trims to nothing, which counts as no name.
  EXPECT_EQ(invalidReason(svc->CreateWatchlist(f.ctx(), ann, " \t", true).error()), "Give the watchlist a name.");
  make("Weekend", true, bob);  // another person's names don't count

  // Renaming to its own name in other case is no clash.
  auto renamed = svc->UpdateWatchlist(f.ctx(), "weekend", std::nullopt, first);
  ASSERT_TRUE(renamed) << renamed.error().message();
  EXPECT_EQ(renamed->Name, "weekend");
  EXPECT_EQ(renamed->RemoveWatched, 1);

  // Sixty characters after NFC, though 120 code points as typed.
  std::string decomposed;
  // Each repetition is two code points that NFC joins into one, as the comparison with composed
  // shows: 120 code points typed, 60 stored, exactly at the limit.
  for (int i = 0; i < 60; ++i) decomposed += "e\xCC\x81";
  auto long_name = svc->CreateWatchlist(f.ctx(), ann, decomposed, false);
  ASSERT_TRUE(long_name) << long_name.error().message();
  std::string composed;
  for (int i = 0; i < 60; ++i) composed += "\xC3\xA9";
  EXPECT_EQ(long_name->Name, composed);
  // One more plain letter makes 61 characters after composition, one over the limit.
  EXPECT_EQ(invalidReason(svc->CreateWatchlist(f.ctx(), ann, decomposed + "e", false).error()),
            "A watchlist's name has at most 60 characters.");

  // ann already owns two lists (weekend and the 60-character one), so i from 3 to 25 adds 23 and
  // brings her to 25.
  for (int i = 3; i <= 25; ++i) make("List " + std::to_string(i));
  EXPECT_EQ(invalidReason(svc->CreateWatchlist(f.ctx(), ann, "One more", true).error()),
            "You have 25 watchlists, the most you can make.");
}

TEST_F(WatchlistTest, SavedTitlesGoOnTopOnce) {
  auto wl = make("Soon");
  // The clock moves a minute before each save, so each save gets its own time.
  for (auto [tmdb, title] : std::vector<std::pair<int64_t, std::string>>{{1, "A"}, {2, "B"}, {3, "C"}}) {
    clock.Advance(1min);
    auto added = svc->SaveToWatchlist(f.ctx(), wl, film(tmdb, title));
    ASSERT_TRUE(added) << added.error().message();
    EXPECT_TRUE(*added);
  }
  // Rows come back lowest rank first, and each save goes one below the current top: A gets 0, B
  // gets -1, and C, listed first, lower still.
  auto rows = entries(wl.ID);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Title, "C");
  EXPECT_EQ(rows[1].Title, "B");
  EXPECT_EQ(rows[2].Title, "A");
  EXPECT_EQ(rows[2].Rank, 0);
  EXPECT_EQ(rows[1].Rank, -1);
  // The newest save stamps both its own AddedAt and the list's UpdatedAt.
  EXPECT_EQ(rows[0].AddedAt, db::FormatTime(clock.Now()));
  EXPECT_EQ(stored(wl.ID).UpdatedAt, db::FormatTime(clock.Now()));

  const auto touched = stored(wl.ID).UpdatedAt;
  clock.Advance(1h);
  // Saving a title the list already holds reports false and leaves UpdatedAt alone, even an hour
  // later.
  auto again = svc->SaveToWatchlist(f.ctx(), wl, film(2, "B"));
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(stored(wl.ID).UpdatedAt, touched);
  EXPECT_EQ(entries(wl.ID).size(), 3u);

  // A removal that finds the title reports true and touches UpdatedAt; repeating it finds nothing
  // and reports false.
  auto removed = svc->RemoveFromWatchlist(f.ctx(), "movie", 2, wl);
  ASSERT_TRUE(removed);
  EXPECT_TRUE(*removed);
  EXPECT_EQ(stored(wl.ID).UpdatedAt, db::FormatTime(clock.Now()));
  EXPECT_FALSE(*svc->RemoveFromWatchlist(f.ctx(), "movie", 2, wl));
}

TEST_F(WatchlistTest, WhatASavedTitleStores) {
  auto wl = make("Soon");
  auto lib = f.AddLibrary("movie", "Films", "/films");
  auto m = f.AddMovie(lib.ID, 603, "The Matrix", 1999);
  // Gives the library film an IMDb id and poster, so the first case can show library facts
  // overriding the caller's.
  CatalogueFixture::Must(db::Exec(f.db(), f.ctx(), "UPDATE movies SET imdb_id = 'tt0133093', poster_path = '/m.jpg' WHERE id = ?",
                                  {m.ID}));
  struct Case {
    const char* name;
    Service::Title title;
    std::string want_title;
    std::optional<int64_t> year;
    std::optional<std::string> poster, imdb;
  };
  // The unknown titles are trimmed; year 1869 is dropped while 1870 and 2100 are kept; the .webp
  // poster and the path with .. are dropped while the plain .jpg is kept; and none of them gets an
  // IMDb id.
  const std::vector<Case> cases = {
      {"library film", {"movie", 603, "Whatever", 2020, "/x.jpg"}, "The Matrix", 1999, "/m.jpg", "tt0133093"},
      {"unknown, too early", {"movie", 700, "  Old Film ", 1869, "/p.jpg"}, "Old Film", std::nullopt, "/p.jpg",
       std::nullopt},
      {"unknown, webp poster", {"tv", 701, "Show", 1870, "/p.webp"}, "Show", 1870, std::nullopt, std::nullopt},
      {"unknown, odd poster", {"tv", 702, "Show 2", 2100, "/../p.jpg"}, "Show 2", 2100, std::nullopt,
       std::nullopt},
  };
  // Every case saves to one list under a distinct id, so each lookup finds only that case's row.
  for (const auto& c : cases) {
    ASSERT_TRUE(svc->SaveToWatchlist(f.ctx(), wl, c.title)) << c.name;
    auto e = f.q().GetWatchlistEntry(f.ctx(), wl.ID, c.title.MediaType, c.title.TMDBID);
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->Title, c.want_title) << c.name;
    EXPECT_EQ(e->Year, c.year) << c.name;
    EXPECT_EQ(e->PosterPath, c.poster) << c.name;
    EXPECT_EQ(e->ImdbID, c.imdb) << c.name;
  }
  // An unknown id with a blank title has nothing to describe it by, so the save is refused.
  auto nameless = svc->SaveToWatchlist(f.ctx(), wl, film(800, "  "));
  ASSERT_FALSE(nameless);
  EXPECT_EQ(invalidReason(nameless.error()), "Say which title this is: the server has no record of it.");
}

TEST_F(WatchlistTest, SavingToTheOnlyWatchlist) {
  // With no watchlist yet, one called Watchlist is created with remove-watched on, and the title
  // is added to it.
  auto first = svc->SaveToOnlyWatchlist(f.ctx(), ann, film(1));
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(first->Added);
  EXPECT_TRUE(first->Created);
  EXPECT_EQ(first->List.Name, "Watchlist");
  EXPECT_EQ(first->List.RemoveWatched, 1);
  // The same title again neither adds nor creates, and the same list is returned.
  auto second = svc->SaveToOnlyWatchlist(f.ctx(), ann, film(1));
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->Added);
  EXPECT_FALSE(second->Created);
  EXPECT_EQ(second->List.ID, first->List.ID);

  // Once ann has two lists, no list counts as "the only" one, so the save fails with a
  // SeveralError that carries both lists and a message giving their count.
  make("Another");
  auto several = svc->SaveToOnlyWatchlist(f.ctx(), ann, film(2));
  ASSERT_FALSE(several);
  const auto* err = several.error().As<SeveralError>();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Watchlists.size(), 2u);
  EXPECT_EQ(several.error().message(), "You have 2 watchlists. Choose one to save to.");

  // Only the first list ever held film 1, so it is the one list returned; Another was never
  // touched.
  auto held = svc->RemoveFromWatchlists(f.ctx(), ann, "movie", 1);
  ASSERT_TRUE(held);
  ASSERT_EQ(held->size(), 1u);
  EXPECT_EQ((*held)[0].ID, first->List.ID);
}

// The finish times of Leave as a test table.
FinishedLookup times(FinishedTimes t) {
  // The lambda ignores the ids asked for and returns its own copy of the table.
  return [t](const std::vector<int64_t>&) -> core::Result<FinishedTimes> { return t; };
}

TEST_F(WatchlistTest, LeaveTakesOffTitlesFinishedAfterTheyWereSaved) {
  const auto monday = db::ParseTime("2026-06-01T10:00:00.000Z");
  const auto tuesday = monday + 24h;
  auto leaving = make("Leaving");
  // Keeping has remove-watched off, so Leave must skip it.
  auto keeping = make("Keeping", false);
  auto later = make("Later");
  auto bobs = make("Bob's", true, bob);
  // Moves the clock to the Monday time; the four lists were made at the clock's earlier time.
  clock.Advance(monday - clock.Now());
  ASSERT_TRUE(svc->SaveToWatchlist(f.ctx(), leaving, film(1)));
  ASSERT_TRUE(svc->SaveToWatchlist(f.ctx(), keeping, film(1)));
  ASSERT_TRUE(svc->SaveToWatchlist(f.ctx(), bobs, film(1)));
  // The Later list receives film 1 two days after the Monday saves, a day after the finish time
  // used below.
  clock.Advance(48h);
  ASSERT_TRUE(svc->SaveToWatchlist(f.ctx(), later, film(1)));

  // Film 1 was finished a day after it went on Leaving, so it leaves that list. Keeping opts out,
  // Later got it after the finish, and Bob's list is not ann's. Id 2 has no finish time.
  auto changed = Leave(f.ctx(), Queries(f.db()), ann, "movie", {1, 2}, clock.Now(),
                       times({{1, db::FormatTime(tuesday)}}));
  ASSERT_TRUE(changed) << changed.error().message();
  ASSERT_EQ(changed->size(), 1u);
  EXPECT_EQ((*changed)[0].ID, leaving.ID);
  // The changed list comes back as stored, with UpdatedAt set to the now passed to Leave.
  EXPECT_EQ((*changed)[0].UpdatedAt, db::FormatTime(clock.Now()));
  EXPECT_TRUE(entries(leaving.ID).empty());
  EXPECT_EQ(entries(keeping.ID).size(), 1u);
  EXPECT_EQ(entries(later.ID).size(), 1u);
  EXPECT_EQ(entries(bobs.ID).size(), 1u);

  // Nothing finished, or no ids: nothing changes.
  EXPECT_TRUE(Leave(f.ctx(), Queries(f.db()), ann, "movie", {1}, clock.Now(), times({}))->empty());
  EXPECT_TRUE(Leave(f.ctx(), Queries(f.db()), ann, "movie", {}, clock.Now(), times({{1, "x"}}))->empty());
}

TEST_F(WatchlistTest, ATitleSavedAtTheDepartingRankMeanwhileStays) {
  auto wl = make("Soon");
  ASSERT_TRUE(svc->SaveToWatchlist(f.ctx(), wl, film(1, "Old")));
  clock.Advance(1h);
  // Saved after Old at rank 0, Leaving takes -1.
  ASSERT_TRUE(svc->SaveToWatchlist(f.ctx(), wl, film(2, "Leaving")));  // rank -1, the lowest
  const auto finished = db::FormatTime(clock.Now() + 1h);
  // Leave calls the lookup after reading the entries, so the changes made inside it happen between
  // that read and Leave's own write.
  auto changed = Leave(f.ctx(), Queries(f.db()), ann, "movie", {2}, clock.Now(),
                       [&](const std::vector<int64_t>&) -> core::Result<FinishedTimes> {
                         // Between the read and the transaction the title is
                         // removed and another saved, which takes its rank.
                         EXPECT_TRUE(*svc->RemoveFromWatchlist(f.ctx(), "movie", 2, wl));
                         EXPECT_TRUE(*svc->SaveToWatchlist(f.ctx(), wl, film(3, "New")));
                         return FinishedTimes{{2, finished}};
                       });
  // Film 2 is already gone and New now holds rank -1, yet New stays and no list is reported as
  // changed.
  ASSERT_TRUE(changed) << changed.error().message();
  EXPECT_TRUE(changed->empty());
  auto rows = entries(wl.ID);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Title, "New");
  EXPECT_EQ(rows[0].Rank, -1);
}

}  // namespace
}  // namespace pellucine::lists
