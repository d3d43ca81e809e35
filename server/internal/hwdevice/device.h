// Which hardware backend and adapter choices are valid on which operating
// system, with the texts users see when a choice is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/error.h"

namespace pellucine::hwdevice {

// The operating system this build applies the rules for.
inline constexpr std::string_view kOS = "linux";

// Checks a backend ("", "auto", "software", "videotoolbox", "nvenc", "qsv",
// "vaapi", "amf") and an optional adapter index (absent or -1: the backend's
// default adapter) for the operating system os ("darwin", "linux", "windows").
core::Status ValidateOn(std::string_view backend, std::optional<int64_t> index, std::string_view os);

// ValidateOn for the operating system the server runs on.
core::Status Validate(std::string_view backend, std::optional<int64_t> index);

// The stored form of an adapter index: absent for absent or -1, else the value.
std::optional<int64_t> Index(std::optional<int64_t> index);

}  // namespace pellucine::hwdevice
