// Black-box tests of what a person's plays start with, against the built
// binary: their playback preferences and the event a reminder change sends,
// the sound and subtitles remembered for a show, and the subtitle timing of
// a track saved for oneself or, by an admin, for everyone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "db/db.h"
#include "db/queries_library.h"
#include "db/queries_title.h"
#include "support/event_stream.h"
#include "support/media.h"
#include "support/seeded.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using pellucine::testsupport::Do;
using pellucine::testsupport::EventStream;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::ServerProcess;
namespace db = pellucine::db;

class PreferencesServe : public ::testing::Test {
 protected:
  void SetUp() override {
    movies_ = dir_ / "movies";
    fs::create_directories(movies_ / "Heat (1995)");
    fs::create_directories(dir_ / "series");
    pellucine::testsupport::ClipOptions opts;
    opts.seconds = 1;
    opts.audio = {pellucine::testsupport::AudioTrack{}};
    pellucine::testsupport::SubtitleTrack subrip;
    subrip.language = "eng";
    opts.subtitles = {subrip};
    pellucine::testsupport::MakeClip(movies_ / "Heat (1995)", "Heat (1995).mkv", opts);

    port_ = FreePort();
    server_ = std::make_unique<ServerProcess>((dir_ / "data").string(), port_,
                                              std::vector<std::string>{"PELLUCINE_MOVIES_PATH=" + movies_.string(),
                                                                       "PELLUCINE_SCAN_STABLE_FOR=1s"});
    ASSERT_NE(server_->WaitForLine({"scan finished", "added=1"}), std::string::npos) << server_->output();
    pellucine::testsupport::AnnAndBob people;
    ASSERT_TRUE(pellucine::testsupport::SignUpAnnAndBob(port_, people));
    ann_ = people.admin;
    bob_ = people.member;
  }
  void TearDown() override {
    if (server_) {
      EXPECT_EQ(server_->Stop(), 0) << server_->output();
    }
  }
  pellucine::testsupport::Reply Call(const std::string& method, const std::string& path, const std::string& cookie,
                                     const json& body = nullptr) {
    return Do(port_, method, path, body.is_null() ? "" : body.dump(), {cookie});
  }

  pellucine::testsupport::TempDir dir_;
  fs::path movies_;
  int port_ = 0;
  std::unique_ptr<ServerProcess> server_;
  std::string ann_, bob_;
};

// Checks the default preferences for a person who has never saved any, then shows that each PUT
// changes only that person's row, that a bad field refuses the whole body, and that a reminder
// save emits an event to that person's clients.
TEST_F(PreferencesServe, PreferencesFollowThePersonAndAnnounceReminders) {
  auto first = Call("GET", "/api/me/preferences", bob_);
  ASSERT_EQ(first.status, 200) << first.body;
  const json defaults = first.JSON();
  EXPECT_EQ(defaults["skip"], (json{{"intro", "ask"}, {"recap", "ask"}, {"credits", "ask"}, {"preview", "none"},
                                    {"commercial", "ask"}}));
  EXPECT_EQ(defaults["autoplayNext"], true);
  EXPECT_EQ(defaults["liveTVReminderMinutes"], 5);
  EXPECT_EQ(defaults["subtitles"], (json{{"languages", json::array()}, {"mode", "forced"}, {"foreignAudio", false},
                                         {"automaticDownload", false}}));
  // Subtitle size has no default: the key is absent rather than null or zero.
  EXPECT_FALSE(defaults["subtitles"].contains("size"));
  EXPECT_EQ(defaults["audio"]["languages"], json::array());
  EXPECT_EQ(defaults["hideSpoilers"], false);
  // A request without a cookie gets 401, not the defaults.
  EXPECT_EQ(Do(port_, "GET", "/api/me/preferences").status, 401);

  // Tags are put in canonical case and duplicates are dropped after that, keeping order: "en-us"
  // and "EN-US" both become "en-US" and are kept once, followed by "fr".
  auto langs = Call("PUT", "/api/me/preferences", bob_, {{"subtitles", {{"languages", {"en-us", "EN-US", "fr"}}}}});
  ASSERT_EQ(langs.status, 200) << langs.body;
  EXPECT_EQ(langs.JSON()["subtitles"]["languages"], (json{"en-US", "fr"}));
  // A fresh GET returns the same list, so the normalized list is what gets stored, not just what
  // gets echoed.
  EXPECT_EQ(Call("GET", "/api/me/preferences", bob_).JSON()["subtitles"]["languages"], (json{"en-US", "fr"}));
  // Another person keeps their own.
  EXPECT_EQ(Call("GET", "/api/me/preferences", ann_).JSON()["subtitles"]["languages"], json::array());

  // Saving only audio languages turns subtitles.foreignAudio on in the reply, though the body
  // never mentioned subtitles.
  auto audio = Call("PUT", "/api/me/preferences", bob_, {{"audio", {{"languages", {"ja"}}}}});
  ASSERT_EQ(audio.status, 200) << audio.body;
  EXPECT_EQ(audio.JSON()["audio"]["languages"], json{"ja"});
  EXPECT_EQ(audio.JSON()["subtitles"]["foreignAudio"], true);

  // Seventeen languages are refused with 422.
  std::vector<std::string> seventeen(17, "en");
  auto many = Call("PUT", "/api/me/preferences", bob_, {{"audio", {{"languages", seventeen}}}});
  EXPECT_EQ(many.status, 422) << many.body;

  // One unknown skip kind refuses the whole body: intro, sent as "auto" beside it, is still "ask"
  // afterwards.
  auto outro = Call("PUT", "/api/me/preferences", bob_, {{"skip", {{"intro", "auto"}, {"outro", "ask"}}}});
  EXPECT_EQ(outro.status, 422);
  EXPECT_EQ(outro.JSON()["detail"], "unknown segment kind outro");
  EXPECT_EQ(Call("GET", "/api/me/preferences", bob_).JSON()["skip"]["intro"], "ask");

  // A tag with a leading space is refused rather than trimmed.
  auto spaced = Call("PUT", "/api/me/preferences", bob_, {{"subtitles", {{"languages", {" en"}}}}});
  EXPECT_EQ(spaced.status, 422);
  EXPECT_EQ(spaced.JSON()["detail"], "subtitle languages must be BCP 47 language tags");

  // A save of the reminder minutes reaches the person's clients only.
  EventStream bobs(port_, bob_);
  // Each stream carries its own person's cookie, so only that person's clients should see an
  // event.
  EventStream anns(port_, ann_);
  // Reading up to the first ping makes sure both streams are connected before the save; otherwise
  // an event sent earlier could be missed and the next check would fail.
  bobs.ReadUntil("event: ping", 5s);
  anns.ReadUntil("event: ping", 5s);
  // Five is already the stored value, so the event goes out even when the minutes do not change.
  auto minutes = Call("PUT", "/api/me/preferences", bob_, {{"liveTVReminderMinutes", 5}});
  ASSERT_EQ(minutes.status, 200) << minutes.body;
  EXPECT_NE(bobs.ReadUntil("live.reminders.changed", 5s).find("live.reminders.changed"), std::string::npos);
  // Ann's stream is given only a second; the check is that the event never shows up on it.
  EXPECT_EQ(anns.ReadUntil("live.reminders.changed", 1s).find("live.reminders.changed"), std::string::npos);

  // Saves at the same moment queue up instead of failing.
  std::vector<std::thread> threads;
  // Atomic because the twenty threads may count failures at the same time.
  std::atomic<int> bad{0};
  for (int i = 0; i < 20; ++i) {
    // Odd i saves as ann with "de", even i as bob with "fr", so both people's rows are written at
    // once; i is captured by value because the loop moves on before the thread runs.
    threads.emplace_back([&, i] {
      json body = {{"autoplayNext", i % 2 == 0}, {"audio", {{"languages", {i % 2 ? "de" : "fr"}}}}};
      if (Do(port_, "PUT", "/api/me/preferences", body.dump(), {i % 2 ? ann_ : bob_}).status != 200) ++bad;
    });
  }
  // Every thread is joined before bad is read, so all twenty results are counted.
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
}

// Saves, clears and refuses the audio and subtitle choices remembered for one show; each PUT
// returns the choices as stored.
TEST_F(PreferencesServe, ShowTrackChoices) {
  // No TV files exist, so the show is written straight into the server's database, using the
  // series folder made in SetUp as the library path.
  int64_t show_id = 0;
  {
    // Opens the same database file the running server uses; the handle is closed when the block
    // ends, before any request touches the show.
    auto handle = db::Open((dir_ / "data" / "pellucine.db").string());
    ASSERT_TRUE(handle) << handle.error().message();
    db::Domains<db::LibraryQueries, db::TitleQueries> q(**handle);
    pellucine::core::Context ctx;
    auto lib = q.CreateLibrary(ctx, "tv", "Series", (dir_ / "series").string());
    ASSERT_TRUE(lib) << lib.error().message();
    db::UpsertShowParams p;
    p.LibraryID = lib->ID;
    p.TmdbID = 1399;
    p.Title = "The Show";
    p.Genres = "[]";
    p.Credits = "[]";
    auto show = q.UpsertShow(ctx, p);
    ASSERT_TRUE(show) << show.error().message();
    // Kept outside the block so the route can be built after the handle is gone.
    show_id = show->ID;
  }
  const std::string tracks = "/api/shows/" + std::to_string(show_id) + "/tracks";

  // "EN-us" is stored as "en-US"; subtitlesOff is always in the reply, and a language that was
  // never set has no key.
  auto audio = Call("PUT", tracks, bob_, {{"audioLanguage", "EN-us"}});
  ASSERT_EQ(audio.status, 200) << audio.body;
  EXPECT_EQ(audio.JSON(), (json{{"audioLanguage", "en-US"}, {"subtitlesOff", false}}));

  // With subtitlesOff true the reply leaves out the subtitle language that was sent, while the
  // audio language from the last save stays.
  auto off = Call("PUT", tracks, bob_, {{"subtitleLanguage", "fr"}, {"subtitlesOff", true}});
  ASSERT_EQ(off.status, 200) << off.body;
  EXPECT_EQ(off.JSON(), (json{{"audioLanguage", "en-US"}, {"subtitlesOff", true}}));

  // An empty audioLanguage clears it, and subtitlesOff is false again in the reply.
  auto fr = Call("PUT", tracks, bob_, {{"subtitleLanguage", "fr"}, {"audioLanguage", ""}});
  EXPECT_EQ(fr.JSON(), (json{{"subtitleLanguage", "fr"}, {"subtitlesOff", false}}));

  // "und" is refused with the same message as any other invalid tag.
  auto bad = Call("PUT", tracks, bob_, {{"subtitleLanguage", "und"}});
  EXPECT_EQ(bad.status, 422);
  EXPECT_EQ(bad.JSON()["detail"], "subtitle languages must be BCP 47 language tags");

  // DELETE answers 204 even when nothing is left to delete, so it can be repeated.
  EXPECT_EQ(Call("DELETE", tracks, bob_).status, 204);
  EXPECT_EQ(Call("DELETE", tracks, bob_).status, 204);
  // Forgotten: the next save starts from nothing.
  EXPECT_EQ(Call("PUT", tracks, bob_, json::object()).JSON(), (json{{"subtitlesOff", false}}));

  // Both PUT and DELETE check that the show exists before anything else.
  auto unknown = Call("PUT", "/api/shows/999/tracks", bob_, {{"audioLanguage", "ja"}});
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.JSON()["detail"], "show not found");
  EXPECT_EQ(Call("DELETE", "/api/shows/999/tracks", bob_).status, 404);
  // Without a cookie the request gets 401 even for a real show.
  EXPECT_EQ(Do(port_, "PUT", tracks, "{}").status, 401);
}

// Saves a subtitle track's timing for one person and, by an admin, for everyone; every reply gives
// the timing now in effect for the caller and whether it comes from the shared value.
TEST_F(PreferencesServe, SubtitleTimingForOneselfAndForEveryone) {
  // File 1 is the clip from SetUp, the library's only file.
  const std::string timing = "/api/files/1/subtitles/s2/timing";
  auto shared = Call("PUT", timing, ann_, {{"timingMs", 1500}, {"everyone", true}});
  ASSERT_EQ(shared.status, 200) << shared.body;
  EXPECT_EQ(shared.JSON(), (json{{"timingMs", 1500}, {"timingShared", true}}));

  // Bob's own zero wins over the shared 1500: a personal value is used even when it is zero.
  auto own = Call("PUT", timing, bob_, {{"timingMs", 0}});
  ASSERT_EQ(own.status, 200) << own.body;
  EXPECT_EQ(own.JSON(), (json{{"timingMs", 0}, {"timingShared", false}}));
  // Deleting Bob's own timing brings back the shared one, so the DELETE reply is 1500 and shared.
  auto reset = Call("DELETE", timing, bob_);
  ASSERT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(reset.JSON(), (json{{"timingMs", 1500}, {"timingShared", true}}));

  auto member = Call("PUT", timing, bob_, {{"timingMs", 300}, {"everyone", true}});
  EXPECT_EQ(member.status, 403);
  EXPECT_EQ(member.JSON()["detail"], "only admins can save a subtitle timing for everyone");

  // 60001 ms is refused as out of range.
  EXPECT_EQ(Call("PUT", timing, bob_, {{"timingMs", 60001}}).status, 422);
  // Each of these ids gets the same 404 and detail whether it is badly formed or just absent;
  // SCOPED_TRACE names the failing one.
  for (const char* track : {"s", "s01", "s-1", "x9", "q3", "s7", "d7"}) {
    SCOPED_TRACE(track);
    auto r = Call("PUT", std::string("/api/files/1/subtitles/") + track + "/timing", bob_, {{"timingMs", 100}});
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.JSON()["detail"], "no such subtitle track");
  }
  // An unknown file is reported as the file, not the track.
  EXPECT_EQ(Call("DELETE", "/api/files/9/subtitles/s2/timing", bob_).JSON()["detail"], "file not found");
  EXPECT_EQ(Do(port_, "DELETE", timing).status, 401);

  // Clearing the shared timing leaves everyone in step.
  auto cleared = Call("PUT", timing, ann_, {{"timingMs", 0}, {"everyone", true}});
  // A shared timing of zero is reported as not shared, and after Bob's DELETE he also falls back
  // to zero.
  EXPECT_EQ(cleared.JSON(), (json{{"timingMs", 0}, {"timingShared", false}}));
  EXPECT_EQ(Call("DELETE", timing, bob_).JSON(), (json{{"timingMs", 0}, {"timingShared", false}}));
}

}  // namespace
