/*
 * Opens and reads files that another process may be writing, publishes a finished playlist, and
 * reads a session's playlist with a cached fallback. ReadShared, openPlaylist and
 * Session::ReadPlaylist all open through OpenShared. ReadOpen then drains the open File to end of
 * file. finishPlaylist checks only the last bytes of the temporary playlist before renaming it
 * over the real one. ReadPlaylist holds playlistMu while it reads and refreshes the cached
 * playlist, and hands each result to the event when one is set.
 */
#include "playback/shared_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "core/os_error.h"
#include "playback/session.h"

namespace pellucine::playback {

namespace {

// The exact 16 bytes a finished playlist ends with, including the newline before and after the
// tag.
constexpr std::string_view kEndTail = "\n#EXT-X-ENDLIST\n";

core::Result<std::string> ReadOpen(const File& f, const std::string& path) {
  std::string out;
  char buf[16384];
  for (;;) {
    // A read may return fewer bytes than asked for, so the loop keeps appending until read returns
    // 0 at end of file; EINTR retries the same read.
    ssize_t n = ::read(f.fd(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Fail(core::PathError("read", path, errno));
    }
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

// The session's playlist as the playlist reader opens it.
core::Result<File> openPlaylist(const std::string& path) { return OpenShared(path); }

}  // namespace

core::Result<File> OpenShared(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::Fail(core::PathError("open", path, errno));
  return File(fd);
}

core::Result<std::string> ReadShared(const std::string& path) {
  File f = TRY(OpenShared(path));
  return ReadOpen(f, path);
}

core::Status finishPlaylist(const std::string& path) {
  const std::string tmp = path + ".tmp";
  auto opened = OpenShared(tmp);
  if (!opened) {
    if (core::HasErrno(opened.error(), ENOENT)) return {};
    return core::Fail(opened.error());
  }
  File f = std::move(*opened);
  struct stat st {};
  if (::fstat(f.fd(), &st) != 0) return core::Fail(core::PathError("stat", tmp, errno));
  std::string tail;
  // A file shorter than the tail leaves tail empty, so it fails as unfinished; the ten-byte case
  // in the tests goes this way.
  if (st.st_size >= static_cast<off_t>(kEndTail.size())) {
    tail.resize(kEndTail.size());
    ssize_t n;
    do {
      // Reads the last 16 bytes at offset st_size - 16; a file of exactly 16 bytes is read from
      // offset 0.
      n = ::pread(f.fd(), tail.data(), tail.size(), st.st_size - static_cast<off_t>(kEndTail.size()));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return core::Fail(core::PathError("read", tmp, errno));
    // A short read shrinks tail, so it cannot compare equal to the full tag.
    tail.resize(static_cast<size_t>(n));
  }
  // The descriptor is released and closed here so that a close error is reported against the
  // temporary name before any rename.
  if (::close(f.Release()) != 0) return core::Fail(core::PathError("close", tmp, errno));
  if (tail != kEndTail) {
    return core::Fail("unfinished HLS playlist " + std::filesystem::path(tmp).filename().string());
  }
  // rename replaces path in one step on the same filesystem, so a reader sees either the old or
  // the new playlist, never a mix.
  if (::rename(tmp.c_str(), path.c_str()) != 0) return core::Fail(core::PathError("rename", tmp, errno));
  return {};
}

core::Result<std::string> Session::ReadPlaylist() {
  std::lock_guard lock(playlistMu);
  auto opened = openPlaylist((std::filesystem::path(Dir) / "index.m3u8").string());
  if (!opened) {
    // Only a missing file with a non-empty cache falls back to the last bytes read; any other
    // error, or ENOENT before the first successful read, is returned.
    if (core::HasErrno(opened.error(), ENOENT) && !playlist.empty()) {
      if (event) event->observePlaylist(playlist);
      return playlist;
    }
    return core::Fail(opened.error());
  }
  std::string bytes = TRY(ReadOpen(*opened, (std::filesystem::path(Dir) / "index.m3u8").string()));
  // The cache changes only after a complete successful read, so a failed read keeps the previous
  // copy.
  playlist = bytes;
  if (event) event->observePlaylist(bytes);
  return bytes;
}

}  // namespace pellucine::playback
