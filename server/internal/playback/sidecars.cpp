/*
 * Finds subtitle files beside a video by listing the video's folder for names that start with the
 * video's base name and a dot and that end in a known subtitle extension. The part in between
 * gives the language and forced flag. Also maps extensions to container names and MIME types;
 * MimeType goes through containerOf, so the two always agree.
 */
#include "playback/sidecars.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "core/text.h"
#include "playback/language.h"

namespace pellucine::playback {

namespace {

// Everything from the last "." of a name; empty when there is none.
std::string_view Ext(std::string_view name) {
  size_t dot = name.rfind('.');
  // "a.en.srt" gives ".srt"; a name with no dot gives an empty view.
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string SidecarCodec(std::string_view ext) {
  std::string e = core::AsciiLower(ext);
  if (e == ".srt") return "subrip";
  if (e == ".ass" || e == ".ssa") return "ass";
  if (e == ".vtt") return "webvtt";
  return "";
}

}  // namespace

std::pair<std::string, bool> sidecarSubtitleLabels(std::string_view label) {
  std::string language;
  bool forced = false;
  size_t start = 0;
  // The "<=" runs the loop once even for an empty label; every exit goes through the break once no
  // further dot is found.
  while (start <= label.size()) {
    size_t dot = label.find('.', start);
    std::string piece = core::AsciiLower(label.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (piece == "forced") {
      forced = true;
    } else if (!piece.empty() && piece != "cc" && piece != "sdh" && piece != "default" && language.empty()) {
      if (auto tag = ParseLanguage(piece)) language = tag->canonical;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return {language, forced};
}

std::vector<Sidecar> FindSidecars(const std::string& video_path) {
  std::vector<Sidecar> out;
  size_t slash = video_path.rfind('/');
  // "Movie.mkv" lists ".", "/Movie.mkv" lists "/", and "/a/Movie.mkv" lists "/a".
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : video_path.substr(0, slash));
  std::string name = slash == std::string::npos ? video_path : video_path.substr(slash + 1);
  // Only the last extension is stripped: "Movie.mkv" becomes "Movie", and a name without a dot is
  // kept whole.
  std::string base = name.substr(0, name.size() - Ext(name).size());
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  // The trailing dot keeps "Movie2.en.srt" from matching a video named "Movie".
  std::string prefix = base + ".";
  std::string join = dir == "/" ? "/" : dir + "/";
  while (struct dirent* e = ::readdir(d)) {
    std::string entry = e->d_name;
    if (!entry.starts_with(prefix)) continue;
    std::string codec = SidecarCodec(Ext(entry));
    if (codec.empty()) continue;
    std::string path = join + entry;
    struct stat st {};
    // lstat reports a symlink as itself, so links are skipped along with folders.
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) continue;
    std::string_view label = std::string_view(entry).substr(0, entry.size() - Ext(entry).size());
    // "Movie.EN.forced.SRT" gives the label "EN.forced". For "Movie.srt" the label is "Movie",
    // which lacks the prefix and is passed whole.
    if (label.starts_with(prefix)) label.remove_prefix(prefix.size());
    auto [language, forced] = sidecarSubtitleLabels(label);
    out.push_back(Sidecar{path, language, codec, forced});
  }
  ::closedir(d);
  // readdir returns entries in no set order, so sorting by path keeps each sidecar's position
  // stable between calls.
  std::sort(out.begin(), out.end(), [](const Sidecar& a, const Sidecar& b) { return a.Path < b.Path; });
  return out;
}

std::string containerOf(std::string_view ext) {
  std::string e = core::AsciiLower(ext);
  if (e == ".mkv") return "mkv";
  if (e == ".mp4" || e == ".m4v" || e == ".mov") return "mp4";
  if (e == ".webm") return "webm";
  if (e == ".avi") return "avi";
  if (e == ".ts" || e == ".mts" || e == ".m2ts") return "mpegts";
  // Unknown extensions fall through with only the dot removed: ".flv" becomes "flv", and "" stays
  // "".
  if (e.starts_with(".")) e.erase(0, 1);
  return e;
}

std::string MimeType(std::string_view ext) {
  std::string c = containerOf(ext);
  if (c == "mkv") return "video/x-matroska";
  if (c == "mp4") return "video/mp4";
  if (c == "webm") return "video/webm";
  if (c == "avi") return "video/x-msvideo";
  if (c == "mpegts") return "video/mp2t";
  return "application/octet-stream";
}

}  // namespace pellucine::playback
