// Subtitle files beside a video, and the container and MIME type of a file by
// its extension.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "playback/profile.h"

namespace pellucine::playback {

// The subtitle files beside a video, sorted by path; their positions are the
// numbers of their "x" subtitle ids. Empty when the folder cannot be read.
std::vector<Sidecar> FindSidecars(const std::string& video_path);
// The language and forced flag a sidecar's label part ("en.forced") gives.
std::pair<std::string, bool> sidecarSubtitleLabels(std::string_view label);
// "mkv", "mp4", "webm", "avi", "mpegts", else the extension without its dot.
std::string containerOf(std::string_view ext);
std::string MimeType(std::string_view ext);

}  // namespace pellucine::playback
