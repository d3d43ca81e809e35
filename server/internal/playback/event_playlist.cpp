/*
 * Maintains the HLS event playlist of a session folder. parseEventPlaylistAt turns segment
 * durations into cumulative end times from a base. filterEventPlaylist rebuilds a playlist without
 * the segments that ended by an eviction time. The write helpers replace a file by writing a
 * private temporary and renaming it over the target. eventState combines these under s.playlistMu,
 * keeping s.playlist as the last text written while baseMs, baseBreaks and preparedMs carry the
 * times and discontinuity count the compacted file no longer shows.
 */
#include "playback/event_playlist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/fd_writer.h"
#include "core/os_error.h"
#include "core/text.h"
#include "playback/shared_files.h"

namespace pellucine::playback {

namespace {

constexpr std::string_view kInf = "#EXTINF:";
constexpr std::string_view kEndList = "#EXT-X-ENDLIST";
constexpr std::string_view kBreaksTag = "#EXT-X-DISCONTINUITY-SEQUENCE:";

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Only seg*.m4s lines count as segments; other URIs are ignored by both parsers.
bool IsSegmentLine(std::string_view line) {
  return StartsWith(line, "seg") && line.size() >= 4 && line.substr(line.size() - 4) == ".m4s";
}

// The whole milliseconds of an "#EXTINF:<seconds>,..." line, rounded half up;
// 0 when the number does not read.
int64_t InfMs(std::string_view line) {
  // For "#EXTINF:2.5,title" the text read is "2.5", giving 2500.
  std::string_view v = line.substr(kInf.size());
  v = v.substr(0, v.find(','));
  double seconds = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
  if (ec != std::errc() || end != v.data() + v.size() || v.empty()) return 0;
  return static_cast<int64_t>(seconds * 1000 + 0.5);
}

int64_t IntAfterColon(std::string_view line) {
  // A line without ':' is read whole, since npos + 1 wraps to 0.
  std::string_view v = line.substr(line.find(':') + 1);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || v.empty()) return 0;
  return n;
}

template <class Fn>
void EachLine(std::string_view text, Fn fn) {
  // A trailing newline yields one final empty piece; carriage returns stay in place.
  for (;;) {
    size_t nl = text.find('\n');
    fn(text.substr(0, nl));
    if (nl == std::string_view::npos) return;
    text.remove_prefix(nl + 1);
  }
}

// Writes bytes to a new file of mode 0600 at tmp (replacing a stale one).
core::Status WritePrivate(const std::string& tmp, std::string_view bytes) {
  ::unlink(tmp.c_str());
  // Together with the unlink above, O_EXCL makes a fresh file with this mode, and O_NOFOLLOW
  // refuses a link left at tmp.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return core::Fail(core::PathError("open", tmp, errno));
  core::FdWriter w(fd, tmp);
  auto wrote = w.Write(bytes);
  int closed = ::close(fd);
  // errno is saved before unlink can change it; a write error is reported ahead of a close error.
  int close_errno = errno;
  if (!wrote || closed != 0) {
    ::unlink(tmp.c_str());
    if (!wrote) return core::Fail(wrote.error());
    return core::Fail(core::PathError("close", tmp, close_errno));
  }
  return {};
}

// Renames tmp over path; a failed move removes tmp.
core::Status MoveIntoPlace(const std::string& tmp, const std::string& path) {
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return core::Fail(core::PathError("rename", tmp, err));
  }
  return {};
}

core::Status ReplaceWith(const std::string& tmp, const std::string& path, std::string_view bytes) {
  TRY(WritePrivate(tmp, bytes));
  return MoveIntoPlace(tmp, path);
}

}  // namespace

// Base 10000 with "#EXTINF:4," seg00000.m4s and "#EXTINF:2.5," seg00001.m4s gives ends 14000 and
// 16500. A segment without EXTINF adds 0, and a repeated name keeps its last end in ends but
// appears twice in entries.
eventPlaylistInfo parseEventPlaylistAt(std::string_view playlist, int64_t base_ms) {
  eventPlaylistInfo out;
  out.endMs = base_ms;
  int64_t pending = 0;
  EachLine(playlist, [&](std::string_view raw) {
    std::string_view line = core::Trim(raw);
    if (StartsWith(line, kInf)) {
      pending = InfMs(line);
    } else if (IsSegmentLine(line)) {
      out.endMs += pending;
      out.ends.insert_or_assign(std::string(line), out.endMs);
      out.entries.push_back({std::string(line), out.endMs});
      pending = 0;
    }
  });
  return out;
}

eventPlaylistInfo parseEventPlaylist(std::string_view playlist) { return parseEventPlaylistAt(playlist, 0); }

std::string filterEventPlaylist(std::string_view playlist, int64_t evicted_ms, int64_t base_ms,
                                std::string_view start_tag, int64_t breaks_before) {
  struct item {
    std::string_view inf;
    std::string_view name;
    bool discontinuity = false;
    int64_t end = 0;
  };
  // Header tags keep their last occurrence; lines matched by none of the branches below are
  // dropped.
  std::optional<std::string_view> target, map, independent, pending_inf;
  int64_t media_sequence = 0;
  int64_t discontinuities = 0;
  bool pending_break = false;
  bool ended = false;
  std::vector<item> items;
  EachLine(playlist, [&](std::string_view line) {
    if (StartsWith(line, "#EXT-X-TARGETDURATION:")) {
      target = line;
    } else if (StartsWith(line, "#EXT-X-MAP:")) {
      map = line;
    } else if (StartsWith(line, "#EXT-X-INDEPENDENT-SEGMENTS")) {
      independent = line;
    } else if (StartsWith(line, "#EXT-X-MEDIA-SEQUENCE:")) {
      media_sequence = IntAfterColon(line);
    } else if (StartsWith(line, "#EXT-X-DISCONTINUITY-SEQUENCE:")) {
      discontinuities = IntAfterColon(line);
    } else if (line == "#EXT-X-DISCONTINUITY") {
      pending_break = true;
    } else if (StartsWith(line, kInf)) {
      pending_inf = line;
    } else if (IsSegmentLine(line)) {
      int64_t start = items.empty() ? base_ms : items.back().end;
      items.push_back({pending_inf.value_or(""), line, pending_break, start + (pending_inf ? InfMs(*pending_inf) : 0)});
      pending_inf.reset();
      pending_break = false;
    } else if (line == kEndList) {
      ended = true;
    }
  });

  std::string out = "#EXTM3U\n#EXT-X-VERSION:7\n";
  auto put = [&out](std::string_view line) {
    out.append(line);
    out += '\n';
  };
  if (!start_tag.empty()) put(start_tag);
  if (target) put(*target);
  // Starting from the larger of the file's count and breaks_before keeps a count held outside the
  // file.
  discontinuities = std::max(discontinuities, breaks_before);
  size_t evicted = 0;
  // Ends of 4000, 8000 and 12000 with evicted_ms 8000 drop two items, raising the media sequence
  // by 2 and the discontinuity sequence once per dropped break.
  while (evicted < items.size() && items[evicted].end <= evicted_ms) {
    if (items[evicted].discontinuity) ++discontinuities;
    ++evicted;
  }
  put("#EXT-X-MEDIA-SEQUENCE:" + std::to_string(media_sequence + static_cast<int64_t>(evicted)));
  if (discontinuities > 0) put("#EXT-X-DISCONTINUITY-SEQUENCE:" + std::to_string(discontinuities));
  if (independent) put(*independent);
  if (map) put(*map);
  for (size_t i = evicted; i < items.size(); ++i) {
    if (items[i].discontinuity) put("#EXT-X-DISCONTINUITY");
    put(items[i].inf);
    put(items[i].name);
  }
  if (ended) put(kEndList);
  return out;
}

core::Status publishEventPlaylist(const std::string& path) {
  const std::string tmp = path + ".tmp";
  auto bytes = ReadShared(tmp);
  if (!bytes) {
    // A missing .tmp means nothing new to publish and is not an error.
    if (core::HasErrno(bytes.error(), ENOENT)) return {};
    return core::Fail(bytes.error());
  }
  auto parsed = parseEventPlaylist(*bytes);
  if (parsed.entries.empty()) return core::Fail("unfinished event playlist");
  std::string last = (std::filesystem::path(path).parent_path() / parsed.entries.back().name).string();
  struct stat st {};
  // The temporary is moved into place only once the last segment it lists can be stat'ed in the
  // playlist's folder; otherwise it stays and the call fails.
  if (::stat(last.c_str(), &st) != 0) return core::Fail(core::PathError("stat", last, errno));
  if (::rename(tmp.c_str(), path.c_str()) != 0) return core::Fail(core::PathError("rename", tmp, errno));
  return {};
}

std::string eventState::playlistPath() const { return (std::filesystem::path(s.Dir) / "index.m3u8").string(); }

void eventState::observePlaylist(std::string_view playlist) {
  // Ends are read from baseMs so they stay absolute after compaction. preparedMs only rises: a
  // failed compare_exchange reloads seen, and the loop stops once another thread has stored a
  // value at least as large.
  int64_t end = parseEventPlaylistAt(playlist, baseMs.load()).endMs;
  int64_t seen = preparedMs.load();
  while (end > seen && !preparedMs.compare_exchange_weak(seen, end)) {
  }
}

void eventState::compactPlaylist() {
  const int64_t evicted = evictedMs.load();
  const int64_t base = baseMs.load();
  // Nothing was evicted since the last compaction.
  if (base >= evicted) return;
  std::lock_guard lock(s.playlistMu);
  if (s.playlist.empty()) return;
  std::string rewritten = filterEventPlaylist(s.playlist, evicted, base, "", baseBreaks.load());
  // The file keeps no discontinuity sequence: FFmpeg's appending run reads
  // that tag as a discontinuity before the first segment and writes no
  // sequence of its own. The count is kept here instead.
  int64_t breaks = 0;
  if (auto at = rewritten.find(kBreaksTag); at != std::string::npos) {
    const size_t end = rewritten.find('\n', at);
    breaks = IntAfterColon(std::string_view(rewritten).substr(at, end - at));
    rewritten.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
  }
  const std::string path = playlistPath();
  const std::string tmp = path + ".resume";
  if (auto wrote = WritePrivate(tmp, rewritten); !wrote) {
    log.Warn("could not compact event playlist", {{"session", s.ID}, {"err", wrote.error()}});
    return;
  }
  if (auto moved = MoveIntoPlace(tmp, path); !moved) {
    log.Warn("could not publish compacted event playlist", {{"session", s.ID}, {"err", moved.error()}});
    return;
  }
  // State changes only after the new file is in place, so a failed write or move leaves the file,
  // text, base and count consistent with each other.
  baseBreaks.store(breaks);
  s.playlist = std::move(rewritten);
  baseMs.store(evicted);
}

core::Status eventState::finishPlaylist() {
  std::lock_guard lock(s.playlistMu);
  const std::string path = playlistPath();
  std::string bytes;
  // The file on disk wins; when it is gone, the text held in memory is finished instead.
  if (auto read = ReadShared(path)) {
    bytes = std::move(*read);
  } else if (core::HasErrno(read.error(), ENOENT)) {
    bytes = s.playlist;
  } else {
    return core::Fail(read.error());
  }
  if (bytes.empty()) return core::Fail("missing final event playlist");
  // An already finished playlist is left alone, so repeated calls are harmless.
  if (bytes.find(kEndList) != std::string::npos) return {};
  while (!bytes.empty() && (bytes.back() == '\r' || bytes.back() == '\n')) bytes.pop_back();
  bytes += "\n#EXT-X-ENDLIST\n";
  TRY(ReplaceWith(path + ".final", path, bytes));
  s.playlist = std::move(bytes);
  return {};
}

core::Status eventState::ensureAppendSource() {
  std::lock_guard lock(s.playlistMu);
  const std::string path = playlistPath();
  struct stat st {};
  // An existing playlist is kept; only a missing one is rebuilt from s.playlist under a .resume
  // name, and any other stat error fails.
  if (::stat(path.c_str(), &st) == 0) return {};
  if (errno != ENOENT) return core::Fail(core::PathError("stat", path, errno));
  if (s.playlist.empty()) return core::Fail("missing event playlist for continuation");
  return ReplaceWith(path + ".resume", path, s.playlist);
}

}  // namespace pellucine::playback
