/*
 * Wraps the server's HTTP handlers in middleware links and classifies request paths so each link
 * can decide whether it applies. The path predicates sort URLs into exempt, media, offline,
 * ETag-bearing and paced-upload groups. Each `Middleware` factory returns a function that takes
 * the next handler and returns a wrapping handler. Per-link state (request-id prefix and counter,
 * trusted origins, prebuilt CSP table) is built once and captured through `shared_ptr`, so every
 * copy of a handler shares it. In `compress`, `WithETag` buffers and hashes the body before it
 * reaches `CompressWriter`, so ETags describe the uncompressed bytes.
 */
#include "api/middleware.h"


#include <openssl/sha.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>

#include "api/problem.h"
#include "api/reqinfo.h"
#include "core/log_output.h"
#include "core/random.h"
#include "core/text.h"

namespace pellucine::api {

namespace {

// `substr(0, n)` clamps to the string's length, so a prefix longer than `s` just compares unequal.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
// The size check comes first because `s.size() - p.size()` would wrap around and `substr` would
// throw.
bool EndsWith(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }
bool Contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

// The media type without parameters, lower case.
std::string MediaType(std::string_view content_type) {
  // When there is no ';', `find` yields npos and the whole value is kept. For example,
  // "Application/JSON ; charset=utf-8" becomes "application/json".
  return core::AsciiLower(core::Trim(content_type.substr(0, content_type.find(';'))));
}

}  // namespace

// ---------------------------------------------------------------- predicates

bool exemptPath(std::string_view path) {
  // Everything outside "/api/" counts as exempt. Inside it, the table below needs exact equality,
  // so a sub-path of a listed entry is not covered unless it is listed too.
  if (!StartsWith(path, "/api/")) return true;
  static const char* kExact[] = {"/api/docs",          "/api/setup",         "/api/health",
                                 "/api/server",        "/api/auth/pair",     "/api/auth/login",
                                 "/api/auth/status",   "/api/openapi.json",  "/api/openapi.yaml",
                                 "/api/playback/local", "/api/auth/pair/claim", "/api/auth/passkey/login",
                                 "/api/auth/passkey/options"};
  for (const char* e : kExact) {
    if (path == e) return true;
  }
  // Matches one integration's webhook, e.g. "/api/integrations/x/webhook".
  if (StartsWith(path, "/api/integrations/") && EndsWith(path, "/webhook")) return true;
  // This is a prefix test, so "/api/schemas" and anything beginning with it are exempt.
  return StartsWith(path, "/api/schemas");
}

// Accepts only "/api/live-tv/sessions/{id}/hls/{name}" with non-empty id and name and nothing
// after the name. For example, "…/sessions/abc/hls/seg1.ts" gives a=3, b=7, middle "hls", name
// "seg1.ts", so it is true.
bool liveMediaPath(std::string_view path) {
  constexpr std::string_view kPrefix = "/api/live-tv/sessions/";
  if (!StartsWith(path, kPrefix)) return false;
  std::string_view rest = path.substr(kPrefix.size());
  auto a = rest.find('/');
  // `a == 0` rejects an empty session id such as "sessions//hls/x".
  if (a == std::string_view::npos || a == 0) return false;
  auto b = rest.find('/', a + 1);
  if (b == std::string_view::npos || rest.substr(a + 1, b - a - 1) != "hls") return false;
  std::string_view name = rest.substr(b + 1);
  return !name.empty() && name.find('/') == std::string_view::npos;
}

bool isTrickplaySheet(std::string_view path) {
  return StartsWith(path, "/api/files/") && Contains(path, "/trickplay/") && EndsWith(path, ".jpg");
}

// Returns the item id for "/api/offline/{id}/stream", "/api/offline/{id}/hls/{name}" or
// "/api/offline/{id}/subtitles/{name}", and nullopt otherwise. For example,
// "/api/offline/42/hls/index.m3u8" gives "42".
std::optional<std::string> offlineRoute(std::string_view path) {
  constexpr std::string_view kPrefix = "/api/offline/";
  if (!StartsWith(path, kPrefix)) return std::nullopt;
  std::string_view rest = path.substr(kPrefix.size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view id = rest.substr(0, slash);
  // The id "downloads" is never treated as an item.
  if (id.empty() || id == "downloads") return std::nullopt;
  std::string_view tail = rest.substr(slash + 1);
  auto one_more = [&](std::string_view prefix) {
    if (!StartsWith(tail, prefix)) return false;
    std::string_view name = tail.substr(prefix.size());
    return !name.empty() && name.find('/') == std::string_view::npos;
  };
  // The tail must be exactly "stream", so "stream/x" does not match.
  if (tail == "stream" || one_more("hls/") || one_more("subtitles/")) return std::string(id);
  return std::nullopt;
}

bool mediaPath(std::string_view path) {
  // All offline paths are excluded before the "/stream" test, so offline streams never count as
  // media here (and so not for CORS). `mediaRoute` does include them.
  if (StartsWith(path, "/api/offline/")) return false;
  if (liveMediaPath(path) || EndsWith(path, "/stream") || StartsWith(path, "/api/playback/")) return true;
  if (Contains(path, "/subtitles/") && (EndsWith(path, ".vtt") || EndsWith(path, ".ass"))) return true;
  if (StartsWith(path, "/api/images/") || StartsWith(path, "/api/live-tv/art/")) return true;
  return isTrickplaySheet(path);
}

// Differs from `mediaPath` in that it covers offline routes and leaves out standalone subtitle
// files. It decides the log level in `requestLog`.
bool mediaRoute(std::string_view path) {
  return offlineRoute(path).has_value() || liveMediaPath(path) || StartsWith(path, "/api/playback/") ||
         EndsWith(path, "/stream") || StartsWith(path, "/api/images/") || StartsWith(path, "/api/live-tv/art/") ||
         isTrickplaySheet(path);
}

bool etagged(std::string_view path) {
  static const char* kExact[] = {"/api/home",  "/api/search",           "/api/libraries",
                                 "/api/watch/continue", "/api/live-tv/channels", "/api/live-tv/capabilities"};
  for (const char* e : kExact) {
    if (path == e) return true;
  }
  // Both the exact "/api/libraries" and everything under "/api/libraries/" are tagged.
  return StartsWith(path, "/api/libraries/") || StartsWith(path, "/api/movies/") || StartsWith(path, "/api/shows/");
}

// Uses weak comparison: a "W/" prefix is dropped from both sides. For example, the header `W/"ab",
// "cd"` against `W/"cd"` fails on "ab", then matches "cd". A "*" candidate matches any tag, and
// empty candidates between commas are skipped.
bool etagMatches(std::string_view header, std::string_view etag) {
  if (StartsWith(etag, "W/")) etag.remove_prefix(2);
  while (true) {
    auto comma = header.find(',');
    std::string c(core::Trim(header.substr(0, comma)));
    if (c == "*") return true;
    std::string_view cv = c;
    if (StartsWith(cv, "W/")) cv.remove_prefix(2);
    if (!c.empty() && cv == etag) return true;
    if (comma == std::string_view::npos) return false;
    header.remove_prefix(comma + 1);
  }
}

// Playback needs at least two non-empty-started segments. "/api/playback/x/y" passes;
// "/api/playback/x" (no slash) and "/api/playback/x/" (nothing after it) fail.
bool uploadMediaRoute(std::string_view path) {
  if (offlineRoute(path)) return true;
  if (liveMediaPath(path) || StartsWith(path, "/api/images/") || StartsWith(path, "/api/live-tv/art/") ||
      isTrickplaySheet(path)) {
    return true;
  }
  if (StartsWith(path, "/api/files/") && EndsWith(path, "/stream")) return true;
  if (StartsWith(path, "/api/playback/")) {
    std::string_view rest = path.substr(std::string_view("/api/playback/").size());
    auto slash = rest.find('/');
    return slash != std::string_view::npos && slash > 0 && slash + 1 < rest.size();
  }
  return Contains(path, "/subtitles/") && (EndsWith(path, ".vtt") || EndsWith(path, ".ass"));
}

// Cuts a path to its prefix plus first segment, so every segment request of one playback shares a
// flow. For example, "/api/playback/abc/hls/3.ts" becomes "/api/playback/abc". Other paths come
// back unchanged.
std::string mediaFlowPath(std::string_view path) {
  for (std::string_view prefix : {"/api/playback/", "/api/live-tv/sessions/", "/api/offline/", "/api/files/"}) {
    if (StartsWith(path, prefix)) {
      std::string_view rest = path.substr(prefix.size());
      return std::string(prefix) + std::string(rest.substr(0, rest.find('/')));
    }
  }
  return std::string(path);
}

bool uploadDownloadFlow(std::string_view path) {
  return StartsWith(path, "/api/images/") || StartsWith(path, "/api/live-tv/art/") || isTrickplaySheet(path) ||
         offlineRoute(path).has_value();
}

// The scheme match is case-sensitive. An absent header, another scheme or a bare "Bearer " yields
// an empty string.
std::string BearerToken(const httpd::Request& r) {
  std::string h = r.header.Get("Authorization");
  if (h.size() <= 6 || !StartsWith(h, "Bearer ")) return {};
  return std::string(core::Trim(std::string_view(h).substr(7)));
}

// script-src always carries 'self' and 'wasm-unsafe-eval', plus provider sources and the cast
// sender host when `cast` is set. frame-src is written only when there are frame sources or
// YouTube is on; otherwise default-src 'self' governs frames.
std::string contentSecurityPolicy(const std::vector<std::string>& script, const std::vector<std::string>& frame,
                                  const std::vector<std::string>& connect, bool cast, bool youtube) {
  std::string p = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'";
  for (const auto& s : script) p += " " + s;
  if (cast) p += " " + std::string(kCastSenderHost);
  p += "; ";
  if (!frame.empty() || youtube) {
    p += "frame-src";
    for (const auto& s : frame) p += " " + s;
    if (youtube) p += " " + std::string(kYouTubeEmbedOrigin);
    p += "; ";
  }
  p += "style-src 'self' 'unsafe-inline'; ";
  p += "img-src 'self' data: blob:; ";
  p += "media-src 'self' blob:; ";
  p += "font-src 'self' data: blob:; ";
  p += "worker-src 'self' blob:; ";
  p += "connect-src 'self'";
  for (const auto& s : connect) p += " " + s;
  p += "; ";
  p += "object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'";
  return p;
}

// ---------------------------------------------------------------- links

Middleware requestIDLink() {
  // Eight hex characters from four random bytes, with a fixed fallback if randomness fails. Both
  // prefix and counter are shared by every request the link handles.
  auto prefix = std::make_shared<std::string>(core::RandomHex(4).value_or("00000000"));
  auto counter = std::make_shared<std::atomic<uint64_t>>(0);
  return [prefix, counter](httpd::Handler next) -> httpd::Handler {
    return [prefix, counter, next](httpd::ResponseWriter& w, httpd::Request& r) {
      // The client's id travels into every log line of the request.
      std::string id = core::Clip(r.header.Get("X-Request-Id"), core::kLoggedTextLimit);
      if (id.empty()) {
        char buf[32];
        // Produces ids like "1a2b3c4d-000042". %06llu pads to six digits and grows past 999999.
        // The atomic increment keeps ids unique across concurrent requests.
        std::snprintf(buf, sizeof buf, "-%06llu", static_cast<unsigned long long>(++*counter));
        id = *prefix + buf;
      }
      r.SetValue(RequestID{std::move(id)});
      next(w, r);
    };
  };
}

Middleware recoverLink(std::function<void(std::string_view)> report) {
  // Without a reporter, each message goes to stderr as one line.
  if (!report) {
    report = [](std::string_view s) {
      std::fwrite(s.data(), 1, s.size(), stderr);
      std::fputc('\n', stderr);
    };
  }
  return [report](httpd::Handler next) -> httpd::Handler {
    return [report, next](httpd::ResponseWriter& w, httpd::Request& r) {
      // The recorder shows whether the handler already sent a status. If it did, a 500 can no
      // longer be sent and the partial answer stands.
      httpd::StatusRecorder rec(w);
      try {
        next(rec, r);
      } catch (const std::exception& e) {
        report("panic: " + std::string(e.what()) + " [" + r.method + " " + r.path + " req_id=" + ReqID(r) + "]");
        if (!rec.wrote()) w.WriteHeader(500);
      } catch (...) {
        // A non-std exception carries no message, and no request id is added here.
        report("panic: unknown exception [" + r.method + " " + r.path + "]");
        if (!rec.wrote()) w.WriteHeader(500);
      }
    };
  };
}

Middleware apiCORS(const CastOptions& cast) {
  return [cast](httpd::Handler next) -> httpd::Handler {
    return [cast, next](httpd::ResponseWriter& w, httpd::Request& r) {
      // Paths outside the API get no CORS headers at all.
      if (!StartsWith(r.path, "/api/")) return next(w, r);
      bool media = mediaPath(r.path);
      std::string origin = r.header.Get("Origin");
      auto& h = w.header();
      if (cast.Enabled && media) h.Set("Timing-Allow-Origin", "*");
      // Added on every API answer because the CORS headers depend on the Origin.
      h.Add("Vary", "Origin");
      const char* allow_origin = nullptr;
      std::string methods, headers, echoed;
      if (cast.Enabled && !origin.empty() &&
          std::find(cast.ReceiverOrigins.begin(), cast.ReceiverOrigins.end(), origin) != cast.ReceiverOrigins.end()) {
        // `echoed` owns the copy, so `allow_origin` stays valid until it is set below.
        echoed = origin;
        allow_origin = echoed.c_str();
        methods = "GET, HEAD, POST, PUT, DELETE";
        headers = "Authorization, Content-Type, Range";
      } else if (origin == "file://" && media) {
        allow_origin = "file://";
        methods = "GET, HEAD";
        headers = "Range";
      } else if (origin == "file://") {
        allow_origin = "file://";
        methods = "GET, POST, PUT, PATCH, DELETE";
        headers = "Authorization, Content-Type";
      } else if (media && cast.Enabled) {
        allow_origin = "*";
        methods = "GET, HEAD";
        headers = "Range";
      }
      if (!allow_origin) return next(w, r);
      h.Set("Access-Control-Allow-Origin", allow_origin);
      h.Set("Access-Control-Expose-Headers", "Content-Length, Content-Range, Accept-Ranges");
      // Only a real preflight (OPTIONS with Access-Control-Request-Method) is answered here with
      // 204, without reaching the handler. A plain OPTIONS goes on to `next`.
      if (r.method == "OPTIONS" && !r.header.Get("Access-Control-Request-Method").empty()) {
        h.Set("Access-Control-Allow-Methods", methods);
        h.Set("Access-Control-Allow-Headers", headers);
        h.Set("Access-Control-Max-Age", "600");
        w.WriteHeader(204);
        return;
      }
      next(w, r);
    };
  };
}

namespace {

// "scheme://host[:port]" with nothing after; the form an Origin header has.
bool WellFormedOrigin(std::string_view o) {
  auto sep = o.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  for (char c : o.substr(0, sep)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  std::string_view rest = o.substr(sep + 3);
  if (rest.empty()) return false;
  return rest.find_first_of("/?#@ ") == std::string_view::npos;
}

std::string OriginHost(std::string_view o) {
  auto sep = o.find("://");
  // Lower-cased host[:port] with the scheme dropped; empty when there is no "://".
  return sep == std::string_view::npos ? std::string() : core::AsciiLower(o.substr(sep + 3));
}

}  // namespace

Middleware sameOrigin(const std::vector<std::string>& trusted_in, const core::Logger& log) {
  auto trusted = std::make_shared<std::vector<std::string>>();
  for (const auto& o : trusted_in) {
    // Malformed origins are dropped once, at construction, with a warning, so request-time checks
    // compare only well-formed entries.
    if (!WellFormedOrigin(o)) {
      log.Warn("cast receiver origin ignored",
               {{"origin", o}, {"err", "invalid origin " + core::Quote(o)}});
      continue;
    }
    trusted->push_back(o);
  }
  return [trusted](httpd::Handler next) -> httpd::Handler {
    return [trusted, next](httpd::ResponseWriter& w, httpd::Request& r) {
      // Requests carrying a bearer token skip the origin check entirely.
      if (!BearerToken(r).empty()) return next(w, r);
      auto allowed = [&] {
        // GET, HEAD and OPTIONS are always allowed; only other methods are checked.
        if (r.method == "GET" || r.method == "HEAD" || r.method == "OPTIONS") return true;
        std::string origin = r.header.Get("Origin");
        auto exempt = [&] {
          // Pairing POSTs and trusted origins pass even when cross-site.
          if (r.method == "POST" && (r.path == "/api/auth/pair" || r.path == "/api/auth/pair/claim")) return true;
          return !origin.empty() && std::find(trusted->begin(), trusted->end(), origin) != trusted->end();
        };
        std::string site = r.header.Get("Sec-Fetch-Site");
        // When the browser sends Sec-Fetch-Site it decides. "same-origin" and "none" pass,
        // anything else needs an exemption.
        if (!site.empty()) {
          if (site == "same-origin" || site == "none") return true;
          return exempt();
        }
        // Without Sec-Fetch-Site, a missing Origin passes.
        if (origin.empty()) return true;
        if (OriginHost(origin) == core::AsciiLower(r.host)) return true;
        return exempt();
      };
      if (allowed()) return next(w, r);
      w.header().Set("Content-Type", "application/problem+json");
      w.WriteHeader(403);
      (void)w.Write("{\"title\":\"Forbidden\",\"status\":403,\"detail\":\"cross-origin request refused\"}\n");
    };
  };
}

Middleware securityHeaders(SecurityOptions opts) {
  struct Table {
    std::map<std::string, std::pair<std::string, std::string>> policies;
  };
  // Each entry holds the policy without YouTube (first) and with YouTube (second). Key "" is the
  // default, and each provider adds one key.
  auto table = std::make_shared<Table>();
  table->policies[""] = {contentSecurityPolicy({}, {}, {}, opts.cast, false),
                         contentSecurityPolicy({}, {}, {}, opts.cast, true)};
  for (const auto& p : opts.providers) {
    table->policies[p.name] = {contentSecurityPolicy(p.script, p.frame, p.connect, opts.cast, false),
                               contentSecurityPolicy(p.script, p.frame, p.connect, opts.cast, true)};
  }
  // `opts` is moved only after the table has read `opts.providers` and `opts.cast`.
  auto o = std::make_shared<SecurityOptions>(std::move(opts));
  return [table, o](httpd::Handler next) -> httpd::Handler {
    return [table, o, next](httpd::ResponseWriter& w, httpd::Request& r) {
      auto& h = w.header();
      h.Set("X-Content-Type-Options", "nosniff");
      h.Set("X-Frame-Options", "DENY");
      h.Set("Referrer-Policy", "same-origin");
      h.Set("Cross-Origin-Opener-Policy", "same-origin");
      h.Set("Permissions-Policy", "camera=(), microphone=(), geolocation=(), payment=()");
      // max-age 31536000 seconds is 365 days.
      if (o->hsts) h.Set("Strict-Transport-Security", "max-age=31536000");
      // The CSP goes only on pages outside "/api/". An active provider name missing from the table
      // falls back to the "" entry.
      if (!StartsWith(r.path, "/api/")) {
        const auto* entry = &table->policies.at("");
        if (o->active_provider) {
          if (auto it = table->policies.find(o->active_provider()); it != table->policies.end()) entry = &it->second;
        }
        bool yt = o->youtube && o->youtube();
        h.Set("Content-Security-Policy", yt ? entry->second : entry->first);
      }
      // Turns off proxy buffering for the event feed, streams and playback so bytes reach the
      // client as written.
      if (r.path == "/api/events" || EndsWith(r.path, "/stream") || StartsWith(r.path, "/api/playback/")) {
        h.Set("X-Accel-Buffering", "no");
      }
      next(w, r);
    };
  };
}

Middleware requestLog(core::Logger log) {
  return [log](httpd::Handler next) -> httpd::Handler {
    return [log, next](httpd::ResponseWriter& w, httpd::Request& r) {
      auto start = std::chrono::steady_clock::now();
      httpd::StatusRecorder rec(w);
      // Copied before the handler runs, so the logged path is the one requested.
      std::string path = r.path;  // without the query, where tokens may travel
      next(rec, r);
      auto dur = std::chrono::round<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
      // Successful media-route requests log at debug, so segment fetches don't flood info. Any
      // status of 400 or more logs at info.
      int lvl = mediaRoute(path) && rec.status() < 400 ? core::level::kDebug : core::level::kInfo;
      log.Log(lvl, "http",
              {{"method", core::Clip(r.method, core::kLoggedTextLimit)},
               {"path", core::Clip(path, core::kLoggedTextLimit)},
               {"ip", ClientIP(r)},
               {"status", rec.status()},
               {"bytes", rec.bytes()},
               {"dur", dur},
               {"req_id", ReqID(r)}});
    };
  };
}

// ---------------------------------------------------------------- compression and ETags

namespace {

bool Compressible(std::string_view media_type) {
  static const char* kTypes[] = {"application/json", "application/problem+json", "application/openapi+json",
                                 "text/html",        "text/css",                 "text/javascript",
                                 "application/javascript", "image/svg+xml",      "application/manifest+json",
                                 "application/wasm"};
  for (const char* t : kTypes) {
    // The comparison is exact, so callers pass the lower-cased, parameter-free type from
    // `MediaType`.
    if (media_type == t) return true;
  }
  return false;
}

// The encoding a client accepts: "gzip" before "deflate"; "" for none.
std::string PickEncoding(std::string_view accept) {
  bool gzip = false, deflate = false;
  while (!accept.empty()) {
    auto comma = accept.find(',');
    std::string item(core::Trim(accept.substr(0, comma)));
    accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
    std::string name = core::AsciiLower(core::Trim(std::string_view(item).substr(0, item.find(';'))));
    double q = 1;
    if (auto qp = item.find("q="); qp != std::string::npos) q = std::atof(item.c_str() + qp + 2);
    if (q <= 0) continue;
    if (name == "gzip") gzip = true;
    if (name == "deflate") deflate = true;
  }
  return gzip ? "gzip" : deflate ? "deflate" : "";
}

// The compress-or-not decision is deferred until the first WriteHeader, Write or Flush, so the
// handler's headers are known. The zlib stream starts only on the first non-empty write. `Close`
// must run to emit the stream trailer.
class CompressWriter : public httpd::WrappedWriter {
 public:
  CompressWriter(httpd::ResponseWriter& inner, std::string encoding)
      : WrappedWriter(inner), encoding_(std::move(encoding)) {}
  ~CompressWriter() override {
    // zlib state exists only after `Start`, so it is freed only then.
    if (active_) deflateEnd(&zs_);
  }

  void WriteHeader(int status) override {
    // After the decision, later WriteHeader calls pass straight through.
    if (decided_) return inner_.WriteHeader(status);
    Decide(status);
    inner_.WriteHeader(status);
  }

  core::Result<size_t> Write(std::string_view data) override {
    if (!decided_) WriteHeader(200);
    if (!compress_) return inner_.Write(data);
    if (data.empty()) return size_t{0};
    if (!active_) Start();
    TRY(Pump(data, Z_NO_FLUSH));
    return data.size();
  }

  core::Status Flush() override {
    if (!decided_) WriteHeader(200);
    if (active_) TRY(Pump({}, Z_SYNC_FLUSH));
    return inner_.Flush();
  }

  void Close() {
    if (active_) (void)Pump({}, Z_FINISH);
  }

 private:
  void Decide(int status) {
    decided_ = true;
    auto& h = inner_.header();
    // 1xx, 204 and 304 answers carry no body, so they are never encoded.
    bool body = !(status < 200 || status == 204 || status == 304);
    if (!body || h.Has("Content-Encoding") || !Compressible(MediaType(h.Get("Content-Type")))) return;
    // A strong ETag names these very bytes (the web client's files carry one,
    // and their file server alone decides which of them go out compressed):
    // such an answer is left as its handler made it.
    if (std::string tag = h.Get("ETag"); !tag.empty() && !StartsWith(tag, "W/")) return;
    compress_ = true;
    h.Set("Content-Encoding", encoding_);
    h.Add("Vary", "Accept-Encoding");
    // The compressed length differs from anything the handler declared.
    h.Del("Content-Length");
  }

  void Start() {
    active_ = true;
    // Level 5, memLevel 8. windowBits 15+16 makes zlib write a gzip wrapper, while plain 15 gives
    // the zlib format sent as "deflate".
    deflateInit2(&zs_, 5, Z_DEFLATED, encoding_ == "gzip" ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY);
  }

  // Runs deflate in 16 KiB chunks and forwards each to the inner writer. The loop ends once
  // deflate leaves output space, meaning it has produced everything it can for this flush mode.
  // Z_SYNC_FLUSH pushes buffered bytes out mid-stream; Z_FINISH writes the trailer.
  core::Status Pump(std::string_view in, int flush) {
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs_.avail_in = static_cast<uInt>(in.size());
    char out[16384];
    do {
      zs_.next_out = reinterpret_cast<Bytef*>(out);
      zs_.avail_out = sizeof out;
      deflate(&zs_, flush);
      size_t n = sizeof out - zs_.avail_out;
      // A failed inner write stops the pump and returns the error to the caller.
      if (n > 0) TRY(inner_.Write(std::string_view(out, n)));
    } while (zs_.avail_out == 0);
    return {};
  }

  std::string encoding_;
  bool decided_ = false;
  bool compress_ = false;
  bool active_ = false;
  z_stream zs_{};
};

// Holds a whole answer so that its ETag can be computed before sending.
class BufferedResponse : public httpd::ResponseWriter {
 public:
  explicit BufferedResponse(httpd::ResponseWriter& real) : real_(real) {}
  httpd::Header& header() override { return real_.header(); }
  void WriteHeader(int status) override {
    // The first status wins. A Write with no prior WriteHeader leaves the default 200.
    if (wrote_header_) return;
    wrote_header_ = true;
    status_ = status;
  }
  core::Result<size_t> Write(std::string_view data) override {
    wrote_header_ = true;
    body_.append(data);
    return data.size();
  }
  // Nothing is sent until `WithETag` forwards the whole body, so flushing here does nothing.
  core::Status Flush() override { return {}; }

  int status() const { return status_; }
  const std::string& body() const { return body_; }

 private:
  httpd::ResponseWriter& real_;
  int status_ = 200;
  bool wrote_header_ = false;
  std::string body_;
};

// Only GET requests on `etagged` paths are buffered; everything else streams as usual. Non-200 or
// non-JSON answers are forwarded unchanged, without a tag.
void WithETag(const httpd::Handler& next, httpd::ResponseWriter& w, httpd::Request& r) {
  if (r.method != "GET" || !etagged(r.path)) return next(w, r);
  BufferedResponse buf(w);
  next(buf, r);
  auto& h = w.header();
  std::string type = h.Get("Content-Type");
  // Parameters are cut but case is kept, so the comparison below is case-sensitive.
  type = type.substr(0, type.find(';'));
  if (buf.status() == 200 && (type == "application/json" || EndsWith(type, "+json"))) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(buf.body().data()), buf.body().size(), digest);
    // The tag is the first 16 of SHA-256's 32 bytes, as 32 hex characters, marked weak. It is
    // computed over the uncompressed body.
    std::string etag = "W/\"" + core::HexEncode(std::string_view(reinterpret_cast<char*>(digest), 16)) + "\"";
    h.Set("ETag", etag);
    h.Set("Cache-Control", "private, no-cache");
    std::string inm = r.header.Get("If-None-Match");
    if (!inm.empty() && etagMatches(inm, etag)) {
      // A 304 carries no body, so the handler's type and length headers are removed.
      h.Del("Content-Type");
      h.Del("Content-Length");
      w.WriteHeader(304);
      return;
    }
  }
  w.WriteHeader(buf.status());
  if (!buf.body().empty()) (void)w.Write(buf.body());
}

}  // namespace

Middleware compress() {
  return [](httpd::Handler next) -> httpd::Handler {
    return [next](httpd::ResponseWriter& w, httpd::Request& r) {
      // Streams, playback, images and Range requests pass through untouched. Range is skipped so
      // the requested byte offsets apply to the bytes actually sent.
      if (r.path == "/api/events" || EndsWith(r.path, "/stream") || StartsWith(r.path, "/api/playback/") ||
          StartsWith(r.path, "/api/images/") || r.header.Has("Range")) {
        return next(w, r);
      }
      std::string enc = PickEncoding(r.header.Get("Accept-Encoding"));
      // With no acceptable encoding, JSON answers still get ETags.
      if (enc.empty()) return WithETag(next, w, r);
      CompressWriter cw(w, enc);
      WithETag(next, cw, r);
      // Writes the stream trailer after the buffered body; the destructor then frees the zlib
      // state.
      cw.Close();
    };
  };
}

// ---------------------------------------------------------------- upload pacing

std::string uploadFlowKey(const httpd::Request& r, const UploadHooks& hooks) {
  std::string sign_in = hooks.sign_in_id ? hooks.sign_in_id(r) : std::string();
  std::string owner = !sign_in.empty() ? "sign-in:" + sign_in : "address:" + ClientIP(r);
  return owner + ":" + mediaFlowPath(r.path);
}

Middleware uploadMiddleware(std::shared_ptr<UploadPacer> pacer, UploadHooks hooks) {
  return [pacer, hooks](httpd::Handler next) -> httpd::Handler {
    return [pacer, hooks, next](httpd::ResponseWriter& w, httpd::Request& r) {
      // Only GET and HEAD on upload media routes are paced. Without a `remote` hook every request
      // counts as remote.
      if ((r.method != "GET" && r.method != "HEAD") || !uploadMediaRoute(r.path)) return next(w, r);
      bool remote = hooks.remote ? hooks.remote(r) : true;
      if (!remote) return next(w, r);
      // The pacer returns a writer for the handler and an optional `finish`, which is called after
      // the handler returns. The last flag marks image, art, trickplay and offline downloads.
      auto paced = pacer->Wrap(w, r.ctx, uploadFlowKey(r, hooks), uploadDownloadFlow(r.path));
      next(*paced.writer, r);
      if (paced.finish) paced.finish();
    };
  };
}

}  // namespace pellucine::api
