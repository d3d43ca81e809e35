// For the watch-state tests: a catalogue with two films and a show (specials,
// episodes without an air date, a file covering two episodes, present and
// missing files), two people, a bus whose events the test reads, and a
// service on a fixed clock.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "db/stmt.h"
#include "db/testing_fixture.h"
#include "events/bus.h"
#include "watchstate/watchstate.h"

namespace pellucine::watchstate {

// One "watch.changed" as a person's clients would receive it.
struct Seen {
  int64_t user = 0;
  std::string itemType;
  std::vector<int64_t> itemIds;
  bool operator==(const Seen&) const = default;
};

class World {
 public:
  World() {
    clock.Set(core::TimePoint{} + std::chrono::sys_days{std::chrono::year{2026} / 6 / 1}.time_since_epoch() +
              std::chrono::hours(12));
    ann = f.AddUser("ann");
    bob = f.AddUser("bob");
    auto films = f.AddLibrary("movie", "Films", "/m/films");
    film_file = f.AddFile(films.ID, "/m/films/A.mkv").ID;
    film = f.AddMovie(films.ID, 550, "A").ID;
    twin = f.AddMovie(films.ID, 551, "B").ID;
    f.MatchMovie(film_file, film);

    auto tv = f.AddLibrary("tv", "Series", "/m/tv");
    tv_id = tv.ID;
    show = f.AddShow(tv.ID, 1399, "Show").ID;
    auto s0 = f.AddSeason(show, 0);
    auto s1 = f.AddSeason(show, 1);
    season = s1.ID;
    special = f.AddEpisode(s0, 1, "Special", "2024-01-01").ID;
    e1 = f.AddEpisode(s1, 1, "One", "2024-01-01").ID;   // aired, on the double file
    e2 = f.AddEpisode(s1, 2, "Two", std::nullopt).ID;    // no air date, on the double file
    e3 = f.AddEpisode(s1, 3, "Three", "").ID;            // empty air date, no file
    e4 = f.AddEpisode(s1, 4, "Four", "2030-01-01").ID;   // not aired, no file
    e5 = f.AddEpisode(s1, 5, "Five", "2030-02-01").ID;   // not aired, only a missing file
    double_file = f.AddFile(tv.ID, "/m/tv/Show/S01E01-E02.mkv").ID;
    f.LinkEpisode(e1, double_file);
    f.LinkEpisode(e2, double_file);
    auto missing = f.AddFile(tv.ID, "/m/tv/Show/S01E05.mkv").ID;
    f.LinkEpisode(e5, missing);
    Sql("UPDATE media_files SET status = 'missing' WHERE id = ?", {missing});
    auto sp = f.AddFile(tv.ID, "/m/tv/Show/S00E01.mkv").ID;
    f.LinkEpisode(special, sp);
    sub = bus->Subscribe();
  }
  ~World() { sub.unsubscribe(); }

  Queries q() { return Queries(f.db()); }
  void Sql(std::string_view sql, db::Args args = {}) {
    db::CatalogueFixture::Must(db::Exec(f.db(), f.ctx(), sql, args), "sql");
  }
  int64_t Count(std::string_view sql, db::Args args = {}) {
    return db::CatalogueFixture::Must(db::One<int64_t>(f.db(), f.ctx(), sql, args), "count");
  }
  int64_t Last() { return Count("SELECT last FROM watch_revision"); }
  std::optional<db::WatchGuard> Guard(int64_t user, std::string_view type, int64_t id) {
    auto g = q().GetWatchGuard(f.ctx(), user, type, id);
    if (!g) return std::nullopt;
    return *g;
  }
  std::optional<db::WatchState> State(int64_t user, std::string_view type, int64_t id) {
    auto s = q().GetWatchState(f.ctx(), user, type, id);
    if (!s) return std::nullopt;
    return *s;
  }
  // Every event published since the last call.
  std::vector<Seen> Events() {
    std::vector<Seen> out;
    while (auto e = sub.queue->TryReceive()) {
      if (e->Type == "lists.changed") {
        lists_changed.push_back(Seen{e->To ? e->To->UserID : 0, "list", {(*e->Data)["listId"].get<int64_t>()}});
        EXPECT_TRUE(e->To && e->To->Private);
        continue;
      }
      EXPECT_EQ(e->Type, "watch.changed");
      EXPECT_TRUE(e->To && e->To->Private);
      out.push_back(Seen{e->To ? e->To->UserID : 0, (*e->Data)["itemType"].get<std::string>(),
                         (*e->Data)["itemIds"].get<std::vector<int64_t>>()});
    }
    return out;
  }

  db::CatalogueFixture f;
  core::FakeClock clock;
  std::shared_ptr<events::Bus> bus = std::make_shared<events::Bus>();
  Service svc{Queries(f.db()), bus, &clock};
  events::Subscription sub;
  // The "lists.changed" events Events() met: the person and {list id}.
  std::vector<Seen> lists_changed;
  int64_t ann = 0, bob = 0;
  int64_t film = 0, twin = 0, film_file = 0;
  int64_t tv_id = 0, show = 0, season = 0, special = 0, e1 = 0, e2 = 0, e3 = 0, e4 = 0, e5 = 0, double_file = 0;
};

}  // namespace pellucine::watchstate
