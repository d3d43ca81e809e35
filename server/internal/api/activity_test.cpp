/*
 * Checks the API's activity layer against a test database and, for the endpoints, a running HTTP
 * server: reading and saving the activity settings, marking a play as server-paced, the activity
 * list and stop endpoints, and the helpers that build a play's start record. Endpoint tests sign
 * people in through a fake middleware keyed on the X-Who header, start plays directly on a shared
 * tracker, then call the server over HTTP and inspect the tracker afterwards. The record tests
 * build catalogue rows through a fixture and call historyItem, playStart, clientDevice, streamInfo
 * and terminatedError directly, most of them as tables of cases.
 */
#include "api/activity.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/access.h"
#include "api/api.h"
#include "api/playback.h"
#include "auth/middleware.h"
#include "db/testdb.h"
#include "db/testing_fixture.h"
#include "httpd/test_server.h"
#include "httptest/client.h"
#include "netguard/guard.h"
#include "settings/store.h"
#include "upload/limiter.h"

namespace pellucine::api {
namespace {

using namespace std::chrono_literals;

TEST(ActivityConfig, ReadsTheFiveSettingsWithTheirFallbacks) {
  db::TestDB t;
  settings::Store store{db::SettingsQueries(t.db())};
  // With no store every setting takes its default: 120 seconds of minimum play, grouping on,
  // household off, no retention limit and no trimming.
  auto defaults = ActivityConfig(t.ctx(), nullptr);
  EXPECT_EQ(defaults.MinPlay, 120s);
  EXPECT_TRUE(defaults.Group);
  EXPECT_FALSE(defaults.Household);
  EXPECT_EQ(defaults.RetentionDays, 0);
  EXPECT_FALSE(defaults.TrimStats);

  struct Case {
    std::string min_play, group, household, trim, retention;
    core::Duration want_min;
    bool want_group, want_household, want_trim;
    int64_t want_retention;
  };
  // Row one shows an empty value taking the default. Row two shows that "0" is a valid minimum
  // play of 0s. Row three shows that "true", "yes" and "on" are not "1", so those flags are off.
  // The later rows show a negative, a decimal, a word, surrounding spaces and a number too large
  // for int64 each falling back to 120s and 0 days.
  const Case cases[] = {
      {"", "", "", "", "", 120s, true, false, false, 0},
      {"0", "0", "1", "1", "30", 0s, false, true, true, 30},
      {"45", "true", "yes", "on", "7", 45s, false, false, false, 7},
      {"-5", "1", "0", "0", "-1", 120s, true, false, false, 0},
      {"12.5", "1", "0", "0", "ten", 120s, true, false, false, 0},
      {" 30", "1", "0", "0", "3 ", 120s, true, false, false, 0},
      {"99999999999999999999", "1", "0", "0", "99999999999999999999", 120s, true, false, false, 0},
  };
  // One store is reused for every case, but all five keys are rewritten each time, so no case
  // inherits a value from the one before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.min_play + "|" + c.group + "|" + c.retention);
    ASSERT_TRUE(store.Set(t.ctx(), "activity.min_play_seconds", c.min_play));
    ASSERT_TRUE(store.Set(t.ctx(), "activity.group", c.group));
    ASSERT_TRUE(store.Set(t.ctx(), "activity.household", c.household));
    ASSERT_TRUE(store.Set(t.ctx(), "activity.trim_stats", c.trim));
    ASSERT_TRUE(store.Set(t.ctx(), "activity.retention_days", c.retention));
    auto cfg = ActivityConfig(t.ctx(), &store);
    EXPECT_EQ(cfg.MinPlay, c.want_min);
    EXPECT_EQ(cfg.Group, c.want_group);
    EXPECT_EQ(cfg.Household, c.want_household);
    EXPECT_EQ(cfg.TrimStats, c.want_trim);
    EXPECT_EQ(cfg.RetentionDays, c.want_retention);
  }
}

TEST(ActivityConfig, SavingStoresAndAppliesTheSettings) {
  db::TestDB t;
  settings::Store store{db::SettingsQueries(t.db())};
  // The tracker has no database or services and a default config; this test only reads back its
  // config and version.
  activity::Tracker tracker(nullptr, nullptr, core::Logger(), nullptr, nullptr, nullptr, nullptr, nullptr, {});
  // Version counts config changes. Saving writes five keys but must raise it exactly once, hence
  // the v + 1 check below.
  uint64_t v = tracker.Version();
  ASSERT_TRUE(saveActivitySettings(t.ctx(), 30, false, 90, true, true, &store, &tracker));
  // Stored values are text: numbers in decimal and flags as "1" or "0", the forms ActivityConfig
  // reads back.
  EXPECT_EQ(*store.Get(t.ctx(), "activity.min_play_seconds", ""), "30");
  EXPECT_EQ(*store.Get(t.ctx(), "activity.group", ""), "0");
  auto cfg = tracker.Config();
  EXPECT_EQ(cfg.MinPlay, 30s);
  EXPECT_FALSE(cfg.Group);
  EXPECT_EQ(cfg.RetentionDays, 90);
  EXPECT_TRUE(cfg.TrimStats);
  EXPECT_TRUE(cfg.Household);
  EXPECT_EQ(tracker.Version(), v + 1);
}

// A play is marked only when all four conditions hold: the limiter enforces, its rate is above
// zero, the request counts as remote and a play id is given. Each case breaks exactly one of them.
TEST(MarkServerPaced, MarksTheTrackersPlayWhileTheLimiterEnforcesARate) {
  db::TestDB t;
  struct Case {
    const char* name;
    int64_t bps;
    bool enforce, remote;
    std::string play;
    bool want;
  };
  const Case cases[] = {
      {"remote under an enforced rate", 8000000, true, true, "", true},
      {"local client", 8000000, true, false, "", false},
      {"not enforcing", 8000000, false, true, "", false},
      {"enforcing without a rate", 0, true, true, "", false},
      {"no play id", 8000000, true, true, "-", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tracker per case, so Live below always lists just this case's single play.
    activity::Tracker tracker(nullptr, nullptr, core::Logger(), nullptr, nullptr, nullptr, nullptr, nullptr, {});
    activity::PlayStart start;
    start.UserID = 1;
    auto id = tracker.Begin(core::Context(), start);
    ASSERT_TRUE(id);
    auto limiter = std::make_shared<upload::Limiter>(c.bps, c.enforce);
    PlaybackDeps deps{PlaybackAreaQueries(t.db())};
    deps.Upload = limiter;
    deps.RemoteUpload = [remote = c.remote](const httpd::Request&) { return remote; };
    // The aliasing shared_ptr constructor with an empty owner points at the stack tracker without
    // owning it. Nothing deletes it when deps is destroyed, and it outlives deps within each loop
    // pass.
    deps.Activity = std::make_shared<TrackerLink<activity::Tracker>>(
        std::shared_ptr<activity::Tracker>(std::shared_ptr<void>(), &tracker));
    httpd::Request r;
    // A play field of "-" in the table stands for calling with an empty play id.
    markServerPaced(r, c.play == "-" ? "" : *id, deps);
    auto [plays, sum] = tracker.Live(1, false);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].ServerPaced, c.want);
    if (c.want) {
      // A marked play also records the limiter's generation at the time it was marked.
      EXPECT_EQ(plays[0].UploadGeneration, limiter->Snapshot().Generation);
    }
  }
  // Without a limiter or a tracker nothing happens, and nothing fails.
  httpd::Request r;
  // A default PlaybackDeps has neither a limiter nor an activity link.
  markServerPaced(r, "0123456789abcdef", PlaybackDeps{PlaybackAreaQueries(t.db())});
}

// ---------------------------------------------------------------- endpoints

// Signs in "admin" (user 1) or a member by id from X-Who; every request
// comes from a home network where admin work is allowed.
Middleware FakeSignIn() {
  return [](httpd::Handler next) -> httpd::Handler {
    return [next](httpd::ResponseWriter& w, httpd::Request& r) {
      netguard::Info info;
      // Every request is marked trusted, home and admin-allowed, so the network guard never
      // decides an outcome in these tests.
      info.Trusted = info.Home = info.Admin = true;
      r.SetValue(info);
      std::string who = r.header.Get("X-Who");
      // Without X-Who no user is attached, which leaves the request signed out.
      if (!who.empty()) {
        auth::RequestAuth a;
        bool admin = who == "admin";
        // "admin" maps to id 1 with the admin flag. Any other value is parsed as a numeric id by
        // std::stoll, which throws on text that is not a number.
        a.user = auth::User{"0123456789abcdef", "browser", admin ? 1 : std::stoll(who), who, admin};
        r.SetValue(a);
      }
      next(w, r);
    };
  };
}

class ActivityAPI : public ::testing::Test {
 protected:
  void SetUp() override {
    admin_ = f_.AddUser("admin");
    ana_ = f_.AddUser("ana");
    ben_ = f_.AddUser("ben");
    // FakeSignIn hard-codes id 1 for "admin", so the first user added must get that id.
    ASSERT_EQ(admin_, 1);
    auto lib = f_.AddLibrary("movie", "Films", "/media/films");
    film_ = f_.AddFile(lib.ID, "/media/films/One.mkv").ID;
    other_ = f_.AddFile(lib.ID, "/media/films/Two.mkv").ID;
    // A tracker on the fixture's database with the default config, shared by the API and by the
    // tests that start plays.
    tracker_ = std::make_shared<activity::Tracker>(&f_.db(), nullptr, core::Logger(), nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, activity::Config{});
    Deps deps;
    deps.Auth = FakeSignIn();
    deps.Activity = tracker_;
    assembly_ = New(std::move(deps));
    server_ = std::make_unique<httpd::testing::RunningServer>(assembly_->router->AsHandler());
  }
  // Starts a play directly on the tracker, without any playback, using a fixed LAN address so that
  // the visible ip field can be checked. On failure it records the test failure and returns "".
  std::string Begin(int64_t user, const std::string& name, int64_t file) {
    activity::PlayStart start;
    start.UserID = user;
    start.UserName = name;
    start.FileID = file;
    start.IP = *netguard::ParseAddr("192.168.1.20");
    start.Item.Type = "file";
    start.Item.Title = name + "'s film";
    auto id = tracker_->Begin(core::Context(), start);
    EXPECT_TRUE(id) << (id ? "" : id.error().message());
    return id ? *id : "";
  }
  // Sends X-Who only when it is non-empty and marks a non-empty body as JSON. A transport failure
  // records a failure and returns an empty response, so later checks fail instead of crashing.
  httptest::Response Do(const std::string& method, const std::string& target, const std::string& who,
                        const std::string& body = "") {
    httpd::Header h;
    if (!who.empty()) h.Set("X-Who", who);
    if (!body.empty()) h.Set("Content-Type", "application/json");
    auto r = httptest::Do(server_->addr(), method, target, h, body);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? *r : httptest::Response{};
  }
  // Parsing with exceptions off turns a malformed body into a discarded value rather than a throw.
  static Json J(const httptest::Response& r) { return Json::parse(r.body, nullptr, false); }

  db::CatalogueFixture f_;
  int64_t admin_ = 0, ana_ = 0, ben_ = 0, film_ = 0, other_ = 0;
  std::shared_ptr<activity::Tracker> tracker_;
  std::unique_ptr<Assembly> assembly_;
  std::unique_ptr<httpd::testing::RunningServer> server_;
};

TEST_F(ActivityAPI, ShowsRunningPlaysAsTheViewerMaySeeThem) {
  std::string ana_play = Begin(ana_, "ana", film_);
  std::string ben_play = Begin(ben_, "ben", other_);
  auto ids = [](const Json& body) {
    std::set<std::string> out;
    for (const auto& p : body["plays"]) out.insert(p["id"].get<std::string>());
    return out;
  };

  // An admin sees every play with its address, and the summary counts both. There is no transcoder
  // key because no engine was given.
  auto admin = Do("GET", "/api/activity", "admin");
  ASSERT_EQ(admin.status, 200) << admin.body;
  auto body = J(admin);
  EXPECT_EQ(ids(body), (std::set<std::string>{ana_play, ben_play}));
  EXPECT_EQ(body["summary"]["streams"], 2);
  for (const auto& p : body["plays"]) EXPECT_EQ(p["ip"], "192.168.1.20");
  EXPECT_FALSE(body.contains("transcoder"));  // no engine here

  struct Case {
    bool household;
    std::set<std::string> want;
  };
  // A member always sees their own play. Only when household is on do they also see others' plays,
  // and even then only their own carries an address. No case shows upload figures to a member.
  for (const auto& c : {Case{false, {ana_play}}, Case{true, {ana_play, ben_play}}}) {
    SCOPED_TRACE(c.household);
    activity::Config cfg;
    cfg.Household = c.household;
    // SetConfig replaces the whole config, so every field except Household is back at its default
    // here.
    tracker_->SetConfig(cfg);
    auto r = Do("GET", "/api/activity", std::to_string(ana_));
    ASSERT_EQ(r.status, 200) << r.body;
    auto b = J(r);
    EXPECT_EQ(ids(b), c.want);
    EXPECT_FALSE(b.contains("upload"));
    for (const auto& p : b["plays"]) {
      bool own = p["id"] == ana_play;
      EXPECT_EQ(p.contains("ip") && p["ip"] != "", own) << p.dump();
    }
  }
}

TEST_F(ActivityAPI, StopEndsThePlayAndTellsThePlayerWhy) {
  struct Case {
    std::string body, want_message;
  };
  // The message is trimmed of surrounding spaces. A message of only spaces, or no body at all,
  // leaves the message empty.
  const Case cases[] = {
      {R"({"message":"  Server maintenance  "})", "Server maintenance"},
      {R"({"message":"    "})", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    std::string play = Begin(ana_, "ana", film_);
    auto r = Do("POST", "/api/activity/" + play + "/stop", "admin", c.body);
    ASSERT_EQ(r.status, 204) << r.body;
    // After a stop the tracker refuses bytes for the play, so AddBytes returns false.
    EXPECT_FALSE(tracker_->AddBytes(play, 1000));
    // The player's next heartbeat is told to stop, with the admin's message.
    auto beat = tracker_->Heartbeat(core::Context(), play, ana_, film_, activity::Beat{});
    ASSERT_TRUE(beat) << beat.error().message();
    ASSERT_TRUE(beat->has_value());
    EXPECT_EQ((*beat)->Action, "stop");
    EXPECT_EQ((*beat)->Message, c.want_message);
    auto listed = J(Do("GET", "/api/activity", "admin"));
    EXPECT_TRUE(listed["plays"].empty());
  }

  // Refusals: a member, a play that is not running, a malformed id.
  std::string play = Begin(ana_, "ana", film_);
  // A member may not stop a play: the answer is 403, and the play keeps taking bytes.
  auto member = Do("POST", "/api/activity/" + play + "/stop", std::to_string(ana_));
  EXPECT_EQ(member.status, 403);
  EXPECT_TRUE(tracker_->AddBytes(play, 1000));
  auto gone = Do("POST", "/api/activity/0123456789abcdef/stop", "admin");
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(J(gone)["detail"], "that play is not running");
  // A play id in capitals is refused as malformed with 422 before any lookup. A message of 201
  // characters is also refused with 422.
  EXPECT_EQ(Do("POST", "/api/activity/0123456789ABCDEF/stop", "admin").status, 422);
  EXPECT_EQ(Do("POST", "/api/activity/" + play + "/stop", "admin",
               Json{{"message", std::string(201, 'x')}}.dump()).status, 422);
}

// With no tracker, the list still answers 200 with no plays and zero streams, while stop answers
// 503.
TEST(ActivityEndpoints, WithoutATrackerNothingPlaysAndStoppingIsUnavailable) {
  Deps deps;
  deps.Auth = FakeSignIn();
  auto assembly = New(std::move(deps));
  httpd::testing::RunningServer server(assembly->router->AsHandler());
  httpd::Header h;
  h.Set("X-Who", "admin");
  auto r = httptest::Do(server.addr(), "GET", "/api/activity", h);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  auto body = Json::parse(r->body);
  EXPECT_EQ(body["plays"], Json::array());
  EXPECT_EQ(body["summary"]["streams"], 0);
  auto stop = httptest::Do(server.addr(), "POST", "/api/activity/0123456789abcdef/stop", h);
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->status, 503);
  EXPECT_EQ(Json::parse(stop->body)["detail"], "activity is not available");
}

// ---------------------------------------------------------------- the play start record

class PlayRecord : public ::testing::Test {
 protected:
  // Every file in these tests lives in one movie library, so each item's LibraryID must be this
  // library's id.
  void SetUp() override { lib_ = f_.AddLibrary("movie", "Films", "/media/films"); }
  PlayStartQueries q() { return PlayStartQueries(f_.db()); }
  db::Movie AddMovie(const std::string& title, int64_t tmdb, std::optional<int64_t> year, std::string poster,
                     std::string backdrop) {
    db::UpsertMovieParams p;
    p.LibraryID = lib_.ID;
    p.TmdbID = tmdb;
    p.Title = title;
    p.Year = year;
    p.PosterPath = poster;
    p.BackdropPath = backdrop;
    p.Genres = p.Credits = p.Trailers = "[]";
    // Genres, credits and trailers are given empty JSON arrays.
    return db::CatalogueFixture::Must(f_.q().UpsertMovie(f_.ctx(), p));
  }
  // Sets the trailer kind and its parent movie on the returned copy of the file. That copy is what
  // the tests hand to historyItem and playStart.
  db::MediaFile Extra(const std::string& path, std::optional<int64_t> of) {
    db::MediaFile f = f_.AddFile(lib_.ID, path);
    f.ExtraKind = "trailer";
    f.ExtraOf = of;
    return f;
  }

  db::CatalogueFixture f_;
  db::Library lib_;
  core::Logger log_;
};

TEST_F(PlayRecord, HistoryItemNamesWhatTheFileIs) {
  auto alien = AddMovie("Alien", 348, 1979, "/alien.jpg", "/alien-art.jpg");
  auto heat_file = f_.AddFile(lib_.ID, "/media/films/Heat (1995)/Heat.mkv");
  auto heat = AddMovie("Heat", 949, 1995, "/heat.jpg", "/heat-art.jpg");
  f_.MatchMovie(heat_file.ID, heat.ID);

  db::UpsertShowParams sp;
  sp.LibraryID = lib_.ID;
  sp.TmdbID = 1399;
  sp.Title = "Dark";
  sp.Year = 2017;
  sp.PosterPath = "/dark.jpg";
  sp.Genres = sp.Credits = "[]";
  auto show = db::CatalogueFixture::Must(f_.q().UpsertShow(f_.ctx(), sp));
  auto season = f_.AddSeason(show.ID, 2);
  db::UpsertEpisodeParams ep;
  ep.SeasonID = season.ID;
  ep.ShowID = show.ID;
  ep.Number = 3;
  ep.Title = "Ghosts";
  ep.StillPath = "/still.jpg";
  auto episode = db::CatalogueFixture::Must(f_.q().UpsertEpisode(f_.ctx(), ep));
  auto episode_file = f_.AddFile(lib_.ID, "/media/films/Dark/S02E03.mkv");
  f_.LinkEpisode(episode.ID, episode_file.ID);

  auto holiday = f_.AddFile(lib_.ID, "/media/films/x.y/Holiday.Video.2019.mkv");
  auto bare = f_.AddFile(lib_.ID, "/media/films/x.y/README");

  struct Case {
    const char* name;
    db::MediaFile file;
    std::string type, title, show_title, poster, art;
    int64_t item_id;
    std::optional<int64_t> year, season, number;
  };
  // Dots in a folder name do not shorten the title, and only the extension is dropped; a name
  // without one is kept whole. A movie takes its own title, pictures and year. An episode takes
  // its own title and still, plus its show's title, poster and year. A trailer keeps type "file"
  // and the file's id, and its title is "Trailer" alone when its movie id matches no row.
  const Case cases[] = {
      {"file in a dotted folder", holiday, "file", "Holiday.Video.2019", "", "", "", holiday.ID, {}, {}, {}},
      {"no extension", bare, "file", "README", "", "", "", bare.ID, {}, {}, {}},
      {"movie", heat_file, "movie", "Heat", "", "/heat.jpg", "/heat-art.jpg", heat.ID, 1995, {}, {}},
      {"episode", episode_file, "episode", "Ghosts", "Dark", "/dark.jpg", "/still.jpg", episode.ID, 2017, 2, 3},
      {"trailer", Extra("/media/films/Alien/trailer.mkv", alien.ID), "file", "Alien · Trailer", "", "/alien.jpg",
       "/alien-art.jpg", 0, {}, {}, {}},
      {"trailer of a movie that cannot be read", Extra("/media/films/Gone/trailer.mkv", 987654), "file", "Trailer",
       "", "", "", 0, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = historyItem(f_.ctx(), q(), log_, c.file);
    EXPECT_EQ(item.Type, c.type);
    EXPECT_EQ(item.Title, c.title);
    EXPECT_EQ(item.ShowTitle, c.show_title);
    EXPECT_EQ(item.PosterPath, c.poster);
    EXPECT_EQ(item.ArtPath, c.art);
    // An item_id of 0 in the table means the item is expected to carry the file's own id.
    EXPECT_EQ(item.ItemID, c.item_id ? c.item_id : c.file.ID);
    EXPECT_EQ(item.LibraryID, lib_.ID);
    EXPECT_EQ(item.Year, c.year);
    EXPECT_EQ(item.SeasonNumber, c.season);
    EXPECT_EQ(item.EpisodeNumber, c.number);
    // MovieID is set only for movies and EpisodeID only for episodes.
    EXPECT_EQ(item.MovieID.has_value(), c.type == "movie");
    EXPECT_EQ(item.EpisodeID.has_value(), c.type == "episode");
  }
}

TEST_F(PlayRecord, PlayStartKeepsHistoryAsThePersonWantsAndTrustsOnlyTheGuard) {
  int64_t keeps = f_.AddUser("keeps");
  int64_t private_user = f_.AddUser("private");
  // Turns this user's history off directly in the users table, as the person's own choice.
  ASSERT_TRUE(f_.db().Exec(f_.ctx(), "UPDATE users SET record_history = 0 WHERE id = ?", {private_user}));
  auto film = f_.AddFile(lib_.ID, "/media/films/Film.mkv");
  // Set on the copy only, to check that the record carries the file's duration.
  film.DurationMs = 5400000;
  // A trailer with no parent movie: an extra, so its play keeps no history even for a user who
  // keeps it.
  auto trailer = Extra("/media/films/trailer.mkv", std::nullopt);
  auto client = *netguard::ParseAddr("203.0.113.7");

  enum class Net { kNone, kDirect, kProxied };
  struct Case {
    const char* name;
    int64_t user;
    db::MediaFile file;
    Net net;
    bool want_history;
    bool want_ip;
  };
  const Case cases[] = {
      {"plain play", keeps, film, Net::kDirect, true, true},
      {"history off", private_user, film, Net::kDirect, false, true},
      {"an extra", keeps, trailer, Net::kDirect, false, true},
      {"untrusted proxy", keeps, film, Net::kProxied, true, false},
      {"no guard, forwarded header only", keeps, film, Net::kNone, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    httpd::Request r;
    // X-Forwarded-For is set in every case but never becomes the address. The address comes only
    // from the guard's info, and only when the guard did not mark the request as proxied.
    r.header.Set("X-Forwarded-For", "198.51.100.1");
    r.header.Set("User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                               "Chrome/120.0.0.0 Safari/537.36");
    if (c.net != Net::kNone) {
      netguard::Info info;
      info.IP = client;
      info.Proxied = c.net == Net::kProxied;
      r.SetValue(info);
    }
    auth::User user{"s", "browser", c.user, "someone", false};
    auto start = playStart(f_.ctx(), &r, nullptr, q(), log_, user, c.file);
    EXPECT_EQ(start.UserID, c.user);
    EXPECT_EQ(start.UserName, "someone");
    EXPECT_EQ(start.FileID, c.file.ID);
    EXPECT_EQ(start.RecordHistory, c.want_history);
    EXPECT_EQ(start.IP, c.want_ip ? client : netguard::Addr());
    EXPECT_EQ(start.DurationMs, c.file.DurationMs.value_or(0));
    // The device name comes from the User-Agent in every case, whatever the network path.
    EXPECT_EQ(start.Device.Name, "Chrome on Windows");
    // The record leaves the play id empty for the caller to fill in.
    EXPECT_TRUE(start.ID.empty());
  }
  // Without a request the play has no address and an unknown device.
  auto bare = playStart(f_.ctx(), nullptr, nullptr, q(), log_, auth::User{"s", "browser", keeps, "k", false}, film);
  EXPECT_FALSE(bare.IP.IsValid());
  EXPECT_EQ(bare.Device.Name, "Unknown device");
}

TEST(ClientDevice, TakesTheAppsWordAndFillsGapsFromTheUserAgent) {
  const std::string ua =
      "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_2) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 "
      "Safari/605.1.15";
  httpd::Request r;
  r.header.Set("User-Agent", ua);
  // From the User-Agent alone, the name is browser and system, and the key is "ua:" followed by 16
  // more characters.
  auto browser = clientDevice(&r, nullptr);
  EXPECT_EQ(browser.Name, "Safari on macOS");
  EXPECT_EQ(browser.Key.rfind("ua:", 0), 0u);
  EXPECT_EQ(browser.Key.size(), 3u + 16u);

  // When the player describes itself, its id (trimmed of spaces) becomes the key, and its name,
  // product and platform are used as given.
  playback::Client app{" tv-1 ", "Living room", "Pellucine TV", "tvOS", "2.1", "AppleTV"};
  auto tv = clientDevice(&r, &app);
  EXPECT_EQ(tv.Key, "tv-1");
  EXPECT_EQ(tv.Name, "Living room");
  EXPECT_EQ(tv.Product, "Pellucine TV");
  EXPECT_EQ(tv.Platform, "tvOS");

  EXPECT_EQ(clientDevice(nullptr, nullptr).Name, "Unknown device");
}

TEST(StreamInfo, DescribesTheSourceAndWhatIsSent) {
  probe::MediaInfo info;
  info.BitRate = 9000000;
  probe::VideoStream v;
  v.Codec = "hevc";
  v.Width = 3840;
  v.Height = 2160;
  v.HDR = "hdr10";
  v.BitRate = 8000000;
  info.Video = {v};
  probe::AudioStream en, de;
  en.Index = 1;
  en.Codec = "eac3";
  en.Channels = 6;
  en.Language = "en";
  de.Index = 2;
  de.Codec = "ac3";
  de.Channels = 2;
  de.Language = "de";
  info.Audio = {en, de};

  // A direct play of the second audio track with a text subtitle.
  playback::Decision direct;
  direct.mode = "direct";
  direct.protocol = "file";
  direct.video.copy = true;
  direct.video.hdr = "hdr10";
  direct.audio.copy = true;
  direct.audio.index = 2;
  playback::SubtitleTrack s1, s2;
  s1.id = "s3";
  s1.language = "fr";
  s1.codec = "ass";
  s2.id = "s3";
  s2.language = "de";
  s2.codec = "subrip";
  direct.subtitles = {s1, s2};
  playback::Request req;
  req.subtitleId = "s3";
  // The extension is lower-cased and its dot dropped, giving "mkv"; a direct play sends the
  // source's container.
  auto d = streamInfo(info, ".MKV", direct, req);
  EXPECT_EQ(d.Mode, "direct");
  EXPECT_TRUE(d.Reasons.empty());
  EXPECT_EQ(d.Source.Container, "mkv");
  EXPECT_EQ(d.Source.VideoCodec, "hevc");
  // The source bitrate is the video stream's 8000000, not the container's 9000000, which appears
  // as OriginalBps instead.
  EXPECT_EQ(d.Source.Bitrate, 8000000);
  // The audio fields describe the track at the decision's index 2, not the first track.
  EXPECT_EQ(d.Source.AudioCodec, "ac3");
  EXPECT_EQ(d.Source.AudioLanguage, "de");
  // Of the two tracks sharing the requested id s3, the record names the second, with its language
  // in capitals before the codec.
  EXPECT_EQ(d.Source.Subtitle, "DE subrip");
  EXPECT_EQ(d.Output.Container, "mkv");
  EXPECT_EQ(d.Output.VideoDecision, "copy");
  EXPECT_EQ(d.Output.AudioDecision, "copy");
  EXPECT_EQ(d.Output.HDR, "hdr10");
  EXPECT_EQ(d.Output.SubtitleMode, "text");
  EXPECT_EQ(d.OriginalBps, 9000000);
  EXPECT_FALSE(d.AutoRecovery);
  nlohmann::ordered_json j = d;
  // An empty reasons list serialises as an empty JSON array.
  EXPECT_EQ(j["reasons"], nlohmann::ordered_json::array());

  // An HLS transcode burning in a picture subtitle, at automatic quality.
  playback::Decision hls;
  hls.mode = "transcode";
  hls.reasons = {"video codec not supported"};
  hls.protocol = "hls";
  hls.bitrate = 4000000;
  hls.sessionId = "0123456789abcdef";
  hls.video.codec = "h264";
  hls.video.width = 1280;
  hls.video.height = 720;
  hls.video.hdr = "hdr10";
  hls.video.toneMap = true;
  hls.audio.index = 1;
  hls.audio.copy = false;
  hls.audio.channels = 2;
  playback::SubtitleTrack pgs;
  pgs.id = "s4";
  pgs.language = "";
  pgs.codec = "hdmv_pgs_subtitle";
  hls.burnIn = pgs;
  hls.autoQuality = playback::AutoQuality{"720", "throughput", 0};
  hls.adaptive = playback::AdaptiveFamily{{{"aaaaaaaaaaaaaaaa", 1280, 720, 4000000}}};
  playback::Request auto_req;
  auto_req.quality = "auto";
  auto_req.autoRecovery = true;
  // With no container rate from the probe, OriginalBps must fall back to the video stream's rate.
  info.BitRate = 0;
  auto t = streamInfo(info, "", hls, auto_req);
  EXPECT_EQ(t.Source.Container, "");
  // A picture subtitle with no language is named by its codec alone.
  EXPECT_EQ(t.Source.Subtitle, "hdmv_pgs_subtitle");
  EXPECT_EQ(t.Source.AudioCodec, "eac3");
  EXPECT_EQ(t.Output.Container, "hls");
  EXPECT_EQ(t.Output.VideoDecision, "transcode");
  EXPECT_EQ(t.Output.VideoCodec, "h264");
  EXPECT_EQ(t.Output.Width, 1280);
  EXPECT_EQ(t.Output.Height, 720);
  // Tone mapping means the output is not HDR, even though the decision names hdr10.
  EXPECT_EQ(t.Output.HDR, "");
  EXPECT_EQ(t.Output.Bitrate, 4000000);
  EXPECT_EQ(t.Output.AudioDecision, "transcode");
  // The decision does not name an audio codec; a transcoded track is reported as aac with the
  // decision's two channels.
  EXPECT_EQ(t.Output.AudioCodec, "aac");
  EXPECT_EQ(t.Output.AudioChannels, 2);
  EXPECT_EQ(t.Output.SubtitleMode, "burn");
  EXPECT_EQ(t.Reasons, std::vector<std::string>{"video codec not supported"});
  // Quality comes from the request, while the step and its reason come from the decision's
  // automatic quality.
  EXPECT_EQ(t.Quality, "auto");
  EXPECT_EQ(t.Step, "720");
  EXPECT_EQ(t.StepReason, "throughput");
  EXPECT_EQ(t.SessionID, "0123456789abcdef");
  ASSERT_TRUE(t.Adaptive);
  EXPECT_TRUE(t.Adaptive->Accepts(720, 4000000));
  EXPECT_TRUE(t.AutoRecovery);
  EXPECT_EQ(t.OriginalBps, 8000000);  // no probe rate: the source's
}

TEST(TerminatedError, AnswersAStoppedPlayWithTheAdminsMessage) {
  struct Case {
    const char* name;
    core::Error err;
    int want_status;  // 0: unchanged
    std::string want_text;
  };
  // A Terminated error is recognised even when wrapped inside another error. An unrelated error
  // keeps both its message and its identity.
  const Case cases[] = {
      {"no message", activity::Terminated(""), 403, "this play was stopped by the server's admin"},
      {"a message", activity::Terminated("Back at 9"), 403, "this play was stopped by the server's admin: Back at 9"},
      {"wrapped", core::Error::Wrap("stream", activity::Terminated("m")), 403,
       "this play was stopped by the server's admin: m"},
      {"unrelated", core::Error(activity::kErrNoSuchPlay), 0, "no such play"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = terminatedError(c.err);
    const APIError* api = AsAPIError(got);
    // An error that was left unchanged carries no API status, so it counts as 0 here.
    EXPECT_EQ(api ? api->status : 0, c.want_status);
    EXPECT_EQ(got.message(), c.want_text);
    if (!c.want_status) {
      EXPECT_TRUE(got.Is(activity::kErrNoSuchPlay));
    }
  }
}

}  // namespace
}  // namespace pellucine::api
