// For each hardware backend: how to decode on the device, open the device,
// hand software frames to it, and scale and tone-map without leaving it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "playback/profile.h"

namespace pellucine::playback {

// The device filters of a backend for a video plan, a tone-map flag and a pixel
// format, and the pixel format the frames leave in.
using filterFunc = std::function<std::pair<std::vector<std::string>, std::string>(
    const VideoPlan& video, bool tone_map, const std::string& pix_fmt)>;

struct pipeline {
  std::vector<std::string> decode;
  std::vector<std::string> devices;  // "-init_hw_device" def "-filter_hw_device" name
  std::string upload;
  bool sizeExpr = false;
  filterFunc filters;
};

// The render node of an adapter: /dev/dri/renderD(128+N) for an explicit index,
// else the first existing of renderD128..135, else empty.
std::string renderNode(std::optional<int64_t> index);
using renderNodeFunc = std::function<std::string(std::optional<int64_t>)>;

// The operating system the running build applies its rules for.
std::string_view runningOS();

std::vector<std::string> sizeOptions(bool size_expr, const VideoPlan& video);
std::string toneMapOptions(const std::string& pix_fmt);
bool keepsHDR(const VideoPlan& video);
// The upload filter, the device filters and, with download, the way back to
// software frames.
std::vector<std::string> gpuChain(bool download, const pipeline& p, const VideoPlan& video);
std::string strictDecodeFilter(const pipeline& p);
// The software tone-map chain.
std::vector<std::string> ToneMapFilters();

std::optional<pipeline> pipelineOnOS(std::string_view backend, std::optional<int64_t> index, std::string_view os,
                                     const renderNodeFunc& render_node);
std::optional<pipeline> pipelineOn(std::string_view backend, std::optional<int64_t> index);

// Device arguments and encoder options of an encoder on an adapter.
std::pair<std::vector<std::string>, std::vector<std::string>> encoderDeviceArgsOn(
    std::string_view encoder, std::optional<int64_t> index, std::string_view os, const renderNodeFunc& render_node);
std::pair<std::vector<std::string>, std::vector<std::string>> EncoderDeviceArgs(std::string_view encoder,
                                                                                std::optional<int64_t> index);
std::string EncoderUploadFilter(std::string_view encoder, std::optional<int64_t> index, bool ten_bit);

}  // namespace pellucine::playback
