/*
 * Tests the list endpoints end to end over an HTTP test server. The fixture builds a catalogue
 * database with two users and an admin, a lists service whose "tmdb" source is a FakeSource that
 * each test scripts, and an Assembly whose network and sign-in middleware read the X-Net, X-User
 * and X-Admin headers. Most tests create lists with POST /api/lists and change them with PATCH.
 * They then check status codes, problem details, stored rows, entry counts and how often the
 * source was called. Concurrency tests hold the source on a Gate so that several requests are
 * inside one fetch before it is released.
 */
#include "api/media_lists.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <sys/socket.h>

#include "api/access.h"
#include "api/problem.h"
#include "auth/middleware.h"
#include "core/wait_clock.h"
#include "db/stmt.h"
#include "db/stored_time.h"
#include "db/testing_fixture.h"
#include "db/testing_recorder.h"
#include "events/bus.h"
#include "httpd/test_server.h"
#include "httptest/client.h"
#include "lists/mdblist.h"
#include "lists/service.h"
#include "lists/testing_source.h"
#include "netguard/guard.h"
#include "tmdb/client.h"

namespace pellucine::api {
namespace {

using db::CatalogueFixture;
using httpd::Header;
using namespace std::chrono_literals;

using lists::testing::FakeSource;
using lists::testing::Gate;

// Builds a result of n movie entries ranked 1..n with TMDB ids first..first+n-1, all titled
// "Film"; Titles(5, 100), for example, gives ids 100 to 104.
lists::Result Titles(int n, int64_t first = 1) {
  lists::Result r;
  for (int i = 0; i < n; ++i)
    r.Entries.push_back({.Rank = i + 1, .MediaType = "movie", .TMDBID = first + i, .Title = "Film"});
  r.URL = "https://www.themoviedb.org/movie";
  return r;
}

// The list endpoints over a catalogue, the lists service with a fake TMDB
// source, and a sign-in by headers: X-User (a user id), X-Admin, X-Net
// ("home" allows admin work).
class MediaLists : public ::testing::Test {
 protected:
  // The users are added first so their ids exist for the tests. The Recorder opens the same
  // database file. The service shares the test clock and bus. The trailing false leaves lists
  // turned on; the disabled-service case below passes true. The scripted source replaces "tmdb" in
  // the service's sources before Serve, so every request that fetches reaches it.
  MediaLists() {
    ann = f.AddUser("ann");
    bob = f.AddUser("bob");
    root = f.AddAdmin("root");
    rec = CatalogueFixture::Must(db::testing::Recorder::Open(f.path()));
    svc = std::shared_ptr<lists::Service>(lists::New(lists::Queries(f.db()), tmdb::New("key", "http://127.0.0.1:1"),
                                                     nullptr, bus, log(), false, nullptr, &clock));
    source->answer = [](const core::Context&) { return Titles(3); };
    source->name = "TMDB";
    svc->sources["tmdb"] = source;
    Serve(f.db());
  }

  // The endpoints with their queries on that connection.
  void Serve(db::DBTX& on) {
    // The running server is stopped first, because it serves the router of the assembly that is
    // about to be replaced.
    server.reset();
    Deps d;
    d.Log = log();
    d.Net = [](httpd::Handler next) -> httpd::Handler {
      return [next](httpd::ResponseWriter& w, httpd::Request& r) {
        netguard::Info info;
        // Any X-Net other than "away" counts as both a trusted and an admin network, so requests
        // default to "home" and a test passes "away" to see admin work refused.
        info.Admin = info.Trusted = r.header.Get("X-Net") != "away";
        r.SetValue(info);
        next(w, r);
      };
    };
    d.Auth = [](httpd::Handler next) -> httpd::Handler {
      return [next](httpd::ResponseWriter& w, httpd::Request& r) {
        // Without X-User no RequestAuth is set, so the request stays anonymous; the admin flag is
        // true only for X-Admin "1".
        if (auto id = r.header.Get("X-User"); !id.empty()) {
          auth::RequestAuth a;
          a.user = auth::User{"0123456789abcdef", "browser", std::stoll(id), "u" + id, r.header.Get("X-Admin") == "1"};
          r.SetValue(a);
        }
        next(w, r);
      };
    };
    // The list queries run on the given connection, so Serve(*rec) routes them through the
    // recorder. TMDB takes the genres member, which stays null unless a test sets it first; with
    // null, the genre lists come back empty.
    d.MediaLists = std::make_shared<MediaListDeps>(BrowseAreaQueries(on));
    d.MediaLists->Lists = svc;
    d.MediaLists->Bus = bus;
    d.MediaLists->TMDB = genres;
    d.MediaLists->Log = log();
    d.MediaLists->Clock = &clock;
    assembly = New(std::move(d));
    server = std::make_unique<httpd::testing::RunningServer>(assembly->router->AsHandler());
  }

  core::Logger log() {
    // Handlers log from server threads, so each JSON line is parsed and appended under log_mu;
    // tests then search logged by "msg".
    return core::Logger(core::level::kDebug, core::Logger::Format::kJSON, [this](std::string_view l) {
      std::lock_guard lock(log_mu);
      logged.push_back(Json::parse(l));
    });
  }

  // The default network is "home". Content-Type is sent only when there is a body. A transport
  // failure is recorded as a test failure and an empty Response is returned, so the calling test
  // goes on with status 0.
  httptest::Response Do(const std::string& method, const std::string& target, int64_t user, const Json& body = nullptr,
                        bool admin = false, const std::string& net = "home") {
    Header h;
    h.Set("X-User", std::to_string(user));
    if (admin) h.Set("X-Admin", "1");
    h.Set("X-Net", net);
    std::string text = body.is_null() ? "" : body.dump();
    if (!text.empty()) h.Set("Content-Type", "application/json");
    auto r = httptest::Do(server->addr(), method, target, h, text);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? *r : httptest::Response{};
  }
  // Parses without throwing, so a body that is not JSON gives a discarded value rather than an
  // exception.
  static Json Body(const httptest::Response& r) { return Json::parse(r.body, nullptr, false); }
  static std::string Detail(const httptest::Response& r) { return Body(r).value("detail", ""); }

  Json Popular(const std::string& name = "Popular", int limit = 50) {
    return Json{{"name", name},
                {"mediaType", "movie"},
                {"source", {{"kind", "tmdb"}, {"chart", "popular"}}},
                {"screen", "home"},
                {"limit", limit}};
  }
  // Expects 201 and returns the new list's id, or 0 when the body has none.
  int64_t Create(int64_t user, const Json& body, bool admin = false) {
    auto r = Do("POST", "/api/lists", user, body, admin);
    EXPECT_EQ(r.status, 201) << r.body;
    return Body(r).value("id", int64_t{0});
  }
  std::string Path(int64_t id, const std::string& rest = "") { return "/api/lists/" + std::to_string(id) + rest; }
  // Stored and Entries read the database directly, so tests see what was actually persisted, not
  // what the API reports.
  db::MediaList Stored(int64_t id) { return CatalogueFixture::Must(f.q().GetMediaList(f.ctx(), id)); }
  size_t Entries(int64_t id) { return CatalogueFixture::Must(f.q().ListMediaListEntries(f.ctx(), id)).size(); }
  // Person lists ann owns, written straight into the database.
  void Own(int n) {
    // Inserts n person lists owned by ann without going through the API or the source; Own(24)
    // leaves exactly one place under kPersonLists (25).
    for (int i = 0; i < n; ++i)
      CatalogueFixture::Must(db::Exec(f.db(), f.ctx(),
                                      "INSERT INTO media_lists (owner_id, created_by, screen, name, source_kind, "
                                      "params, media_type, entry_limit) VALUES (?, ?, 'home', 'x', 'import', '{}', "
                                      "'all', 50)",
                                      {ann, ann}));
  }

  // A film of the library with a present file.
  db::Movie Film(const db::Library& lib, int64_t tmdb, std::string title, std::string released = "") {
    // The film gets a file matched to it, which is what makes it count as in the library; an empty
    // release date stores none.
    auto m = f.AddMovie(lib.ID, tmdb, title, std::nullopt,
                        released.empty() ? std::nullopt : std::optional<std::string>(released));
    f.MatchMovie(f.AddFile(lib.ID, "/films/" + std::to_string(tmdb) + ".mkv").ID, m.ID);
    return m;
  }
  Json Preview(int limit = 50) {
    return Json{{"mediaType", "movie"}, {"source", {{"kind", "tmdb"}, {"chart", "popular"}}}, {"limit", limit}};
  }

  // A fixed manual clock, so cool-downs, fetch times and cache ages move only when a test moves
  // it.
  core::ManualClock clock{db::ParseTime("2026-03-15T12:00:00.000Z")};
  std::shared_ptr<tmdb::Client> genres;  // none: no genre lists
  CatalogueFixture f;
  int64_t ann = 0, bob = 0, root = 0;
  std::unique_ptr<db::testing::Recorder> rec;
  std::shared_ptr<events::Bus> bus = std::make_shared<events::Bus>();
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
  std::shared_ptr<lists::Service> svc;
  std::unique_ptr<Assembly> assembly;
  std::unique_ptr<httpd::testing::RunningServer> server;
  std::mutex log_mu;
  std::vector<Json> logged;
};

// Each case scripts one kind of failure, either from validate (the "invalid" case has no answer at
// all) or from the fetch. The expected mapping is: invalid and refused give 422 with their own
// text, the MDBList day limit gives 503 with its fixed text, and any other error gives 502 with a
// generic retry message.
TEST_F(MediaLists, CollectListTurnsTheServicesFailuresIntoAnswers) {
  struct Case {
    std::string name;
    std::function<core::Result<lists::Result>(const core::Context&)> answer;
    std::function<core::Status()> validate;
    int status;
    std::string detail;
  };
  auto ok = [] { return core::Status{}; };
  for (const auto& c : std::vector<Case>{
           {"invalid", nullptr, [] { return core::Status(core::Fail(lists::MakeInvalid("Pick a chart"))); }, 422,
            "Pick a chart"},
           {"refused", [](const core::Context&) -> core::Result<lists::Result> {
              return core::Fail(lists::MakeRefused("TMDB refused the key"));
            }, ok, 422, "TMDB refused the key"},
           {"day limit", [](const core::Context&) -> core::Result<lists::Result> {
              return core::Fail(core::Error::Typed(lists::MDBListLimitError{}, "mdblist: limit"));
            }, ok, 503, std::string(lists::kMDBListLimitText)},
           {"other", [](const core::Context&) -> core::Result<lists::Result> {
              return core::Fail("tmdb: connection reset");
            }, ok, 502, "Couldn't fetch the list; it is tried again later"},
       }) {
    source->answer = c.answer;
    source->validate = c.validate;
    // A fresh listsState per case, so nothing cached or counted by one case answers the next.
    listsState state;
    MediaListDeps deps(BrowseAreaQueries(f.db()));
    deps.Lists = svc;
    // Aliasing constructor with an empty owner: the pointer refers to the stack state without
    // owning it, so nothing deletes it, and state outlives the call.
    deps.State = std::shared_ptr<listsState>(std::shared_ptr<void>(), &state);
    deps.Log = log();
    auto got = collectList(f.ctx(), deps, "tmdb", {{}, "movie", 10});
    ASSERT_FALSE(got) << c.name;
    const auto* e = got.error().As<APIError>();
    ASSERT_TRUE(e) << c.name << ": " << got.error().message();
    EXPECT_EQ(e->status, c.status) << c.name;
    EXPECT_EQ(e->detail, c.detail) << c.name;
  }
  {
    std::lock_guard lock(log_mu);
    int warnings = 0;
    // Counts the warning lines across all four cases. Only the "other" failure has no named type,
    // and it alone should be logged, with the source kind and the raw error.
    for (const auto& l : logged) {
      if (l.value("msg", "") != "could not fetch a list") continue;
      ++warnings;
      EXPECT_EQ(l.value("source", ""), "tmdb");
      EXPECT_EQ(l.value("err", ""), "tmdb: connection reset");
    }
    EXPECT_EQ(warnings, 1) << "only the unnamed failure is logged";
  }

  // An ended request keeps its own error.
  auto [ctx, cancel] = core::Context::WithCancel(f.ctx());
  cancel();
  source->validate = ok;
  // The source returns the cancelled context's own error. collectList must pass it through
  // unchanged, not as an APIError, so that callers can still recognise it with Is(kCanceled).
  source->answer = [](const core::Context& c) -> core::Result<lists::Result> { return core::Fail(*c.Err()); };
  MediaListDeps deps(BrowseAreaQueries(f.db()));
  deps.Lists = svc;
  auto ended = collectList(ctx, deps, "tmdb", {{}, "movie", 10});
  ASSERT_FALSE(ended);
  EXPECT_FALSE(ended.error().As<APIError>());
  EXPECT_TRUE(ended.error().Is(core::kCanceled));

  // Lists turned off.
  auto off = lists::New(lists::Queries(f.db()), tmdb::New("key", "http://127.0.0.1:1"), nullptr, bus, log(), true,
                        nullptr, &clock);
  deps.Lists = std::shared_ptr<lists::Service>(std::move(off));
  auto disabled = collectList(f.ctx(), deps, "tmdb", {{}, "movie", 10});
  ASSERT_FALSE(disabled);
  ASSERT_TRUE(disabled.error().As<APIError>());
  EXPECT_EQ(disabled.error().As<APIError>()->status, 422);
  EXPECT_EQ(disabled.error().As<APIError>()->detail,
            "lists from outside services are turned off on this server (lists.enabled)");
}

// The list was created with three entries. A refresh whose fetch fails still answers 200, with the
// error text and errorAt set, and keeps those three entries.
TEST_F(MediaLists, ARefreshWhoseFetchFailsStillAnswersWithTheOldEntries) {
  const int64_t id = Create(ann, Popular());
  source->answer = [](const core::Context&) -> core::Result<lists::Result> { return core::Fail("tmdb: status 500"); };
  auto r = Do("POST", Path(id, "/refresh"), ann);
  ASSERT_EQ(r.status, 200) << r.body;
  auto body = Body(r);
  EXPECT_EQ(body["error"], "Couldn't fetch the list; it is tried again later");
  EXPECT_TRUE(body.contains("errorAt"));
  EXPECT_EQ(body["entries"], 3);
}

// While the background fetch holds the list, a refresh is refused with 409. Because that refusal
// started no cool-down, the next refresh succeeds. A second one straight after it is 429 with
// Retry-After 600.
TEST_F(MediaLists, ARefreshDuringTheLoopsFetchIs409AndStartsNoCoolDown) {
  const int64_t id = Create(ann, Popular());
  Gate gate;
  source->answer = [&](const core::Context& ctx) -> core::Result<lists::Result> {
    gate.Wait(ctx);
    return Titles(3);
  };
  // svc->Fetch runs on its own thread and blocks on the gate. WaitForActive(1) makes sure the
  // fetch is inside the source before the refresh is sent.
  std::thread loop([&] { EXPECT_TRUE(svc->Fetch(f.ctx(), id)); });
  source->WaitForActive(1);
  auto busy = Do("POST", Path(id, "/refresh"), ann);
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(Detail(busy), "this list is being fetched");
  gate.Open();
  loop.join();
  EXPECT_EQ(Do("POST", Path(id, "/refresh"), ann).status, 200) << "no cool-down was started";
  auto again = Do("POST", Path(id, "/refresh"), ann);
  EXPECT_EQ(again.status, 429);
  EXPECT_EQ(again.header.Get("Retry-After"), "600");
}

TEST_F(MediaLists, AnImportsLimitOnlyEverCutsItsStoredEntries) {
  // The import source is the service's own; hand it a list of titles directly.
  const int64_t id = [&] {
    db::CreateMediaListParams p;
    p.OwnerID = ann;
    p.CreatedBy = ann;
    p.Screen = "home";
    p.Name = "Mine";
    p.SourceKind = "import";
    p.Params = R"({"format":"lines"})";
    p.MediaType = "all";
    p.EntryLimit = 50;
    return CatalogueFixture::Must(svc->Create(f.ctx(), Titles(50).Entries, p)).ID;
  }();
  // Cutting the limit from 50 to 20 drops stored entries down to 20. Raising it back to 50 keeps
  // those 20, because an import has nothing to fetch again; the returned limit is 50, and the
  // source was never called.
  ASSERT_EQ(Do("PATCH", Path(id), ann, Json{{"limit", 20}}).status, 200);
  EXPECT_EQ(Entries(id), 20u);
  auto back = Do("PATCH", Path(id), ann, Json{{"limit", 50}});
  ASSERT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(Entries(id), 20u);
  EXPECT_EQ(Body(back)["limit"], 50);
  EXPECT_EQ(source->Calls(), 0);
  // An import's source never changes.
  auto swap = Do("PATCH", Path(id), ann, Json{{"source", {{"kind", "tmdb"}, {"chart", "popular"}}}});
  EXPECT_EQ(swap.status, 422);
  EXPECT_EQ(Detail(swap), "an import's titles can't be changed: make a new list");
}

// Switching a fetched TMDB list to a library source drops nextFetchAt and sourceUrl, deletes the
// stored entries, and reports "your library" as the source name.
TEST_F(MediaLists, ATMDBListTurnedIntoALibraryFilterLosesWhatItFetched) {
  auto films = f.AddLibrary("movie", "Films", "/films");
  const int64_t id = Create(ann, Popular());
  auto before = Body(Do("GET", Path(id), ann));
  ASSERT_TRUE(before.contains("nextFetchAt"));
  ASSERT_TRUE(before.contains("sourceUrl"));
  auto r = Do("PATCH", Path(id), ann, Json{{"source", {{"kind", "library"}, {"libraryId", films.ID}}}});
  ASSERT_EQ(r.status, 200) << r.body;
  auto after = Body(r);
  EXPECT_EQ(after["source"]["kind"], "library");
  EXPECT_FALSE(after.contains("nextFetchAt"));
  EXPECT_FALSE(after.contains("sourceUrl"));
  EXPECT_EQ(Entries(id), 0u);
  EXPECT_EQ(after["sourceName"], "your library");
}

// Creation fetches once. A rename, or a limit equal to the current 50, leaves the call count at 1.
// Only a different limit (10) fetches again, and both changes are stored.
TEST_F(MediaLists, RenamingOrTheSameLimitFetchesNothingANewLimitFetchesOnce) {
  const int64_t id = Create(ann, Popular());
  EXPECT_EQ(source->Calls(), 1);
  ASSERT_EQ(Do("PATCH", Path(id), ann, Json{{"name", "Renamed"}}).status, 200);
  ASSERT_EQ(Do("PATCH", Path(id), ann, Json{{"limit", 50}}).status, 200);
  EXPECT_EQ(source->Calls(), 1);
  ASSERT_EQ(Do("PATCH", Path(id), ann, Json{{"limit", 10}}).status, 200);
  EXPECT_EQ(source->Calls(), 2);
  EXPECT_EQ(Stored(id).Name, "Renamed");
  EXPECT_EQ(Stored(id).EntryLimit, 10);
}

TEST_F(MediaLists, SharingAndTakingBackTellsBothAudiences) {
  // Subscribed before Create, so the creation event is heard as well.
  auto sub = bus->Subscribe();
  const int64_t id = Create(root, Popular(), true);
  // Drains the queue without blocking. Each "lists.changed" addressed privately to root is
  // recorded as "me", one with no recipient as "all", and anything else as "other".
  auto heard = [&] {
    std::vector<std::string> out;  // "me" for the admin alone, "all" for everyone
    while (auto e = sub.queue->TryReceive()) {
      if (e->Type != "lists.changed") continue;
      out.push_back(e->To ? (e->To->UserID == root && e->To->Private ? "me" : "other") : "all");
    }
    return out;
  };
  EXPECT_EQ(heard(), std::vector<std::string>{"me"});
  ASSERT_EQ(Do("PATCH", Path(id), root, Json{{"shared", true}}, true).status, 200);
  // Sharing tells everyone first and then the owner; taking it back tells the owner and then
  // everyone. Both the old and the new audience hear each change, while a plain rename reaches
  // only the current audience ("me").
  EXPECT_EQ(heard(), (std::vector<std::string>{"all", "me"}));
  ASSERT_EQ(Do("PATCH", Path(id), root, Json{{"shared", false}}, true).status, 200);
  EXPECT_EQ(heard(), (std::vector<std::string>{"me", "all"}));
  ASSERT_EQ(Do("PATCH", Path(id), root, Json{{"name", "Ours"}}, true).status, 200);
  EXPECT_EQ(heard(), std::vector<std::string>{"me"});
  // Away from the admin networks sharing is refused.
  auto away = Do("PATCH", Path(id), root, Json{{"shared", true}}, true, "away");
  EXPECT_EQ(away.status, 403);
  EXPECT_EQ(Detail(away), "only admins can share lists with everyone");
  sub.unsubscribe();
}

TEST_F(MediaLists, TwoCreatesAtTheLastFreePlaceMakeOneList) {
  // 24 lists plus one create fills ann's 25 places exactly; the gate keeps both creates inside
  // their fetch, past the early room check, until both are active.
  Own(24);
  Gate gate;
  source->answer = [&](const core::Context& ctx) -> core::Result<lists::Result> {
    gate.Wait(ctx);
    return Titles(3);
  };
  std::vector<int> statuses(2);
  std::thread a([&] { statuses[0] = Do("POST", "/api/lists", ann, Popular("A")).status; });
  std::thread b([&] { statuses[1] = Do("POST", "/api/lists", ann, Popular("B")).status; });
  ASSERT_TRUE(source->WaitForActive(2, 20s)) << "both passed the early room check";
  gate.Open();
  a.join();
  b.join();
  // Sorted, because the two threads finish in either order. Exactly one create wins (201) and the
  // other gets 409 from the check done when the list is saved. On a mismatch, the "request failed"
  // log lines are printed.
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<int>{201, 409})) << [&] {
    std::lock_guard lock(log_mu);
    std::string out;
    for (const auto& l : logged)
      if (l.value("msg", "") == "request failed") out += l.dump() + "\n";
    return out;
  }();
  EXPECT_EQ(CatalogueFixture::Must(f.q().CountOwnedMediaLists(f.ctx(), ann)), 25);
}

TEST_F(MediaLists, AnUpdateWhoseEntriesCannotBeWrittenLeavesTheListAsItWas) {
  const int64_t id = Create(ann, Popular());
  const auto before = Stored(id);
  source->answer = [](const core::Context&) { return Titles(5, 100); };
  // A trigger makes every insert into media_list_entries abort, so the update's new five entries
  // cannot be written.
  CatalogueFixture::Must(db::Exec(f.db(), f.ctx(),
                                  "CREATE TRIGGER no_entries BEFORE INSERT ON media_list_entries "
                                  "BEGIN SELECT RAISE(ABORT, 'entries refused'); END",
                                  {}));
  // A PATCH that renames and changes the limit fails with 500. The name, the limit, updated_at and
  // the old three entries all stay as they were, so the change and its entries are saved or
  // dropped together.
  auto r = Do("PATCH", Path(id), ann, Json{{"name", "Changed"}, {"limit", 5}});
  EXPECT_EQ(r.status, 500) << r.body;
  const auto after = Stored(id);
  EXPECT_EQ(after.Name, before.Name);
  EXPECT_EQ(after.EntryLimit, before.EntryLimit);
  EXPECT_EQ(after.UpdatedAt, before.UpdatedAt);
  EXPECT_EQ(Entries(id), 3u);
}

TEST_F(MediaLists, ListingAsksTheRowDataOnceForAllLists) {
  // Routes the queries through the recorder, which keeps the SQL it sent. The check below counts
  // the CountMediaListEntries statements issued by one listing of four lists and expects one.
  Serve(*rec);  // one connection, for one request at a time
  for (int i = 0; i < 4; ++i) Create(ann, Popular("List " + std::to_string(i)));
  const size_t before = rec->sent().size();
  auto r = Do("GET", "/api/lists", ann);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Body(r)["items"].size(), 4u);
  size_t counts = 0;
  for (size_t i = before; i < rec->sent().size(); ++i)
    if (rec->sent()[i].starts_with("-- name: CountMediaListEntries")) ++counts;
  EXPECT_EQ(counts, 1u);
}

TEST_F(MediaLists, AnImportTextIsMeasuredInCharactersHoweverJSONEscapesIt) {
  auto body = [](size_t chars) {
    std::string text;
    for (size_t i = 0; i < chars; ++i) text += "\u00e9";  // é, two bytes, six once escaped
    return Json{{"name", "Big"}, {"mediaType", "all"}, {"source", {{"kind", "import"}, {"text", text}}},
                {"screen", "home"}}
        .dump(-1, ' ', true);  // every non-ASCII character escaped
  };
  auto post = [&](const std::string& text) {
    Header h;
    h.Set("X-User", std::to_string(ann));
    h.Set("X-Net", "home");
    h.Set("Content-Type", "application/json");
    auto r = httptest::Do(server->addr(), "POST", "/api/lists", h, text);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? *r : httptest::Response{};
  };
  const auto largest = body(1048576);
  // 1,048,576 escaped characters come to more than 6 MiB (6,291,456 bytes). The limit is counted
  // in characters: exactly 1,048,576 passes with neither 413 nor a length error, and one more is
  // 422 "expected length <= 1048576".
  ASSERT_GT(largest.size(), size_t{6} << 20);
  auto fits = post(largest);
  EXPECT_NE(fits.status, 413) << fits.body.substr(0, 300);
  EXPECT_EQ(fits.body.find("expected length"), std::string::npos) << fits.body.substr(0, 300);
  auto over = post(body(1048577));
  EXPECT_EQ(over.status, 422);
  EXPECT_NE(over.body.find("expected length <= 1048576"), std::string::npos) << over.body.substr(0, 300);
}


// The key changes with the text, the limit and the media type. The text itself never appears in
// it. An import with only text set shows params as "{}" followed by a 64-digit hash, and a chart
// with no text ends at the last "|".
TEST(PreviewKey, TheSameImportTextSharesAKeyAndOtherTextDoesNot) {
  lists::Params a;
  a.Text = "The Film (2001)\nAnother Film";
  lists::Params same = a;
  lists::Params other = a;
  other.Text += "\nA Third";
  const auto key = previewKey("import", "all", 50, a);
  EXPECT_EQ(key, previewKey("import", "all", 50, same));
  EXPECT_NE(key, previewKey("import", "all", 50, other));
  EXPECT_NE(key, previewKey("import", "all", 100, a));
  EXPECT_NE(key, previewKey("import", "movie", 50, a));
  EXPECT_EQ(key.find("Another Film"), std::string::npos) << "the text itself stays out of the key";
  // kind|type|limit|params|64 hex digits of the text's hash
  EXPECT_TRUE(key.starts_with("import|all|50|{}|")) << key;
  EXPECT_EQ(key.size() - key.rfind('|') - 1, 64u) << key;
  lists::Params chart;
  chart.Chart = "popular";
  EXPECT_TRUE(previewKey("tmdb", "movie", 50, chart).ends_with("|")) << "no text, no hash";
}

TEST(SortEntries, ByTitleKeyOrByNewestReleaseStably) {
  // An entry gets a BrowseItem only when a release date is given, and the item's title starts as
  // the entry's title.
  auto entry = [](std::string title, int64_t year = 0, std::string released = "") {
    MediaListEntry e;
    e.title = std::move(title);
    e.year = year;
    if (!released.empty()) {
      e.item = BrowseItem{};
      e.item->title = e.title;
      e.item->releaseDate = std::move(released);
    }
    return e;
  };
  auto titles = [](const std::vector<MediaListEntry>& v) {
    std::vector<std::string> out;
    for (const auto& e : v) out.push_back(e.title);
    return out;
  };
  struct Case {
    std::string sort;
    std::vector<MediaListEntry> in;
    std::vector<std::string> want;
  };
  // "title" sorts case-insensitively and ignores a leading "The", "A" or "An": "Ant", "A Bee", "An
  // Owl" sort as Ant, Bee, Owl. Equal keys ("Same" and "The Same") keep their order. "released"
  // puts 2021-05-14 before the bare year 2021, then 1999, then the undated. "added" and "" keep
  // the input order.
  for (const auto& c : std::vector<Case>{
           {"title", {entry("The Zebra"), entry("apple"), entry("Mango")}, {"apple", "Mango", "The Zebra"}},
           {"title", {entry("An Owl"), entry("A Bee"), entry("Ant")}, {"Ant", "A Bee", "An Owl"}},
           {"title", {entry("Same", 1), entry("The Same", 2)}, {"Same", "The Same"}},
           {"released",
            {entry("Undated"), entry("Year only", 2021), entry("Dated", 2021, "2021-05-14"), entry("Older", 1999)},
            {"Dated", "Year only", "Older", "Undated"}},
           {"released", {entry("First", 2020), entry("Second", 2020)}, {"First", "Second"}},
           {"added", {entry("b"), entry("a")}, {"b", "a"}},
           {"", {entry("b"), entry("a")}, {"b", "a"}},
       }) {
    EXPECT_EQ(titles(sortEntries(c.in, c.sort)), c.want) << c.sort;
  }
  // The item's title wins over the entry's own.
  auto renamed = entry("Zzz", 0, "2020-01-01");
  // With an item, its title is the sort key: "Aaa" sorts before "Mmm" although the entry itself is
  // titled "Zzz".
  renamed.item->title = "Aaa";
  EXPECT_EQ(titles(sortEntries({entry("Mmm"), renamed}, "title")), (std::vector<std::string>{"Zzz", "Mmm"}));
}

TEST(EntriesOfType, KeepsOnlyThatTypeInOrder) {
  std::vector<MediaListEntry> v(4);
  v[0].mediaType = "movie";
  v[1].mediaType = "tv";
  v[2].mediaType = "movie";
  v[3].mediaType = "tv";
  for (size_t i = 0; i < v.size(); ++i) v[i].rank = static_cast<int64_t>(i) + 1;
  auto ranks = [](const std::vector<MediaListEntry>& in) {
    std::vector<int64_t> out;
    for (const auto& e : in) out.push_back(e.rank);
    return out;
  };
  // "" keeps every entry. A type keeps only its own entries and their original ranks, so "tv"
  // gives ranks 2 and 4.
  EXPECT_EQ(ranks(entriesOfType(v, "")), (std::vector<int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(ranks(entriesOfType(v, "tv")), (std::vector<int64_t>{2, 4}));
  EXPECT_EQ(ranks(entriesOfType(v, "movie")), (std::vector<int64_t>{1, 3}));
}

TEST_F(MediaLists, APreviewCountsWhatTMDBCouldNotFindApartAndSendsAtMost50) {
  // Film 2 in the library matches the second fetched title. The first title has TMDB id 0, the
  // mark of a line that could not be resolved.
  auto films = f.AddLibrary("movie", "Films", "/films");
  Film(films, 2, "Two");
  source->answer = [](const core::Context&) {
    auto r = Titles(250);
    r.Entries[0].TMDBID = 0;  // a line TMDB could not resolve
    r.Entries[0].Title = "Nobody Knows";
    return r;
  };
  // Of 250 fetched titles, the answer reports total 250 and sends only the first 50. It counts one
  // in the library and one not found, and the unresolved entry has found false with neither tmdbId
  // nor item. No list and no entries are saved.
  auto r = Do("POST", "/api/lists/preview", ann, Preview(250));
  ASSERT_EQ(r.status, 200) << r.body;
  auto body = Body(r);
  EXPECT_EQ(body["total"], 250);
  EXPECT_EQ(body["items"].size(), 50u);
  EXPECT_EQ(body["inLibrary"], 1);
  EXPECT_EQ(body["notFound"], 1);
  EXPECT_EQ(body["items"][0]["found"], false);
  EXPECT_FALSE(body["items"][0].contains("tmdbId"));
  EXPECT_FALSE(body["items"][0].contains("item"));
  EXPECT_EQ(body["items"][1]["item"]["title"], "Two");
  EXPECT_EQ(Entries(0), 0u);
  EXPECT_EQ(CatalogueFixture::Must(f.q().CountOwnedMediaLists(f.ctx(), ann)), 0) << "nothing is saved";
}

TEST_F(MediaLists, TenPreviewsOfOneKeyFetchOnceAndACallerThatLeavesCancelsNothing) {
  Gate gate;
  source->answer = [&](const core::Context& ctx) -> core::Result<lists::Result> {
    // Gate.Wait fails when the context ends. The source then returns that error, so a cancelled
    // shared fetch would turn into failed answers here instead of nine 200s.
    if (!gate.Wait(ctx)) return core::Fail(*ctx.Err());
    return Titles(3);
  };
  // The first caller starts the fetch and goes away.
  auto leaver = CatalogueFixture::Must(httptest::Conn::Dial(server->addr()));
  Header h;
  h.Set("X-User", std::to_string(ann));
  h.Set("X-Net", "home");
  h.Set("Content-Type", "application/json");
  ASSERT_TRUE(leaver.Send("POST", "/api/lists/preview", h, Preview().dump()));
  ASSERT_TRUE(source->WaitForActive(1, 20s));
  // Linger on with zero time makes close reset the connection, so the server sees the first caller
  // gone at once.
  const linger reset{1, 0};  // gone at once, not half-closed
  ASSERT_EQ(::setsockopt(leaver.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
  leaver.Close();

  std::vector<int> statuses(9);
  std::vector<std::thread> callers;
  for (int i = 0; i < 9; ++i)
    callers.emplace_back([&, i] { statuses[i] = Do("POST", "/api/lists/preview", i % 2 ? ann : bob, Preview()).status; });
  std::this_thread::sleep_for(300ms);  // let them join the fetch
  gate.Open();
  for (auto& t : callers) t.join();
  // All nine answer 200 from a single source call, so the departure of the request that started
  // the fetch cancelled nothing.
  EXPECT_EQ(statuses, std::vector<int>(9, 200));
  EXPECT_EQ(source->Calls(), 1);
  // Within five minutes the same form is answered from the cache; another limit is another fetch.
  EXPECT_EQ(Do("POST", "/api/lists/preview", root, Preview(), true).status, 200);
  EXPECT_EQ(source->Calls(), 1);
  EXPECT_EQ(Do("POST", "/api/lists/preview", ann, Preview(100)).status, 200);
  EXPECT_EQ(source->Calls(), 2);
}

TEST_F(MediaLists, AFailedGenreReadIsAskedAgainOnTheNextCall) {
  std::atomic<int> asked{0};
  std::atomic<bool> fail{true};
  // Answers every genre request with 404 while fail is set; after that it returns one movie genre
  // or one tv genre depending on the path.
  httpd::testing::RunningServer fake([&](httpd::ResponseWriter& w, httpd::Request& r) {
    ++asked;
    if (fail) {
      w.WriteHeader(404);
      w.Write(R"({"status_code":34,"status_message":"not found"})");
      return;
    }
    w.header().Set("Content-Type", "application/json");
    w.WriteHeader(200);
    (void)w.Write(r.path.find("/genre/movie/") != std::string::npos ? R"({"genres":[{"id":18,"name":"Drama"}]})"
                                                               : R"({"genres":[{"id":10765,"name":"Sci-Fi"}]})");
  });
  // Set before Serve, so MediaListDeps::TMDB points at the local server.
  genres = tmdb::New("key", "http://" + fake.addr());
  Serve(f.db());

  auto first = Do("GET", "/api/list-sources", ann);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(Body(first)["movieGenres"], Json::array());
  EXPECT_EQ(Body(first)["tvGenres"], Json::array());
  // While reads fail, both lists come back empty, at least two requests are made (movie and tv),
  // and a warning with err is logged for each media type.
  const int after_failure = asked;
  EXPECT_GE(after_failure, 2);
  {
    std::lock_guard lock(log_mu);
    std::set<std::string> types;
    for (const auto& l : logged)
      if (l.value("msg", "") == "could not read TMDB's genres" && l.contains("err")) types.insert(l.value("media_type", ""));
    EXPECT_EQ(types, (std::set<std::string>{"movie", "tv"}));
  }

  fail = false;
  auto second = Do("GET", "/api/list-sources", ann);
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(Body(second)["movieGenres"], (Json::array({{{"id", 18}, {"name", "Drama"}}})));
  EXPECT_EQ(Body(second)["tvGenres"], (Json::array({{{"id", 10765}, {"name", "Sci-Fi"}}})));
  // Once the reads succeed the genres come back, and a third call makes no request, so only a good
  // read is cached.
  const int after_success = asked;
  EXPECT_GT(after_success, after_failure);
  EXPECT_EQ(Do("GET", "/api/list-sources", ann).status, 200);
  EXPECT_EQ(asked, after_success) << "a good read is kept";
}

TEST_F(MediaLists, ALibraryListPageHoldsItsEntryLimit) {
  auto films = f.AddLibrary("movie", "Films", "/films");
  // 100 matched films, but the list's limit is 20, so the page is cut from those 20: total 20, and
  // offset 18 with limit 5 gives only ranks 19 and 20.
  for (int i = 1; i <= 100; ++i) Film(films, 5000 + i, "Film " + std::to_string(i));
  auto body = Json{{"name", "Some films"},
                   {"mediaType", "movie"},
                   {"source", {{"kind", "library"}, {"libraryId", films.ID}}},
                   {"screen", "home"},
                   {"limit", 20}};
  const int64_t id = Create(ann, body);
  auto r = Do("GET", Path(id, "/entries?limit=5&offset=18"), ann);
  ASSERT_EQ(r.status, 200) << r.body;
  auto page = Body(r);
  EXPECT_EQ(page["total"], 20);
  EXPECT_EQ(page["inLibrary"], 20);
  EXPECT_EQ(page["limit"], 5);
  EXPECT_EQ(page["offset"], 18);
  ASSERT_EQ(page["items"].size(), 2u);
  EXPECT_EQ(page["items"][0]["rank"], 19);
  EXPECT_EQ(page["items"][1]["rank"], 20);
  EXPECT_EQ(page["items"][0]["found"], true);
  EXPECT_GT(page["items"][0]["tmdbId"].get<int64_t>(), 5000);
  EXPECT_TRUE(page["items"][0].contains("item"));

  // Its preview: the smaller of the limit and the library's titles.
  auto preview = Do("POST", "/api/lists/preview", ann, Json{{"mediaType", "all"}, {"source", body["source"]}, {"limit", 30}});
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(Body(preview)["total"], 30);
  EXPECT_EQ(Body(preview)["inLibrary"], 30);
  EXPECT_EQ(Body(preview)["items"].size(), 30u);
  EXPECT_FALSE(Body(preview)["items"][0].contains("tmdbId"));
  // A library source without libraryId is refused with 422 "choose a library".
  auto none = Do("POST", "/api/lists/preview", ann, Json{{"mediaType", "all"}, {"source", {{"kind", "library"}}}});
  EXPECT_EQ(none.status, 422);
  EXPECT_EQ(Detail(none), "choose a library");
}

TEST_F(MediaLists, AnAllListAskedForShowsCountsShowsAndKeepsItsRanks) {
  auto films = f.AddLibrary("movie", "Films", "/films");
  auto series = f.AddLibrary("tv", "Series", "/series");
  Film(films, 1, "In the library");
  auto show = f.AddShow(series.ID, 20, "A Show");
  auto ep = f.AddEpisode(f.AddSeason(show.ID, 1), 1, "Pilot");
  auto file = f.AddFile(series.ID, "/series/a.mkv");
  // The show has an episode linked to a matched file, which puts it in the library count alongside
  // film 1: inLibrary 2 of 4.
  f.SetMatchStatus(file.ID, "matched");
  f.LinkEpisode(ep.ID, file.ID);
  source->answer = [](const core::Context&) {
    lists::Result r;
    r.Entries = {{.Rank = 1, .MediaType = "movie", .TMDBID = 1, .Title = "In the library"},
                 {.Rank = 2, .MediaType = "tv", .TMDBID = 20, .Title = "A Show"},
                 {.Rank = 3, .MediaType = "movie", .TMDBID = 3, .Title = "Elsewhere"},
                 {.Rank = 4, .MediaType = "tv", .TMDBID = 40, .Title = "Another Show"}};
    return r;
  };
  auto body = Popular("Everything");
  body["mediaType"] = "all";
  const int64_t id = Create(ann, body);
  auto all = Body(Do("GET", Path(id, "/entries"), ann));
  EXPECT_EQ(all["total"], 4);
  EXPECT_EQ(all["inLibrary"], 2);
  // Filtering to tv counts only tv entries (total 2, inLibrary 1) and keeps their ranks from the
  // whole list (2 and 4). The show missing from the library has no item.
  auto r = Do("GET", Path(id, "/entries?mediaType=tv"), ann);
  ASSERT_EQ(r.status, 200) << r.body;
  auto tv = Body(r);
  EXPECT_EQ(tv["total"], 2);
  EXPECT_EQ(tv["inLibrary"], 1);
  ASSERT_EQ(tv["items"].size(), 2u);
  EXPECT_EQ(tv["items"][0]["rank"], 2);
  EXPECT_EQ(tv["items"][0]["item"]["title"], "A Show");
  EXPECT_EQ(tv["items"][1]["rank"], 4);
  EXPECT_FALSE(tv["items"][1].contains("item"));
  // An offset past the end gives an empty page but the same counts.
  auto past = Body(Do("GET", Path(id, "/entries?mediaType=tv&offset=5"), ann));
  EXPECT_EQ(past["items"], Json::array());
  EXPECT_EQ(past["total"], 2);
  EXPECT_EQ(past["inLibrary"], 1);
  // On entries, "all" is not a media type and answers 422, and bob asking for ann's list gets 404.
  EXPECT_EQ(Do("GET", Path(id, "/entries?mediaType=all"), ann).status, 422);
  EXPECT_EQ(Do("GET", Path(id, "/entries"), bob).status, 404);
}

}  // namespace
}  // namespace pellucine::api
