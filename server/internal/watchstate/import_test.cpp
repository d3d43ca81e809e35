/*
 * Tests import previews, checked imports and their undo, as well as offline reports and marks, all
 * on the World fixture. They check each target's outcome, the guard and state rows left behind,
 * the watch revision counter read through Last, and the events published. Failing imports must
 * leave no rows, no revision and no events. Offline writes must lose ties to an existing local
 * decision and always beat an import guard.
 */
#include <gtest/gtest.h>

#include "watchstate/testing_world.h"
#include "watchstate/watchstate.h"

namespace pellucine::watchstate {
namespace {

using std::chrono::milliseconds;

// Turns a stored time text into a TimePoint, for comparing with offline times.
core::TimePoint At(std::string_view text) { return db::ParseTime(text); }

TEST(Imports, OutcomesFollowStateGuardsAndIdentity) {
  World w;
  Identity film_id{w.f.q().GetMovie(w.f.ctx(), w.film)->LibraryID, 550, 0, 0};
  Identity e1_id{w.tv_id, 1399, 1, 1}, e2_id{w.tv_id, 1399, 1, 2}, e3_id{w.tv_id, 1399, 1, 3};
  // Sets up three local decisions: e1 has an incomplete progress state, e2 is marked watched, and
  // e3 has only a guard from MarkUnwatched.
  ASSERT_TRUE(w.svc.Report(w.f.ctx(), ProgressReport{w.ann, "episode", {w.e1}, w.double_file, 5, 60, false, true}));
  ASSERT_TRUE(w.svc.MarkWatched(w.f.ctx(), w.ann, "episode", w.e2));
  ASSERT_TRUE(w.svc.MarkUnwatched(w.f.ctx(), w.ann, "episode", w.e3));  // a local guard, no state
  w.Events();
  std::vector<Target> targets{
      {"movie", w.film, film_id},
      {"movie", w.film, film_id},                       // the same item again
      {"movie", w.twin, {film_id.LibraryID, 999, 0, 0}},  // rematched since
      {"episode", w.e1, e1_id},
      {"episode", w.e2, e2_id},
      {"episode", w.e3, e3_id},
      {"episode", w.e4, {w.tv_id, 1399, 1, 5}},  // no longer that episode
      {"episode", 999999, e1_id},
      {"show", w.show, {}},
  };
  auto preview = w.svc.Evaluate(w.f.ctx(), w.ann, targets);
  ASSERT_TRUE(preview) << preview.error().message();
  // Both film entries are kApplied because the preview writes nothing. The twin's TMDB id (551)
  // differs from 999. e4 is episode 4, not 5. Row 999999 does not exist, and "show" is not an
  // importable type.
  EXPECT_EQ(*preview, (std::vector<Outcome>{kApplied, kApplied, kUnavailable, kLocalKept, kAlreadyWatched,
                                            kLocalKept, kUnavailable, kUnavailable, kUnavailable}));
  // The watch revision counter before the import. A successful change consumes exactly one
  // revision.
  const auto before = w.Last();
  EXPECT_EQ(w.Count("SELECT count(*) FROM watch_state WHERE item_type = 'movie'"), 0);  // a preview writes nothing

  bool before_ran = false;
  std::vector<Outcome> seen_after;
  auto done = w.svc.ImportChecked(
      w.f.ctx(), w.ann, 4, targets,
      [&](Queries&) -> core::Status {
        before_ran = true;
        return {};
      },
      [&](Queries&, const std::vector<Outcome>& o) -> core::Status {
        seen_after = o;
        return {};
      });
  ASSERT_TRUE(done) << done.error().message();
  // In the real import, the duplicate film entry comes out kAlreadyWatched because the first
  // entry's state was written earlier in the same change.
  EXPECT_EQ(*done, (std::vector<Outcome>{kApplied, kAlreadyWatched, kUnavailable, kLocalKept, kAlreadyWatched,
                                         kLocalKept, kUnavailable, kUnavailable, kUnavailable}));
  EXPECT_TRUE(before_ran);
  EXPECT_EQ(seen_after, *done);
  auto g = w.Guard(w.ann, "movie", w.film);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Owner, "import");
  EXPECT_EQ(g->ImportRun, 4);
  EXPECT_EQ(g->Revision, before + 1);
  EXPECT_EQ(w.State(w.ann, "movie", w.film)->Completed, 1);
  EXPECT_FALSE(w.State(w.ann, "episode", w.e3));  // the unwatch stays
  // Only the film was applied, so one movie event is published and no episode event.
  EXPECT_EQ(w.Events(), (std::vector<Seen>{{w.ann, "movie", {w.film}}}));
}

TEST(Imports, FailuresRollTheImportBack) {
  World w;
  auto lib = w.f.q().GetMovie(w.f.ctx(), w.film)->LibraryID;
  std::vector<Target> targets{{"movie", w.film, {lib, 550, 0, 0}}};
  const auto before = w.Last();
  // Run 0 is refused with kErrNoRun before any change starts.
  EXPECT_TRUE(w.svc.ImportChecked(w.f.ctx(), w.ann, 0, targets, {}, {}).error().Is(kErrNoRun));
  EXPECT_EQ(w.svc.ImportChecked(w.f.ctx(), w.ann, 0, targets, {}, {}).error().message(),
            "watchstate: an import needs its run");
  bool hook_ran = false;
  auto gone = w.svc.ImportChecked(
      w.f.ctx(), 999, 1, targets,
      [&](Queries&) -> core::Status {
        hook_ran = true;
        return {};
      },
      {});
  EXPECT_TRUE(gone.error().Is(kErrNoUser));
  EXPECT_EQ(gone.error().message(), "watchstate: user does not exist");
  // User 999 does not exist, yet the before hook has run, since it precedes the user check inside
  // the change.
  EXPECT_TRUE(hook_ran);
  EXPECT_TRUE(w.svc.Evaluate(w.f.ctx(), 999, targets).error().Is(kErrNoUser));
  auto refused = w.svc.ImportChecked(w.f.ctx(), w.ann, 1, targets, {},
                                     [](Queries&, const std::vector<Outcome>&) { return core::Status(core::Fail("no")); });
  EXPECT_FALSE(refused);
  EXPECT_FALSE(w.State(w.ann, "movie", w.film));
  EXPECT_EQ(w.Last(), before);
  EXPECT_TRUE(w.Events().empty());
}

TEST(Imports, UndoTakesBackOnlyWhatTheRunStillOwns) {
  World w;
  auto lib = w.f.q().GetMovie(w.f.ctx(), w.film)->LibraryID;
  Identity film_id{lib, 550, 0, 0};
  std::vector<Target> targets{{"movie", w.film, film_id}, {"episode", w.e1, {w.tv_id, 1399, 1, 1}},
                              {"episode", w.e2, {w.tv_id, 1399, 1, 2}}};
  ASSERT_TRUE(w.svc.ImportChecked(w.f.ctx(), w.ann, 3, targets, {}, {}));
  ASSERT_TRUE(w.svc.ImportChecked(w.f.ctx(), w.bob, 3, {targets[0]}, {}, {}));
  // Bob's import took the latest revision, so Ann's is the one before it.
  const auto rev = w.Last() - 1;  // ann's import
  // Ann played e2 since: her own decision now.
  ASSERT_TRUE(w.svc.Report(w.f.ctx(), ProgressReport{w.ann, "episode", {w.e2}, w.double_file, 9, 60, true, true}));
  w.Events();
  struct Case {
    const char* name;
    UndoRequest req;
    int64_t run;
    int64_t undone, kept;
  };
  // The cases run in order on the same world. Each refused case keeps its item untouched, so the
  // last case still finds the film and e1 as the run left them.
  for (const auto& c : std::vector<Case>{
           {"wrong revision", {w.ann, {{targets[0], rev + 100}}}, 3, 0, 1},
           {"another run", {w.ann, {{targets[0], rev}}}, 4, 0, 1},
           {"identity changed", {w.ann, {{{"movie", w.film, {lib, 551, 0, 0}}, rev}}}, 3, 0, 1},
           {"played since", {w.ann, {{targets[2], rev}}}, 3, 0, 1},
           {"still the run's", {w.ann, {{targets[0], rev}, {targets[1], rev}}}, 3, 2, 0},
       }) {
    SCOPED_TRACE(c.name);
    auto counts = w.svc.UndoImports(w.f.ctx(), c.run, {c.req}, {});
    ASSERT_TRUE(counts) << counts.error().message();
    EXPECT_EQ(counts->Undone, c.undone);
    EXPECT_EQ(counts->Kept, c.kept);
  }
  // After the undo the film has no state, and its guard is now a local one.
  EXPECT_FALSE(w.State(w.ann, "movie", w.film));
  EXPECT_EQ(w.Guard(w.ann, "movie", w.film)->Owner, "local");
  EXPECT_TRUE(w.State(w.bob, "movie", w.film));  // another person's import stays
  EXPECT_TRUE(w.State(w.ann, "episode", w.e2));
  auto seen = w.Events();
  // The final undo removed a movie and an episode, giving one event per item type.
  EXPECT_EQ(seen.size(), 2u);  // one per item type of the undo that undid
  // The same run again leaves the undone item alone.
  EXPECT_EQ(*w.svc.ImportChecked(w.f.ctx(), w.ann, 3, {targets[0]}, {}, {}), std::vector<Outcome>{kLocalKept});
}

TEST(Offline, ReportsWinOnlyOverOlderDecisions) {
  World w;
  const char* decided = "2026-03-01T10:00:00.000Z";
  ASSERT_TRUE(w.svc.MarkWatched(w.f.ctx(), w.ann, "movie", w.film));
  // Backdates the local guard, so offline times can be placed around it to the millisecond.
  w.Sql("UPDATE watch_guards SET updated_at = ? WHERE item_id = ?", {decided, w.film});
  w.Events();
  struct Case {
    const char* name;
    core::TimePoint at;
    Outcome want;
  };
  for (const auto& c : std::vector<Case>{
           {"same millisecond", At(decided) + std::chrono::microseconds(400), kNewer},
           {"earlier", At(decided) - milliseconds(1), kNewer},
       }) {
    SCOPED_TRACE(c.name);
    auto o = w.svc.ReportAt(w.f.ctx(), c.at, ProgressReport{w.ann, "movie", {w.film}, w.film_file, 5, 60, false, false});
    ASSERT_TRUE(o) << o.error().message();
    EXPECT_EQ(*o, std::vector<Outcome>{c.want});
  }
  EXPECT_TRUE(w.Events().empty());
  EXPECT_EQ(w.State(w.ann, "movie", w.film)->Completed, 1);

  // A later report applies, clears the hidden mark and carries its own time.
  ASSERT_TRUE(w.svc.Hide(w.f.ctx(), w.ann, "movie", w.film));
  w.Events();
  // 1.999 ms later is floored to .001, one millisecond after the decision, so the report applies.
  // The unknown item 999999 is kUnavailable.
  auto later = At(decided) + milliseconds(1) + std::chrono::microseconds(999);
  auto o = w.svc.ReportAt(w.f.ctx(), later, ProgressReport{w.ann, "movie", {w.film, 999999}, w.film_file, 5, 60, false, true});
  ASSERT_TRUE(o) << o.error().message();
  EXPECT_EQ(*o, (std::vector<Outcome>{kApplied, kUnavailable}));
  auto s = w.State(w.ann, "movie", w.film);
  // State and guard both carry the report's floored time, not the fixture clock's time. The upsert
  // also leaves HiddenAt empty.
  EXPECT_EQ(s->UpdatedAt, "2026-03-01T10:00:00.001Z");
  EXPECT_EQ(s->HiddenAt, std::nullopt);
  EXPECT_EQ(w.Guard(w.ann, "movie", w.film)->UpdatedAt, "2026-03-01T10:00:00.001Z");
  EXPECT_EQ(w.Events(), (std::vector<Seen>{{w.ann, "movie", {w.film}}}));

  // A state without a guard decides by its own time.
  w.Sql("INSERT INTO watch_state (user_id, item_type, item_id, position_ms, updated_at) VALUES (?, 'movie', ?, 5, ?)",
        {w.bob, w.twin, decided});
  // A state with no guard is judged by its own UpdatedAt, and an equal time is again kNewer.
  EXPECT_EQ(*w.svc.MarkAt(w.f.ctx(), w.bob, "movie", {w.twin}, true, At(decided)), std::vector<Outcome>{kNewer});
}

TEST(Offline, MarksBeatImportsAndLeaveALocalGuardAtTheirTime) {
  World w;
  auto lib = w.f.q().GetMovie(w.f.ctx(), w.film)->LibraryID;
  ASSERT_TRUE(w.svc.ImportChecked(w.f.ctx(), w.ann, 2, {{"movie", w.film, {lib, 550, 0, 0}}}, {}, {}));
  w.Events();
  // Long before the import happened, yet an import guard never wins.
  const char* when = "2020-05-05T05:05:05.005Z";
  // The mark is years older than the import yet still applies, because an import guard is never a
  // local decision.
  auto o = w.svc.MarkAt(w.f.ctx(), w.ann, "movie", {w.film}, false, At(when));
  ASSERT_TRUE(o) << o.error().message();
  EXPECT_EQ(*o, std::vector<Outcome>{kApplied});
  EXPECT_FALSE(w.State(w.ann, "movie", w.film));
  auto g = w.Guard(w.ann, "movie", w.film);
  EXPECT_EQ(g->Owner, "local");
  EXPECT_EQ(g->ImportRun, std::nullopt);
  // The guard becomes local with no run and takes the mark's own time.
  EXPECT_EQ(g->UpdatedAt, when);
  EXPECT_EQ(w.Events().size(), 1u);

  const auto before = w.Last();
  auto none = w.svc.MarkAt(w.f.ctx(), w.ann, "movie", {}, true, At(when));
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->empty());
  // An empty id list still runs a change, so the revision counter rises by one while no outcome or
  // event comes out.
  EXPECT_EQ(w.Last(), before + 1);  // an empty change all the same
  auto empty = w.svc.ReportAt(w.f.ctx(), At(when), ProgressReport{w.ann, "movie", {}, w.film_file, 5, 60, false, false});
  // A report with no items is refused before any change, so no revision is consumed.
  EXPECT_TRUE(empty.error().Is(kErrNoItem));
  EXPECT_EQ(empty.error().message(), "watchstate: a report needs an item");
  EXPECT_TRUE(w.Events().empty());
}

}  // namespace
}  // namespace pellucine::watchstate
