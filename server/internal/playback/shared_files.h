// Reading the files FFmpeg is still writing or about to replace (playlists,
// init segments, pieces in the session folders), and publishing the playlist
// of a finished run. Every such open goes through OpenShared.
#pragma once

#include <string>

#include "core/error.h"
#include "playback/library_file.h"

namespace pellucine::playback {

// Opens path read-only for a file another process may be writing, renaming or
// deleting. On Linux a plain open; the one place where a platform needing
// sharing flags would set them. Errors carry the system's error number, so a
// missing file (ENOENT) can be told apart.
core::Result<File> OpenShared(const std::string& path);
// The whole file, read through OpenShared.
core::Result<std::string> ReadShared(const std::string& path);

// Moves path + ".tmp" into place as path when it ends with the end tag; no
// temporary file is no error; one without the tag fails with
// "unfinished HLS playlist <name>.tmp" and nothing moves.
core::Status finishPlaylist(const std::string& path);

}  // namespace pellucine::playback
