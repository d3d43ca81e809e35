/*
 * Reads, checks and writes a signed-in user's playback preferences, which are stored as key/value
 * rows, and registers GET and PUT /api/me/preferences. loadPreferences starts from
 * DefaultPreferences and applies each stored row whose key it knows and whose value passes the
 * same allowed lists; other rows are ignored. The PUT handler checks the whole patch with
 * validatePreferencePatch, then savePreferencePatch writes the changed keys in one transaction.
 * The handler then reads everything back for the reply. canonicalLanguages serves both the check
 * of incoming lists and the reading of stored ones.
 */
#include "api/preferences.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "api/access.h"
#include "db/domain.h"
#include "events/bus.h"
#include "playback/language.h"

namespace pellucine::api {

namespace {

constexpr const char* kSegmentKinds[] = {"intro", "recap", "credits", "preview", "commercial"};
constexpr const char* kSkipModes[] = {"none", "ask", "auto", "auto-delay"};
constexpr int kReminderMinutes[] = {0, 1, 5, 10, 15};
constexpr const char* kSubtitleModes[] = {"off", "forced", "on"};
constexpr const char* kSubtitleSizes[] = {"smaller", "normal", "larger", "largest"};
constexpr const char* kEffectLevels[] = {"off", "medium", "high"};
// Both incoming and stored language lists are capped at 16 entries.
constexpr size_t kMaxLanguages = 16;
// Longer tags are refused before they reach CanonicalTag.
constexpr size_t kMaxTagBytes = 64;

template <class List, class V>
bool oneOf(const List& list, const V& v) {
  // Works for the int arrays and for the const char* arrays compared against std::string values.
  return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

bool reminderMinutes(int v) { return oneOf(kReminderMinutes, v); }

// A stored decimal integer, the whole text.
std::optional<int> storedInt(const std::string& v) {
  int n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // Rejects empty text, trailing characters ("5x") and out-of-range numbers. from_chars skips no
  // whitespace and accepts no "+", so " 10" and "+5" fail, while "10" gives 10.
  if (ec != std::errc() || p != v.data() + v.size() || v.empty()) return std::nullopt;
  return n;
}

// A stored JSON array of language tags that passes the language check.
std::optional<std::vector<std::string>> storedLanguages(const std::string& v) {
  // A parse that doesn't throw: invalid JSON gives a discarded value, which isn't an array.
  Json j = Json::parse(v, nullptr, false);
  if (!j.is_array()) return std::nullopt;
  std::vector<std::string> list;
  for (const auto& e : j) {
    if (!e.is_string()) return std::nullopt;
    list.push_back(e.get<std::string>());
  }
  // One bad tag drops the whole list, so the default stays; valid tags come back canonical, with
  // duplicates removed.
  auto ok = canonicalLanguages(list, "stored");
  if (!ok) return std::nullopt;
  return *ok;
}

std::string encodedLanguages(const std::vector<std::string>& list) {
  // The replace handler swaps invalid UTF-8 for replacement characters instead of throwing while
  // dumping.
  return Json(list).dump(-1, ' ', false, Json::error_handler_t::replace);
}

const char* boolText(bool v) { return v ? "true" : "false"; }

struct PreferencesOutput {
  Preferences body;
};
void Describe(Record<PreferencesOutput>& r) { r.Body(&PreferencesOutput::body); }

struct UpdatePreferencesInput {
  UpdatePreferences body;
};
void Describe(Record<UpdatePreferencesInput>& r) { r.Body(&UpdatePreferencesInput::body); }

}  // namespace

core::Result<const PlaybackDeps*> needPlayback(const std::shared_ptr<const PlaybackDeps>& deps) {
  // Both preference routes answer 503 when no playback dependencies were given.
  if (!deps) return core::Fail(NewError(503, "playback is not available"));
  return deps.get();
}

// ---------------------------------------------------------------- records

void Describe(Record<playback::SubtitlePreferences>& r) {
  r.Name("SubtitlePreferences", "playback");
  r.Field("languages", &playback::SubtitlePreferences::languages);
  r.Field("mode", &playback::SubtitlePreferences::mode);
  r.Field("foreignAudio", &playback::SubtitlePreferences::foreignAudio);
  r.Field("automaticDownload", &playback::SubtitlePreferences::automaticDownload);
  r.Field("size", &playback::SubtitlePreferences::size, {.omit_empty = true});
}

void Describe(Record<playback::AudioPreferences>& r) {
  r.Name("AudioPreferences", "playback");
  r.Field("languages", &playback::AudioPreferences::languages);
  r.Field("dialogueBoost", &playback::AudioPreferences::dialogueBoost);
  r.Field("reduceLoudSounds", &playback::AudioPreferences::reduceLoudSounds);
}

void Describe(Record<Preferences>& r) {
  r.Name("Preferences");
  r.Field("skip", &Preferences::Skip,
          {.doc = "Per segment kind: none (no button), ask (a Skip button), auto (skip at once) or auto-delay (skip "
                  "after 3 s)."});
  r.Field("autoplayNext", &Preferences::AutoplayNext, {.doc = "Play the next episode by itself after the credits."});
  r.Field("liveTVReminderMinutes", &Preferences::LiveTVReminderMinutes,
          {.doc = "Minutes before a programme starts that a Live TV reminder comes: 0, 1, 5, 10 or 15 (API level 15).",
           .required = false});
  r.Field("subtitles", &Preferences::Subtitles,
          {.doc = "The person's subtitle languages, starting mode and opt-in automatic download (API level 18).",
           .required = false});
  r.Field("audio", &Preferences::Audio,
          {.doc = "The person's audio languages: a play that names no audioIndex starts on the best track in the "
                  "first of them the file has (API level 21).",
           .required = false});
  r.Field("hideSpoilers", &Preferences::HideSpoilers,
          {.doc = "The person asked not to see what happens in episodes they haven't watched. The server hides "
                  "nothing; each app hides what it draws for those episodes. Off by default (API level 34).",
           .required = false});
}

void Describe(Record<UpdateSubtitlePreferences>& r) {
  r.Name("UpdateSubtitlePreferences");
  r.Field("languages", &UpdateSubtitlePreferences::languages,
          {.doc = "Ordered BCP 47 languages. An empty list clears them.", .omit_empty = true,
           .max_length = kMaxLanguages});
  r.Field("mode", &UpdateSubtitlePreferences::mode, {.doc = "off, forced or on.", .omit_empty = true});
  r.Field("foreignAudio", &UpdateSubtitlePreferences::foreignAudio,
          {.doc = "With mode forced, subtitles as on does when the audio isn't in the person's languages. From API "
                  "level 21; older servers reject it.",
           .omit_empty = true});
  r.Field("automaticDownload", &UpdateSubtitlePreferences::automaticDownload,
          {.doc = "Allow exact-file automatic downloads, off by default.", .omit_empty = true});
  r.Field("size", &UpdateSubtitlePreferences::size,
          {.doc = "smaller, normal, larger or largest. From apiLevel 35; older servers reject it.",
           .omit_empty = true});
}

void Describe(Record<UpdateAudioPreferences>& r) {
  r.Name("UpdateAudioPreferences");
  r.Field("languages", &UpdateAudioPreferences::languages,
          {.doc = "Ordered BCP 47 languages. An empty list clears them. Saving languages for a person who never "
                  "saved a subtitle mode also turns on subtitles.foreignAudio.",
           .omit_empty = true, .max_length = kMaxLanguages});
  r.Field("dialogueBoost", &UpdateAudioPreferences::dialogueBoost,
          {.doc = "off, medium or high. From apiLevel 35; older servers reject it.", .omit_empty = true});
  r.Field("reduceLoudSounds", &UpdateAudioPreferences::reduceLoudSounds,
          {.doc = "off, medium or high. From apiLevel 35; older servers reject it.", .omit_empty = true});
}

void Describe(Record<UpdatePreferences>& r) {
  r.Name("UpdatePreferencesInputBody");
  r.Field("skip", &UpdatePreferences::skip, {.doc = "Kinds to change; others keep their setting.", .omit_empty = true});
  r.Field("autoplayNext", &UpdatePreferences::autoplayNext, {.omit_empty = true});
  r.Field("liveTVReminderMinutes", &UpdatePreferences::liveTVReminderMinutes,
          {.doc = "0, 1, 5, 10 or 15.", .omit_empty = true});
  r.Field("subtitles", &UpdatePreferences::subtitles,
          {.doc = "Subtitle fields to change; omitted fields keep their values (API level 18).", .omit_empty = true});
  r.Field("audio", &UpdatePreferences::audio,
          {.doc = "Audio fields to change; omitted fields keep their values. From API level 21; older servers "
                  "reject it.",
           .omit_empty = true});
  r.Field("hideSpoilers", &UpdatePreferences::hideSpoilers,
          {.doc = "From API level 34; older servers reject it.", .omit_empty = true});
}

// ---------------------------------------------------------------- defaults and reading

trackPreferences Preferences::tracks() const { return trackPreferences{Audio.languages, Subtitles}; }

Preferences DefaultPreferences() {
  Preferences p;
  // Every segment kind starts at "ask", and then previews are set to "none".
  for (const char* kind : kSegmentKinds) p.Skip[kind] = "ask";
  p.Skip["preview"] = "none";
  // Subtitles start in forced mode until the person saves a mode.
  p.Subtitles.mode = "forced";
  return p;
}

trackPreferences defaultTrackPreferences() { return DefaultPreferences().tracks(); }

std::pair<Preferences, std::optional<core::Error>> loadPreferences(const core::Context& ctx,
                                                                   const PlaybackDeps& deps, int64_t user_id) {
  Preferences p = DefaultPreferences();
  auto rows = PlaybackAreaQueries(deps.Queries).ListUserPreferences(ctx, user_id);
  // On a query error the defaults come back together with the error, and both routes then fail.
  if (!rows) return {p, rows.error()};
  for (const auto& row : *rows) {
    const std::string& k = row.Key;
    const std::string& v = row.Value;
    if (k.starts_with("skip.")) {
      // "skip.intro" gives "intro"; an unknown kind or mode is ignored.
      std::string kind = k.substr(5);
      if (oneOf(kSegmentKinds, kind) && oneOf(kSkipModes, v)) p.Skip[kind] = v;
    } else if (k == "autoplayNext") {
      // Any stored value other than "true" reads as false.
      p.AutoplayNext = v == "true";
    } else if (k == "spoilers.hide") {
      p.HideSpoilers = v == "true";
    } else if (k == "liveTV.reminderMinutes") {
      if (auto n = storedInt(v); n && reminderMinutes(*n)) p.LiveTVReminderMinutes = *n;
    } else if (k == "subtitles.languages") {
      if (auto list = storedLanguages(v)) p.Subtitles.languages = std::move(*list);
    } else if (k == "subtitles.mode") {
      if (oneOf(kSubtitleModes, v)) p.Subtitles.mode = v;
    } else if (k == "subtitles.foreignAudio") {
      p.Subtitles.foreignAudio = v == "true";
    } else if (k == "subtitles.automaticDownload") {
      p.Subtitles.automaticDownload = v == "true";
    } else if (k == "subtitles.size") {
      if (oneOf(kSubtitleSizes, v)) p.Subtitles.size = v;
    } else if (k == "audio.languages") {
      if (auto list = storedLanguages(v)) p.Audio.languages = std::move(*list);
    } else if (k == "audio.dialogueBoost") {
      if (oneOf(kEffectLevels, v)) p.Audio.dialogueBoost = v;
    } else if (k == "audio.reduceLoudSounds") {
      if (oneOf(kEffectLevels, v)) p.Audio.reduceLoudSounds = v;
    }
  }
  return {p, std::nullopt};
}

core::Result<std::vector<std::string>> canonicalLanguages(const std::vector<std::string>& list,
                                                          const std::string& word) {
  // The count is checked before duplicates are removed, so 17 entries fail even if several of them
  // are the same language.
  if (list.size() > kMaxLanguages) {
    return core::Fail(NewError(422, "choose at most 16 " + word + " languages"));
  }
  std::vector<std::string> out;
  for (const auto& entry : list) {
    // Refused rather than trimmed: what is stored is what was meant.
    bool spaced = !entry.empty() && (std::isspace(static_cast<unsigned char>(entry.front())) ||
                                     std::isspace(static_cast<unsigned char>(entry.back())));
    std::optional<std::string> tag;
    // Empty entries, entries over 64 bytes and spaced entries never reach CanonicalTag, and they
    // fail as non-tags.
    if (!entry.empty() && entry.size() <= kMaxTagBytes && !spaced) tag = playback::CanonicalTag(entry);
    if (!tag) return core::Fail(NewError(422, word + " languages must be BCP 47 language tags"));
    // A duplicate after canonicalising is dropped, and the first one keeps its place.
    if (std::find(out.begin(), out.end(), *tag) == out.end()) out.push_back(std::move(*tag));
  }
  return out;
}

// ---------------------------------------------------------------- updating

core::Status validatePreferencePatch(const UpdatePreferences& patch) {
  // The first failing field decides the error; nothing is written until the whole patch passes.
  if (patch.skip) {
    for (const auto& [kind, mode] : *patch.skip) {
      if (!oneOf(kSegmentKinds, kind)) return core::Fail(NewError(422, "unknown segment kind " + kind));
      if (!oneOf(kSkipModes, mode)) {
        return core::Fail(NewError(422, "unknown skip mode " + mode + " for " + kind));
      }
    }
  }
  if (patch.liveTVReminderMinutes && !reminderMinutes(*patch.liveTVReminderMinutes)) {
    return core::Fail(NewError(422, "liveTVReminderMinutes must be 0, 1, 5, 10 or 15"));
  }
  if (const auto& s = patch.subtitles) {
    if (s->mode && !oneOf(kSubtitleModes, *s->mode)) {
      return core::Fail(NewError(422, "subtitle mode must be off, forced or on"));
    }
    // Only the check matters here; the canonical list is built again when saving.
    if (s->languages) TRY(canonicalLanguages(*s->languages, "subtitle"));
    if (s->size && !oneOf(kSubtitleSizes, *s->size)) {
      return core::Fail(NewError(422, "subtitle size must be smaller, normal, larger or largest"));
    }
  }
  if (const auto& a = patch.audio) {
    if (a->languages) TRY(canonicalLanguages(*a->languages, "audio"));
    if (a->dialogueBoost && !oneOf(kEffectLevels, *a->dialogueBoost)) {
      return core::Fail(NewError(422, "dialogueBoost must be off, medium or high"));
    }
    if (a->reduceLoudSounds && !oneOf(kEffectLevels, *a->reduceLoudSounds)) {
      return core::Fail(NewError(422, "reduceLoudSounds must be off, medium or high"));
    }
  }
  return {};
}

core::Status savePreferencePatch(const core::Context& ctx, const PlaybackDeps& deps, int64_t user_id,
                                 const UpdatePreferences& patch) {
  // Ordered by key, which is also the order of the writes.
  std::map<std::string, std::string> rows;
  if (patch.skip) {
    for (const auto& [kind, mode] : *patch.skip) rows["skip." + kind] = mode;
  }
  if (patch.autoplayNext) rows["autoplayNext"] = boolText(*patch.autoplayNext);
  if (patch.hideSpoilers) rows["spoilers.hide"] = boolText(*patch.hideSpoilers);
  if (patch.liveTVReminderMinutes) rows["liveTV.reminderMinutes"] = std::to_string(*patch.liveTVReminderMinutes);
  bool sets_subtitle_mode = false;
  if (const auto& s = patch.subtitles) {
    // The stored list is the canonical one, encoded as a JSON array.
    if (s->languages) rows["subtitles.languages"] = encodedLanguages(TRY(canonicalLanguages(*s->languages, "subtitle")));
    if (s->mode) rows["subtitles.mode"] = *s->mode;
    if (s->foreignAudio) rows["subtitles.foreignAudio"] = boolText(*s->foreignAudio);
    if (s->automaticDownload) rows["subtitles.automaticDownload"] = boolText(*s->automaticDownload);
    if (s->size) rows["subtitles.size"] = *s->size;
    // Sending a mode or foreignAudio counts as choosing how subtitles start, so this patch makes
    // no foreignAudio default.
    sets_subtitle_mode = s->mode || s->foreignAudio;
  }
  bool audio_languages = false;
  if (const auto& a = patch.audio) {
    if (a->languages) {
      auto list = TRY(canonicalLanguages(*a->languages, "audio"));
      // An empty list clears the languages without turning on foreignAudio.
      audio_languages = !list.empty();
      rows["audio.languages"] = encodedLanguages(list);
    }
    if (a->dialogueBoost) rows["audio.dialogueBoost"] = *a->dialogueBoost;
    if (a->reduceLoudSounds) rows["audio.reduceLoudSounds"] = *a->reduceLoudSounds;
  }
  // A patch with nothing to change starts no transaction.
  if (rows.empty()) return {};

  return db::Transaction(ctx, deps.Queries.db(), [&](db::SettingsQueries& q) -> core::Status {
    // A person who picks audio languages and never chose how subtitles
    // start gets subtitles for audio they don't understand.
    if (audio_languages && !sets_subtitle_mode) {
      // The stored rows are read inside the transaction, before this patch's own writes.
      auto stored = TRY(q.ListUserPreferences(ctx, user_id));
      bool chose = std::any_of(stored.begin(), stored.end(), [](const db::ListUserPreferencesRow& row) {
        return row.Key == "subtitles.mode" || row.Key == "subtitles.foreignAudio";
      });
      // Added to the same map, so it is written in key order with the rest.
      if (!chose) rows["subtitles.foreignAudio"] = "true";
    }
    // Returns at the first failing upsert.
    for (const auto& [key, value] : rows) TRY(q.UpsertUserPreference(ctx, user_id, key, value));
    return {};
  });
}

// ---------------------------------------------------------------- endpoints

void registerPreferences(API& api, std::shared_ptr<const PlaybackDeps> deps) {
  Register<Empty, PreferencesOutput>(
      api,
      {.method = "GET", .path = "/api/me/preferences", .operation_id = "getPreferences",
       .summary = "Get the signed-in user's playback preferences", .tags = {"users"}},
      [deps](httpd::Request& r, Empty&) -> core::Result<PreferencesOutput> {
        // The signed-in user is checked first, so a request without one gets that error rather
        // than the 503.
        auto user = TRY(currentUser(r));
        const PlaybackDeps* d = TRY(needPlayback(deps));
        auto [prefs, err] = loadPreferences(r.ctx, *d, user.ID);
        if (err) return core::Fail(*err);
        return PreferencesOutput{std::move(prefs)};
      });

  Register<UpdatePreferencesInput, PreferencesOutput>(
      api,
      {.method = "PUT", .path = "/api/me/preferences", .operation_id = "updatePreferences",
       .summary = "Change the signed-in user's playback preferences", .tags = {"users"},
       .max_body_bytes = kSmallBodyBytes, .errors = {422}},
      [deps](httpd::Request& r, UpdatePreferencesInput& in) -> core::Result<PreferencesOutput> {
        auto user = TRY(currentUser(r));
        const PlaybackDeps* d = TRY(needPlayback(deps));
        TRY(validatePreferencePatch(in.body));
        TRY(savePreferencePatch(r.ctx, *d, user.ID, in.body));
        // Every save of the lead time, changed or not, tells the person's
        // clients to read their reminders again.
        if (in.body.liveTVReminderMinutes && d->Bus) {
          d->Bus->Publish("live.reminders.changed", Json::object(), events::Audience{user.ID, true, false});
        }
        // The reply is read back from storage, so it shows canonical values merged with the
        // defaults.
        auto [prefs, err] = loadPreferences(r.ctx, *d, user.ID);
        if (err) return core::Fail(*err);
        return PreferencesOutput{std::move(prefs)};
      });
}

}  // namespace pellucine::api
