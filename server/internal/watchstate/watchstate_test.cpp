/*
 * Exercises the service against a World fixture: announcements of quiet reports, reports covering
 * two episodes, season and show marks, hide and unhide, revision numbering and rollback,
 * concurrent reports, and the guard rules of Move and Fold. Results are read back through the
 * fixture's helpers: Last for the latest revision, State and Guard for rows, Events for
 * announcements, Count and Sql for raw queries.
 */
#include "watchstate/watchstate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "watchstate/testing_world.h"

namespace pellucine::watchstate {
namespace {

ProgressReport Progress(int64_t user, std::string_view type, std::vector<int64_t> ids, int64_t file, int64_t pos,
                        bool completed, bool quiet) {
  // The duration is fixed at 60000 ms.
  return ProgressReport{user, std::string(type), std::move(ids), file, pos, 60000, completed, quiet};
}

TEST(Service, QuietReportAnnouncesOnlyANewRowOrAChangedCompletion) {
  World w;
  struct Case {
    const char* name;
    bool quiet;
    bool completed;
    bool announced;
  };
  // Each case reports on the film after the previous one.
  for (const auto& c : std::vector<Case>{
           {"quiet, first row", true, false, true},
           {"quiet, same completion", true, false, false},
           {"not quiet, same completion", false, false, true},
           {"quiet, now completed", true, true, true},
           {"quiet, still completed", true, true, false},
       }) {
    SCOPED_TRACE(c.name);
    auto before = w.Last();
    auto row = w.svc.Report(w.f.ctx(), Progress(w.ann, "movie", {w.film}, w.film_file, 5000, c.completed, c.quiet));
    ASSERT_TRUE(row) << row.error().message();
    EXPECT_EQ(row->Completed, c.completed ? 1 : 0);
    // Every report takes one revision and claims the guard, quiet or not.
    EXPECT_EQ(w.Last(), before + 1);
    EXPECT_EQ(w.Guard(w.ann, "movie", w.film)->Revision, before + 1);
    auto seen = w.Events();
    if (c.announced) {
      EXPECT_EQ(seen, (std::vector<Seen>{{w.ann, "movie", {w.film}}}));
    } else {
      EXPECT_TRUE(seen.empty());
    }
  }
}

TEST(Service, ReportOnAFileOfTwoEpisodesStoresClaimsAndAnnouncesBoth) {
  World w;
  ASSERT_TRUE(w.q().HideFromContinueWatching(w.f.ctx(), "2026-01-01T00:00:00.000Z", w.ann, "episode", w.e2));
  // The hide is set and then the row is deleted, so the report below starts from no row and its
  // HiddenAt stays empty.
  ASSERT_TRUE(w.svc.MarkUnwatched(w.f.ctx(), w.ann, "episode", w.e2));  // no row: nothing to hide
  w.Events();
  auto row = w.svc.Report(w.f.ctx(), Progress(w.ann, "episode", {w.e1, w.e2}, w.double_file, 7000, true, false));
  ASSERT_TRUE(row) << row.error().message();
  // The stored row of the last item, e2, is the one returned.
  EXPECT_EQ(row->ItemID, w.e2);  // the last item's row
  EXPECT_EQ(row->HiddenAt, std::nullopt);
  for (int64_t id : {w.e1, w.e2}) {
    auto s = w.State(w.ann, "episode", id);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->MediaFileID, w.double_file);
    EXPECT_EQ(s->PositionMs, 7000);
    EXPECT_EQ(s->Completed, 1);
    EXPECT_EQ(w.Guard(w.ann, "episode", id)->Owner, "local");
    EXPECT_EQ(w.Guard(w.ann, "episode", id)->Revision, w.Last());
  }
  EXPECT_EQ(w.Events(), (std::vector<Seen>{{w.ann, "episode", {w.e1, w.e2}}}));
  // No item fails with kErrNoItem.
  EXPECT_TRUE(w.svc.Report(w.f.ctx(), Progress(w.ann, "episode", {}, w.double_file, 1, false, false))
                  .error()
                  .Is(kErrNoItem));
}

TEST(Service, SeasonMarkCoversAiredOrPresentEpisodesAndUnmarkClaimsAll) {
  World w;
  // A half-watched episode keeps its file and duration and its hidden mark.
  ASSERT_TRUE(w.svc.Report(w.f.ctx(), Progress(w.ann, "episode", {w.e1}, w.double_file, 9000, false, true)));
  ASSERT_TRUE(w.svc.Hide(w.f.ctx(), w.ann, "episode", w.e1));
  w.Events();
  ASSERT_TRUE(w.svc.MarkSeason(w.f.ctx(), w.ann, w.season, true));
  const int64_t marked = w.Last();
  struct Case {
    const char* name;
    int64_t id;
    bool marked;
  };
  // Only episodes that aired with a file, or have a present file, are marked and claimed. The
  // others get neither a row nor a guard.
  for (const auto& c : std::vector<Case>{{"aired with a file", w.e1, true},
                                         {"no air date, present file", w.e2, true},
                                         {"empty air date, no file", w.e3, false},
                                         {"not aired, no file", w.e4, false},
                                         {"not aired, missing file", w.e5, false}}) {
    SCOPED_TRACE(c.name);
    auto s = w.State(w.ann, "episode", c.id);
    auto g = w.Guard(w.ann, "episode", c.id);
    EXPECT_EQ(s.has_value(), c.marked);
    EXPECT_EQ(g.has_value(), c.marked);
    if (c.marked) {
      EXPECT_EQ(s->Completed, 1);
      EXPECT_EQ(s->PositionMs, 0);
      EXPECT_EQ(g->Revision, marked);
    }
  }
  auto kept = w.State(w.ann, "episode", w.e1);
  EXPECT_EQ(kept->MediaFileID, w.double_file);
  EXPECT_EQ(kept->DurationMs, 60000);
  EXPECT_TRUE(kept->HiddenAt.has_value());
  EXPECT_FALSE(w.State(w.ann, "episode", w.special));  // another season
  // Every episode of the season is announced, by episode number.
  EXPECT_EQ(w.Events(), (std::vector<Seen>{{w.ann, "episode", {w.e1, w.e2, w.e3, w.e4, w.e5}}}));

  ASSERT_TRUE(w.svc.MarkSeason(w.f.ctx(), w.ann, w.season, false));
  for (int64_t id : {w.e1, w.e2, w.e3, w.e4, w.e5}) {
    EXPECT_FALSE(w.State(w.ann, "episode", id));
    ASSERT_TRUE(w.Guard(w.ann, "episode", id));
    // Unmarking claims all five under the next revision, including episodes that were never
    // marked.
    EXPECT_EQ(w.Guard(w.ann, "episode", id)->Revision, marked + 1);
  }
  EXPECT_EQ(w.Events().size(), 1u);

  // A show mark reaches the special too.
  ASSERT_TRUE(w.svc.MarkShow(w.f.ctx(), w.bob, w.show, true));
  EXPECT_TRUE(w.State(w.bob, "episode", w.special));
  EXPECT_FALSE(w.State(w.bob, "episode", w.e4));
  EXPECT_FALSE(w.Guard(w.bob, "episode", w.e4));
  auto seen = w.Events();
  ASSERT_EQ(seen.size(), 1u);
  // Six: the five season episodes plus the special.
  EXPECT_EQ(seen[0].itemIds.size(), 6u);
}

TEST(Service, HideAndUnhideOnlyAnnounceAChange) {
  World w;
  ASSERT_TRUE(w.svc.Hide(w.f.ctx(), w.ann, "movie", w.film));  // no row
  ASSERT_TRUE(w.svc.Report(w.f.ctx(), Progress(w.ann, "movie", {w.film}, w.film_file, 5, false, false)));
  w.Events();
  const auto last = w.Last();
  ASSERT_TRUE(w.svc.Hide(w.f.ctx(), w.ann, "movie", w.film));
  ASSERT_TRUE(w.svc.Hide(w.f.ctx(), w.ann, "movie", w.film));
  // The hidden time comes from the test clock. The second Hide changes nothing, so only one event
  // is announced.
  EXPECT_EQ(w.State(w.ann, "movie", w.film)->HiddenAt, "2026-06-01T12:00:00.000Z");
  EXPECT_EQ(w.Events().size(), 1u);
  ASSERT_TRUE(w.svc.Unhide(w.f.ctx(), w.ann, "movie", w.film));
  ASSERT_TRUE(w.svc.Unhide(w.f.ctx(), w.ann, "movie", w.film));
  EXPECT_EQ(w.Events().size(), 1u);
  // Hiding and unhiding take no revision.
  EXPECT_EQ(w.Last(), last);  // no watch decision
}

TEST(Service, RevisionsFollowCommitsAndAFailedChangeLeavesNoTrace) {
  World w;
  const auto n = w.Last();
  ASSERT_TRUE(w.svc.MarkWatched(w.f.ctx(), w.ann, "movie", w.film));
  ASSERT_TRUE(w.svc.MarkUnwatched(w.f.ctx(), w.ann, "movie", w.twin));
  EXPECT_EQ(w.Guard(w.ann, "movie", w.film)->Revision, n + 1);
  EXPECT_EQ(w.Guard(w.ann, "movie", w.twin)->Revision, n + 2);
  EXPECT_FALSE(w.State(w.ann, "movie", w.twin));
  w.Events();
  // A file that does not exist fails the change after its revision was taken.
  auto failed = w.svc.Report(w.f.ctx(), Progress(w.ann, "movie", {w.twin}, 999999, 5, false, false));
  EXPECT_FALSE(failed);
  EXPECT_EQ(w.Last(), n + 2);
  EXPECT_FALSE(w.State(w.ann, "movie", w.twin));
  EXPECT_TRUE(w.Events().empty());

  // Without a bus every write happens as usual.
  Service quiet(w.q(), nullptr, &w.clock);
  ASSERT_TRUE(quiet.MarkWatched(w.f.ctx(), w.bob, "movie", w.film));
  EXPECT_EQ(w.Last(), n + 3);
}

TEST(Service, ConcurrentReportsAllCommitInRevisionOrder) {
  World w;
  // 6 threads of 10 reports each should take exactly 60 revisions.
  constexpr int kThreads = 6, kEach = 10;
  const auto start = w.Last();
  std::vector<std::jthread> threads;
  std::atomic<int> failures = 0;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto r = w.svc.Report(core::Context::Background(),
                              Progress(t % 2 ? w.ann : w.bob, "movie", {t < 3 ? w.film : w.twin}, w.film_file,
                                       t * 1000 + i, false, true));
        if (!r) ++failures;
      }
    });
  }
  threads.clear();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(w.Last(), start + kThreads * kEach);
  // Each guard carries the revision of the last change to its row, and the
  // later a row was written, the higher that revision.
  auto rows = w.Count(
      "SELECT count(*) FROM watch_state s JOIN watch_guards g USING (user_id, item_type, item_id) "
      "WHERE g.revision > ?",
      {start});
  // Those four rows, each claimed after start.
  EXPECT_EQ(rows, 4);
  // No pair of rows has a lower revision together with a later updated_at.
  EXPECT_EQ(w.Count("SELECT count(*) FROM (SELECT s.updated_at, g.revision FROM watch_state s "
                    "JOIN watch_guards g USING (user_id, item_type, item_id)) a, "
                    "(SELECT s.updated_at, g.revision FROM watch_state s "
                    "JOIN watch_guards g USING (user_id, item_type, item_id)) b "
                    "WHERE a.revision < b.revision AND a.updated_at > b.updated_at"),
            0);
}

// One row of the Move/Fold table. src_guard and dst_guard are the guard owners, with "" meaning no
// guard.
struct MoveCase {
  const char* name;
  bool fold;
  // source state (completed, updated_at) or none; source guard owner or "".
  std::optional<std::pair<int, const char*>> src;
  const char* src_guard;
  std::optional<std::pair<int, const char*>> dst;
  const char* dst_guard;
  // what the target holds afterwards: none, or (completed, updated_at); and
  // whether it was claimed under the move's revision.
  std::optional<std::pair<int, const char*>> want;
  bool claimed;
};

TEST(Service, MoveAndFoldFollowTheGuards) {
  const char* early = "2026-01-01T10:00:00.000Z";
  const char* late = "2026-02-01T10:00:00.000Z";
  using P = std::pair<int, const char*>;
  // Each case moves film to twin, plus a twin-to-twin self-move that must not clear twin.
  for (const auto& c : std::vector<MoveCase>{
           {"move onto a local unwatch", false, P{1, late}, "local", std::nullopt, "local", std::nullopt, false},
           {"fold onto a local unwatch", true, P{1, late}, "local", std::nullopt, "local", std::nullopt, false},
           {"move between two in progress", false, P{0, late}, "local", P{0, early}, "local", P{0, early}, false},
           {"fold between two in progress, later source", true, P{0, late}, "local", P{0, early}, "local",
            P{0, late}, true},
           {"fold between two in progress, earlier source", true, P{0, early}, "local", P{0, late}, "local",
            P{0, late}, false},
           {"fold, only the source completed", true, P{1, early}, "local", P{0, late}, "local", P{1, early}, true},
           {"fold, only the target completed", true, P{0, late}, "local", P{1, early}, "local", P{1, early}, false},
           {"move onto an import-owned target", false, P{0, late}, "local", P{1, early}, "import", P{0, late}, true},
           {"move onto nothing", false, P{0, late}, "local", std::nullopt, "", P{0, late}, true},
           {"source unwatched locally", false, std::nullopt, "local", P{1, early}, "import", std::nullopt, true},
           {"move onto a state without a guard", false, P{1, late}, "local", P{0, early}, "", P{0, early}, false},
           {"source with only an import guard", false, std::nullopt, "import", P{0, early}, "import",
            P{0, early}, false},
           {"fold, source with only an import guard", true, std::nullopt, "import", std::nullopt, "",
            std::nullopt, false},
       }) {
    SCOPED_TRACE(c.name);
    World w;
    // Inserts raw rows. Guards get revision 1, and only import-owned guards get import_run 7.
    auto put = [&](int64_t id, const std::optional<P>& s, std::string_view owner) {
      if (s) {
        w.Sql("INSERT INTO watch_state (user_id, item_type, item_id, position_ms, completed, updated_at) "
              "VALUES (?, 'movie', ?, 100, ?, ?)",
              {w.ann, id, s->first, s->second});
      }
      if (!owner.empty()) {
        w.Sql("INSERT INTO watch_guards (user_id, item_type, item_id, owner, revision, import_run) "
              "VALUES (?, 'movie', ?, ?, 1, CASE WHEN ?3 = 'import' THEN 7 END)",
              {w.ann, id, owner});
      }
    };
    put(w.film, c.src, c.src_guard);
    put(w.twin, c.dst, c.dst_guard);
    // Bob's Plex exclusion on the film must end up on the twin.
    w.Sql("INSERT INTO plex_connections (id, machine_identifier, origin, owner_plex_id) VALUES (1, 'm', 'http://p', 1)");
    w.Sql("INSERT INTO plex_exclusions (connection_id, user_id, item_type, item_id) VALUES (1, ?, 'movie', ?)",
          {w.bob, w.film});
    const auto before = w.Last();
    std::vector<Move> moves{{w.film, w.twin}, {w.twin, w.twin}};
    if (c.fold) {
      ASSERT_TRUE(db::Transaction(w.f.ctx(), w.f.db(), [&](Queries& tx) { return Fold(w.f.ctx(), tx, "movie", moves); }));
    } else {
      ASSERT_TRUE(w.svc.Move(w.f.ctx(), "movie", moves));
    }
    // Move and Fold each take exactly one revision.
    EXPECT_EQ(w.Last(), before + 1);
    auto s = w.State(w.ann, "movie", w.twin);
    ASSERT_EQ(s.has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_EQ(s->Completed, c.want->first);
      EXPECT_EQ(s->UpdatedAt, c.want->second);
    }
    auto g = w.Guard(w.ann, "movie", w.twin);
    // Claimed means a local guard at the move's revision.
    EXPECT_EQ(g && g->Revision == before + 1 && g->Owner == "local", c.claimed);
    // The source's state and guard are gone whatever happened to the target.
    EXPECT_EQ(w.Count("SELECT count(*) FROM watch_state WHERE item_id = ?", {w.film}), 0);
    EXPECT_EQ(w.Count("SELECT count(*) FROM watch_guards WHERE item_id = ?", {w.film}), 0);
    EXPECT_EQ(w.Count("SELECT count(*) FROM plex_exclusions WHERE item_id = ?", {w.twin}), 1);
  }
}

TEST(Service, MoveToNothingClearsTheSourceAndEmptyMovesTakeNoRevision) {
  World w;
  ASSERT_TRUE(w.svc.MarkWatched(w.f.ctx(), w.ann, "movie", w.film));
  const auto before = w.Last();
  // Empty Fold and empty Move take no revision.
  ASSERT_TRUE(db::Transaction(w.f.ctx(), w.f.db(), [&](Queries& tx) { return Fold(w.f.ctx(), tx, "movie", {}); }));
  ASSERT_TRUE(w.svc.Move(w.f.ctx(), "movie", {}));
  EXPECT_EQ(w.Last(), before);
  // A move to 0 deletes the source's state and guard without creating any successor row.
  ASSERT_TRUE(w.svc.Move(w.f.ctx(), "movie", {{w.film, 0}}));
  EXPECT_FALSE(w.State(w.ann, "movie", w.film));
  EXPECT_FALSE(w.Guard(w.ann, "movie", w.film));
  EXPECT_EQ(w.Count("SELECT count(*) FROM watch_state"), 0);
}

}  // namespace
}  // namespace pellucine::watchstate
