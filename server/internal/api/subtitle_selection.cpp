/*
 * Builds a playback decision for a file and picks its audio and subtitle tracks.
 * withPreferredAudio may name an audio track from the person's languages, then Decide runs on the
 * file's extension. Downloaded subtitles are appended after the file's own tracks. In auto mode
 * PreferredSubtitle picks one track, and a burn-in-only pick causes a second Decide. decideTracks
 * returns the decision together with the request as it changed.
 */
#include <fmt/format.h>

#include "api/preferences.h"
#include "playback/audio.h"
#include "playback/decision.h"
#include "playback/subtitles_pref.h"

namespace pellucine::api {

// Keeps the dot: "/films/Heat.mkv" gives ".mkv". A dot before the last slash is not an extension,
// so "/a.b/file" gives "".
std::string extensionOf(const std::string& path) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot);
}

std::vector<playback::SubtitleTrack> downloadedTracks(const core::Context& ctx, const PlaybackDeps& deps,
                                                      int64_t file_id) {
  std::vector<playback::SubtitleTrack> out;
  // With no list function, a file has no downloaded tracks.
  if (!deps.OnlineSubtitleList) return out;
  for (const auto& d : deps.OnlineSubtitleList(ctx, file_id)) {
    out.push_back(downloadedTrack(d.ID, d.Language, d.Release, d.HearingImpaired, d.Forced));
  }
  return out;
}

std::pair<playback::Request, std::string> withPreferredAudio(const probe::MediaInfo* info,
                                                             const std::vector<std::string>& languages,
                                                             playback::Request req) {
  // A request that already names audio keeps it, and so does a request with no languages or no
  // probe.
  if (req.audioIndex || languages.empty() || !info) return {std::move(req), ""};
  auto found = playback::PreferredAudio(info->Audio, languages, req.profile);
  if (!found) return {std::move(req), ""};
  // The default track plays anyway: the request keeps naming none.
  if (*found == playback::DefaultAudioIndex(info->Audio)) return {std::move(req), ""};
  std::string language;
  for (const auto& s : info->Audio) {
    // If no stream has that index, language stays empty.
    if (s.Index == *found) language = s.Language;
  }
  req.audioIndex = *found;
  return {std::move(req), fmt::format("audio track {} ({}) from the person's audio languages", *found, language)};
}

// Returns empty when the decision's audio index is not among its listed tracks.
std::string selectedAudioLanguage(const playback::Decision& d) {
  for (const auto& t : d.audioTracks) {
    if (t.index == d.audio.index) return t.language;
  }
  return "";
}

std::pair<playback::Decision, playback::Request> decideTracks(const core::Context& ctx, const probe::MediaInfo& info,
                                                              const std::vector<playback::Sidecar>& sidecars,
                                                              const PlaybackDeps& deps, const db::MediaFile& file,
                                                              playback::Request req,
                                                              const playback::Capabilities& caps,
                                                              const trackPreferences& prefs) {
  auto [preferred, reason] = withPreferredAudio(&info, prefs.AudioLanguages, std::move(req));
  req = std::move(preferred);
  const std::string ext = extensionOf(file.Path);
  auto decide = [&] {
    playback::Decision d = playback::Decide(info, ext, sidecars, req, caps);
    if (!reason.empty()) d.reasons.push_back(reason);
    return d;
  };
  playback::Decision d = decide();
  // Decide lists the file's own tracks; downloads come after them, read once.
  const auto downloaded = downloadedTracks(ctx, deps, file.ID);
  d.subtitles.insert(d.subtitles.end(), downloaded.begin(), downloaded.end());

  std::string chosen = req.subtitleId;
  if (chosen.empty() && req.subtitleMode == "auto") {
    chosen = playback::PreferredSubtitle(d.subtitles, selectedAudioLanguage(d), prefs.AudioLanguages,
                                         prefs.Subtitles);
  }
  const playback::SubtitleTrack* track = nullptr;
  for (const auto& t : d.subtitles) {
    // An empty choice matches no track, so a request that neither names a subtitle nor uses auto
    // mode gets none.
    if (!chosen.empty() && t.id == chosen) {
      track = &t;
      break;
    }
  }
  if (!track) return {std::move(d), std::move(req)};
  // A picture subtitle only plays burned in: decide again with it named so
  // the burn-in is planned.
  if (track->burnInOnly && chosen != req.subtitleId) {
    req.subtitleId = chosen;
    d = decide();
    d.subtitles.insert(d.subtitles.end(), downloaded.begin(), downloaded.end());
  }
  // Set for any chosen track, whether it is burned in or not.
  d.subtitleId = chosen;
  return {std::move(d), std::move(req)};
}

}  // namespace pellucine::api
