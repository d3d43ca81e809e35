// The playback routes: starting playback, the session files a player
// fetches (waiting a bounded time for those FFmpeg has not written yet),
// stopping a session, the transcoder's capabilities and the local status of
// what plays now.
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "activity/tracker.h"
#include "api/access.h"
#include "api/operation.h"
#include "api/playback.h"
#include "api/preferences.h"
#include "api/problem.h"
#include "api/watch.h"
#include "auth/middleware.h"
#include "auth/service.h"
#include "core/os_error.h"
#include "core/path.h"
#include "core/text.h"
#include "core/time_text.h"
#include "httpd/content.h"
#include "playback/manager.h"
#include "playback/session.h"
#include "playback/shared_files.h"

namespace pellucine::api {

namespace {

// Body of the plain 404 answer, used for names the pattern refuses, for VOD sessions and for files
// still absent when the wait ends; the tests compare bodies against this exact text.
constexpr std::string_view kNotFound = "404 page not found\n";
// Sent when the session id is unknown, belongs to a download, or is owned by another user, so a
// foreign session answers exactly like a missing one.
constexpr std::string_view kNoSession = "playback session not found\n";

// The body stays as raw JSON so playRequest can run its own checks and give specific 422 messages
// instead of a generic decode failure.
struct PlaybackInput {
  int64_t id = 0;
  OJson body;
};
void Describe(Record<PlaybackInput>& r) {
  r.Path("id", &PlaybackInput::id, {.doc = "Media file ID."});
  r.Body(&PlaybackInput::body);
}

struct PlaybackOutput {
  OJson body;
};
void Describe(Record<PlaybackOutput>& r) { r.Body(&PlaybackOutput::body); }

struct SessionIDInput {
  std::string session;
};
void Describe(Record<SessionIDInput>& r) {
  r.Path("session", &SessionIDInput::session, {.doc = "Playback session ID."});
}

struct CapabilitiesOutput {
  OJson body;
};
void Describe(Record<CapabilitiesOutput>& r) { r.Body(&CapabilitiesOutput::body); }

// True only for exactly 16 characters from 0-9 and a-f: "0123456789abcdef" passes, while
// "0123456789ABCDEF" and any 15- or 17-character string fail.
bool hex16(std::string_view s) {
  if (s.size() != 16) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The request as the player sent it, with the checks the body's schema makes.
core::Result<playback::Request> playRequest(const OJson& body) {
  // Every rejection in this function is a 422 that carries the given detail text.
  auto invalid = [](std::string what) { return core::Fail(NewError(422, std::move(what))); };
  // The profile check runs before decoding, so a body without it gets this specific message rather
  // than the generic one below.
  if (!body.is_object() || !body.contains("profile")) return invalid("profile is required");
  playback::Request req;
  try {
    // Any exception thrown by the JSON conversion, such as a field of the wrong type, becomes
    // "invalid playback request".
    req = body.get<playback::Request>();
  } catch (const std::exception&) {
    return invalid("invalid playback request");
  }
  // Empty string fields count as not sent and skip their checks; only non-empty values are
  // validated.
  if (!req.playId.empty() && !hex16(req.playId)) return invalid("playId must be 16 lower-case hex characters");
  if (!req.subtitleMode.empty() && req.subtitleMode != "auto" && req.subtitleMode != "off") {
    return invalid("subtitleMode must be \"auto\" or \"off\"");
  }
  if (!req.playlist.empty() && req.playlist != "event" && req.playlist != "vod") {
    return invalid("playlist must be \"event\" or \"vod\"");
  }
  if (req.quality.size() > 32) return invalid("quality is longer than 32 characters");
  // The client block is optional; when it is present, deviceId must be non-empty and each field is
  // capped at 64 or 32 characters.
  if (req.client) {
    const playback::Client& c = *req.client;
    if (c.deviceId.empty() || c.deviceId.size() > 64 || c.name.size() > 64 || c.product.size() > 64 ||
        c.platform.size() > 32 || c.version.size() > 32 || c.model.size() > 64) {
      return invalid("client fields are empty or too long");
    }
  }
  return req;
}

// A clock set in deps.Clock replaces the process-wide system clock, so the wait loop in serveEvent
// can be driven without real sleeping.
const core::WaitClock& clockOf(const PlaybackDeps& deps) {
  return deps.Clock ? *deps.Clock : core::SystemWaitClock::Instance();
}

// The event session's file, waited for until it exists.
void serveEvent(httpd::ResponseWriter& w, httpd::Request& r, playback::Session& s, const std::string& name,
                const PlaybackDeps& deps) {
  // Only index.m3u8 is rebuilt from the session's playlist; every other name the pattern admits is
  // read from the session directory on disk.
  const bool playlist = name == "index.m3u8";
  auto& h = w.header();
  if (playlist) {
    h.Set("Content-Type", "application/vnd.apple.mpegurl");
    // The live playlist grows while FFmpeg runs, so it must never be cached; segments do not
    // change once written, so they may be cached privately for an hour.
    h.Set("Cache-Control", "no-store");
  } else {
    h.Set("Content-Type", "video/mp4");
    h.Set("Cache-Control", "private, max-age=3600");
  }
  const std::string path = s.Dir + "/" + name;
  const core::WaitClock& clock = clockOf(deps);
  // The deadline is fixed once, before the loop: with SegmentWait at 2s, a segment still missing
  // 2s after the request arrived gets a 404.
  const core::TimePoint deadline = clock.Now() + std::chrono::duration_cast<core::Duration>(deps.SegmentWait);
  const auto* auth = r.Value<auth::RequestAuth>();
  // With a media token, every URI in the playlist gets the token so the player's follow-up
  // requests carry it; without one, the playlist goes out unchanged.
  const std::optional<std::string> media = auth ? auth::MediaTokenFromContext(*auth) : std::nullopt;
  for (;;) {
    // A resource failure is checked first on every pass and answers 503 with Retry-After 10, ahead
    // of the session's own error.
    if (auto failure = s.ResourceError()) {
      h.Set("Retry-After", "10");
      return httpd::WriteText(w, 503, failure->message() + "\n");
    }
    if (playlist) {
      if (auto err = s.Err()) return httpd::WriteText(w, 500, "playback failed: " + err->message() + "\n");
      auto text = s.EventPlaylist();
      if (text) {
        // The body lives in this stack frame and read_at captures it by reference; that holds
        // because ServeContent runs to the end before the return.
        std::string body = media ? tokenizePlaylist(*text, *media) : std::move(*text);
        httpd::Content content;
        content.size = static_cast<int64_t>(body.size());
        content.read_at = [&body](int64_t off, char* buf, size_t n) -> core::Result<size_t> {
          if (off >= static_cast<int64_t>(body.size())) return size_t{0};
          const size_t k = std::min(n, body.size() - static_cast<size_t>(off));
          std::memcpy(buf, body.data() + off, k);
          return k;
        };
        return httpd::ServeContent(w, r, "index.m3u8", std::nullopt, content);
      }
      // ENOENT only means the playlist is not written yet, so the loop keeps waiting; any other
      // read error ends the request with a 500.
      if (!core::HasErrno(text.error(), ENOENT)) {
        return httpd::WriteText(w, 500, text.error().message() + "\n");
      }
    } else {
      // The init segment exists, empty, from the start of a run until its
      // first segment is written: only a file with bytes is ready.
      struct stat st {};
      // Readiness is decided by size, not by existence, so a zero-length init.mp4 keeps the
      // request waiting.
      if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) {
        // The session hears of the segment only when serveShared reports that the whole file went
        // out.
        if (serveShared(w, r, path)) s.EventSegmentRequested(name);
        return;
      }
    }
    // After a miss, a failed run answers 500 and a finished run or a passed deadline answers 404;
    // otherwise the loop sleeps SegmentPoll and looks again.
    if (auto err = s.Err()) return httpd::WriteText(w, 500, "playback failed: " + err->message() + "\n");
    if (s.Finished() || clock.Now() >= deadline) return httpd::WriteText(w, 404, kNotFound);
    // A client that has gone gets no answer.
    if (!clock.Sleep(deps.SegmentPoll, r.ctx.StopToken())) return;
  }
}

}  // namespace

// Serves the file with Range support and a Last-Modified time, and returns true only when the
// file's last byte went out in full: a 200 of every byte, or a 206 that covers the range through
// the end. Open or fstat failures write a 500 and return false.
bool serveShared(httpd::ResponseWriter& w, const httpd::Request& r, const std::string& path) {
  auto opened = playback::OpenShared(path);
  if (!opened) {
    httpd::WriteText(w, 500, opened.error().message() + "\n");
    return false;
  }
  playback::File f = std::move(*opened);
  struct stat st {};
  if (::fstat(f.fd(), &st) != 0) {
    httpd::WriteText(w, 500, std::string("stat: ") + std::strerror(errno) + "\n");
    return false;
  }
  // The size comes from the open descriptor, so it describes the same file the reads below come
  // from.
  const int64_t size = st.st_size;
  // The recorder keeps the status and the count of bytes written, which the completion checks
  // below rely on.
  httpd::StatusRecorder out(w);
  httpd::Content content;
  content.size = size;
  content.fd = f.fd();
  content.read_at = [fd = f.fd()](int64_t off, char* buf, size_t n) -> core::Result<size_t> {
    for (;;) {
      // pread reads at an explicit offset and keeps no shared file position, so each range read
      // stands on its own; EINTR retries, and any other error fails the read.
      const ssize_t k = ::pread(fd, buf, n, off);
      if (k < 0 && errno == EINTR) continue;
      if (k < 0) return core::Fail(std::string("read: ") + std::strerror(errno));
      return static_cast<size_t>(k);
    }
  };
  // The modification time, with its nanoseconds, becomes the Last-Modified value handed to
  // ServeContent.
  const auto mod = core::TimePoint(std::chrono::duration_cast<core::TimePoint::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  httpd::ServeContent(out, r, core::BaseName(path), mod, content);
  // Judged by the bytes that went out, not by whether the client is still
  // there: a player that has every byte may hang up before we get here.
  if (out.status() >= 400) return false;
  // A plain 200 that sent all 1000 bytes of a 1000-byte file is complete here.
  if (static_cast<int64_t>(out.bytes()) >= size) return true;
  if (out.status() != 206) return false;
  // A range that runs to the end and went out whole also completes it.
  const std::string range_text = w.header().Get("Content-Range");
  std::string_view range = range_text;
  if (!range.starts_with("bytes ")) return false;
  range.remove_prefix(6);
  const auto dash = range.find('-'), slash = range.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
  auto number = [](std::string_view s) -> std::optional<int64_t> {
    int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
  };
  const auto first = number(range.substr(0, dash)), last = number(range.substr(dash + 1, slash - dash - 1)),
             total = number(range.substr(slash + 1));
  // The range must end on the file's last byte, and its total must match the size: "bytes
  // 0-99/1000" fails because 99 + 1 is not 1000.
  if (!first || !last || !total || *total != size || *last + 1 != size) return false;
  // The bytes that went out must also equal the range's length: for "bytes 100-999", 999 - 100 + 1
  // = 900.
  return static_cast<int64_t>(out.bytes()) == *last - *first + 1;
}

// A request without a user never owns a session.
bool ownsSession(const httpd::Request& r, const playback::Session& s) {
  const auto user = userFrom(r);
  return user && user->ID == s.UserID;
}

// Appends access_token with the percent-encoded token to each URI line and to each URI="..."
// attribute of a tag, using & when the URI already has a query. Blank lines and tags without a URI
// pass unchanged, raw; lines that do change lose their trailing carriage returns.
std::string tokenizePlaylist(std::string_view playlist, std::string_view token) {
  const std::string param = "access_token=" + core::PercentEncode(token);
  auto add = [&](std::string_view uri) {
    return std::string(uri) + (uri.find('?') == std::string_view::npos ? "?" : "&") + param;
  };
  std::string out;
  out.reserve(playlist.size() + 64);
  size_t start = 0;
  for (;;) {
    const size_t nl = playlist.find('\n', start);
    // raw excludes the newline, which is added back after every line but the last; an input that
    // ends in a newline therefore yields an empty final line, and the output ends in a newline
    // too.
    const std::string_view raw = playlist.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    std::string_view line = raw;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      out += raw;
    } else if (line.front() == '#') {
      // Every URI="..." attribute of the tag gets the token inside its quotes.
      std::string changed;
      bool any = false;
      size_t at = 0;
      for (;;) {
        const size_t open = line.find("URI=\"", at);
        // The closing quote is searched only after the opening one; a URI=" with no closing quote
        // stops the scan, and the rest of the line is copied unchanged.
        const size_t close = open == std::string_view::npos ? open : line.find('"', open + 5);
        if (close == std::string_view::npos) break;
        // Copies the text from at up to and including URI=" before the URI itself.
        changed.append(line.substr(at, open + 5 - at));
        changed += add(line.substr(open + 5, close - open - 5));
        changed += '"';
        // at moves past the closing quote, so each URI attribute on the same tag is tokenized in
        // turn.
        at = close + 1;
        any = true;
      }
      if (any) {
        // The tail after the last attribute, such as a BYTERANGE, is kept as is.
        changed.append(line.substr(at));
        out += changed;
      } else {
        out += raw;  // no URI attribute: untouched
      }
    } else {
      // Any other non-empty line is a URI: "seg00001.m4s?x=1" becomes
      // "seg00001.m4s?x=1&access_token=t".
      out += add(line);
    }
    if (nl == std::string_view::npos) break;
    out += '\n';
    start = nl + 1;
  }
  return out;
}

void serveSegment(httpd::ResponseWriter& w, httpd::Request& r, const PlaybackDeps& deps) {
  // The pattern is anchored at both ends and allows no slash, so only these names inside the
  // session directory can be reached, and counters must have exactly five digits: seg0001.m4s and
  // seg000001.m4s both fail.
  static const re2::RE2 kName(
      R"(^(index\.m3u8|init\.mp4|seg\d{5}\.m4s|master\.m3u8|video\.m3u8|audio\.m3u8|audio-init\.mp4|[va]\d{5}\.m4s|sub-[sxd]\d+\.m3u8|sub-[sxd]\d+-\d{5}\.vtt|iframes\.m3u8|iframes\.mp4)$)");
  const std::string name = r.Param("name");
  // The name is checked before the session lookup, so a bad name gets the plain 404 whatever the
  // session id.
  if (!deps.Engine || !re2::RE2::FullMatch(name, kName)) return httpd::WriteText(w, 404, kNotFound);
  auto s = deps.Engine->Get(r.Param("session"));
  // Download sessions and other users' sessions get the same answer as unknown ones.
  if (!s || s->Download || !ownsSession(r, *s)) return httpd::WriteText(w, 404, kNoSession);
  s->Touch();
  // From here on, responses go through counted.writer, whose bytes are counted against the
  // session's PlayID; flush runs at the end, after either branch has answered.
  CountedWriter counted = countBytes(w, s->PlayID, deps.Activity.get());
  markServerPaced(r, s->PlayID, deps);
  if (s->IsVOD()) {
    // VOD presentations are not started yet: a VOD session has none of these.
    httpd::WriteText(counted.writer, 404, kNotFound);
  } else {
    serveEvent(counted.writer, r, *s, name, deps);
  }
  counted.flush();
}

// Answers only loopback clients with a JSON status: the server version, setup flags, the engine's
// sessions and the tracker's live plays.
void localStatus(httpd::ResponseWriter& w, httpd::Request& r, const PlaybackDeps& deps) {
  const netguard::Info* net = netInfo(r);
  if (!net || !net->Loopback()) return httpd::WriteText(w, 403, "local clients only\n");
  OJson out = OJson::object();
  out["version"] = deps.Version;
  bool setup_required = false;
  if (deps.Accounts) {
    auto required = deps.Accounts->SetupRequired(r.ctx);
    setup_required = !required || *required;  // a failed count reads as no users
  }
  bool set_up = true;
  // Only a successful query that finds no libraries clears set_up; a failed query leaves it true.
  if (auto has = PlaybackAreaQueries(deps.Queries).HasLibraries(r.ctx); has && !*has) {
    set_up = false;  // without a live TV service no live TV setup can be finished
  }
  out["setupRequired"] = setup_required;
  // setupIncomplete is true when setup is required or when no library exists.
  out["setupIncomplete"] = setup_required || !set_up;
  OJson sessions = OJson::array();
  if (deps.Engine) {
    for (const auto& s : deps.Engine->Sessions()) sessions.push_back(*s);
  }
  out["sessions"] = std::move(sessions);
  OJson plays = OJson::array();
  if (deps.Plays) {
    for (const auto& p : deps.Plays->Live(0, true).first) {
      const activity::Item& item = p.Item;
      std::string title = item.Title;
      // Episodes with both season and episode numbers get the show title and the seCode text
      // before their own title; every other item uses its title alone.
      if (item.Type == "episode" && item.SeasonNumber && item.EpisodeNumber) {
        title = item.ShowTitle + " · " + seCode(*item.SeasonNumber, *item.EpisodeNumber) + " " + item.Title;
      }
      plays.push_back(OJson{{"id", p.ID},
                            {"user", p.User.Name},
                            {"title", title},
                            {"mode", p.Stream.Mode},
                            {"state", p.State},
                            {"startedAt", core::FormatRFC3339(p.StartedAt, false)}});
    }
  }
  out["plays"] = std::move(plays);
  w.header().Set("Content-Type", "application/json");
  // The result of the write is discarded.
  w.WriteHeader(200);
  (void)w.Write(out.dump() + "\n");
}

// The typed routes are always registered and report 503 or do nothing without services; the plain
// routes are added only when deps is set.
void registerPlayback(API& api, std::shared_ptr<const PlaybackDeps> deps) {
  const std::vector<std::string> tags{"playback"};
  Register<PlaybackInput, PlaybackOutput>(
      api,
      {.method = "POST", .path = "/api/files/{id}/playback", .operation_id = "startPlayback",
       .summary = "Decide how to play a file and start a session if needed",
       .description = "Given the client's capability profile, returns the cheapest playback mode that works: direct "
                      "play of the original file, an HLS remux, an audio-only transcode, or a full transcode. HLS "
                      "modes start an ffmpeg session; a new request that sends back the returned playId replaces "
                      "that play's session (used for seeking), while other people watching the same file keep "
                      "theirs.",
       .tags = tags, .max_body_bytes = kSmallBodyBytes, .errors = {403, 404, 409, 422, 429, 503}},
      [deps](httpd::Request& r, PlaybackInput& in) -> core::Result<PlaybackOutput> {
        // The user check comes first, so unauthenticated callers fail before any service check.
        TRY(currentUser(r));
        const PlaybackDeps* d = TRY(needPlayback(deps));
        // playRequest validates the body before startFilePlayback runs, so an invalid body never
        // starts a session.
        PlaybackStart start{in.id, TRY(playRequest(in.body))};
        playback::Decision decision = TRY(startFilePlayback(r, start, *d));
        // The media token is added to the decision before it is turned into JSON.
        withMediaToken(r, decision, *d);
        return PlaybackOutput{OJson(decision)};
      });
  Register<Empty, CapabilitiesOutput>(
      api,
      {.method = "GET", .path = "/api/playback/capabilities", .operation_id = "getPlaybackCapabilities",
       .summary = "What the server's ffmpeg can do", .tags = tags, .errors = {503}},
      [deps](httpd::Request& r, Empty&) -> core::Result<CapabilitiesOutput> {
        TRY(currentUser(r));
        // A 503 when deps, the engine or the capability function is missing.
        if (!deps || !deps->Engine || !deps->Capabilities) {
          return core::Fail(NewError(503, "transcoder not available"));
        }
        // The first detection is waited for even when the caller gives up.
        return CapabilitiesOutput{OJson(deps->Capabilities(core::Context::WithoutCancel(r.ctx)))};
      });
  // Without the playback services there are no plain routes: no local
  // status, file stream, subtitle or session files.
  Router& router = api.router();
  if (deps) {
    router.Handle("GET", "/api/playback/local",
                  [deps](httpd::ResponseWriter& w, httpd::Request& r) { localStatus(w, r, *deps); });
  }
  Register<SessionIDInput, Empty>(
      api,
      {.method = "DELETE", .path = "/api/playback/{session}", .operation_id = "stopPlayback",
       .summary = "Stop a playback session", .description = "Only the user who started the session can stop it.",
       .tags = tags, .default_status = 204, .errors = {403}},
      [deps](httpd::Request& r, SessionIDInput& in) -> core::Result<Empty> {
        TRY(currentUser(r));
        // A missing engine, an unknown session or a download session all answer 204; only an
        // existing session owned by another user gets a 403.
        if (!deps || !deps->Engine) return Empty{};
        auto s = deps->Engine->Get(in.session);
        if (!s || s->Download) return Empty{};
        if (!ownsSession(r, *s)) return core::Fail(NewError(403, "this playback session belongs to someone else"));
        deps->Engine->Stop(s->ID);
        return Empty{};
      });
  // Without deps, nothing past the stop route is registered.
  if (!deps) return;
  registerFileDelivery(router, deps);
  router.Handle("GET", "/api/playback/{session}/{name}",
                [deps](httpd::ResponseWriter& w, httpd::Request& r) { serveSegment(w, r, *deps); });
}

}  // namespace pellucine::api
