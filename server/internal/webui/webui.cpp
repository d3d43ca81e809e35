/*
 * Serves the web client's files from a read-only tree built out of a tar archive, and answers
 * every path that is not a file with index.html. TreeFromArchive reads the files below one top
 * folder into a FileTree. NewHandler wraps that tree in an Assets cache shared by all requests to
 * that handler. The first request for a name makes its Asset load once: the bytes, a media type
 * (own table, then the platform table, then sniffing), a strong ETag and, for large compressible
 * files, a gzip copy. Each request then picks the plain or gzip body and hands it to
 * httpd::ServeContent.
 */
#include "webui/webui.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/random.h"
#include "httpd/content.h"
#include "webui/embedded.h"
#include "core/path.h"

namespace pellucine::webui {

namespace {

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Types registered ahead of the platform's table so that they never depend
// on the host.
const std::map<std::string, std::string, std::less<>>& Types() {
  static const std::map<std::string, std::string, std::less<>> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".wasm", "application/wasm"},
      {".woff2", "font/woff2"},
      {".webmanifest", "application/manifest+json"},
      {".ico", "image/x-icon"},
  };
  return types;
}

// Prefixes of types worth gzipping; "text/" covers HTML, CSS, JavaScript and plain text as TypeOf
// names them.
constexpr std::string_view kCompressible[] = {"text/", "application/javascript", "application/json",
                                              "application/manifest+json", "application/wasm", "image/svg+xml"};

bool Compressible(std::string_view type) {
  for (auto p : kCompressible) {
    if (StartsWith(type, p)) return true;
  }
  return false;
}

// The extension of the last path element, "." included; "" when none.
std::string_view Extension(std::string_view name) {
  // Only the last element counts: "assets/x.min.js" gives ".js", "a.b/notes" gives "" and
  // ".hidden" gives ".hidden".
  auto slash = name.rfind('/');
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  auto dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : last.substr(dot);
}

std::string TypeOf(std::string_view name, std::string_view data) {
  std::string_view ext = Extension(name);
  if (!ext.empty()) {
    std::string lower(ext);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (auto it = Types().find(lower); it != Types().end()) return it->second;
    // An octet-stream answer from the platform table counts as unknown, so the bytes are sniffed,
    // as for a name with no extension.
    std::string platform = httpd::ContentTypeByExtension(name);
    if (platform != "application/octet-stream") return platform;
  }
  return SniffContentType(data);
}

std::string StrongTag(std::string_view raw) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), digest);
  // Keeps only the first 16 of the 32 digest bytes: 32 hex characters plus two quotes make a
  // 34-character tag.
  return "\"" + core::HexEncode(std::string_view(reinterpret_cast<const char*>(digest), 16)) + "\"";
}

core::Result<std::string> GzipBest(std::string_view raw) {
  z_stream zs{};
  // windowBits 15 + 16 selects a gzip header and trailer; best compression costs time only once
  // per loaded file.
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    return core::Fail("gzip: init failed");
  }
  std::string out;
  // The buffer is sized from deflateBound with slack so that one Z_FINISH call writes the whole
  // stream; any other result than Z_STREAM_END is a failure.
  out.resize(deflateBound(&zs, raw.size()) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  zs.avail_in = static_cast<uInt>(raw.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  size_t n = out.size() - zs.avail_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return core::Fail("gzip: compression failed");
  out.resize(n);
  return out;
}

// Plain-text error answers, never sniffed.
void Fail(httpd::ResponseWriter& w, int status, std::string_view msg) {
  // Drops Cache-Control and ETag that the handler may already have set, so an error answer carries
  // neither.
  auto& h = w.header();
  h.Set("Content-Type", "text/plain; charset=utf-8");
  h.Set("X-Content-Type-Options", "nosniff");
  h.Del("Cache-Control");
  h.Del("ETag");
  std::string body = std::string(msg) + "\n";
  // Length counts the added newline: "404 page not found" makes a 19-byte body.
  h.Set("Content-Length", std::to_string(body.size()));
  w.WriteHeader(status);
  (void)w.Write(body);
}

// Marks a name missing from the tree; serve turns it into 404 and any other load error into 500.
const core::Code kNotExist{"file does not exist"};

// One file, loaded at most once; a failed load stays failed.
struct Asset {
  // Concurrent first requests for one name load it once; the others wait, then read the fields
  // without a lock.
  std::once_flag once;
  std::optional<core::Error> err;
  std::string ctype;
  std::string raw;
  std::string tag;
  // Empty when there is no gzip form, because the file is small, not compressible or did not
  // shrink.
  std::string gz;

  void load(const FileTree& files, const std::string& name) {
    const std::string* data = files.File(name);
    if (!data) {
      err = core::Error(kNotExist);
      return;
    }
    raw = *data;
    tag = StrongTag(raw);
    ctype = TypeOf(name, raw);
    // Only files of at least 1024 bytes are compressed; a gzip failure fails the whole asset,
    // which then answers 500 from then on.
    if (raw.size() >= 1024 && Compressible(ctype)) {
      auto z = GzipBest(raw);
      if (!z) {
        err = z.error();
        return;
      }
      // The gzip copy is kept only when strictly smaller than raw.
      if (z->size() < raw.size()) gz = std::move(*z);
    }
  }
};

class Assets {
 public:
  explicit Assets(std::shared_ptr<const FileTree> files) : files_(std::move(files)) {}

  // The lock covers only finding or making the slot, so loading one file never blocks requests for
  // other names.
  std::shared_ptr<Asset> get(const std::string& name) {
    std::shared_ptr<Asset> a;
    {
      std::lock_guard lock(mu_);
      auto& slot = by_name_[name];
      if (!slot) slot = std::make_shared<Asset>();
      a = slot;
    }
    // load records failures in err instead of throwing, so call_once completes and every later
    // caller sees the same error.
    std::call_once(a->once, [&] { a->load(*files_, name); });
    return a;
  }

  void serve(httpd::ResponseWriter& w, const httpd::Request& r, const std::string& name) {
    auto a = get(name);
    if (a->err) {
      if (a->err->Is(kNotExist)) return Fail(w, 404, "404 page not found");
      return Fail(w, 500, "could not read " + name);
    }
    auto& h = w.header();
    h.Set("Content-Type", a->ctype);
    const std::string* body = &a->raw;
    std::string tag = a->tag;
    // Vary goes on whenever a gzip form exists, even when this answer is plain, because the choice
    // depends on Accept-Encoding.
    if (!a->gz.empty()) {
      h.Add("Vary", "Accept-Encoding");
      // A request with a Range always gets the raw bytes, so its offsets count in the file itself.
      if (r.header.Get("Range").empty() && acceptsGzip(r.header.Get("Accept-Encoding"))) {
        body = &a->gz;
        h.Set("Content-Encoding", "gzip");
        // The gzip body gets its own tag: "\"1f2e\"" becomes "\"1f2e-gzip\"", so the plain tag
        // never validates it.
        tag = tag.substr(0, tag.size() - 1) + "-gzip\"";
      }
    }
    h.Set("ETag", tag);
    httpd::Content content;
    content.size = static_cast<int64_t>(body->size());
    // An offset at or past the end gives 0 bytes; otherwise at most n bytes are copied from the
    // chosen body.
    content.read_at = [body](int64_t off, char* buf, size_t n) -> core::Result<size_t> {
      if (off >= static_cast<int64_t>(body->size())) return size_t{0};
      size_t k = std::min(n, body->size() - static_cast<size_t>(off));
      std::memcpy(buf, body->data() + off, k);
      return k;
    };
    // a (and so body) lives in the cache for the life of the handler.
    httpd::ServeContent(w, r, name, std::nullopt, content);
  }

  const FileTree& files() const { return *files_; }

 private:
  std::shared_ptr<const FileTree> files_;
  std::mutex mu_;
  // Gains one entry per distinct name passed to get; NewHandler passes only names in the tree or
  // "index.html".
  std::map<std::string, std::shared_ptr<Asset>> by_name_;
};

}  // namespace

// The transparent comparator lets File and IsDir search with a string_view.
FileTree::FileTree(std::map<std::string, std::string> files) {
  for (auto& [k, v] : files) files_.emplace(k, std::move(v));
}

const std::string* FileTree::File(std::string_view name) const {
  auto it = files_.find(name);
  return it == files_.end() ? nullptr : &it->second;
}

bool FileTree::IsDir(std::string_view name) const {
  if (name.empty()) return true;
  std::string prefix = std::string(name) + "/";
  // The first key not before "name/" lies under that folder if any key does: with "assets/x.js",
  // "assets" is a folder, but "asset" is not, since "asset/" sorts first yet is no prefix of it.
  auto it = files_.lower_bound(prefix);
  return it != files_.end() && StartsWith(it->first, prefix);
}

core::Result<std::shared_ptr<const FileTree>> TreeFromArchive(std::string_view data, std::string_view root) {
  struct archive* a = archive_read_new();
  archive_read_support_format_all(a);
  archive_read_support_filter_all(a);
  struct Close {
    struct archive* a;
    ~Close() { archive_read_free(a); }
  } close{a};
  if (archive_read_open_memory(a, data.data(), data.size()) != ARCHIVE_OK) {
    return core::Fail(std::string("read web client archive: ") + archive_error_string(a));
  }
  std::string prefix = std::string(root) + "/";
  bool found_root = false;
  std::map<std::string, std::string> files;
  struct archive_entry* e = nullptr;
  for (;;) {
    int rc = archive_read_next_header(a, &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      return core::Fail(std::string("read web client archive: ") + archive_error_string(a));
    }
    std::string path = archive_entry_pathname(e) ? archive_entry_pathname(e) : "";
    while (StartsWith(path, "./")) path.erase(0, 2);
    if (path == root || path == prefix) {
      found_root = true;
      continue;
    }
    // Entries outside root are skipped; any entry below it also proves the folder exists, even
    // with no entry for the folder itself.
    if (!StartsWith(path, prefix)) continue;
    found_root = true;
    // Folders, links and other non-regular entries add no file.
    if (archive_entry_filetype(e) != AE_IFREG) continue;
    std::string name = path.substr(prefix.size());
    std::string bytes;
    // A negative (unknown) size counts as zero, so such an entry is kept as an empty file.
    bytes.resize(static_cast<size_t>(std::max<la_int64_t>(0, archive_entry_size(e))));
    size_t got = 0;
    while (got < bytes.size()) {
      la_ssize_t n = archive_read_data(a, bytes.data() + got, bytes.size() - got);
      if (n < 0) return core::Fail(std::string("read web client archive: ") + archive_error_string(a));
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    // A later entry with the same name replaces an earlier one.
    files[name] = std::move(bytes);
  }
  // An archive with only an empty root folder succeeds with no files; one with no trace of root
  // fails.
  if (!found_root) return core::Fail("read web client archive: no folder " + std::string(root));
  return std::make_shared<const FileTree>(std::move(files));
}

bool acceptsGzip(std::string_view v) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  // Each comma-separated piece is coding[;params]; the first gzip or "*" piece with q above 0
  // gives true, and an empty value gives false. Example: "gzip;q=0, *" rejects gzip, then accepts
  // "*".
  size_t start = 0;
  for (;;) {
    size_t comma = v.find(',', start);
    std::string_view piece = v.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    size_t semi = piece.find(';');
    std::string coding(trim(piece.substr(0, semi)));
    for (auto& c : coding) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (coding == "gzip" || coding == "*") {
      double q = 1;
      std::string_view params = semi == std::string_view::npos ? std::string_view{} : trim(piece.substr(semi + 1));
      // Only a parameter list starting with "q=" is read, so in "gzip; level=1; q=0" q stays 1.
      if (StartsWith(params, "q=")) {
        std::string num(trim(params.substr(2)));
        char* end = nullptr;
        double parsed = std::strtod(num.c_str(), &end);
        // An empty or malformed number leaves q at 1: "gzip;q=abc" is accepted.
        if (!num.empty() && end == num.c_str() + num.size()) q = parsed;
      }
      if (q > 0) return true;
    }
    if (comma == std::string_view::npos) return false;
    start = comma + 1;
  }
}

std::string CleanName(std::string_view path) {
  // Cleaned as if rooted, so no ".." climbs above the top, then unrooted.
  std::string rooted = "/";
  rooted.append(path);
  // Drops the kept leading "/": "/../../etc/passwd" cleans to "/etc/passwd", giving "etc/passwd".
  return core::CleanPath(rooted).substr(1);
}

std::string SniffContentType(std::string_view data) {
  // Only the first 512 bytes are examined; has checks bounds, so short data never matches a longer
  // signature.
  std::string_view d = data.substr(0, 512);
  auto has = [&](std::string_view sig, size_t at = 0) { return d.size() >= at + sig.size() && d.substr(at, sig.size()) == sig; };
  using namespace std::string_view_literals;
  // Byte-order marks.
  if (has("\xFE\xFF"sv)) return "text/plain; charset=utf-16be";
  if (has("\xFF\xFE"sv)) return "text/plain; charset=utf-16le";
  if (has("\xEF\xBB\xBF"sv)) return "text/plain; charset=utf-8";
  // Markup, after leading white space, compared without case.
  size_t ws = 0;
  while (ws < d.size() && (d[ws] == '\t' || d[ws] == '\n' || d[ws] == '\x0c' || d[ws] == '\r' || d[ws] == ' ')) ++ws;
  std::string_view t = d.substr(ws);
  static constexpr std::string_view kTags[] = {"<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT",
                                               "<TABLE", "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
  for (auto tag : kTags) {
    // A tag matches only when at least one more byte follows, which must be a space or '>': "
    // <!DOCTYPE html><p>" matches "<!DOCTYPE HTML" followed by '>'.
    if (t.size() <= tag.size()) continue;
    bool eq = true;
    for (size_t k = 0; k < tag.size() && eq; ++k) {
      // Data bytes are uppercased and compared to the uppercase table, so case in the data is
      // ignored.
      eq = std::toupper(static_cast<unsigned char>(t[k])) == static_cast<unsigned char>(tag[k]);
    }
    char after = t[tag.size()];
    if (eq && (after == ' ' || after == '>')) return "text/html; charset=utf-8";
  }
  if (StartsWith(t, "<?xml")) return "text/xml; charset=utf-8";
  struct Sig {
    std::string_view bytes;
    size_t at;
    const char* type;
  };
  static const Sig kSigs[] = {
      {"%PDF-"sv, 0, "application/pdf"},
      {"%!PS-Adobe-"sv, 0, "application/postscript"},
      {"\x00\x00\x01\x00"sv, 0, "image/x-icon"},
      {"\x00\x00\x02\x00"sv, 0, "image/x-icon"},
      {"BM"sv, 0, "image/bmp"},
      {"GIF87a"sv, 0, "image/gif"},
      {"GIF89a"sv, 0, "image/gif"},
      {"\x89PNG\r\n\x1A\n"sv, 0, "image/png"},
      {"\xFF\xD8\xFF"sv, 0, "image/jpeg"},
      {"OggS\x00"sv, 0, "application/ogg"},
      {"ID3"sv, 0, "audio/mpeg"},
      {"\x1A\x45\xDF\xA3"sv, 0, "video/webm"},
      {"wOFF"sv, 0, "font/woff"},
      {"wOF2"sv, 0, "font/woff2"},
      {"\x1F\x8B\x08"sv, 0, "application/x-gzip"},
      {"PK\x03\x04"sv, 0, "application/zip"},
      {"Rar!\x1A\x07\x00"sv, 0, "application/x-rar-compressed"},
      {"\x00\x61\x73\x6D"sv, 0, "application/wasm"},
  };
  for (const auto& s : kSigs) {
    if (has(s.bytes, s.at)) return s.type;
  }
  if (has("RIFF"sv) && has("WEBPVP"sv, 8)) return "image/webp";
  if (has("RIFF"sv) && has("WAVE"sv, 8)) return "audio/wave";
  if (has("RIFF"sv) && has("AVI "sv, 8)) return "video/avi";
  if (has("ftyp"sv, 4)) return "video/mp4";
  // With no signature matched, any byte in these ranges makes the data binary; otherwise, empty
  // data included, it is text.
  for (unsigned char c : d) {
    if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F)) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

httpd::Handler NewHandler(std::shared_ptr<const FileTree> tree) {
  // A tree without "index.html" answers 503 on every non-API path.
  bool built = tree->File("index.html") != nullptr;
  auto assets = std::make_shared<Assets>(std::move(tree));
  return [built, assets](httpd::ResponseWriter& w, httpd::Request& r) {
    // An API path that no route took never gets the application's page.
    if (r.path.size() >= 5 && StartsWith(r.path, "/api/")) return Fail(w, 404, "404 page not found");
    if (!built) return Fail(w, 503, "web UI not built: run `make web` (or use the Docker image)");
    std::string name = CleanName(r.path);
    // The root and any name that is not a file, such as the client route "movies/12", get the
    // application's page.
    if (name.empty() || !assets->files().File(name)) name = "index.html";
    // The page is revalidated on each use; files under "assets/" may be cached 31536000 seconds
    // (365 days); other files get no Cache-Control.
    if (name == "index.html") {
      w.header().Set("Cache-Control", "no-cache");
    } else if (StartsWith(name, "assets/")) {
      w.header().Set("Cache-Control", "public, max-age=31536000, immutable");
    }
    // Cache-Control is set before serve, which removes it again if it answers an error.
    assets->serve(w, r, name);
  };
}

httpd::Handler Handler() {
  // Built once per process on the first call; later calls reuse the tree, but each returns a new
  // handler with its own cache.
  static const std::shared_ptr<const FileTree> tree = [] {
    auto t = TreeFromArchive(EmbeddedArchive(), "dist");
    if (!t) {
      std::fprintf(stderr, "web client: %s\n", t.error().message().c_str());
      std::abort();
    }
    return *t;
  }();
  return NewHandler(tree);
}

}  // namespace pellucine::webui
