// Audio: choosing a stream by the person's languages, and what a converted
// track becomes (FLAC, E-AC-3/AC-3 or AAC) with its FFmpeg arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playback/profile.h"
#include "probe/media_info.h"

namespace pellucine::playback {

// The best stream in the first preferred language the file has; nullopt when
// no language matches.
std::optional<int> PreferredAudio(const std::vector<probe::AudioStream>& streams,
                                  const std::vector<std::string>& languages, const Profile& profile);
// Commentary and description tracks, which nobody chooses by language.
bool SecondaryAudio(const probe::AudioStream& stream);
// The profile decodes the stream within its channel limit.
bool copyableAudio(const probe::AudioStream& stream, const Profile& profile);
// "pcm" for every pcm_ codec, else the codec.
std::string audioKey(std::string_view codec);

// What a converted track becomes.
AudioPlan audioTarget(bool video_copied, bool flac_barred, const probe::AudioStream& stream, const Profile& profile);
// The sentence a conversion earns, or empty.
std::string audioReason(const AudioPlan& plan);
// FFmpeg's audio arguments for a plan.
std::vector<std::string> audioEncodeArgs(const AudioPlan& plan);
// FFmpeg 5.1's MP4 muxer treats FLAC as experimental: writing FLAC into MP4 or
// fMP4, copied or encoded, needs these arguments. Empty for other codecs.
std::vector<std::string> mp4AudioStrictArgs(std::string_view codec);

}  // namespace pellucine::playback
