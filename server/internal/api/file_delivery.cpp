// A library file's bytes outside HLS: the direct-play stream with byte
// ranges, and its subtitle tracks as WebVTT or ASS text.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>

#include "api/access.h"
#include "api/libraries.h"
#include "api/playback.h"
#include "api/problem.h"
#include "core/path.h"
#include "db/errors.h"
#include "httpd/content.h"
#include "playback/library_file.h"
#include "playback/sidecars.h"

namespace pellucine::api {

namespace {

// One body for every not-found case, so a bad id, a missing library row and an unknown track read
// the same.
constexpr std::string_view kNotFound = "404 page not found\n";
constexpr std::string_view kMediaCache = "private, max-age=3600";

// A whole decimal number without sign; none when it does not fit.
std::optional<int64_t> Decimal(std::string_view s) {
  int64_t v = 0;
  // Signs are refused before from_chars, which would take a leading '-' for a signed type; "12a"
  // fails the end check and a value past int64 fails on range.
  if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// The file row of {id} when it is present on disk.
std::optional<db::MediaFile> presentFile(httpd::Request& r, const PlaybackDeps& deps) {
  // Any parse failure, missing row or status other than "present" gives none, which both callers
  // answer with 404.
  auto id = Decimal(r.Param("id"));
  if (!id) return std::nullopt;
  auto q = deps.Queries;
  auto file = q.GetMediaFile(r.ctx, *id);
  if (!file || file->Status != "present") return std::nullopt;
  return std::move(*file);
}

// Runs on every way out of a handler.
template <class F>
struct Finally {
  // Holds the callable by value and runs it in the destructor, so it runs after a return's
  // expression has been evaluated.
  F f;
  ~Finally() { f(); }
};
template <class F>
Finally(F) -> Finally<F>;

core::Result<size_t> ReadAt(int fd, int64_t off, char* buf, size_t n) {
  for (;;) {
    // Retries only on EINTR; a short count is returned as is, and 0 at end of file.
    ssize_t k = ::pread(fd, buf, n, off);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return core::Fail(std::string("read: ") + std::strerror(errno));
    return static_cast<size_t>(k);
  }
}

// The extension of the file name, dot included; "" when it has none.
std::string Extension(std::string_view path) {
  // Taken from the base name so a dot in a folder does not count: "/a.b/film" gives "", "film.mkv"
  // gives ".mkv".
  auto base = core::BaseName(path);
  auto dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(base.substr(dot));
}

// A track name: its kind letter, number text and wanted format.
struct TrackName {
  char kind = 0;
  std::string_view number;
  std::string format;  // "webvtt" or "ass"
};

// Reads "^([sxd])(\d+)\.(vtt|ass)$".
std::optional<TrackName> parseTrackName(std::string_view s) {
  // Six characters is the shortest valid name, as in "s1.vtt"; for "s12.ass" the digits are
  // substr(1, 7 - 5), which is "12".
  if (s.size() < 6 || (s[0] != 's' && s[0] != 'x' && s[0] != 'd')) return std::nullopt;
  auto ext = s.substr(s.size() - 4);
  if (ext != ".vtt" && ext != ".ass") return std::nullopt;
  auto digits = s.substr(1, s.size() - 5);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return TrackName{s[0], digits, ext == ".ass" ? "ass" : "webvtt"};
}

// Only text codecs qualify; image subtitle codecs are not in the list and so are not served as
// text.
bool textSubtitleCodec(std::string_view codec) {
  for (std::string_view c : {"ass", "srt", "ssa", "text", "subrip", "webvtt", "mov_text"}) {
    if (codec == c) return true;
  }
  return false;
}

}  // namespace

// Maps each stop to a status: 404 with no row, 409 when not present, 403 when the path is outside
// the library libraryAt returns for it, 422 when there is no probe or it won't parse; errors from
// the library lookups are returned through TRY.
core::Result<PlayableFile> playableFile(const core::Context& ctx, int64_t file_id, const PlaybackDeps& deps) {
  auto q = deps.Queries;
  auto file = q.GetMediaFile(ctx, file_id);
  if (!file) return core::Fail(NewError(404, "file not found"));
  if (file->Status != "present") return core::Fail(NewError(409, "file is missing from disk"));
  auto lib = TRY(q.GetLibrary(ctx, file->LibraryID));
  lib = TRY(libraryAt(ctx, q, file->Path, std::move(lib)));
  if (!playback::ValidateLibraryPath(lib.Path, file->Path)) {
    return core::Fail(NewError(403, "file is outside its library"));
  }
  if (!file->Probe) return core::Fail(NewError(422, "file has not been probed yet"));
  auto info = probe::Parse(*file->Probe);
  if (!info) return core::Fail(NewError(422, "stored probe data is unreadable"));
  return PlayableFile{std::move(*info), std::move(*file), std::move(lib)};
}

// Steps run in order: find the file, check the play id against the activity tracker, then start
// counting, so a refused play gets 403 without being counted. Replies before countBytes go to w
// and are not counted; every later one goes through out.
void streamFile(httpd::ResponseWriter& w, httpd::Request& r, const PlaybackDeps& deps) {
  auto file = presentFile(r, deps);
  if (!file) return httpd::WriteText(w, 404, kNotFound);
  std::string play_id = r.Query("play");
  if (deps.Activity && !play_id.empty()) {
    auto user = userFrom(r);
    // A request with no user is checked as user 0.
    if (auto st = deps.Activity->CheckStream(play_id, user ? user->ID : 0, file->ID); !st) {
      return httpd::WriteText(w, 403, st.error().message() + "\n");
    }
  }
  auto counted = countBytes(w, play_id, deps.Activity.get());
  // count only hands bytes to the tracker once kBatch of them are pending; this flush hands over
  // the rest on every return. Declared after counted, it is destroyed first, while the writer
  // still exists.
  Finally flush{[&] { counted.flush(); }};
  markServerPaced(r, play_id, deps);
  httpd::ResponseWriter& out = counted.writer;

  auto q = deps.Queries;
  auto lib = q.GetLibrary(r.ctx, file->LibraryID);
  if (!lib) return httpd::WriteText(out, 404, kNotFound);
  auto at = libraryAt(r.ctx, q, file->Path, std::move(*lib));
  if (!at) return httpd::WriteText(out, 404, kNotFound);
  auto opened = playback::OpenLibraryFile(at->Path, file->Path);
  if (!opened) return httpd::WriteText(out, 404, "file not readable\n");
  playback::File f = std::move(*opened);  // closed on every way out
  struct stat st {};
  // fstat on the open descriptor gives the size and modification time of the very file being sent.
  if (::fstat(f.fd(), &st) != 0) return httpd::WriteText(out, 404, "file not readable\n");

  auto& h = out.header();
  h.Set("Content-Type", playback::MimeType(Extension(file->Path)));
  h.Set("Accept-Ranges", "bytes");
  h.Set("Cache-Control", std::string(kMediaCache));
  httpd::Content content;
  content.size = st.st_size;
  // The descriptor and the pread reader both refer to f, which stays open until this function
  // returns and so lasts through ServeContent.
  content.fd = f.fd();
  content.read_at = [fd = f.fd()](int64_t off, char* buf, size_t n) { return ReadAt(fd, off, buf, n); };
  // Seconds and nanoseconds are joined and cast to TimePoint's duration, so sub-second precision
  // is kept only as far as that duration allows.
  auto mod = core::TimePoint(std::chrono::duration_cast<core::TimePoint::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  httpd::ServeContent(out, r, core::BaseName(file->Path), mod, content);
}

void serveSubtitle(httpd::ResponseWriter& w, httpd::Request& r, const PlaybackDeps& deps) {
  auto file = presentFile(r, deps);
  if (!file) return httpd::WriteText(w, 404, kNotFound);
  writeSubtitle(w, r, r.Param("track"), deps, *file);
}

// The track name picks the source: d is a downloaded subtitle id, s a probe stream Index, x a
// position in the sidecar list. The library and path are checked before any source is read.
void writeSubtitle(httpd::ResponseWriter& w, httpd::Request& r, const std::string& track, const PlaybackDeps& deps,
                   const db::MediaFile& file) {
  auto name = parseTrackName(track);
  if (!name || !deps.Subtitles) return httpd::WriteText(w, 404, kNotFound);
  auto q = deps.Queries;
  auto lib = q.GetLibrary(r.ctx, file.LibraryID);
  if (!lib) return httpd::WriteText(w, 404, kNotFound);
  auto at = libraryAt(r.ctx, q, file.Path, std::move(*lib));
  if (!at || !playback::ValidateLibraryPath(at->Path, file.Path)) return httpd::WriteText(w, 404, kNotFound);
  auto number = Decimal(name->number);
  if (!number) return httpd::WriteText(w, 404, kNotFound);

  core::Result<std::string> text = core::Fail("no subtitle");
  switch (name->kind) {
    case 'd': {
      if (!deps.OnlineSubtitles) return httpd::WriteText(w, 404, kNotFound);
      auto download = deps.OnlineSubtitles(r.ctx, file.ID, *number);
      if (!download) return httpd::WriteText(w, 404, kNotFound);
      text = deps.Subtitles->Downloaded(r.ctx, download->ID, download->Path, name->format);
      break;
    }
    case 's': {
      if (!file.Probe) return httpd::WriteText(w, 404, kNotFound);
      auto info = probe::Parse(*file.Probe);
      if (!info) return httpd::WriteText(w, 404, kNotFound);
      const probe::SubtitleStream* stream = nullptr;
      for (const auto& s : info->Subtitles) {
        // Picks a text stream whose Index equals the number; image streams and non-text codecs
        // leave stream null and give 404.
        if (s.Index == *number && !s.Image && textSubtitleCodec(s.Codec)) stream = &s;
      }
      if (!stream) return httpd::WriteText(w, 404, kNotFound);
      text = deps.Subtitles->Embedded(r.ctx, file.ID, file.Path, stream->Index, name->format);
      break;
    }
    default: {  // 'x'
      auto sidecars = playback::FindSidecars(file.Path);
      // Decimal never yields a negative, so only the upper bound is checked: with two sidecars x0
      // and x1 are served and x2 is 404.
      if (*number >= static_cast<int64_t>(sidecars.size())) return httpd::WriteText(w, 404, kNotFound);
      text = deps.Subtitles->Sidecar(r.ctx, file.ID, *number, name->format, sidecars[static_cast<size_t>(*number)]);
      break;
    }
  }
  if (!text) {
    // A subtitle error of ErrSubtitleConversions gets 503 with Retry-After 2 so the client asks
    // again; every other failure is a 502 with its message.
    if (text.error().Is(playback::ErrSubtitleConversions)) {
      w.header().Set("Retry-After", "2");
      return httpd::WriteText(w, 503, text.error().message() + "\n");
    }
    return httpd::WriteText(w, 502, text.error().message() + "\n");
  }
  // A shift that is missing or not a decimal number counts as none.
  auto shift = Decimal(r.Query("shift"));
  // Only a positive shift is applied: shift=0, shift=-5 and shift=abc all leave the text as it is.
  if (shift && *shift > 0 && deps.ShiftSubtitle) *text = deps.ShiftSubtitle(*text, name->format, *shift);
  auto& h = w.header();
  h.Set("Content-Type", name->format == "ass" ? "text/x-ssa; charset=utf-8" : "text/vtt; charset=utf-8");
  h.Set("Cache-Control", std::string(kMediaCache));
  // The length is set from the final, possibly shifted text before the header is written.
  h.Set("Content-Length", std::to_string(text->size()));
  w.WriteHeader(200);
  (void)w.Write(*text);
}

// Queues conversions only for embedded text tracks that are not burned in. A track id like "s3"
// gives stream index 3; an empty id, a rest that isn't decimal, or one above INT_MAX is skipped.
void prepareSubtitles(const PlaybackDeps& deps, const db::MediaFile& file, const playback::Decision& decision) {
  if (!deps.Subtitles) return;
  std::vector<playback::SubtitleJob> jobs;
  for (const auto& t : decision.subtitles) {
    if (t.source != "embedded" || t.format == "image") continue;
    if (decision.burnIn && decision.burnIn->id == t.id) continue;
    auto index = t.id.empty() ? std::nullopt : Decimal(std::string_view(t.id).substr(1));
    if (!index || *index > std::numeric_limits<int>::max()) continue;
    int i = static_cast<int>(*index);
    jobs.push_back({i, t.format});
    // VOD playlists carry WebVTT.
    if (decision.playlist == "vod" && t.format != "webvtt") jobs.push_back({i, "webvtt"});
  }
  deps.Subtitles->Prepare(file.ID, file.Path, jobs);
}

// The id gets the d prefix that parseTrackName reads, so this track's URL reaches the 'd' branch
// of writeSubtitle with the same number. A flag counts as true only when it is exactly 1.
playback::SubtitleTrack downloadedTrack(int64_t id, const std::string& language, const std::string& release,
                                        int64_t hearing_impaired, int64_t forced) {
  playback::SubtitleTrack t;
  t.id = "d" + std::to_string(id);
  t.language = language;
  t.codec = "subrip";
  t.format = "webvtt";
  t.external = true;
  t.source = "opensubtitles";
  t.release = release;
  t.hearingImpaired = hearing_impaired == 1;
  t.forced = forced == 1;
  return t;
}

void registerFileDelivery(Router& router, std::shared_ptr<const PlaybackDeps> deps) {
  router.Handle("GET", "/api/files/{id}/stream",
                [deps](httpd::ResponseWriter& w, httpd::Request& r) { streamFile(w, r, *deps); });
  router.Handle("HEAD", "/api/files/{id}/stream",
                [deps](httpd::ResponseWriter& w, httpd::Request& r) { streamFile(w, r, *deps); });
  router.Handle("GET", "/api/files/{id}/subtitles/{track}",
                [deps](httpd::ResponseWriter& w, httpd::Request& r) { serveSubtitle(w, r, *deps); });
}

}  // namespace pellucine::api
