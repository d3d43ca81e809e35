// What a person's plays start with: their playback preferences (stored one
// row per key and following them across devices), the audio and subtitle
// track decision they steer, the sound and subtitles remembered per show,
// and the subtitle timings saved per file and track.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/operation.h"
#include "api/playback.h"
#include "core/context.h"
#include "core/error.h"
#include "playback/capabilities.h"
#include "playback/profile.h"
#include "playback/session.h"
#include "probe/media_info.h"

namespace pellucine::api {

// The playback endpoints' services, or 503 "playback is not available"
// in a process without them.
core::Result<const PlaybackDeps*> needPlayback(const std::shared_ptr<const PlaybackDeps>& deps);

// ---------------------------------------------------------------- preferences

// The part of a person's preferences that steers which tracks a play starts on.
struct trackPreferences {
  std::vector<std::string> AudioLanguages;
  playback::SubtitlePreferences Subtitles;
};

struct Preferences {
  std::map<std::string, std::string> Skip;
  bool AutoplayNext = true;
  int LiveTVReminderMinutes = 5;
  playback::SubtitlePreferences Subtitles;
  playback::AudioPreferences Audio;
  bool HideSpoilers = false;

  trackPreferences tracks() const;
};
void Describe(Record<Preferences>& r);

Preferences DefaultPreferences();
trackPreferences defaultTrackPreferences();

// The defaults overlaid with the person's stored rows; a stored value that
// fails its check is skipped. A failed read gives the error beside the
// untouched defaults.
std::pair<Preferences, std::optional<core::Error>> loadPreferences(const core::Context& ctx,
                                                                   const PlaybackDeps& deps, int64_t user_id);

// Canonical, de-duplicated tags in their first order; 422 for more than 16
// entries or an entry that is no language tag. word ("subtitle" or "audio")
// names the list in the messages.
core::Result<std::vector<std::string>> canonicalLanguages(const std::vector<std::string>& list,
                                                          const std::string& word);

struct UpdateSubtitlePreferences {
  std::optional<std::vector<std::string>> languages;
  std::optional<std::string> mode;
  std::optional<bool> foreignAudio;
  std::optional<bool> automaticDownload;
  std::optional<std::string> size;
};
void Describe(Record<UpdateSubtitlePreferences>& r);

struct UpdateAudioPreferences {
  std::optional<std::vector<std::string>> languages;
  std::optional<std::string> dialogueBoost;
  std::optional<std::string> reduceLoudSounds;
};
void Describe(Record<UpdateAudioPreferences>& r);

struct UpdatePreferences {
  std::optional<std::map<std::string, std::string>> skip;
  std::optional<bool> autoplayNext;
  std::optional<int> liveTVReminderMinutes;
  std::optional<UpdateSubtitlePreferences> subtitles;
  std::optional<UpdateAudioPreferences> audio;
  std::optional<bool> hideSpoilers;
};
void Describe(Record<UpdatePreferences>& r);

// The first 422 of an update, before anything is saved.
core::Status validatePreferencePatch(const UpdatePreferences& patch);
// Saves the update's fields whole or not at all.
core::Status savePreferencePatch(const core::Context& ctx, const PlaybackDeps& deps, int64_t user_id,
                                 const UpdatePreferences& patch);

// GET and PUT /api/me/preferences; deps none: they answer 503.
void registerPreferences(API& api, std::shared_ptr<const PlaybackDeps> deps);

// ---------------------------------------------------------------- track decision

// The request naming the person's preferred audio track when it is not the
// file's default, with the reason to add; the request unchanged and no
// reason otherwise.
std::pair<playback::Request, std::string> withPreferredAudio(const probe::MediaInfo* info,
                                                             const std::vector<std::string>& languages,
                                                             playback::Request req);

// The decision with the file's downloaded subtitles added and its starting
// subtitle named, and the request as finally decided.
std::pair<playback::Decision, playback::Request> decideTracks(const core::Context& ctx, const probe::MediaInfo& info,
                                                              const std::vector<playback::Sidecar>& sidecars,
                                                              const PlaybackDeps& deps, const db::MediaFile& file,
                                                              playback::Request req,
                                                              const playback::Capabilities& caps,
                                                              const trackPreferences& prefs);

// The extension of a path's last name, dot included; empty without one.
std::string extensionOf(const std::string& path);
// The file's stored online downloads as subtitle tracks, oldest first.
std::vector<playback::SubtitleTrack> downloadedTracks(const core::Context& ctx, const PlaybackDeps& deps,
                                                      int64_t file_id);

// The language of the decision's chosen audio track; empty when none matches.
std::string selectedAudioLanguage(const playback::Decision& d);

// ---------------------------------------------------------------- show track choices

struct ShowTracks {
  std::string AudioLanguage;
  std::string SubtitleLanguage;
  bool SubtitlesOff = false;
};
void Describe(Record<ShowTracks>& r);

// The person's choice for the show with that TMDB id; none without one.
core::Result<std::optional<ShowTracks>> showTracks(const core::Context& ctx, int64_t user_id, int64_t tmdb_id,
                                                   db::SubtitleQueries q);
// The preferences with the choice for the show of the file folded in;
// unchanged for a file that is no episode or a show without a choice.
core::Result<trackPreferences> withShowTracks(const core::Context& ctx, int64_t user_id, int64_t file_id,
                                              const PlaybackDeps& deps, trackPreferences prefs);
// An absent or empty tag as it is, else its canonical form (or the 422).
core::Result<std::optional<std::string>> trackLanguage(const std::optional<std::string>& tag,
                                                       const std::string& word);

// PUT and DELETE /api/shows/{id}/tracks; deps none: they answer 503.
void registerShowTracks(API& api, std::shared_ptr<const PlaybackDeps> deps);

// ---------------------------------------------------------------- subtitle timing

struct savedTiming {
  int64_t ms = 0;
  bool shared = false;
};

struct SubtitleTiming {
  int64_t timingMs = 0;
  bool timingShared = false;
};
void Describe(Record<SubtitleTiming>& r);

// The key a timing of a track is stored under, and the file it belongs to;
// 404 "no such subtitle track" for an id the file does not have.
core::Result<std::pair<std::string, db::MediaFile>> timingTrack(const core::Context& ctx, int64_t file_id,
                                                                const std::string& track, const PlaybackDeps& deps);
// The key of a decision's track id; empty for an "x" id beyond the sidecars.
std::string trackTimingKey(const std::string& id, const std::vector<playback::Sidecar>& sidecars);
// The timings that apply to the person: their own, else the shared ones.
core::Result<std::map<std::string, savedTiming>> fileTimings(const core::Context& ctx, int64_t user_id,
                                                             const PlaybackDeps& deps, const db::MediaFile& file);
core::Result<SubtitleTiming> effectiveTiming(const core::Context& ctx, int64_t user_id, const PlaybackDeps& deps,
                                             const db::MediaFile& file, const std::string& key);

// Sets each subtitle track's timing for the person; a failed read leaves
// the decision as it is (logged).
void withSubtitleTimings(const core::Context& ctx, int64_t user_id, const std::vector<playback::Sidecar>& sidecars,
                         playback::Decision& d, const PlaybackDeps& deps, const db::MediaFile& file);
// Applies a burned-in subtitle's timing in the session plan when the
// transcoder can; a failure burns the subtitle in unshifted (logged).
void withBurnInTiming(const core::Context& ctx, const std::vector<playback::Sidecar>& sidecars,
                      playback::Decision& d, playback::SessionPlan& plan, const PlaybackDeps& deps,
                      const db::MediaFile& file, const playback::Capabilities& caps);

// PUT and DELETE /api/files/{id}/subtitles/{track}/timing; deps none: they answer 503.
void registerSubtitleTiming(API& api, std::shared_ptr<const PlaybackDeps> deps);

}  // namespace pellucine::api
