// Watch state across a library merge, against the built binary: titles and
// watch rows are written into the data directory's database before the
// server starts, the merge runs through the folder-move endpoint, and the
// database is read again once the server has stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "db/db.h"
#include "db/queries_library.h"
#include "db/queries_title.h"
#include "db/queries_watch.h"
#include "db/stmt.h"
#include "support/must.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using pellucine::core::Context;
using pellucine::testsupport::CookieOf;
using pellucine::testsupport::Do;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::ServerProcess;
namespace db = pellucine::db;

using Queries = db::Domains<db::LibraryQueries, db::TitleQueries, db::WatchQueries>;

using pellucine::testsupport::Must;

// Every call uses the same TMDB id, so the two libraries each get a copy of the same film, which
// is what the merge below collapses into one.
int64_t AddFilm(Queries& q, int64_t library_id) {
  db::UpsertMovieParams p;
  p.LibraryID = library_id;
  p.TmdbID = 603;
  p.Title = "The Film";
  p.Genres = "[]";
  p.Credits = "[]";
  p.Trailers = "[]";
  return Must(q.UpsertMovie(Context(), p)).ID;
}

TEST(WatchStateTest, LibraryMergeCarriesWatchStateUnderTheGuards) {
  pellucine::testsupport::TempDir dir;
  const fs::path data = dir / "data";
  // Both library folders exist on disk. The scan the server may run on them is why the move below
  // is retried on 409.
  fs::create_directories(dir / "first");
  fs::create_directories(dir / "second");
  const int port = FreePort();

  // The accounts come from the server itself.
  {
    // The first server run makes ann through setup and bob through the users endpoint with ann's
    // cookie. It must stop cleanly before the database is opened directly.
    ServerProcess s(data.string(), port);
    ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
    auto setup = Do(port, "POST", "/api/setup", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
    ASSERT_EQ(setup.status, 201) << setup.body;
    auto bob = Do(port, "POST", "/api/users", json{{"name", "bob"}, {"password", "bob-Pa55word"}}.dump(),
                  {CookieOf(setup)});
    ASSERT_EQ(bob.status, 201) << bob.body;
    ASSERT_EQ(s.Stop(), 0) << s.output();
  }

  // As ISO strings these sort in time order, so a later UpdatedAt compares as greater.
  const char* early = "2026-01-01T10:00:00.000Z";
  const char* later = "2026-02-01T10:00:00.000Z";
  int64_t first = 0, second_folder = 0, kept = 0, removed = 0, ann = 0, bob = 0, last = 0;
  {
    auto handle = db::Open((data / "pellucine.db").string());
    ASSERT_TRUE(handle) << handle.error().message();
    Queries q(**handle);
    Context ctx;
    ann = Must(db::One<int64_t>(**handle, ctx, "SELECT id FROM users WHERE name = 'ann'"));
    bob = Must(db::One<int64_t>(**handle, ctx, "SELECT id FROM users WHERE name = 'bob'"));
    first = Must(q.CreateLibrary(ctx, "movie", "Films", (dir / "first").string())).ID;
    auto second = Must(q.CreateLibrary(ctx, "movie", "More Films", (dir / "second").string())).ID;
    // The move endpoint takes folder ids, so the second library's only folder is looked up here.
    second_folder = Must(q.ListLibraryFolders(ctx, second)).at(0).ID;
    kept = AddFilm(q, first);
    removed = AddFilm(q, second);

    // Ann unwatched the film here, though she finished the other copy.
    auto r = Must(q.NextWatchRevision(ctx));
    // Ann holds a guard but no state on the kept copy, and a finished state on the other. After
    // the merge she still has no state and her guard revision is at most `last`, so the finished
    // copy was not carried over.
    Must(q.ClaimWatchGuard(ctx, ann, "movie", kept, r));
    Must(q.ReplaceWatchState(ctx, ann, "movie", removed, std::nullopt, 0, 0, 1, later, std::nullopt));
    Must(q.ClaimWatchGuard(ctx, ann, "movie", removed, r));
    // Bob got further, later, in the other copy.
    Must(q.ReplaceWatchState(ctx, bob, "movie", kept, std::nullopt, 1000, 90000, 0, early, std::nullopt));
    Must(q.ClaimWatchGuard(ctx, bob, "movie", kept, r));
    Must(q.ReplaceWatchState(ctx, bob, "movie", removed, std::nullopt, 5000, 90000, 0, later, std::nullopt));
    Must(q.ClaimWatchGuard(ctx, bob, "movie", removed, r));
    last = Must(db::One<int64_t>(**handle, ctx, "SELECT last FROM watch_revision"));
    (*handle)->Close();
  }

  {
    ServerProcess s(data.string(), port);
    ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
    auto login = Do(port, "POST", "/api/auth/login", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
    ASSERT_EQ(login.status, 200) << login.body;
    const std::string path = "/api/libraries/" + std::to_string(first) + "/folders/move";
    const std::string body = json{{"folders", {second_folder}}}.dump();
    auto moved = Do(port, "POST", path, body, {CookieOf(login)});
    // A scan of the new libraries may still be running: the move waits for it.
    for (int i = 0; i < 100 && moved.status == 409; ++i) {
      std::this_thread::sleep_for(100ms);
      moved = Do(port, "POST", path, body, {CookieOf(login)});
    }
    ASSERT_EQ(moved.status, 200) << moved.body;
    // The duplicate copy is the one title the merge removes.
    EXPECT_EQ(moved.JSON()["removed"].size(), 1u) << moved.body;
    ASSERT_EQ(s.Stop(), 0) << s.output();
  }

  auto handle = db::Open((data / "pellucine.db").string());
  ASSERT_TRUE(handle) << handle.error().message();
  Queries q(**handle);
  Context ctx;
  EXPECT_TRUE(q.GetMovie(ctx, kept));
  EXPECT_TRUE(q.GetMovie(ctx, removed).error().Is(db::kErrNoRows));

  EXPECT_TRUE(q.GetWatchState(ctx, ann, "movie", kept).error().Is(db::kErrNoRows));
  auto ann_guard = Must(q.GetWatchGuard(ctx, ann, "movie", kept));
  EXPECT_EQ(ann_guard.Owner, "local");
  EXPECT_LE(ann_guard.Revision, last);  // untouched

  auto bob_state = Must(q.GetWatchState(ctx, bob, "movie", kept));
  EXPECT_EQ(bob_state.PositionMs, 5000);
  EXPECT_EQ(bob_state.UpdatedAt, later);
  auto bob_guard = Must(q.GetWatchGuard(ctx, bob, "movie", kept));
  EXPECT_EQ(bob_guard.Owner, "local");
  EXPECT_GT(bob_guard.Revision, last);

  // The single bound value fills both ?1 placeholders. A sum of 0 means no watch state or guard
  // row for the removed film survived.
  EXPECT_EQ(Must(db::One<int64_t>(**handle, ctx,
                                  "SELECT (SELECT count(*) FROM watch_state WHERE item_id = ?1) + "
                                  "(SELECT count(*) FROM watch_guards WHERE item_id = ?1)",
                                  {removed})),
            0);
}

}  // namespace
