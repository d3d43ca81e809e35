// The sound settings' FFmpeg audio filter chain: a centre-channel boost for
// surround sources, a dialogue enhancer (or its fallback) for stereo, an
// equaliser otherwise; a compressor for loud sounds; a limiter at the end.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "playback/capabilities.h"

namespace pellucine::playback {

// Which of the filters the chains depend on are missing from FFmpeg's "-filters" list.
AudioFilters audioFiltersFrom(std::string_view filters);

// The chain for two levels ("medium", "high" or empty), the source layout and
// channel count, the target channel count and the missing filters; with the
// notes to add to the decision's reasons.
std::pair<std::string, std::vector<std::string>> EffectsFilter(const std::string& dialogue,
                                                               const std::string& loudness,
                                                               const std::string& source_layout, int source_channels,
                                                               int target_channels, const AudioFilters& missing);

// A weight rounded half up to three decimals, in its shortest decimal form.
std::string coefficient(double weight);

// The channels of a named layout ("5.1" -> FL+FR+FC+LFE+BL+BR), empty when unknown.
std::string layoutChannels(std::string_view name);
// Short layout names for sentences: "mono", "stereo", "5.1", "7.1", else "N channels".
std::string channelLayout(int channels);
// Filter layout names: the same short names, else "Nc".
std::string targetLayout(int channels);

}  // namespace pellucine::playback
