/*
 * Checks that finishing a title takes it off the person's remove-watched watchlists that saved it
 * before the finish, whether the finish comes from MarkWatched, episode marks or an applied
 * import. Lists builds watchlists in the World's database and saves entries at chosen times. Holds
 * reads back whether an entry is still there. World supplies the service, the people, the titles
 * and the lists-changed events the tests compare against.
 */
#include <gtest/gtest.h>

#include "db/queries_watchlists.h"
#include "watchstate/testing_world.h"
#include "watchstate/watchstate.h"

namespace pellucine::watchstate {
namespace {

// Save times on either side of every finish the tests make, so a saved entry is clearly older or
// clearly newer than the finish.
constexpr const char* kEarlier = "2020-01-01T00:00:00.000Z";
constexpr const char* kLater = "2200-01-01T00:00:00.000Z";

// Watchlists of the world's people with their titles saved at chosen times.
struct Lists {
  explicit Lists(World& w) : w(w) {}
  // Returns the new list's ID. remove_watched becomes the 0/1 column flag, and every list is
  // created at kEarlier.
  int64_t Make(int64_t user, const char* name, bool remove_watched) {
    return db::CatalogueFixture::Must(q().CreateWatchlist(w.f.ctx(), user, name, 500, remove_watched ? 1 : 0, kEarlier))
        .ID;
  }
  // Each entry takes the position one below the list's current Lowest from WatchlistRoom, so no
  // two saved entries share a position.
  void Save(int64_t list, const char* type, int64_t tmdb, const char* at) {
    auto room = db::CatalogueFixture::Must(q().WatchlistRoom(w.f.ctx(), list));
    db::CatalogueFixture::Must(q().InsertWatchlistEntry(
        w.f.ctx(), {list, room.Lowest - 1, type, tmdb, std::nullopt, "t", std::nullopt, std::nullopt, at}));
  }
  // True while the list still has an entry of that type and TMDB id.
  bool Holds(int64_t list, const char* type, int64_t tmdb) {
    return q().GetWatchlistEntry(w.f.ctx(), list, type, tmdb).has_value();
  }
  db::WatchlistQueries q() { return db::WatchlistQueries(w.f.db()); }
  World& w;
};

TEST(Watchlists, AFinishedFilmLeavesTheListsThatSavedItEarlier) {
  World w;
  Lists l(w);
  // The four lists separate the rules: saved before the finish, saved after it (Later),
  // remove-watched off (Off), and another person's list. Only Earlier should lose movie 550.
  auto earlier = l.Make(w.ann, "Earlier", true);
  auto later = l.Make(w.ann, "Later", true);
  auto off = l.Make(w.ann, "Off", false);
  auto bobs = l.Make(w.bob, "Bob's", true);
  for (auto id : {earlier, off, bobs}) l.Save(id, "movie", 550, kEarlier);
  l.Save(later, "movie", 550, kLater);
  l.Save(earlier, "tv", 550, kEarlier);  // a show of the same number stays

  // MarkWatched hands the finished film to leaveWatchlists after its transaction commits.
  ASSERT_TRUE(w.svc.MarkWatched(w.f.ctx(), w.ann, "movie", w.film));
  w.Events();
  EXPECT_FALSE(l.Holds(earlier, "movie", 550));
  EXPECT_TRUE(l.Holds(earlier, "tv", 550));
  EXPECT_TRUE(l.Holds(later, "movie", 550));
  EXPECT_TRUE(l.Holds(off, "movie", 550));
  EXPECT_TRUE(l.Holds(bobs, "movie", 550));
  // Exactly one lists-changed event, for the one list that changed.
  EXPECT_EQ(w.lists_changed, (std::vector<Seen>{{w.ann, "list", {earlier}}}));

  // Not finished: nothing leaves.
  l.Save(earlier, "movie", 551, kEarlier);
  // MarkUnwatched never calls leaveWatchlists, so the entry saved for 551 stays.
  ASSERT_TRUE(w.svc.MarkUnwatched(w.f.ctx(), w.ann, "movie", w.twin));
  EXPECT_TRUE(l.Holds(earlier, "movie", 551));
}

TEST(Watchlists, AShowLeavesOnceEveryEpisodeWithAPresentFileIsFinished) {
  World w;
  Lists l(w);
  auto wl = l.Make(w.ann, "Shows", true);
  l.Save(wl, "tv", 1399, kEarlier);
  // The special and the double file's two episodes have present files.
  ASSERT_TRUE(w.svc.MarkWatched(w.f.ctx(), w.ann, "episode", w.e1));
  ASSERT_TRUE(w.svc.MarkWatched(w.f.ctx(), w.ann, "episode", w.e2));
  // Two of the three episodes with present files are finished, so the show stays.
  EXPECT_TRUE(l.Holds(wl, "tv", 1399));
  ASSERT_TRUE(w.svc.MarkWatched(w.f.ctx(), w.ann, "episode", w.special));
  // Checked before any event is drained: the entry leaves within MarkWatched itself.
  EXPECT_FALSE(l.Holds(wl, "tv", 1399));
  w.Events();
  EXPECT_EQ(w.lists_changed, (std::vector<Seen>{{w.ann, "list", {wl}}}));
}

TEST(Watchlists, AnAppliedImportTakesFinishedTitlesOff) {
  World w;
  Lists l(w);
  auto wl = l.Make(w.ann, "Films", true);
  l.Save(wl, "movie", 550, kEarlier);
  auto lib = w.f.q().GetMovie(w.f.ctx(), w.film)->LibraryID;
  // A movie identity has Season and Episode 0. The run is 1 and the hooks are empty.
  auto done = w.svc.ImportChecked(w.f.ctx(), w.ann, 1, {{"movie", w.film, {lib, 550, 0, 0}}}, {}, {});
  ASSERT_TRUE(done) << done.error().message();
  ASSERT_EQ(*done, std::vector<Outcome>{kApplied});
  EXPECT_FALSE(l.Holds(wl, "movie", 550));
}

}  // namespace
}  // namespace pellucine::watchstate
