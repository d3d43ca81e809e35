/*
 * Tests the automatic subtitle operation and the playback plans. The Automatic fixture puts a film
 * on disk with an encoded probe and gives it two users, with only ann opted in to English. It runs
 * a real subtitles::Service against a fake provider and wires them into PlaybackDeps, whose Known
 * hook answers from the test's own active_ set. Tests call automaticSubtitleOperation directly or
 * on threads, and use the fake's Hold, WaitHeld and Release to stop an attempt partway at the
 * search or download endpoint. LocalTrack reuses the fixture with a subtitle stream inside the
 * file, and Plans checks planPlayback's audio choices on a separate fixture.
 */
#include "api/subtitle_automatic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "api/playback_test_helpers.h"
#include "api/plans.h"
#include "api/preferences.h"
#include "api/problem.h"
#include "db/testing_fixture.h"
#include "opensubtitles/client.h"
#include "probe/media_info.h"
#include "settings/store.h"
#include "subtitles/service.h"
#include "support/fake_opensubtitles.h"
#include "support/temp_dir.h"

namespace pellucine::api {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::FakeOpenSubtitles;
using Sub_ = FakeOpenSubtitles::Sub;
using Result = core::Result<AutomaticSubtitleResult>;

// The request each remembered play carries: a profile of mp4 or mkv with h264 and aac, in subtitle
// mode auto.
playback::Request AutoRequest() {
  playback::Request r;
  r.profile.containers = {"mp4", "mkv"};
  r.profile.videoCodecs = {"h264"};
  r.profile.audioCodecs = {"aac"};
  r.subtitleMode = "auto";
  return r;
}

// Play ids here are sixteen hex digits; other tests vary only the last two.
constexpr const char* kPlay = "00000000000000a1";

// One film on disk with its probe, a person opted in to automatic English
// subtitles, the fake provider behind the real subtitle service, a tracker
// that knows the plays a test starts, and the register on a manual clock.
class Automatic : public ::testing::Test {
 protected:
  // LocalTrack overrides this with an empty SetUp so that it can Build with its own subtitle
  // stream.
  void SetUp() override { Build(Film({Audio(1, "en", true)})); }

  void Build(const probe::MediaInfo& info) {
    root_ = fs::path(tmp_.path()) / "films";
    fs::create_directories(root_);
    lib_ = f_.AddLibrary("movie", "Films", root_.string());
    // info_ must be set before NewFile, which encodes it as each new file's probe.
    info_ = info;
    file_ = NewFile("Heat.mkv");
    other_file_ = NewFile("Other.mkv");

    ann_ = auth::User{"sign-ann", "password", f_.AddUser("ann"), "ann", false};
    bob_ = auth::User{"sign-bob", "password", f_.AddUser("bob"), "bob", false};
    // Only ann gets subtitle preferences; bob has none.
    Prefer(ann_.ID, R"(["en"])");

    store_ = std::make_shared<settings::Store>(db::SettingsQueries(f_.db()));
    // The client talks to the fake's base URL, so every provider call can be counted and held.
    auto client = opensubtitles::NewWith("key", "Pellucine vtest", fake_.BaseURL(),
                                         std::make_shared<httpx::Limiter>(1e6, 1000));
    svc_ = std::make_shared<subtitles::Service>(db::SubtitleQueries(f_.db()), store_, client,
                                                (fs::path(tmp_.path()) / "downloaded").string(), core::Logger());
    // The default answer is one English, hash-matched subtitle, which the tests expect to come
    // back as track d1.
    fake_.SetResults({Sub_{.file_id = 101, .language = "en", .release = "Heat.1995", .hash_match = true}});

    deps_ = std::make_shared<PlaybackDeps>(f_.q());
    deps_->OnlineSubtitleService = svc_;
    // Copies each record from the service's List into a SubtitleDownload, one field at a time.
    deps_->OnlineSubtitleList = [s = svc_.get()](const core::Context& ctx, int64_t file_id) {
      std::vector<SubtitleDownload> out;
      for (const auto& d : s->List(ctx, file_id)) {
        out.push_back({d.ID, d.Path, d.Language, d.Release, d.HearingImpaired, d.Forced});
      }
      return out;
    };
    // Only a triple added by Play is known. The lock is needed because CallLater threads run this
    // while the test thread may still be calling Play.
    deps_->Known = [this](const std::string& play, int64_t user, int64_t file) -> core::Status {
      std::lock_guard lock(mu_);
      if (active_.contains({play, user, file})) return {};
      return core::Fail("no such play");
    };
    deps_->Settings = store_;
    // The register uses the manual clock_, so a test can age plays with Advance instead of
    // waiting.
    deps_->AutomaticSubtitles = std::make_shared<automaticSubtitlePlays>(&clock_);
  }

  // A video of the film's probe in the library.
  int64_t NewFile(const std::string& name) {
    const fs::path video = root_ / name;
    // Writes 256 << 10 = 262144 bytes, each one the name's first letter.
    std::ofstream(video, std::ios::binary) << std::string(256 << 10, name.front());
    auto p = db::CatalogueFixture::FileParams(lib_.ID, video.string());
    p.Probe = *probe::Encode(info_);
    return f_.AddFile(p).ID;
  }

  void TearDown() override {
    // Releasing both endpoints first lets any thread still blocked in the fake finish. Without
    // this, the joins below could wait forever.
    fake_.Release("/subtitles");
    fake_.Release("/download");
    // Join clears the threads it has already joined, so this joins only the ones still pending.
    for (auto& t : threads_) t.join();
  }

  void Prefer(int64_t user, const std::string& languages) {
    db::CatalogueFixture::Must(f_.q().UpsertUserPreference(f_.ctx(), user, "subtitles.languages", languages));
    db::CatalogueFixture::Must(f_.q().UpsertUserPreference(f_.ctx(), user, "subtitles.mode", "on"));
    db::CatalogueFixture::Must(f_.q().UpsertUserPreference(f_.ctx(), user, "subtitles.automaticDownload", "true"));
  }
  // A running, remembered play of the person.
  void Play(const auth::User& user, const std::string& play, int64_t file) {
    {
      std::lock_guard lock(mu_);
      active_.insert({play, user.ID, file});
    }
    // A play must be in both places: Known checks active_, and the register checks what remember
    // stored.
    plays().remember(user, file, play, AutoRequest(), true);
  }
  Result Call(const auth::User& user, const std::string& play, int64_t file, bool cancel = false) {
    // Every call runs on a background context. With cancel set, the operation cancels the play's
    // attempt instead of requesting one.
    return automaticSubtitleOperation(core::Context::Background(), *deps_, user, false, file, play, cancel);
  }
  // The call on a thread of its own; its answer lands in out.
  void CallLater(const auth::User& user, const std::string& play, Result& out) {
    // out is captured by reference, so the caller's Result must live until Join.
    threads_.emplace_back([this, user, play, &out] { out = Call(user, play, file_); });
  }
  void Join() {
    for (auto& t : threads_) t.join();
    threads_.clear();
  }
  // This is the same register the operation uses, so tests see its live state.
  automaticSubtitlePlays& plays() { return *deps_->AutomaticSubtitles; }
  // For example, file 1 and id d1 give "/api/files/1/subtitles/d1.vtt".
  std::string TrackURL(const std::string& id) {
    return "/api/files/" + std::to_string(file_) + "/subtitles/" + id + ".vtt";
  }

  db::CatalogueFixture f_;
  testsupport::TempDir tmp_;
  FakeOpenSubtitles fake_;
  // 24h * 365 * 30 puts the clock roughly thirty years past the epoch, not counting leap days.
  core::FakeClock clock_{core::TimePoint{} + 24h * 365 * 30};
  fs::path root_;
  probe::MediaInfo info_;
  db::Library lib_;
  int64_t file_ = 0, other_file_ = 0;
  auth::User ann_, bob_;
  std::shared_ptr<settings::Store> store_;
  std::shared_ptr<subtitles::Service> svc_;
  std::shared_ptr<PlaybackDeps> deps_;
  std::mutex mu_;
  // Each entry is a (play, user id, file id) triple that Known accepts.
  std::set<std::tuple<std::string, int64_t, int64_t>> active_;
  std::vector<std::thread> threads_;
};

TEST_F(Automatic, CallersShareOneAttemptAndLaterCallsReuseIt) {
  Play(ann_, kPlay, file_);
  fake_.Hold("/download");
  Result a, b;
  CallLater(ann_, kPlay, a);
  CallLater(ann_, kPlay, b);
  // Once the first download is held, the second caller either joins that attempt or arrives after
  // it ends. Either way, the counts below must stay at one search and one download.
  fake_.WaitHeld("/download", 1);
  fake_.Release("/download");
  Join();
  for (const Result* r : {&a, &b}) {
    ASSERT_TRUE(*r) << r->error().message();
    ASSERT_TRUE((*r)->track);
    EXPECT_EQ((*r)->track->id, "d1");
    EXPECT_EQ((*r)->track->url, TrackURL("d1"));
    EXPECT_EQ((*r)->track->source, "opensubtitles");
    EXPECT_EQ((*r)->error, "");
  }
  EXPECT_EQ(fake_.Count("/subtitles"), 1);
  EXPECT_EQ(fake_.Count("/download"), 1);

  // Snapshot of every provider call so far; the later call must not add to it.
  const int asked = fake_.APICount();
  auto later = Call(ann_, kPlay, file_);
  ASSERT_TRUE(later && later->track);
  EXPECT_EQ(later->track->id, "d1");
  EXPECT_EQ(fake_.APICount(), asked);
}

// Four attempts at once fill the register, so a fifth play's request is refused while they run.
TEST_F(Automatic, AFifthAttemptAtOnceIsBusy) {
  const std::vector<std::string> ids = {"00000000000000b1", "00000000000000b2", "00000000000000b3",
                                        "00000000000000b4", "00000000000000b5"};
  for (const auto& id : ids) Play(ann_, id, file_);
  fake_.Hold("/subtitles");
  std::vector<Result> out(4);
  for (int i = 0; i < 4; ++i) CallLater(ann_, ids[i], out[i]);
  fake_.WaitHeld("/subtitles", 1);
  while (plays().running() < 4) std::this_thread::yield();
  EXPECT_EQ(problemOf(Call(ann_, ids[4], file_)), std::make_pair(503, std::string("automatic subtitle downloads are busy")));
  fake_.Release("/subtitles");
  Join();
  for (const auto& r : out) {
    ASSERT_TRUE(r && r->track) << (r ? r->error : r.error().message());
    EXPECT_EQ(r->track->id, "d1");
  }
  // The four plays of the same file end up sharing a single download.
  EXPECT_EQ(fake_.Count("/download"), 1);
  EXPECT_EQ(plays().running(), 0);
}

// A cancel made while the search is held answers at once, and the held attempt then ends with
// neither a track nor an error.
TEST_F(Automatic, CancelEndsThePlaysRequestsAndHidesARunningResult) {
  Play(ann_, kPlay, file_);
  fake_.Hold("/subtitles");
  Result running;
  CallLater(ann_, kPlay, running);
  fake_.WaitHeld("/subtitles", 1);
  auto cancelled = Call(ann_, kPlay, file_, true);
  ASSERT_TRUE(cancelled) << cancelled.error().message();
  EXPECT_FALSE(cancelled->track);
  fake_.Release("/subtitles");
  Join();
  ASSERT_TRUE(running) << running.error().message();
  EXPECT_FALSE(running->track);
  EXPECT_EQ(running->error, "");
  // Once cancelled, the play can no longer request an automatic subtitle.
  EXPECT_EQ(problemOf(Call(ann_, kPlay, file_)),
            std::make_pair(409, std::string("this play cannot request an automatic subtitle")));
  // Cancelling needs no provider: it works without the service too.
  deps_->OnlineSubtitleService.reset();
  EXPECT_TRUE(Call(ann_, kPlay, file_, true));
}

// Each case differs from ann's running play in exactly one respect. Only a different sign-in gives
// the cannot-request detail; the other cases count as inactive plays.
TEST_F(Automatic, OnlyThePlaysOwnSignInAndFile) {
  Play(ann_, kPlay, file_);
  Play(bob_, "00000000000000c1", file_);
  auth::User ann_elsewhere = ann_;
  ann_elsewhere.SignInID = "sign-ann-2";
  struct Case {
    const char* name;
    auth::User user;
    std::string play;
    int64_t file;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"another person's play", ann_, "00000000000000c1", file_, "this play is no longer active"},
      {"another file", ann_, kPlay, other_file_, "this play is no longer active"},
      {"an unknown play", ann_, "00000000000000ff", file_, "this play is no longer active"},
      {"another sign-in", ann_elsewhere, kPlay, file_, "this play cannot request an automatic subtitle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(problemOf(Call(c.user, c.play, c.file)), std::make_pair(409, c.detail));
  }
  // No refusal ever reaches the provider.
  EXPECT_EQ(fake_.APICount(), 0);
}

TEST_F(Automatic, ALanguageChangedDuringTheAttemptGivesNothing) {
  Play(ann_, kPlay, file_);
  fake_.Hold("/download");
  Result r;
  CallLater(ann_, kPlay, r);
  fake_.WaitHeld("/download", 1);
  // Switching ann to French while the English download is held makes the finished result unusable
  // for her.
  Prefer(ann_.ID, R"(["fr"])");
  fake_.Release("/download");
  Join();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(r->track);
  EXPECT_EQ(r->error, "");
  EXPECT_EQ(fake_.Count("/download"), 1);  // spent, and kept for the file
}

// The provider's answer decides the download. A result is taken only if it is hash-matched and in
// the person's language, and a full subtitle is picked ahead of a forced one.
TEST_F(Automatic, OnlyHashMatchesInThePersonsLanguageAreDownloaded) {
  struct Case {
    const char* name;
    std::vector<Sub_> results;
    std::string want;  // the release downloaded; empty: none
  };
  const std::vector<Case> cases = {
      {"no hash match", {{.file_id = 201, .language = "en", .release = "a"}}, ""},
      {"another language", {{.file_id = 202, .language = "fr", .release = "b", .hash_match = true}}, ""},
      {"a full one before a forced one",
       {{.file_id = 203, .language = "en", .release = "forced", .hash_match = true, .foreign_parts_only = true},
        {.file_id = 204, .language = "en", .release = "full", .hash_match = true}},
       "full"},
  };
  int play = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int downloads = fake_.Count("/download");
    fake_.SetResults(c.results);
    // Each case gets its own play id: "00000000000000d1", then "…d2" and so on.
    const std::string id = "00000000000000d" + std::to_string(++play);
    // A file of its own: searches are kept per file and languages.
    const int64_t file = NewFile("Film" + std::to_string(play) + ".mkv");
    Play(ann_, id, file);
    auto r = Call(ann_, id, file);
    ASSERT_TRUE(r) << r.error().message();
    if (c.want.empty()) {
      EXPECT_FALSE(r->track);
      EXPECT_EQ(fake_.Count("/download"), downloads);
    } else {
      ASSERT_TRUE(r->track);
      EXPECT_EQ(r->track->release, c.want);
    }
  }
}

// Running out of downloads is not a failure: the result succeeds with no track and a note in
// error.
TEST_F(Automatic, NoDownloadsLeftIsANote) {
  Play(ann_, kPlay, file_);
  fake_.SetRemaining(0);
  auto r = Call(ann_, kPlay, file_);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(r->track);
  EXPECT_EQ(r->error, "No subtitle downloads left today.");
}

// Twelve hours after remember, the play can neither cancel nor request.
TEST_F(Automatic, APlayRememberedTwelveHoursAgoIsOver) {
  Play(ann_, kPlay, file_);
  clock_.Advance(12h);
  EXPECT_EQ(problemOf(Call(ann_, kPlay, file_, true)),
            std::make_pair(409, std::string("this play cannot cancel an automatic subtitle")));
  EXPECT_EQ(problemOf(Call(ann_, kPlay, file_)),
            std::make_pair(409, std::string("this play cannot request an automatic subtitle")));
  // The next new play prunes it.
  Play(ann_, "00000000000000e1", file_);
  // Pruning leaves only the new play in the register.
  EXPECT_EQ(plays().size(), 1u);
}

// Close must not wait for the provider: running() is already 0 while the search is still held. The
// attempt then ends with the search error as its note.
TEST_F(Automatic, ShutDownEndsARunningAttemptAndJoinsIt) {
  Play(ann_, kPlay, file_);
  fake_.Hold("/subtitles");
  Result r;
  CallLater(ann_, kPlay, r);
  fake_.WaitHeld("/subtitles", 1);
  plays().Close();  // returns with the provider still holding the search
  EXPECT_EQ(plays().running(), 0);
  Join();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->error, "Couldn't search for an automatic subtitle.");
}

// Each step keeps the earlier refusal in place, so the answers show the order of the checks. An
// unknown play wins over a missing service, and a missing service wins over the admins-only
// setting.
TEST_F(Automatic, RefusalsBeforeAnyAttempt) {
  Play(ann_, kPlay, file_);
  ASSERT_TRUE(store_->Set(f_.ctx(), "subtitles.downloads", "admins"));
  EXPECT_EQ(problemOf(Call(ann_, kPlay, file_)),
            std::make_pair(403, std::string("only admins can download subtitles on this server")));
  deps_->OnlineSubtitleService.reset();
  EXPECT_EQ(problemOf(Call(ann_, kPlay, file_)),
            std::make_pair(503, std::string("online subtitles are not available on this server")));
  deps_->Known = nullptr;
  EXPECT_EQ(problemOf(Call(ann_, kPlay, file_)), std::make_pair(409, std::string("this play is no longer active")));
}

// The file's own subtitle in the person's language decides without the provider.
class LocalTrack : public Automatic {
 protected:
  // Left empty so that Check can Build the film with the stream it is given.
  void SetUp() override {}
  // Builds a film whose only subtitle is stream, plays it and asks once. An empty want means no
  // track is expected. No search may happen in either case.
  void Check(const probe::SubtitleStream& stream, const std::string& want) {
    Build(Film({Audio(1, "en", true)}, {stream}));
    Play(ann_, kPlay, file_);
    auto r = Call(ann_, kPlay, file_);
    ASSERT_TRUE(r) << r.error().message();
    if (want.empty()) {
      EXPECT_FALSE(r->track);
    } else {
      ASSERT_TRUE(r->track);
      EXPECT_EQ(r->track->id, want);
      EXPECT_EQ(r->track->url, TrackURL(want));
    }
    EXPECT_EQ(r->error, "");
    EXPECT_EQ(fake_.Count("/subtitles"), 0);
  }
};

// A text stream at index 2 is served as track s2 through the usual subtitle URL.
TEST_F(LocalTrack, ATextTrackServesWithoutASearch) { Check(Sub(2, "subrip", "en"), "s2"); }
// A picture stream in the right language still yields no automatic track.
TEST_F(LocalTrack, APictureTrackGivesNothing) { Check(Sub(2, "hdmv_pgs_subtitle", "en", true), ""); }

// Some regions are kept, in lower case (pt-BR, zh-CN, zh-tw). Others fall back to the base
// language (en-GB gives en). Three-letter and old codes map to two letters, and anything
// unreadable or empty gives und.
TEST(ProviderSubtitleLanguage, RegionsKeptElseTheBaseLanguage) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"pt-BR", "pt-br"}, {"PT-PT", "pt-pt"}, {"zh-CN", "zh-cn"}, {"zh-tw", "zh-tw"}, {"en-GB", "en"},
      {"en-US", "en"},    {"eng", "en"},      {"ger", "de"},      {"iw", "he"},       {"fil", "fil"},
      {"zh-Hant", "zh"},  {"", "und"},        {"und", "und"},     {"not a tag", "und"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(providerSubtitleLanguage(in), want) << in;
}

// ---------------------------------------------------------------- plans

class Plans : public ::testing::Test {
 protected:
  // The library is created on the first call only; later films join it.
  int64_t AddFilm(const std::string& name, const probe::MediaInfo& info) {
    const fs::path root = fs::path(tmp_.path()) / "films";
    fs::create_directories(root);
    std::ofstream(root / name) << "video";
    if (lib_.ID == 0) lib_ = f_.AddLibrary("movie", "Films", root.string());
    auto p = db::CatalogueFixture::FileParams(lib_.ID, (root / name).string());
    p.Probe = *probe::Encode(info);
    return f_.AddFile(p).ID;
  }
  void Set(const std::string& key, const std::string& value) {
    db::CatalogueFixture::Must(f_.q().UpsertUserPreference(f_.ctx(), user_.ID, key, value));
  }
  // Plans one file with an mkv, h264 and aac profile. It returns null when planning fails or gives
  // anything but one plan.
  nlohmann::ordered_json Plan(int64_t id) {
    playback::Profile profile;
    profile.containers = {"mkv"};
    profile.videoCodecs = {"h264"};
    profile.audioCodecs = {"aac"};
    auto plans = planPlayback(f_.ctx(), deps_, user_, profile, {id}, false);
    EXPECT_TRUE(plans) << plans.error().message();
    if (!plans || plans->size() != 1) return nullptr;
    return plans->front();
  }

  db::CatalogueFixture f_;
  testsupport::TempDir tmp_;
  db::Library lib_;
  auth::User user_{"sign", "password", f_.AddUser("ann"), "ann", false};
  // Runs during member initialisation, so f_ must be declared before deps_. The capabilities offer
  // only the libx264 encoder.
  PlaybackDeps deps_ = [this] {
    PlaybackDeps d(f_.q());
    d.Capabilities = [](const core::Context&) {
      playback::Capabilities c = playback::defaultCaps();
      c.Encoders = {"libx264"};
      return c;
    };
    return d;
  }();
};

TEST_F(Plans, PreferredAudioAndItsReason) {
  const int64_t film = AddFilm("Heat.mkv", Film({Audio(1, "en", true), Audio(2, "fr")}));
  // With no preference, the default English track 1 plays.
  EXPECT_EQ(Plan(film)["audio"]["index"], 1);
  Set("audio.languages", R"(["fr"])");
  auto plan = Plan(film);
  EXPECT_EQ(plan["audio"]["index"], 2);
  ASSERT_FALSE(plan["reasons"].empty());
  // Choosing French sets the track, and the reason is appended last among the plan's reasons.
  EXPECT_EQ(plan["reasons"].back(), "audio track 2 (fr) from the person's audio languages");
}

TEST_F(Plans, TheShowsChoiceOfJapaneseAudio) {
  const int64_t episode_file = AddFilm("Show.S01E01.mkv", Film({Audio(1, "en", true), Audio(2, "ja")}));
  auto show = f_.AddShow(lib_.ID, 1399, "The Show");
  auto episode = f_.AddEpisode(f_.AddSeason(show.ID, 1), 1);
  f_.LinkEpisode(episode.ID, episode_file);
  Set("audio.languages", R"(["en"])");
  EXPECT_EQ(Plan(episode_file)["audio"]["index"], 1);
  db::ShowTrackChoice choice;
  choice.UserID = user_.ID;
  choice.TmdbID = 1399;
  choice.AudioLanguage = "ja";
  choice.UpdatedAt = "2024-01-01T00:00:00.000Z";
  db::CatalogueFixture::Must(db::SubtitleQueries(f_.db()).SetShowTrackChoice(f_.ctx(), choice));
  // The show's saved choice of Japanese wins over the person's English audio preference.
  EXPECT_EQ(Plan(episode_file)["audio"]["index"], 2);
}

TEST_F(Plans, DialogueBoost) {
  const int64_t film = AddFilm("Heat.mkv", Film({Audio(1, "en", true)}));
  Set("audio.dialogueBoost", "off");
  auto off = Plan(film);
  EXPECT_FALSE(off["audio"].contains("effects")) << off;
  // With dialogue boost off, the audio has no effects and the plan plays directly.
  EXPECT_EQ(off["mode"], "direct");
  Set("audio.dialogueBoost", "high");
  auto high = Plan(film);
  EXPECT_EQ(high["audio"]["effects"]["dialogue"], "high") << high;
  // A high boost adds a dialogue effect, so the audio can no longer be copied.
  EXPECT_EQ(high["audio"]["copy"], false);
}

}  // namespace
}  // namespace pellucine::api
