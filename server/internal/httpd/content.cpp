/*
 * Builds conditional and byte-range answers for stored bytes on top of ResponseWriter.
 * ServeContent first checks preconditions: If-Match or If-Unmodified-Since, then If-None-Match or
 * If-Modified-Since. It then decides whether a Range applies (through If-Range, and only for GET
 * or HEAD), sets headers and streams through CopyRange. CopyRange tries the writer's SendFile on
 * an open descriptor, and when the writer declines, reads 64 KiB chunks through read_at. ServeFile
 * opens and stats a path, wraps the descriptor in a Content backed by pread, and closes it after
 * ServeContent returns.
 */
#include "httpd/content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <vector>

#include "core/random.h"

namespace pellucine::httpd {

namespace {

using std::chrono::system_clock;

// Strips only spaces and tabs, the optional whitespace HTTP allows around list items.
std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// One entity tag from the front of s; returns the tag and the rest.
std::optional<std::pair<std::string, std::string_view>> ScanETag(std::string_view s) {
  // When s is all whitespace, find_first_not_of gives npos and the min turns that into an empty
  // view.
  s = std::string_view(s).substr(std::min(s.find_first_not_of(" \t"), s.size()));
  size_t start = 0;
  // The returned tag keeps its W/ prefix so strong comparison can reject it. For example, `W/"a",
  // "b"` yields `W/"a"` with `, "b"` left over.
  if (s.starts_with("W/")) start = 2;
  if (s.size() - start < 2 || s[start] != '"') return std::nullopt;
  for (size_t i = start + 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') return std::make_pair(std::string(s.substr(0, i + 1)), s.substr(i + 1));
    // Only 0x21, 0x23 to 0x7E and bytes from 0x80 may sit inside the quotes. Any other byte, or a
    // missing closing quote, rejects the tag.
    if (c == 0x21 || (c >= 0x23 && c <= 0x7E) || static_cast<unsigned char>(c) >= 0x80) continue;
    return std::nullopt;
  }
  return std::nullopt;
}

// A strong match needs identical text with neither side weak; a weak tag starts with W, not a
// quote.
bool StrongMatch(std::string_view a, std::string_view b) { return a == b && !a.empty() && a[0] == '"'; }
std::string_view Opaque(std::string_view t) { return t.starts_with("W/") ? t.substr(2) : t; }
// Weak comparison drops W/ from both sides, so W/"v1" matches "v1".
bool WeakMatch(std::string_view a, std::string_view b) { return Opaque(a) == Opaque(b); }

// Whether any entity tag listed in the header (or "*") matches etag.
bool AnyETag(const std::string& header, std::string_view etag, bool (*match)(std::string_view, std::string_view)) {
  std::string_view rest = header;
  while (true) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == ',')) rest.remove_prefix(1);
    if (rest.empty()) return false;
    if (rest.front() == '*') return true;
    auto tag = ScanETag(rest);
    if (!tag) return false;
    if (match(tag->first, etag)) return true;
    rest = tag->second;
  }
}

bool IfMatch(const Request& r, std::string_view etag) { return AnyETag(r.header.Get("If-Match"), etag, StrongMatch); }

bool IfNoneMatchHit(const Request& r, std::string_view etag) {
  return AnyETag(r.header.Get("If-None-Match"), etag, WeakMatch);
}

struct Range {
  int64_t start;
  int64_t length;
};

// nullopt: malformed (serve the whole); empty vector: none satisfiable.
std::optional<std::vector<Range>> ParseRanges(std::string_view s, int64_t size) {
  // Only the bytes unit is understood; any other unit gives nullopt, and the whole body is served.
  if (!s.starts_with("bytes=")) return std::nullopt;
  s.remove_prefix(6);
  std::vector<Range> out;
  while (!s.empty()) {
    auto comma = s.find(',');
    std::string ra = Trim(s.substr(0, comma));
    s = comma == std::string_view::npos ? std::string_view() : s.substr(comma + 1);
    // Empty list items, as in "0-1,,3-4", are skipped.
    if (ra.empty()) continue;
    auto dash = ra.find('-');
    if (dash == std::string::npos) return std::nullopt;
    std::string a = Trim(std::string_view(ra).substr(0, dash)), b = Trim(std::string_view(ra).substr(dash + 1));
    auto num = [](const std::string& t, int64_t& v) {
      auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      // Empty text, trailing characters and negative numbers fail, and such a failure makes the
      // whole header malformed.
      return ec == std::errc() && p == t.data() + t.size() && v >= 0 && !t.empty();
    };
    Range r{};
    // In suffix form, "-3" on 20 bytes gives start 17 and length 3; a suffix longer than the size
    // is clamped to the whole.
    if (a.empty()) {
      int64_t n;
      if (!num(b, n)) return std::nullopt;
      if (n == 0) continue;  // "-0" asks for nothing
      n = std::min(n, size);
      r.start = size - n;
      r.length = n;
    } else {
      int64_t i;
      if (!num(a, i)) return std::nullopt;
      // A first byte at or past the end drops only that range. When every range is dropped, the
      // empty vector leads to a 416.
      if (i >= size) continue;  // unsatisfiable
      r.start = i;
      if (b.empty()) {
        r.length = size - i;
      } else {
        int64_t j;
        // A last byte before the first is malformed. A last byte past the end is clamped, so
        // "18-99" on 20 bytes gives start 18, length 2.
        if (!num(b, j) || i > j) return std::nullopt;
        j = std::min(j, size - 1);
        r.length = j - i + 1;
      }
    }
    out.push_back(r);
  }
  return out;
}

std::string ContentRange(const Range& r, int64_t size) {
  // The last byte is inclusive, so start 2 with length 4 of 20 prints "bytes 2-5/20".
  return "bytes " + std::to_string(r.start) + "-" + std::to_string(r.start + r.length - 1) + "/" + std::to_string(size);
}

void CopyRange(ResponseWriter& w, const Content& c, int64_t start, int64_t length) {
  if (c.fd >= 0) {
    auto sent = w.SendFile(c.fd, start, length);
    // An error or true ends the copy here; false leaves the bytes to the read loop below, which
    // passes them through Write.
    if (!sent || *sent) return;
  }
  std::string buf(64 * 1024, '\0');
  while (length > 0) {
    size_t want = static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(buf.size())));
    auto n = c.read_at(start, buf.data(), want);
    // The copy stops on a read error, a zero-byte read or a failed write, and nothing is reported
    // to the caller.
    if (!n || *n == 0) return;
    if (!w.Write(std::string_view(buf.data(), *n))) return;
    start += static_cast<int64_t>(*n);
    length -= static_cast<int64_t>(*n);
  }
}

void WriteNotModified(ResponseWriter& w) {
  auto& h = w.header();
  h.Del("Content-Type");
  h.Del("Content-Length");
  h.Del("Content-Encoding");
  // Last-Modified stays only when no ETag is there to validate the 304.
  if (h.Has("ETag")) h.Del("Last-Modified");
  w.WriteHeader(304);
}

int64_t Seconds(core::TimePoint t) {
  // Truncates to whole seconds, the resolution of HTTP dates, so a nanosecond mtime still equals
  // the date it was sent as.
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

std::string FormatHTTPDate(core::TimePoint t) {
  std::time_t tt = system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

std::optional<core::TimePoint> ParseHTTPDate(std::string_view s) {
  std::string text(s);
  // The IMF-fixdate, RFC 850 and asctime forms are tried in turn, and a form counts only if it
  // consumes the whole string.
  for (const char* fmt : {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %d %H:%M:%S %Y"}) {
    std::tm tm{};
    const char* end = strptime(text.c_str(), fmt, &tm);
    // timegm reads the fields as UTC, matching GMT.
    if (end && *end == '\0') return system_clock::from_time_t(timegm(&tm));
  }
  return std::nullopt;
}

std::string ContentTypeByExtension(std::string_view name) {
  static const std::unordered_map<std::string, std::string> kTypes = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},         {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".txt", "text/plain; charset=utf-8"}, {".xml", "text/xml; charset=utf-8"},
      {".svg", "image/svg+xml"},             {".png", "image/png"},
      {".jpg", "image/jpeg"},                {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},                 {".webp", "image/webp"},
      {".avif", "image/avif"},               {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},         {".woff", "font/woff"},
      {".woff2", "font/woff2"},              {".ttf", "font/ttf"},
      {".otf", "font/otf"},                  {".mp4", "video/mp4"},
      {".m4v", "video/mp4"},                 {".m4s", "video/iso.segment"},
      {".mkv", "video/x-matroska"},          {".webm", "video/webm"},
      {".mov", "video/quicktime"},           {".avi", "video/x-msvideo"},
      {".ts", "video/mp2t"},                 {".m2ts", "video/mp2t"},
      {".mp3", "audio/mpeg"},                {".m4a", "audio/mp4"},
      {".aac", "audio/aac"},                 {".flac", "audio/flac"},
      {".ogg", "audio/ogg"},                 {".opus", "audio/ogg"},
      {".wav", "audio/wav"},                 {".m3u8", "application/vnd.apple.mpegurl"},
      {".vtt", "text/vtt; charset=utf-8"},   {".srt", "application/x-subrip"},
      {".ass", "text/x-ssa"},                {".ssa", "text/x-ssa"},
      {".zip", "application/zip"},           {".gz", "application/gzip"},
      {".pdf", "application/pdf"},
  };
  auto dot = name.rfind('.');
  auto slash = name.rfind('/');
  // Only a dot after the last slash starts an extension, so "v1.2/readme" gets the default.
  // "clip.MP4" is lowercased and maps to video/mp4, and "a.tar.gz" uses ".gz".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) return "application/octet-stream";
  std::string ext(name.substr(dot));
  for (auto& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  auto it = kTypes.find(ext);
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

void ServeContent(ResponseWriter& w, const Request& r, std::string_view name,
                  std::optional<core::TimePoint> modtime, const Content& content) {
  auto& h = w.header();
  // The caller's ETag header is the only validator.
  std::string etag = h.Get("ETag");
  // A modtime at or before the epoch counts as absent: no Last-Modified is sent and the date
  // preconditions are skipped.
  bool has_mod = modtime && Seconds(*modtime) > 0;
  bool get_or_head = r.method == "GET" || r.method == "HEAD";

  // Preconditions, in the order RFC 9110 gives them.
  bool unmodified_ok = true;
  // If-Match takes precedence. If-Unmodified-Since is consulted only without it, and only when its
  // date parses and a modtime exists.
  if (r.header.Has("If-Match")) {
    unmodified_ok = IfMatch(r, etag);
  } else if (auto ius = ParseHTTPDate(r.header.Get("If-Unmodified-Since")); ius && has_mod) {
    unmodified_ok = Seconds(*modtime) <= Seconds(*ius);
  }
  if (!unmodified_ok) {
    w.WriteHeader(412);
    return;
  }
  if (r.header.Has("If-None-Match")) {
    // A hit means 304 for GET and HEAD and 412 for other methods. While If-None-Match is present,
    // If-Modified-Since is ignored.
    if (IfNoneMatchHit(r, etag)) {
      if (get_or_head) return WriteNotModified(w);
      w.WriteHeader(412);
      return;
    }
  } else if (get_or_head && has_mod) {
    if (auto ims = ParseHTTPDate(r.header.Get("If-Modified-Since")); ims && Seconds(*modtime) <= Seconds(*ims)) {
      return WriteNotModified(w);
    }
  }

  std::string range = r.header.Get("Range");
  // An If-Range that is exactly one tag must match strongly; otherwise it must be a date equal to
  // the modtime. On a mismatch the Range is dropped and the whole is served with 200.
  if (!range.empty() && r.header.Has("If-Range")) {
    std::string ir = Trim(r.header.Get("If-Range"));
    bool ok;
    if (auto tag = ScanETag(ir); tag && tag->second.empty()) {
      ok = StrongMatch(tag->first, etag);
    } else {
      auto d = ParseHTTPDate(ir);
      ok = d && has_mod && Seconds(*d) == Seconds(*modtime);
    }
    if (!ok) range.clear();
  }
  // Ranges apply to GET and HEAD only.
  if (!get_or_head) range.clear();

  // A Content-Type set by the caller wins over the extension's type.
  if (!h.Has("Content-Type")) h.Set("Content-Type", ContentTypeByExtension(name));
  if (has_mod) h.Set("Last-Modified", FormatHTTPDate(*modtime));
  h.Set("Accept-Ranges", "bytes");
  int64_t size = content.size;

  if (!range.empty()) {
    auto ranges = ParseRanges(range, size);
    if (ranges && ranges->empty()) {
      h.Set("Content-Range", "bytes */" + std::to_string(size));
      h.Del("Content-Type");
      WriteText(w, 416, "invalid range: failed to overlap\n");
      return;
    }
    int64_t total = 0;
    if (ranges) {
      for (const auto& rg : *ranges) total += rg.length;
    }
    // A request for more than the whole is answered with the whole.
    if (ranges && total <= size) {
      if (ranges->size() == 1) {
        const auto& rg = ranges->front();
        h.Set("Content-Range", ContentRange(rg, size));
        h.Set("Content-Length", std::to_string(rg.length));
        h.Del("Content-Encoding");
        w.WriteHeader(206);
        if (r.method != "HEAD") CopyRange(w, content, rg.start, rg.length);
        return;
      }
      std::string boundary = core::RandomHex(15).value_or("3d6b6a416f9b5b0f8a5c");
      std::string ctype = h.Get("Content-Type");
      std::vector<std::string> heads;
      int64_t length = 0;
      for (const auto& rg : *ranges) {
        std::string part = "\r\n--" + boundary + "\r\nContent-Range: " + ContentRange(rg, size) +
                           "\r\nContent-Type: " + ctype + "\r\n\r\n";
        // Each part head opens with CRLF except the first, so the body starts directly with "--"
        // and the boundary.
        if (heads.empty()) part = part.substr(2);
        // Content-Length is summed beforehand from every part head, range length and the tail, so
        // it must match the bytes written below exactly.
        length += static_cast<int64_t>(part.size()) + rg.length;
        heads.push_back(std::move(part));
      }
      std::string tail = "\r\n--" + boundary + "--\r\n";
      length += static_cast<int64_t>(tail.size());
      h.Set("Content-Type", "multipart/byteranges; boundary=" + boundary);
      h.Set("Content-Length", std::to_string(length));
      h.Del("Content-Encoding");
      w.WriteHeader(206);
      // HEAD gets every header, including the computed length, but no body.
      if (r.method == "HEAD") return;
      for (size_t i = 0; i < ranges->size(); ++i) {
        if (!w.Write(heads[i])) return;
        CopyRange(w, content, (*ranges)[i].start, (*ranges)[i].length);
      }
      (void)w.Write(tail);
      return;
    }
  }
  h.Set("Content-Length", std::to_string(size));
  w.WriteHeader(200);
  if (r.method != "HEAD") CopyRange(w, content, 0, size);
}

void ServeFile(ResponseWriter& w, const Request& r, const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file or a non-directory in the path gives 404; any other open failure, such as a
    // permission error, gives 403.
    if (errno == ENOENT || errno == ENOTDIR) return WriteText(w, 404, "404 page not found\n");
    return WriteText(w, 403, "403 Forbidden\n");
  }
  struct stat st {};
  // A directory opens read-only without error, so it is caught here and answered 404.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return WriteText(w, 404, "404 page not found\n");
  }
  Content c;
  c.size = st.st_size;
  c.fd = fd;
  // pread reads at an absolute offset without moving the descriptor's position, so it and SendFile
  // can share fd; EINTR is retried.
  c.read_at = [fd](int64_t off, char* buf, size_t n) -> core::Result<size_t> {
    for (;;) {
      ssize_t k = ::pread(fd, buf, n, off);
      if (k < 0 && errno == EINTR) continue;
      if (k < 0) return core::Fail(std::string("read: ") + std::strerror(errno));
      return static_cast<size_t>(k);
    }
  };
  // The mtime keeps its nanoseconds here; Seconds() truncates them when comparing.
  auto mod = system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  // The path serves as the name for the extension lookup. The descriptor closes only after
  // ServeContent has written everything it will write.
  ServeContent(w, r, path, mod, c);
  ::close(fd);
}

}  // namespace pellucine::httpd
