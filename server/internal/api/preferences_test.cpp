/*
 * Tests the preferences API: canonicalising language lists, loading stored rows over the defaults,
 * validating and saving updates, choosing a play's starting audio and subtitle tracks from
 * preferences and per-show choices, and finding and applying subtitle timings. PreferenceStore
 * gives each test one user and PlaybackDeps built on the catalogue fixture's queries.
 * TrackDecision and Timing build on it, adding a library and a file; Timing also writes real video
 * and sidecar files into a temporary directory. Tests set the other PlaybackDeps members (download
 * lookups, subtitle cache, logger) as they need them. Most tests are tables of cases, each run
 * under SCOPED_TRACE so a failure names its case.
 */
#include "api/preferences.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <fstream>
#include <nlohmann/json.hpp>

#include "api/playback_test_helpers.h"
#include "api/problem.h"
#include "api/subtitle_cache_fake_test.h"
#include "db/testing_fixture.h"
#include "playback/capabilities.h"
#include "playback/sidecars.h"

namespace pellucine::api {
namespace {

namespace fs = std::filesystem;
using V = std::vector<std::string>;

// A patch that sets only the audio languages, leaving dialogueBoost and reduceLoudSounds absent,
// so only the list and the rules tied to it come into play.
UpdateAudioPreferences AudioLanguages(V list) {
  UpdateAudioPreferences a;
  a.languages = std::move(list);
  return a;
}

// A subtitle track with only its id set; the timing code in these tests matches tracks by id.
playback::SubtitleTrack Track(std::string id) {
  playback::SubtitleTrack t;
  t.id = std::move(id);
  return t;
}

// ---------------------------------------------------------------- languages

TEST(CanonicalLanguages, CanonicalisesDeduplicatesAndRefuses) {
  struct Case {
    V in;
    V want;          // when it passes
    std::string err;  // the 422 detail when it fails
  };
  // Every malformed tag in a subtitle list gives this one detail, whatever is wrong with it.
  const std::string tags = "subtitle languages must be BCP 47 language tags";
  // For example, {"en-us","EN-US","fr"} canonicalises to en-US, en-US, fr, and the second en-US is
  // dropped, leaving {"en-US","fr"}. An empty entry, surrounding whitespace, "und", a trailing
  // hyphen, an underscore, a lone "x" singleton and an over-long subtag are all refused, and 17
  // entries go over the limit of 16.
  const std::vector<Case> cases = {
      {{"en-us", "EN-US", "fr"}, {"en-US", "fr"}, ""},
      {{}, {}, ""},
      {{"zh-hant-tw", "ZH-hans"}, {"zh-Hant-TW", "zh-Hans"}, ""},
      // A well-formed tag of a language nobody registered still passes.
      {{"zz"}, {"zz"}, ""},
      // Deprecated and legacy codes take their preferred forms; ICU goes
      // further than older tables here (tl, sh, mo).
      {{"iw", "in", "i-klingon", "no-bok", "tl", "sh", "mo"}, {"he", "id", "tlh", "nb", "fil", "sr-Latn", "ro"}, ""},
      {{"en", ""}, {}, tags},
      {{" en"}, {}, tags},
      {{"en\t"}, {}, tags},
      {{"und"}, {}, tags},
      {{"en-"}, {}, tags},
      {{"en_US"}, {}, tags},
      {{"en-US-x"}, {}, tags},
      {{"en-" + std::string(62, 'a')}, {}, tags},
      {V(17, "en"), {}, "choose at most 16 subtitle languages"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    auto got = canonicalLanguages(c.in, "subtitle");
    if (c.err.empty()) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, c.want);
    } else {
      EXPECT_EQ(problemOf(got), std::make_pair(422, c.err));
    }
  }
  // The word argument changes only the list named in the message, not the checks.
  EXPECT_EQ(problemOf(canonicalLanguages({"und"}, "audio")),
            std::make_pair(422, std::string("audio languages must be BCP 47 language tags")));
  // Confirms the boundary list has exactly 16 entries, so the next check shows the limit of 16 is
  // inclusive.
  EXPECT_EQ(V(16, "en").size(), 16u);
  EXPECT_TRUE(canonicalLanguages(V(16, "en"), "audio"));
}

// ---------------------------------------------------------------- stored preferences

class PreferenceStore : public ::testing::Test {
 protected:
  // The deps carry only the fixture's queries; tests that need download lookups, a subtitle cache
  // or a logger set those members themselves.
  void SetUp() override {
    user_ = f_.AddUser("ann");
    deps_ = std::make_shared<PlaybackDeps>(f_.q());
  }
  // Writes a raw row straight through the queries, skipping validation, so tests can plant values
  // that would fail their check on load.
  void Store(const std::string& key, const std::string& value) {
    ASSERT_TRUE(f_.q().UpsertUserPreference(f_.ctx(), user_, key, value));
  }
  // Every stored row for the user as a key-to-value map, so a test can see exactly which keys a
  // save wrote.
  std::map<std::string, std::string> Stored() {
    std::map<std::string, std::string> out;
    for (const auto& row : db::CatalogueFixture::Must(f_.q().ListUserPreferences(f_.ctx(), user_))) {
      out[row.Key] = row.Value;
    }
    return out;
  }
  // The error part reports a failed read only; a rejected stored value is skipped silently, so it
  // is expected to be empty here.
  Preferences Load() {
    auto [p, err] = loadPreferences(f_.ctx(), *deps_, user_);
    EXPECT_FALSE(err);
    return p;
  }

  db::CatalogueFixture f_;
  int64_t user_ = 0;
  std::shared_ptr<PlaybackDeps> deps_;
};

// The expected defaults: "ask" for every skip kind except preview ("none"), subtitles in "forced"
// mode, audio adjustments "off". Subtitles carry no "size" key, so an empty size is left out of
// the JSON.
TEST_F(PreferenceStore, DefaultsInTheirJSON) {
  EXPECT_EQ(ToJSON(Load()),
            R"({"skip":{"commercial":"ask","credits":"ask","intro":"ask","preview":"none","recap":"ask"},)"
            R"("autoplayNext":true,"liveTVReminderMinutes":5,)"
            R"("subtitles":{"languages":[],"mode":"forced","foreignAudio":false,"automaticDownload":false},)"
            R"("audio":{"languages":[],"dialogueBoost":"off","reduceLoudSounds":"off"},"hideSpoilers":false})");
}

TEST_F(PreferenceStore, StoredValuesThatFailTheirCheckReadAsDefaults) {
  // Seventeen quoted "en" strings joined into a JSON array, one entry over the limit, so the whole
  // list is skipped.
  V seventeen(17, "\"en\"");
  std::string many = "[";
  for (size_t i = 0; i < seventeen.size(); ++i) many += (i ? "," : "") + seventeen[i];
  many += "]";
  // Stored key names differ from the JSON ones: the reminder is stored as "liveTV.reminderMinutes"
  // and hiding spoilers as "spoilers.hide".
  Store("autoplayNext", "TRUE");
  // 7 is not among the allowed 0, 1, 5, 10 or 15, so the reminder stays at 5.
  Store("liveTV.reminderMinutes", "7");
  Store("subtitles.size", "huge");
  Store("subtitles.languages", many);
  Store("audio.languages", R"(["ja","not a tag"])");
  // An unknown segment kind and an unknown skip mode are both dropped, leaving Skip equal to the
  // defaults.
  Store("skip.outro", "auto");
  Store("skip.intro", "sometimes");
  Store("subtitles.mode", "always");
  Store("audio.dialogueBoost", "max");
  // A key of another area is ignored by loading and causes no error.
  Store("rows.home", "[]");  // another area's key
  auto p = Load();
  auto d = DefaultPreferences();
  // "TRUE" does not fall back to the default true here: the stored row loads as false.
  EXPECT_FALSE(p.AutoplayNext);
  EXPECT_EQ(p.LiveTVReminderMinutes, 5);
  EXPECT_EQ(p.Subtitles.size, "");
  EXPECT_EQ(p.Subtitles.languages, V{});
  EXPECT_EQ(p.Audio.languages, V{});
  EXPECT_EQ(p.Skip, d.Skip);
  EXPECT_EQ(p.Subtitles.mode, "forced");
  EXPECT_EQ(p.Audio.dialogueBoost, "off");

  // Valid values overwrite the planted rows; the second load shows each one taking effect.
  Store("autoplayNext", "false");
  Store("liveTV.reminderMinutes", "15");
  Store("subtitles.size", "largest");
  // Stored lists are canonicalised and de-duplicated on load as well, giving {"en-US","fr"}.
  Store("subtitles.languages", R"(["en-us","fr","EN-US"])");
  Store("skip.intro", "auto-delay");
  Store("spoilers.hide", "true");
  p = Load();
  EXPECT_EQ(p.LiveTVReminderMinutes, 15);
  EXPECT_EQ(p.Subtitles.size, "largest");
  EXPECT_EQ(p.Subtitles.languages, (V{"en-US", "fr"}));
  EXPECT_EQ(p.Skip["intro"], "auto-delay");
  EXPECT_TRUE(p.HideSpoilers);
}

// Saving a non-empty audio list also stores subtitles.foreignAudio "true", but only for a person
// with neither subtitles.mode nor subtitles.foreignAudio stored; an earlier stored choice is kept
// as it was.
TEST_F(PreferenceStore, AudioLanguagesTurnOnForeignAudioOnlyForAPersonWhoNeverChose) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> before;
    V audio;
    std::optional<std::string> foreign;  // the stored "subtitles.foreignAudio" after
  };
  const std::vector<Case> cases = {
      {"never chose", {}, {"ja"}, "true"},
      {"chose a mode", {{"subtitles.mode", "on"}}, {"ja"}, std::nullopt},
      {"chose foreign audio", {{"subtitles.foreignAudio", "false"}}, {"ja"}, "false"},
      {"cleared languages", {}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh user for each case, so rows stored by earlier cases do not count as a choice.
    user_ = f_.AddUser("person " + c.name);
    for (const auto& [k, v] : c.before) Store(k, v);
    UpdatePreferences patch;
    patch.audio = AudioLanguages(c.audio);
    ASSERT_TRUE(savePreferencePatch(f_.ctx(), *deps_, user_, patch));
    auto stored = Stored();
    // The list is stored as its JSON text, so an emptied list is stored as "[]" and does not
    // trigger the rule.
    EXPECT_EQ(stored["audio.languages"], Json(c.audio).dump());
    auto it = stored.find("subtitles.foreignAudio");
    // A missing row is compared as nullopt, which tells "never written" apart from a stored
    // "false".
    EXPECT_EQ(it == stored.end() ? std::nullopt : std::optional(it->second), c.foreign);
  }
  // The rule stays out of an update that sets the mode itself.
  user_ = f_.AddUser("sets the mode too");
  UpdatePreferences patch;
  patch.audio = AudioLanguages({"ja"});
  // emplace creates a subtitles update holding only the mode, which is enough to keep the rule
  // out.
  patch.subtitles.emplace().mode = "off";
  ASSERT_TRUE(savePreferencePatch(f_.ctx(), *deps_, user_, patch));
  EXPECT_FALSE(Stored().contains("subtitles.foreignAudio"));
}

TEST_F(PreferenceStore, ValidationRefusesBeforeAnythingIsSaved) {
  struct Case {
    std::string body;
    std::string err;
  };
  const std::vector<Case> cases = {
      {R"({"skip":{"intro":"auto","outro":"ask"}})", "unknown segment kind outro"},
      {R"({"skip":{"intro":"later"}})", "unknown skip mode later for intro"},
      {R"({"liveTVReminderMinutes":7})", "liveTVReminderMinutes must be 0, 1, 5, 10 or 15"},
      {R"({"subtitles":{"mode":"always"}})", "subtitle mode must be off, forced or on"},
      {R"({"subtitles":{"languages":["en"," fr"]}})", "subtitle languages must be BCP 47 language tags"},
      {R"({"subtitles":{"size":"huge"}})", "subtitle size must be smaller, normal, larger or largest"},
      {R"({"audio":{"languages":["und"]}})", "audio languages must be BCP 47 language tags"},
      {R"({"audio":{"dialogueBoost":"max"}})", "dialogueBoost must be off, medium or high"},
      {R"({"audio":{"reduceLoudSounds":"max"}})", "reduceLoudSounds must be off, medium or high"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    UpdatePreferences patch;
    Errors errs;
    // Decodes each body the way a request would be read, with "body" as the error path.
    Codec<UpdatePreferences>::Decode(Json::parse(c.body), patch, errs, "body", {});
    // Decoding accepts every body, so each 422 below comes from validatePreferencePatch and not
    // from the codec.
    ASSERT_TRUE(errs.empty());
    auto st = validatePreferencePatch(patch);
    EXPECT_EQ(problemOf(st), std::make_pair(422, c.err));
  }
  // Only validation ran, so no row may exist for the user.
  EXPECT_TRUE(Stored().empty());
}

// Twenty threads save for the same user at once; every save must succeed, with none lost to
// contention.
TEST_F(PreferenceStore, ConcurrentSavesAllLand) {
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  for (int i = 0; i < 20; ++i) {
    threads.emplace_back([&, i] {
      UpdatePreferences patch;
      // Odd and even threads write different languages to the same key, so the final list depends
      // on which save lands last.
      patch.audio = AudioLanguages({i % 2 ? "ja" : "en"});
      patch.skip = std::map<std::string, std::string>{{"intro", "auto"}};
      if (!savePreferencePatch(f_.ctx(), *deps_, user_, patch)) ++failed;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  // Only skip.intro, the same in every patch, has a predictable final value.
  EXPECT_EQ(Stored()["skip.intro"], "auto");
}

// ---------------------------------------------------------------- track decision

playback::Capabilities Software() {
  // A software encoder with libass and overlay, so both text and picture subtitles can be burned
  // in.
  playback::Capabilities c = playback::defaultCaps();
  c.Encoders = {"libx264"};
  c.LibASS = true;
  c.Overlay = true;
  return c;
}

playback::Request Browser() {
  // A browser playing mp4 or mkv with H.264 video and AAC audio.
  playback::Request r;
  r.profile.containers = {"mp4", "mkv"};
  r.profile.videoCodecs = {"h264"};
  r.profile.audioCodecs = {"aac"};
  return r;
}

class TrackDecision : public PreferenceStore {
 protected:
  void SetUp() override {
    PreferenceStore::SetUp();
    // One film in a film library; the tests pass its probe directly instead of storing it.
    lib_ = f_.AddLibrary("movie", "Films", "/films");
    file_ = f_.AddFile(lib_.ID, "/films/Heat.mkv");
  }
  std::pair<playback::Decision, playback::Request> Decide(const probe::MediaInfo& info, playback::Request req,
                                                          const trackPreferences& prefs) {
    // No sidecars and the software capabilities, so only the probe, the request and the
    // preferences vary.
    return decideTracks(f_.ctx(), info, {}, *deps_, file_, std::move(req), Software(), prefs);
  }
  db::Library lib_;
  db::MediaFile file_;
};

TEST_F(TrackDecision, AudioLanguagesPickATrackOnlyWhenItIsNotTheDefault) {
  // Three audio tracks: an English default, Japanese, and one with no language tag.
  const auto film = Film({Audio(1, "en", true), Audio(2, "ja"), Audio(3, "")});
  struct Case {
    std::string name;
    V languages;
    std::optional<int> asked;
    std::optional<int> want;
    std::string reason;  // the last reason, when this step gave one
  };
  // English first matches the default track, so the request is left alone; Japanese first picks
  // track 2 and adds a reason; an index the request names is kept as it is; "de" matches nothing;
  // "und" does not match the untagged track.
  const std::vector<Case> cases = {
      {"english first keeps the default", {"en", "ja"}, std::nullopt, std::nullopt, ""},
      {"japanese first", {"ja", "en"}, std::nullopt, 2, "audio track 2 (ja) from the person's audio languages"},
      {"an explicit index wins", {"ja"}, 3, 3, ""},
      {"no language matches", {"de"}, std::nullopt, std::nullopt, ""},
      {"und never matches an untagged track", {"und"}, std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto req = Browser();
    req.audioIndex = c.asked;
    trackPreferences prefs;
    prefs.AudioLanguages = c.languages;
    auto [d, out] = Decide(film, req, prefs);
    EXPECT_EQ(out.audioIndex, c.want);
    if (c.reason.empty()) {
      // With no reason expected, no reason at all may mention the audio languages.
      for (const auto& r : d.reasons) EXPECT_EQ(r.find("audio languages"), std::string::npos) << r;
    } else {
      ASSERT_FALSE(d.reasons.empty());
      EXPECT_EQ(d.reasons.back(), c.reason);
    }
  }
  // Without probe information there is nothing to pick from, so no reason is added.
  EXPECT_EQ(withPreferredAudio(nullptr, {"ja"}, Browser()).second, "");
}

TEST_F(TrackDecision, StartingSubtitle) {
  // An English text subtitle and a French picture subtitle.
  const auto film = Film({Audio(1, "en", true)}, {Sub(3, "subrip", "en"), Sub(4, "hdmv_pgs_subtitle", "fr", true)});
  // One German download with id 7; it is appended as "d7", so every decision lists three subtitles
  // and "d7" is last.
  deps_->OnlineSubtitleList = [](const core::Context&, int64_t) {
    SubtitleDownload d;
    d.ID = 7;
    d.Language = "de";
    return std::vector<SubtitleDownload>{d};
  };
  trackPreferences on;
  on.Subtitles.mode = "on";
  on.Subtitles.languages = {"fr", "en"};
  struct Case {
    std::string name;
    std::string mode;
    std::string id;
    std::string want;
    bool burned = false;
  };
  // In "auto" mode the person's order fr, en picks s4, a picture subtitle, which is then burned in
  // and written back into the returned request. Asked ids are honoured, downloaded ones too, and
  // an id the file lacks names no subtitle.
  const std::vector<Case> cases = {
      {"languages in order, burned in by a second decision", "auto", "", "s4", true},
      {"an explicit id wins", "auto", "s3", "s3"},
      {"a downloaded id is found", "", "d7", "d7"},
      {"a missing id names none", "auto", "x5", ""},
      {"no mode and no id name none", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto req = Browser();
    req.subtitleMode = c.mode;
    req.subtitleId = c.id;
    auto [d, out] = Decide(film, req, on);
    EXPECT_EQ(d.subtitleId, c.want);
    ASSERT_EQ(d.subtitles.size(), 3u);
    EXPECT_EQ(d.subtitles.back().id, "d7");
    EXPECT_EQ(d.burnIn.has_value(), c.burned);
    if (c.burned) {
      EXPECT_EQ(d.burnIn->id, c.want);
      EXPECT_EQ(out.subtitleId, c.want);
    }
  }
  // Decide never sees downloads: a download asked burned in is not burned.
  auto req = Browser();
  req.subtitleId = "d7";
  req.burnIn = true;
  auto [d, out] = Decide(film, req, on);
  EXPECT_EQ(d.subtitleId, "d7");
  EXPECT_FALSE(d.burnIn);
}

TEST_F(TrackDecision, ShowChoicesFoldIntoTheTrackPreferences) {
  // An episode of the show with TMDB id 1399, linked through its season, next to the fixture's
  // film.
  auto tv = f_.AddLibrary("tv", "Series", "/tv");
  auto show = f_.AddShow(tv.ID, 1399, "Show");
  auto season = f_.AddSeason(show.ID, 1);
  auto episode = f_.AddFile(tv.ID, "/tv/Show/S01E01.mkv");
  f_.LinkEpisode(f_.AddEpisode(season, 1).ID, episode.ID);

  trackPreferences mine;
  mine.AudioLanguages = {"en", "ja"};
  mine.Subtitles.mode = "on";
  mine.Subtitles.languages = {"en"};
  struct Case {
    std::string name;
    std::optional<std::string> audio, subtitle;
    int64_t off;
    V audio_want;
    std::string mode_want;
    V subtitles_want;
  };
  // A show audio language moves to the front of {en, ja}; subtitlesOff 1 turns the mode off but
  // keeps the languages; a show subtitle language with subtitles on goes first, giving {fr, en},
  // with mode on.
  const std::vector<Case> cases = {
      {"audio ja goes first", "ja", std::nullopt, 0, {"ja", "en"}, "on", {"en"}},
      {"subtitles off", std::nullopt, "fr", 1, {"en", "ja"}, "off", {"en"}},
      {"a subtitle language turns them on", std::nullopt, "fr", 0, {"en", "ja"}, "on", {"fr", "en"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces the person's one choice for the show, so the last case's row is what
    // showTracks reads below.
    ASSERT_TRUE(f_.q().SetShowTrackChoice(f_.ctx(), {user_, 1399, c.audio, c.subtitle, c.off, "2026-01-01T00:00:00.000Z"}));
    auto got = withShowTracks(f_.ctx(), user_, episode.ID, *deps_, mine);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->AudioLanguages, c.audio_want);
    EXPECT_EQ(got->Subtitles.mode, c.mode_want);
    EXPECT_EQ(got->Subtitles.languages, c.subtitles_want);
    // A film is no episode: nothing changes.
    auto film = withShowTracks(f_.ctx(), user_, file_.ID, *deps_, mine);
    ASSERT_TRUE(film);
    EXPECT_EQ(film->AudioLanguages, mine.AudioLanguages);
    EXPECT_EQ(film->Subtitles.mode, "on");
  }
  auto shown = showTracks(f_.ctx(), user_, 1399, deps_->Queries);
  ASSERT_TRUE(shown && *shown);
  // The absent audio language is left out of the JSON, and subtitlesOff false is written.
  EXPECT_EQ(ToJSON(**shown), R"({"subtitleLanguage":"fr","subtitlesOff":false})");
  // A show without a choice gives no value rather than an error.
  EXPECT_FALSE(*showTracks(f_.ctx(), user_, 1400, deps_->Queries));
}

TEST(TrackLanguage, EmptyMeansForgetAndTagsAreCanonical) {
  EXPECT_EQ(*trackLanguage(std::nullopt, "audio"), std::nullopt);
  // An empty tag is passed through unchanged rather than refused, so it can stand for forgetting
  // the language.
  EXPECT_EQ(*trackLanguage(std::string(), "audio"), std::string());
  EXPECT_EQ(*trackLanguage(std::string("EN-us"), "audio"), std::string("en-US"));
  EXPECT_EQ(problemOf(trackLanguage(std::string("und"), "subtitle")),
            std::make_pair(422, std::string("subtitle languages must be BCP 47 language tags")));
}

// ---------------------------------------------------------------- subtitle timing

class Timing : public PreferenceStore {
 protected:
  void SetUp() override {
    PreferenceStore::SetUp();
    // Real files: the video and two SRT sidecars, so FindSidecars can find them on disk.
    root_ = fs::path(tmp_.path()) / "films";
    lib_ = f_.AddLibrary("movie", "Films", root_.string());
    video_ = Write(root_ / "Heat.mkv", "video");
    Write(root_ / "Heat.en.srt", "1\n");
    Write(root_ / "Heat.fr.srt", "1\n");
    auto p = db::CatalogueFixture::FileParams(lib_.ID, video_);
    // Probe streams: a picture subtitle s2 and a text subtitle s3, both English.
    probe::MediaInfo info = Film({Audio(1, "en", true)}, {Sub(2, "hdmv_pgs_subtitle", "en", true),
                                                          Sub(3, "subrip", "en")});
    // The probe is stored encoded in the file row, which timingTrack reads to check stream ids.
    p.Probe = *probe::Encode(info);
    file_ = f_.AddFile(p);
  }
  std::string Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  // A user of nullopt saves a shared timing; size is the file size the timing was saved against.
  void Save(std::optional<int64_t> user, const std::string& key, int64_t ms, int64_t size) {
    ASSERT_TRUE(f_.q().InsertSubtitleTiming(f_.ctx(), {user, file_.ID, key, ms, size}));
  }
  playback::Decision Tracks() {
    playback::Decision d;
    // Two stream tracks and two sidecar tracks, in the order their indices are checked below.
    for (const char* id : {"s2", "s3", "x0", "x1"}) d.subtitles.push_back(Track(id));
    return d;
  }

  testsupport::TempDir tmp_;
  fs::path root_;
  db::Library lib_;
  std::string video_;
  db::MediaFile file_;
};

TEST_F(Timing, TrackIdsAndKeys) {
  struct Case {
    std::string track;
    std::string key;  // empty: 404 "no such subtitle track"
  };
  // Stream ids must match a probed subtitle index exactly: no leading zero, sign or overflow.
  // Sidecar ids index the sorted sidecars, x0 for Heat.en.srt and x1 for Heat.fr.srt, and are
  // keyed by file name. "d7" gives 404 while no download lookup is set.
  const std::vector<Case> cases = {
      {"s3", "s3"}, {"s2", "s2"}, {"x0", "x:Heat.en.srt"}, {"x1", "x:Heat.fr.srt"},
      {"s", ""},    {"s01", ""},  {"s-1", ""},             {"s+3", ""},
      {"x9", ""},   {"x2", ""},   {"q3", ""},              {"s4", ""},
      {"d7", ""},   {"s99999999999999999999", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.track);
    auto got = timingTrack(f_.ctx(), file_.ID, c.track, *deps_);
    if (c.key.empty()) {
      EXPECT_EQ(problemOf(got), std::make_pair(404, std::string("no such subtitle track")));
    } else {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(got->first, c.key);
      EXPECT_EQ(got->second.ID, file_.ID);
    }
  }
  // A download lookup that knows only id 7, so "d7" is keyed as itself and "d8" is refused.
  deps_->OnlineSubtitles = [](const core::Context&, int64_t, int64_t id) -> core::Result<SubtitleDownload> {
    if (id != 7) return core::Fail("no rows");
    SubtitleDownload d;
    d.ID = 7;
    return d;
  };
  EXPECT_EQ(timingTrack(f_.ctx(), file_.ID, "d7", *deps_)->first, "d7");
  EXPECT_EQ(problemOf(timingTrack(f_.ctx(), file_.ID, "d8", *deps_)).first, 404);
  // An unknown file fails before its track is looked at, with another 404 detail.
  EXPECT_EQ(problemOf(timingTrack(f_.ctx(), 9999, "s3", *deps_)),
            std::make_pair(404, std::string("file not found")));
}

TEST_F(Timing, OwnTimingsWinAndFollowTheirSidecar) {
  // Shared and own rows for the same two keys, all saved against the current file size.
  Save(std::nullopt, "s3", 1500, file_.Size);
  Save(user_, "s3", 0, file_.Size);
  Save(std::nullopt, "x:Heat.fr.srt", -700, file_.Size);
  Save(user_, "x:Heat.fr.srt", 2500, file_.Size);
  auto sidecars = playback::FindSidecars(video_);
  auto d = Tracks();
  withSubtitleTimings(f_.ctx(), user_, sidecars, d, *deps_, file_);
  // An own 0 hides the shared 1500; the sidecar's own timing wins.
  EXPECT_EQ(d.subtitles[1].timingMs, 0);
  EXPECT_EQ(d.subtitles[3].timingMs, 2500);
  EXPECT_FALSE(d.subtitles[3].timingShared);
  auto own = effectiveTiming(f_.ctx(), user_, *deps_, file_, "s3");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->timingMs, 0);
  EXPECT_FALSE(own->timingShared);

  // Another person reads the shared ones.
  int64_t bob = f_.AddUser("bob");
  d = Tracks();
  withSubtitleTimings(f_.ctx(), bob, sidecars, d, *deps_, file_);
  // Bob has no own rows, so he gets the shared values, marked as shared.
  EXPECT_EQ(d.subtitles[1].timingMs, 1500);
  EXPECT_TRUE(d.subtitles[1].timingShared);
  EXPECT_EQ(d.subtitles[3].timingMs, -700);

  // A new sidecar sorts first: Heat.fr.srt is x2 now and keeps its timing.
  Write(root_ / "Heat.de.srt", "1\n");
  sidecars = playback::FindSidecars(video_);
  ASSERT_EQ(sidecars.size(), 3u);
  d = Tracks();
  d.subtitles.push_back(Track("x2"));
  withSubtitleTimings(f_.ctx(), user_, sidecars, d, *deps_, file_);
  // With de, en and fr sorted, x1 is now Heat.en.srt, which has no timing, so it reads 0.
  EXPECT_EQ(d.subtitles[3].timingMs, 0) << "x1 is another file now";
  EXPECT_EQ(d.subtitles[4].timingMs, 2500);
  EXPECT_EQ(trackTimingKey("x2", sidecars), "x:Heat.fr.srt");
  EXPECT_EQ(trackTimingKey("x3", sidecars), "");
  // A download id is its own key and needs no sidecar.
  EXPECT_EQ(trackTimingKey("d4", sidecars), "d4");

  // A file of another size has its streams elsewhere: old timings go unread.
  file_.Size += 1;
  d = Tracks();
  withSubtitleTimings(f_.ctx(), bob, sidecars, d, *deps_, file_);
  for (const auto& t : d.subtitles) EXPECT_EQ(t.timingMs, 0) << t.id;
  // fileTimings itself returns nothing when the size differs.
  EXPECT_TRUE(fileTimings(f_.ctx(), user_, *deps_, file_)->empty());
}

TEST_F(Timing, BurnedInSubtitles) {
  auto cache = std::make_shared<FakeCache>();
  std::vector<std::string> logged;
  // Captures each log line, so a test can check that a failed conversion is logged exactly once.
  deps_->Log = core::Logger(core::level::kDebug, core::Logger::Format::kText,
                            [&](std::string_view line) { logged.emplace_back(line); });
  const auto sidecars = playback::FindSidecars(video_);
  // A decision whose chosen track carries a 1200 ms timing and is copied into burnIn; s3 is marked
  // subrip, so it counts as a text track.
  auto burning = [&](const std::string& id) {
    playback::Decision d = Tracks();
    for (auto& t : d.subtitles) {
      if (t.id == id) t.timingMs = 1200;
      if (t.id == "s3") t.codec = "subrip";
    }
    for (const auto& t : d.subtitles) {
      if (t.id == id) d.burnIn = t;
    }
    return d;
  };
  struct Case {
    std::string name;
    std::string id;
    bool image = false;
    int burn_in = -1;
    std::string file;
    bool overlay = true;
    bool with_cache = true;
    bool failing = false;
    int64_t plan_timing = 0;
    std::string plan_file;  // the plan's BurnInFile after
    bool applied = false;
  };
  // A picture with overlay takes the timing in the plan; without overlay nothing is applied. Text
  // subtitles, from the file or a sidecar, go through a shifted cache file instead, with plan
  // timing 0. No cache leaves the subtitle unshifted, and a failing cache burns the original
  // sidecar in unshifted and logs once.
  const std::vector<Case> cases = {
      {"picture with overlay", "s2", true, 2, "", true, true, false, 1200, "", true},
      {"picture without overlay", "s2", true, 2, "", false, true, false, 0, "", false},
      {"text in the file", "s3", false, 3, "", true, true, false, 0, "/cache/" + std::to_string(file_.ID) + "-s3.shifted",
       true},
      {"a sidecar", "x1", false, -1, "/films/Heat.fr.srt", true, true, false, 0,
       "/cache/" + std::to_string(file_.ID) + "-x1.shifted", true},
      {"no cache", "s3", false, 3, "", true, false, false, 0, "", false},
      {"a failing cache", "x1", false, -1, "/films/Heat.fr.srt", true, true, true, 0, "/films/Heat.fr.srt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = burning(c.id);
    playback::SessionPlan plan;
    plan.BurnIn = c.burn_in;
    plan.BurnInImage = c.image;
    plan.BurnInFile = c.file;
    auto caps = Software();
    caps.Overlay = c.overlay;
    // A null cache stands for a process without a subtitle cache.
    deps_->Subtitles = c.with_cache ? cache : nullptr;
    cache->fail = c.failing ? std::optional(core::Error("conversion failed")) : std::nullopt;
    logged.clear();
    withBurnInTiming(f_.ctx(), sidecars, d, plan, *deps_, file_, caps);
    EXPECT_EQ(plan.BurnInTimingMs, c.plan_timing);
    EXPECT_EQ(plan.BurnInFile, c.plan_file);
    EXPECT_EQ(d.burnIn->timingApplied, c.applied);
    for (const auto& t : d.subtitles) EXPECT_EQ(t.timingApplied, c.applied && t.id == c.id) << t.id;
    EXPECT_EQ(logged.size() == 1 && logged[0].find("subtitles burned in without their timing") != std::string::npos,
              c.failing);
  }
  // The fake cache records each request; this one converts the fr sidecar to WebVTT shifted by
  // 1200 ms.
  EXPECT_NE(std::find(cache->calls.begin(), cache->calls.end(),
                      "shifted " + std::to_string(file_.ID) + "-x1 webvtt 1200 WEBVTT\n\nsidecar 1 webvtt Heat.fr.srt\n"),
            cache->calls.end());

  // A copied picture needs no burn-in timing.
  auto d = burning("s2");
  // With the video copied nothing is re-encoded, so the plan gets no burn-in timing.
  d.video.copy = true;
  playback::SessionPlan plan;
  plan.BurnIn = 2;
  plan.BurnInImage = true;
  withBurnInTiming(f_.ctx(), sidecars, d, plan, *deps_, file_, Software());
  EXPECT_EQ(plan.BurnInTimingMs, 0);
}

}  // namespace
}  // namespace pellucine::api
