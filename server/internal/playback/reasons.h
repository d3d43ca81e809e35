// Sorts a decision's reason sentences into short kinds for the playback
// statistics. It reads the wording alone: the sentences are stored with each
// play, so their wording is a stored format.
#pragma once

#include <string>
#include <string_view>

namespace pellucine::playback {

// The kind of a reason ("video-format", "bitrate", "resolution", "audio-format",
// "audio-channels", "subtitles", "audio-track", "container", "other"), or empty
// for a sentence that only notes what was done.
std::string ReasonKind(std::string_view sentence);
// Whether a sentence fits a shape: pieces between "*" found in order, the first
// as a prefix.
bool shapeMatches(std::string_view sentence, std::string_view shape);

}  // namespace pellucine::playback
