/*
 * Tests both sides of playback: how start errors become HTTP problems, how playlists get the media
 * token, what startFilePlayback decides for one film under saved watch state, quality switches and
 * upload ceilings, and how serveSegment and serveShared deliver session files. StartTest builds a
 * catalogue with one film and one user, plus a playback engine whose newEvent hook records each
 * SessionPlan and returns a fake state instead of running FFmpeg. DeliveryTest adds a running test
 * server whose middleware builds the request's auth from the X-User and X-Media headers, and it
 * starts one session before each test so the tests can write files straight into that session's
 * directory.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "activity/tracker.h"
#include "api/markers.h"
#include "api/playback.h"
#include "api/playback_test_helpers.h"
#include "api/problem.h"
#include "api/watch.h"
#include "auth/middleware.h"
#include "db/testing_fixture.h"
#include "httpd/test_server.h"
#include "httptest/client.h"
#include "playback/manager_fixture_test.h"
#include "upload/limiter.h"
#include "watchstate/watchstate.h"

namespace pellucine::api {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using db::CatalogueFixture;

// Each start error kind maps to a status, a detail and a Retry-After value; the wrapped error
// shows that the kind is still found behind a wrap, with the wrap text kept ahead of the message.
TEST(StartError, Table) {
  struct Case {
    core::Error err;
    int status;
    std::string detail;
    std::string retry;
  };
  const Case cases[] = {
      {core::Error(playback::kErrStorageUnavailable), 503, "could not start playback: temporary storage unavailable",
       "10"},
      {core::Error::Wrap("limit 8", core::Error(playback::kErrTooManySessions)), 503,
       "could not start playback: limit 8: too many playback sessions", "5"},
      {core::Error(playback::kErrRenditionCacheBusy), 503, "could not start playback: rendition cache busy", "5"},
      {core::Error(playback::kErrLadderBudget), 503,
       "could not start playback: VOD ladder cannot meet its preparation budget", "5"},
      {core::Error(playback::kErrSessionStopped), 409, "a newer request for this play replaced this one", ""},
      {core::Error("ffmpeg exited"), 500, "could not start playback: ffmpeg exited", ""},
  };
  for (const auto& c : cases) {
    const core::Error e = startError(c.err);
    const APIError* api = AsAPIError(e);
    ASSERT_NE(api, nullptr) << c.detail;
    EXPECT_EQ(api->status, c.status) << c.detail;
    EXPECT_EQ(api->detail, c.detail);
    std::string retry;
    // A missing Retry-After header leaves retry empty, which is what the 409 and 500 cases expect.
    for (const auto& [k, v] : api->headers) {
      if (k == "Retry-After") retry = v;
    }
    EXPECT_EQ(retry, c.retry) << c.detail;
  }
}

TEST(TokenizePlaylist, Table) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"seg00001.m4s", "seg00001.m4s?access_token=t"},
      {"seg00001.m4s?x=1", "seg00001.m4s?x=1&access_token=t"},
      {"#EXT-X-MAP:URI=\"init.mp4\"", "#EXT-X-MAP:URI=\"init.mp4?access_token=t\""},
      {"#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"9@0\"\r", "#EXT-X-MAP:URI=\"init.mp4?access_token=t\",BYTERANGE=\"9@0\""},
      {"#EXTINF:4.000,\r", "#EXTINF:4.000,\r"},
      {"#EXTM3U\n\n#EXT-X-VERSION:7\n", "#EXTM3U\n\n#EXT-X-VERSION:7\n"},
      {"a.m4s\r\nb.m4s", "a.m4s?access_token=t\nb.m4s?access_token=t"},
  };
  // Covers a bare URI, a URI with a query, a URI attribute with and without a carriage return, an
  // untouched tag, blank lines kept, and CRLF lines rewritten to LF.
  for (const auto& c : cases) EXPECT_EQ(tokenizePlaylist(c.in, "t"), c.out) << c.in;
  // The token's +, / and = are percent-encoded as %2B, %2F and %3D.
  EXPECT_EQ(tokenizePlaylist("a.m4s", "m1.a+b/c="), "a.m4s?access_token=m1.a%2Bb%2Fc%3D");
}

// A 1080p HEVC film with AAC audio, a PGS and a SubRip track, in a library
// folder; an engine of fake sessions; the activity tracker, watch state and
// an upload limiter as a test sets them.
class StartTest : public ::testing::Test {
 protected:
  // The hook built by Hooks() captures this and pushes onto starts_, which is declared before
  // engine_ and so already exists.
  StartTest() : engine_(8, 60s, Hooks()) {
    root_ = fs::path(tmp_.path()) / "films";
    fs::create_directories(root_);
    // The file only needs to exist; the probe data below describes what it holds.
    std::ofstream(root_ / "Film.mkv") << "not really a film";
    auto lib = f_.AddLibrary("movie", "Films", root_.string());
    probe::MediaInfo info = Film({Audio(1, "en", true)}, {Sub(2, "hdmv_pgs_subtitle", "en", true), Sub(3, "subrip", "en")});
    info.DurationMs = 600000;
    info.BitRate = 30'000'000;
    // The Chromium profile lists only h264 video, so this HEVC film cannot be played as is, and
    // the start tests expect an HLS session.
    info.Video[0].Codec = "hevc";
    info.Video[0].Width = 1920;
    info.Video[0].Height = 1080;
    auto p = CatalogueFixture::FileParams(lib.ID, (root_ / "Film.mkv").string());
    p.Probe = *probe::Encode(info);
    p.DurationMs = 600000;
    file_ = f_.AddFile(p);
    movie_ = f_.AddMovie(lib.ID, 603, "Arrival").ID;
    f_.MatchMovie(file_.ID, movie_);
    user_ = f_.AddUser("ann");

    deps_ = std::make_shared<PlaybackDeps>(f_.q());
    // The aliasing constructor points at the fixture's manager without owning it, so engine_ alone
    // decides its lifetime.
    deps_->Engine = std::shared_ptr<playback::Manager>(std::shared_ptr<void>(), engine_.m.get());
    auto watch = std::make_shared<WatchDeps>(WatchAreaQueries(f_.db()));
    watch->Watch = std::make_shared<watchstate::Service>(watchstate::Queries(f_.db()), nullptr);
    deps_->Watch = watch;
    // By default no request counts as remote, so the upload ceiling stays out of the way.
    deps_->RemoteUpload = [](const httpd::Request&) { return false; };
  }

  playback::ManagerHooks Hooks() {
    playback::ManagerHooks h;
    // The hook copies the plan's StartMs onto the session and records the plan, which lets tests
    // compare the decision's startMs with the session's actual start.
    h.newEvent = [this](playback::Manager&, const std::shared_ptr<playback::Session>& s, const core::Context&,
                        const playback::SessionPlan& job) -> core::Result<std::shared_ptr<playback::modeState>> {
      s->StartMs = job.StartMs;
      starts_.push_back(job);
      return std::make_shared<playback::testing::FakeState>();
    };
    return h;
  }

  core::Result<playback::Decision> Start(const nlohmann::ordered_json& body) {
    httpd::Request r;
    auth::RequestAuth a;
    // The user id comes from user_ at call time, so a test can change user_ before Start to act as
    // someone else.
    a.user = auth::User{"0123456789abcdef", "browser", user_, "ann", false};
    r.SetValue(a);
    PlaybackStart in{file_.ID, body.get<playback::Request>()};
    return startFilePlayback(r, in, *deps_);
  }
  // A browser profile of mp4, h264 and aac only; the caller's extra fields are kept beside it.
  static nlohmann::ordered_json Chromium(nlohmann::ordered_json extra = nlohmann::ordered_json::object()) {
    extra["profile"] = {{"containers", {"mp4"}}, {"videoCodecs", {"h264"}}, {"audioCodecs", {"aac"}}};
    return extra;
  }

  testsupport::TempDir tmp_;
  std::vector<playback::SessionPlan> starts_;
  playback::testing::Fixture engine_;
  CatalogueFixture f_;
  fs::path root_;
  db::MediaFile file_;
  int64_t movie_ = 0, user_ = 0;
  std::shared_ptr<PlaybackDeps> deps_;
};

TEST_F(StartTest, ResumePointAndSessionStart) {
  struct Case {
    int64_t saved;
    bool completed;
    int64_t resume, start;
  };
  // A saved position of 9000 gives resumeMs 4000 but a session starting at 0; 12000 gives 7000 for
  // both; a completed watch gives 0 for both.
  const Case cases[] = {{9000, false, 4000, 0}, {12000, false, 7000, 7000}, {12000, true, 0, 0}};
  for (const auto& c : cases) {
    // Each case overwrites the same watch-state row, so only that case's saved position counts.
    CatalogueFixture::Must(WatchAreaQueries(f_.db()).UpsertWatchState(f_.ctx(), user_, "movie", movie_, file_.ID,
                                                                  c.saved, 600000, c.completed ? 1 : 0));
    auto d = Start(Chromium());
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(d->protocol, "hls");
    EXPECT_EQ(d->resumeMs, c.resume) << c.saved;
    ASSERT_FALSE(starts_.empty());
    EXPECT_EQ(starts_.back().StartMs, c.start) << c.saved;
    EXPECT_EQ(d->startMs, c.start);
  }
}

TEST_F(StartTest, StaleSwitchVodAsEventAndSubtitleShift) {
  // A stale switchGeneration with a fixed quality is refused with 409.
  auto stale = Start(Chromium({{"switchGeneration", 7}, {"quality", "720"}}));
  EXPECT_EQ(problemOf(stale), std::make_pair(409, std::string("quality switch generation is stale; keep the current stream")));
  EXPECT_TRUE(starts_.empty());  // refused before any decision or session

  // A vod playlist is asked for, yet the decision comes back as event; the start of 30000 ms
  // shifts the text subtitle URLs by the same amount, and the image (PGS) track gets no URL.
  auto d = Start(Chromium({{"startMs", 30000}, {"playlist", "vod"}}));
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(d->playlist, "event");
  EXPECT_EQ(d->startMs, 30000);
  ASSERT_EQ(d->subtitles.size(), 2u);
  for (const auto& t : d->subtitles) {
    if (t.format == "image") {
      EXPECT_EQ(t.url, "") << t.id;
    } else {
      EXPECT_EQ(t.url, "/api/files/" + std::to_string(file_.ID) + "/subtitles/" + t.id + ".vtt?shift=30000");
    }
  }
  EXPECT_EQ(d->url, "/api/playback/" + d->sessionId + "/index.m3u8");
}

TEST_F(StartTest, RemoteCeilingFallsToALowerStepOrRefuses) {
  deps_->Plays = std::make_shared<activity::Tracker>(&f_.db(), nullptr, core::Logger(), nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, activity::Config{});
  deps_->RemoteUpload = [](const httpd::Request&) { return true; };
  // An enforced ceiling of 6,000,000: with quality auto the decision falls to a lower step for the
  // reason "remote upload capacity".
  deps_->Upload = std::make_shared<upload::Limiter>(6'000'000, true);
  auto d = Start(Chromium({{"quality", "auto"}}));
  ASSERT_TRUE(d) << d.error().message();
  ASSERT_TRUE(d->autoQuality);
  EXPECT_EQ(d->autoQuality->reason, "remote upload capacity");
  EXPECT_NE(d->autoQuality->step, "original");
  // The reservation is released so the second start sees the full ceiling again.
  deps_->Upload->Release(d->playId);

  // A fixed 1080 quality over the ceiling is refused with 429 rather than lowered.
  auto fixed = Start(Chromium({{"quality", "1080"}}));
  EXPECT_EQ(problemOf(fixed),
            std::make_pair(429, std::string("remote upload limit is full; stop another stream or choose a lower quality")));
  EXPECT_EQ(deps_->Upload->Snapshot().ReservedBps, 0);  // nothing stays reserved after a refusal
}

TEST_F(StartTest, AnUnrecordedPlayStopsItsSessionOnlyUnderAnEnforcedCeiling) {
  deps_->Plays = std::make_shared<activity::Tracker>(&f_.db(), nullptr, core::Logger(), nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, activity::Config{});
  deps_->Watch = nullptr;
  deps_->RemoteUpload = [](const httpd::Request&) { return true; };
  // With no such user the play cannot be recorded; under an enforced ceiling, the session that was
  // started is stopped, 503 is returned and no bandwidth stays reserved.
  user_ = 999;  // no such person: the play cannot be recorded
  deps_->Upload = std::make_shared<upload::Limiter>(1'000'000'000, true);
  auto refused = Start(Chromium());
  EXPECT_EQ(problemOf(refused), std::make_pair(503, std::string("playback accounting is unavailable; try again")));
  EXPECT_EQ(starts_.size(), 1u);
  EXPECT_TRUE(engine_.m->Sessions().empty());  // the started session was stopped
  EXPECT_EQ(deps_->Upload->Snapshot().ReservedBps, 0);

  // Under an unenforced limiter, the same failed recording still lets the session run.
  deps_->Upload = std::make_shared<upload::Limiter>(0, false);
  auto untracked = Start(Chromium());
  ASSERT_TRUE(untracked) << untracked.error().message();
  EXPECT_EQ(engine_.m->Sessions().size(), 1u);
}

// ---------------------------------------------------------------- session delivery

class DeliveryTest : public StartTest {
 protected:
  void SetUp() override {
    // SegmentWait is set before the session starts; single tests raise or lower it for their own
    // waits.
    deps_->SegmentWait = 1s;
    router_.Use([](httpd::Handler next) -> httpd::Handler {
      return [next](httpd::ResponseWriter& w, httpd::Request& r) {
        auth::RequestAuth a;
        // The user id comes from X-User, and X-Media, when present, becomes the media token that
        // serveEvent puts into playlists.
        a.user = auth::User{"s", "browser", std::stoll(r.header.Get("X-User")), "u", false};
        if (!r.header.Get("X-Media").empty()) a.media = r.header.Get("X-Media");
        r.SetValue(a);
        next(w, r);
      };
    });
    router_.Handle("GET", "/api/playback/{session}/{name}", [this](httpd::ResponseWriter& w, httpd::Request& r) {
      serveSegment(w, r, *deps_);
      // returned_ is stamped after serveSegment returns, so a test can measure how soon an
      // abandoned wait ends.
      returned_ = std::chrono::steady_clock::now().time_since_epoch().count();
    });
    server_ = std::make_unique<httpd::testing::RunningServer>(router_.AsHandler());
    auto d = Start(Chromium());
    ASSERT_TRUE(d) << d.error().message();
    session_ = engine_.m->Get(d->sessionId);
    ASSERT_TRUE(session_);
  }
  httptest::Response Get(const std::string& name, int64_t user, const std::string& media = "") {
    httpd::Header h;
    h.Set("X-User", std::to_string(user));
    if (!media.empty()) h.Set("X-Media", media);
    auto r = httptest::Do(server_->addr(), "GET", "/api/playback/" + session_->ID + "/" + name, h);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? *r : httptest::Response{};
  }
  void Write(const std::string& name, const std::string& bytes) {
    // Writes straight into the session directory, standing where FFmpeg's output would appear.
    std::ofstream(fs::path(session_->Dir) / name, std::ios::binary) << bytes;
  }

  Router router_;
  std::unique_ptr<httpd::testing::RunningServer> server_;
  std::shared_ptr<playback::Session> session_;
  std::atomic<int64_t> returned_{0};
};

TEST_F(DeliveryTest, NamesOwnersAndTokenizedPlaylists) {
  // Names outside the expression are refused before the session is looked up.
  for (const std::string name : {"seg0001.m4s", "seg000001.m4s", "x.mp4", "a/seg00001.m4s"}) {
    httpd::testing::RunningServer direct([&](httpd::ResponseWriter& w, httpd::Request& r) {
      // The parameters are set by hand, bypassing the router, so these names reach serveSegment as
      // they are.
      r.params = {{"session", "0000000000000000"}, {"name", name}};
      serveSegment(w, r, *deps_);
    });
    auto r = httptest::Do(direct.addr(), "GET", "/");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << name;
    EXPECT_EQ(r->body, "404 page not found\n") << name;
  }
  // A well-formed name of a session that does not exist.
  httpd::testing::RunningServer direct([&](httpd::ResponseWriter& w, httpd::Request& r) {
    r.params = {{"session", "0000000000000000"}, {"name", "seg00001.m4s"}};
    serveSegment(w, r, *deps_);
  });
  EXPECT_EQ(httptest::Do(direct.addr(), "GET", "/")->body, "playback session not found\n");
  // Another user's request for an existing session reads as session not found.
  auto foreign = Get("index.m3u8", user_ + 1);
  EXPECT_EQ(foreign.status, 404);
  EXPECT_EQ(foreign.body, "playback session not found\n");

  const std::string playlist = "#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:4.0,\nseg00000.m4s\n";
  Write("index.m3u8", playlist);
  // Without X-Media, the playlist is served byte for byte.
  auto cookie = Get("index.m3u8", user_);
  EXPECT_EQ(cookie.status, 200);
  EXPECT_EQ(cookie.body, playlist);
  EXPECT_EQ(cookie.header.Get("Cache-Control"), "no-store");
  // With a media token, the body equals tokenizePlaylist's output, and the token's + is encoded as
  // %2B.
  auto token = Get("index.m3u8", user_, "m1.x+y");
  EXPECT_EQ(token.body, tokenizePlaylist(playlist, "m1.x+y"));
  EXPECT_NE(token.body.find("seg00000.m4s?access_token=m1.x%2By"), std::string::npos);
}

TEST_F(DeliveryTest, WaitsForSegmentsAndTheInitSegmentsBytes) {
  deps_->SegmentWait = 2s;
  // The init segment stands empty until its run writes the first segment.
  Write("init.mp4", "");
  // The writer thread acts after 1s, inside the 2s wait.
  std::thread later([&] {
    std::this_thread::sleep_for(1s);
    Write("seg00000.m4s", "segment bytes");
    Write("init.mp4", "init bytes");
  });
  // The two requests run one after the other: the segment request waits about 1s, then the init
  // request finds its bytes.
  auto seg = Get("seg00000.m4s", user_);
  auto init = Get("init.mp4", user_);
  later.join();
  EXPECT_EQ(seg.status, 200);
  EXPECT_EQ(seg.body, "segment bytes");
  EXPECT_EQ(init.body, "init bytes");
  EXPECT_EQ(seg.header.Get("Cache-Control"), "private, max-age=3600");

  deps_->SegmentWait = 1s;
  const auto asked = std::chrono::steady_clock::now();
  // A segment that is never written gets 404 only after at least the full SegmentWait.
  auto never = Get("seg00009.m4s", user_);
  EXPECT_EQ(never.status, 404);
  EXPECT_EQ(never.body, "404 page not found\n");
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 1s);
}

TEST_F(DeliveryTest, AClientThatLeavesEndsTheWait) {
  // With a 10s wait, only the client leaving can end the handler quickly.
  deps_->SegmentWait = 10s;
  auto conn = httptest::Conn::Dial(server_->addr());
  ASSERT_TRUE(conn);
  httpd::Header h;
  h.Set("X-User", std::to_string(user_));
  ASSERT_TRUE(conn->Send("GET", "/api/playback/" + session_->ID + "/seg00005.m4s", h));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(returned_.load(), 0);
  // Gone entirely (a reset): a half-closed client still waits for its answer.
  linger off{1, 0};
  // SO_LINGER with a zero timeout makes close send a reset instead of a normal close.
  ASSERT_EQ(::setsockopt(conn->fd(), SOL_SOCKET, SO_LINGER, &off, sizeof off), 0);
  const auto left = std::chrono::steady_clock::now();
  conn->Close();
  while (returned_.load() == 0 && std::chrono::steady_clock::now() - left < 5s) std::this_thread::sleep_for(5ms);
  ASSERT_NE(returned_.load(), 0);
  const auto ended = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(returned_.load()));
  // The handler must return within 150ms of the reset.
  EXPECT_LT(ended - left, 150ms);
}

TEST(ServeShared, ARangeToTheEndCompletesADeliveryItsFirstBytesDoNot) {
  testsupport::TempDir tmp;
  const std::string path = (fs::path(tmp.path()) / "seg00000.m4s").string();
  std::ofstream(path, std::ios::binary) << std::string(1000, 'x');
  std::atomic<int> whole{-1};
  httpd::testing::RunningServer server([&](httpd::ResponseWriter& w, httpd::Request& r) {
    whole = serveShared(w, r, path) ? 1 : 0;
  });
  struct Case {
    std::string range;
    int status;
    int whole;
  };
  // For a 1000-byte file: no Range is a complete 200; bytes=100- is a 206 that runs to the end and
  // completes; 0-99 and 100-998 stop short of the last byte and do not.
  const Case cases[] = {{"", 200, 1}, {"bytes=100-", 206, 1}, {"bytes=0-99", 206, 0}, {"bytes=100-998", 206, 0}};
  for (const auto& c : cases) {
    httpd::Header h;
    if (!c.range.empty()) h.Set("Range", c.range);
    // whole is reset before each request, so the wait below sees only this request's result.
    whole = -1;
    auto r = httptest::Do(server.addr(), "GET", "/seg00000.m4s", h);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.range;
    // The answer can reach the client before the handler has returned.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (whole.load() == -1 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(whole.load(), c.whole) << c.range;
  }
}

}  // namespace
}  // namespace pellucine::api
