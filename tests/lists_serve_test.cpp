// Watchlists and the list service against the built binary: a film, four
// watchlists of two people and an imported list are written into the data
// directory's database before the server starts; a watched mark takes the
// film off the one watchlist that asks for it, and the person's event stream
// hears of it once. Also the "lists" line of the start-up log.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "db/db.h"
#include "db/queries_library.h"
#include "db/queries_media_lists.h"
#include "db/queries_settings.h"
#include "db/queries_title.h"
#include "db/queries_watchlists.h"
#include "db/stmt.h"
#include "support/event_stream.h"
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
using pellucine::testsupport::EventStream;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::Must;
using pellucine::testsupport::ServerProcess;
namespace db = pellucine::db;

using Queries = db::Domains<db::LibraryQueries, db::TitleQueries, db::MediaListQueries, db::WatchlistQueries,
                            db::SettingsQueries>;

// Counts matches of what in text. The search resumes one character after each match, so overlaps
// count: "aa" occurs twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Seeds four watchlists and an imported list that all hold one film, marks the film watched, then
// checks which lists lost it and how many events were sent.
TEST(ListsServe, AWatchedFilmLeavesOnlyTheWatchlistThatAsksForIt) {
  pellucine::testsupport::TempDir dir;
  const fs::path data = dir / "data";
  fs::create_directories(dir / "films");
  const int port = FreePort();

  {
    ServerProcess s(data.string(), port);
    ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
    // No MDBList key is stored yet, so the start-up line reports mdblist=false.
    EXPECT_NE(s.output().find("msg=lists enabled=true mdblist=false"), std::string::npos) << s.output();
    auto setup = Do(port, "POST", "/api/setup", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
    ASSERT_EQ(setup.status, 201) << setup.body;
    auto bob = Do(port, "POST", "/api/users", json{{"name", "bob"}, {"password", "bob-Pa55word"}}.dump(),
                  {CookieOf(setup)});
    ASSERT_EQ(bob.status, 201) << bob.body;
    // Stopping here lets the next block write the database directly.
    ASSERT_EQ(s.Stop(), 0) << s.output();
  }

  const std::string early = "2020-01-01T10:00:00.000Z";
  // Entries saved at "late" come after the watched mark, so a removing watchlist keeps them.
  const std::string late = "2200-01-01T10:00:00.000Z";  // saved after any finish of this run
  int64_t film = 0, leaving = 0, later = 0, off = 0, bobs = 0, imported = 0;
  std::string leaving_updated;
  {
    auto handle = db::Open((data / "pellucine.db").string());
    ASSERT_TRUE(handle) << handle.error().message();
    Queries q(**handle);
    Context ctx;
    const int64_t ann = Must(db::One<int64_t>(**handle, ctx, "SELECT id FROM users WHERE name = 'ann'"));
    const int64_t bob = Must(db::One<int64_t>(**handle, ctx, "SELECT id FROM users WHERE name = 'bob'"));
    const int64_t lib = Must(q.CreateLibrary(ctx, "movie", "Films", (dir / "films").string())).ID;
    db::UpsertMovieParams p;
    p.LibraryID = lib;
    p.TmdbID = 603;
    p.Title = "The Matrix";
    p.Genres = "[]";
    p.Credits = "[]";
    p.Trailers = "[]";
    film = Must(q.UpsertMovie(ctx, p)).ID;

    // Each watchlist holds 500 entries at most and one entry for TMDB 603, saved at the given
    // time. remove_watched becomes the 1 or 0 flag.
    auto watchlist = [&](int64_t user, const char* name, bool remove_watched, const std::string& saved) {
      auto l = Must(q.CreateWatchlist(ctx, user, name, 500, remove_watched ? 1 : 0, early));
      Must(q.InsertWatchlistEntry(
          ctx, {l.ID, 0, "movie", int64_t{603}, std::nullopt, "The Matrix", std::nullopt, std::nullopt, saved}));
      return l;
    };
    // This is the only list that should lose the film: it removes watched titles, belongs to the
    // person marking, and its entry was saved early.
    auto l = watchlist(ann, "Leaving", true, early);
    leaving = l.ID;
    leaving_updated = l.UpdatedAt;
    // The entry was saved after the watched mark, so it stays.
    later = watchlist(ann, "Saved later", true, late).ID;
    // Removal is switched off for this list, so it keeps the film.
    off = watchlist(ann, "Kept", false, early).ID;
    // This list belongs to the second account, so the first account's watched mark leaves it
    // alone.
    bobs = watchlist(bob, "Bob's", true, early).ID;
    db::CreateMediaListParams imp;
    imp.OwnerID = ann;
    imp.CreatedBy = ann;
    imp.Screen = "home";
    imp.Name = "Imported";
    imp.SourceKind = "import";
    imp.Params = R"({"format":"lines"})";
    imp.MediaType = "all";
    imp.EntryLimit = 50;
    // The imported list holds the film too, but it is not a watchlist, so nothing is taken from
    // it.
    imported = Must(q.CreateMediaList(ctx, imp)).ID;
    Must(q.InsertMediaListEntry(ctx, {imported, 1, "movie", int64_t{603}, std::nullopt, "The Matrix", int64_t{1999},
                                      std::nullopt}));
    Must(q.SetSetting(ctx, "lists.mdblist.api_key", "mdb-key"));
    (*handle)->Close();
  }

  {
    // Lists are switched off by environment here, yet the removal below still happens. The stored
    // key makes the log report mdblist=true.
    ServerProcess s(data.string(), port, {"PELLUCINE_LISTS=false"});
    ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
    EXPECT_NE(s.output().find("msg=lists enabled=false mdblist=true"), std::string::npos) << s.output();
    auto login = Do(port, "POST", "/api/auth/login", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
    ASSERT_EQ(login.status, 200) << login.body;
    const std::string me = CookieOf(login);
    EventStream events(port, me);
    // Waiting for the first ping makes sure the stream is live before the film is marked watched.
    events.ReadUntil("event: ping", 5s);

    auto marked = Do(port, "POST", "/api/watch/movie/" + std::to_string(film) + "/watched", "", {me});
    ASSERT_EQ(marked.status, 204) << marked.body;
    const auto& heard = events.ReadUntil("event: lists.changed", 10s);
    // Exactly one lists.changed event is heard, and its data names the Leaving list.
    ASSERT_EQ(Count(heard, "event: lists.changed"), 1u) << heard;
    EXPECT_NE(heard.find("{\"listId\":" + std::to_string(leaving) + "}"), std::string::npos) << heard;
    // The returned text still holds the event already heard, so a count of one after another
    // second means no second event followed.
    EXPECT_EQ(Count(events.ReadUntil("never sent", 1s), "event: lists.changed"), 1u);
    ASSERT_EQ(s.Stop(), 0) << s.output();
    // The server must stop on its own, without logging a timeout.
    EXPECT_EQ(s.output().find("did not stop in time"), std::string::npos) << s.output();
  }

  auto handle = db::Open((data / "pellucine.db").string());
  ASSERT_TRUE(handle) << handle.error().message();
  Queries q(**handle);
  Context ctx;
  // A list holds the film when it has any entry left.
  auto holds = [&](int64_t list) { return !Must(q.ListMediaListEntries(ctx, list)).empty(); };
  EXPECT_FALSE(holds(leaving));
  // The timestamps are ISO strings of one format, so comparing them as strings orders them in
  // time: the removal moved UpdatedAt forward.
  EXPECT_GT(Must(q.GetMediaList(ctx, leaving)).UpdatedAt, leaving_updated);
  EXPECT_TRUE(holds(later));
  EXPECT_TRUE(holds(off));
  EXPECT_TRUE(holds(bobs));
  EXPECT_TRUE(holds(imported));
}

}  // namespace
