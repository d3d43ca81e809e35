/*
 * Serves cached images by size and file name, fetching each from the upstream image service, or
 * scaling it from the custom picture store, the first time it is asked for. The handler checks
 * size and name, then ensure returns the on-disk path, running one flight per size and name
 * through the memo group so concurrent requests share it. Downloads stream into a TempFile beside
 * the target and become visible only by rename. Failures are not stored, so the next request tries
 * again.
 */
#include "images/cache.h"

#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "core/byte_io.h"
#include "core/fd_writer.h"
#include "core/os_error.h"
#include "core/path.h"
#include "core/random.h"
#include "httpd/content.h"

namespace pellucine::images {

namespace {

using namespace std::chrono_literals;

// Only these sizes are served; any other, including "W500" in a different case, is a 404 before
// anything is fetched.
constexpr std::array<std::string_view, 9> kSizes = {"w92",  "w154", "w185",  "w300",    "w342",
                                                     "w500", "w780", "w1280", "original"};

const RE2& FileNamePattern() {
  // 1 to 64 letters, digits, "_" or "-" and a lower-case extension; with no "/" or ".." possible,
  // the name stays one path component under the size folder.
  static const RE2 re(R"(^[A-Za-z0-9_-]{1,64}\.(jpg|jpeg|png|webp)$)");
  return re;
}

const RE2& CustomNamePattern() {
  static const RE2 re(R"(^c-[0-9a-f]{24}\.jpg$)");
  return re;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The width a size asks for: "w342" is 342; "original" (or anything that is
// not "w" and a number) is 0, the picture as stored.
int WidthOf(std::string_view size) {
  // "w342" gives 342; "w" alone leaves an empty text, which from_chars rejects, so it is 0, and
  // "w34x" is 0 because the parse stops before the end.
  if (size.starts_with('w')) size.remove_prefix(1);
  int width = 0;
  auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), width);
  if (ec != std::errc() || end != size.data() + size.size()) return 0;
  return width;
}

// Either form counts as missing, matching both ways CustomPictures may report a picture it does
// not hold.
bool IsNotExist(const core::Error& e) { return core::HasErrno(e, ENOENT) || e.Is(core::kNotFound); }

// The temporary file a download writes: created on first use, exclusively and
// close-on-exec, and removed again unless it was moved into place.
class TempFile {
 public:
  explicit TempFile(std::string folder) : folder_(std::move(folder)) {}
  ~TempFile() {
    Close();
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  core::Status Write(std::string_view bytes) {
    // The file is opened on the first piece, so nothing is created before the body starts.
    if (fd_ < 0) TRY(Open());
    core::FdWriter w(fd_, path_);
    TRY(w.Write(bytes));
    return {};
  }

  // Closes the file and renames it to target.
  core::Status MoveTo(const std::string& target) {
    // An empty body never calls Write; the file is created here so that an empty image is still
    // stored.
    if (fd_ < 0 && path_.empty()) TRY(Open());
    if (Close() != 0) return core::Fail(core::PathError("close", path_, errno));
    if (::rename(path_.c_str(), target.c_str()) != 0) return core::Fail(core::PathError("rename", path_, errno));
    // Clearing the path keeps the destructor from unlinking the file now under the target name.
    path_.clear();
    return {};
  }

 private:
  core::Status Open() {
    std::error_code ec;
    // create_directories returns true only when it made a folder, so permissions are set only on
    // new folders, and a failure to set them is dropped by clearing the code.
    if (std::filesystem::create_directories(folder_, ec)) {
      std::filesystem::permissions(folder_, std::filesystem::perms(0755), ec);
      ec.clear();
    }
    if (ec) return core::Fail(core::PathError("mkdir", folder_, ec.value()));
    // Random names are tried until one is free: EEXIST retries up to ten more times, any other
    // error fails at once.
    for (int attempt = 0;; ++attempt) {
      std::string path = core::ChildPath(folder_, ".download-" + TRY(core::RandomHex(8)));
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        fd_ = fd;
        path_ = std::move(path);
        return {};
      }
      if (errno != EEXIST || attempt >= 10) return core::Fail(core::PathError("open", path, errno));
    }
  }

  int Close() {
    if (fd_ < 0) return 0;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

  std::string folder_;
  std::string path_;
  int fd_ = -1;
};

void NotFound(httpd::ResponseWriter& w) { httpd::WriteText(w, 404, "404 page not found\n"); }

}  // namespace

Cache::Cache(std::string dir, std::string base_url)
    : dir_(std::move(dir)),
      base_url_(std::move(base_url)),
      http_(httpx::ClientOptions{.Timeout = 30s}),
      flight_(30s) {}

std::shared_ptr<Cache> Cache::New(std::string dir, std::string_view base_url) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  std::string base = base_url.empty() ? fmt::format("https://{}/t/p", kDefaultImageHost) : std::string(base_url);
  return std::make_shared<Cache>(std::move(dir), std::move(base));
}

std::shared_ptr<Cache> Cache::WithCustom(std::shared_ptr<CustomPictures> store) {
  custom_ = std::move(store);
  return shared_from_this();
}

bool Cache::Allowed(std::string_view size, std::string_view name) {
  if (std::find(kSizes.begin(), kSizes.end(), size) == kSizes.end()) return false;
  return RE2::FullMatch(re2::StringPiece(name.data(), name.size()), FileNamePattern());
}

bool Cache::IsCustom(std::string_view name) {
  return RE2::FullMatch(re2::StringPiece(name.data(), name.size()), CustomNamePattern());
}

httpd::Handler Cache::Handler() {
  return [self = shared_from_this()](httpd::ResponseWriter& w, httpd::Request& r) {
    const std::string size = r.Param("size");
    const std::string name = r.Param("file");
    if (!Allowed(size, name)) return NotFound(w);
    auto path = self->ensure(r.ctx, size, name);
    if (!path) {
      if (path.error().Is(kErrNotFound)) return NotFound(w);
      // The client went away: nobody is left to answer.
      if (r.ctx.Done()) return;
      return httpd::WriteText(w, 502, "image unavailable: " + path.error().message());
    }
    w.header().Set("Cache-Control", "public, max-age=31536000, immutable");
    httpd::ServeFile(w, r, *path);
  };
}

core::Result<std::string> Cache::ensure(const core::Context& ctx, const std::string& size, const std::string& name) {
  std::string path = core::JoinPath(core::JoinPath(dir_, size), name);
  if (Exists(path)) return path;
  // The flight runs detached from this request, within the group's limit,
  // so that a client that leaves never aborts a fetch others wait for.
  return memo::Do<std::string>(ctx, flight_, size + "/" + name,
                               [this, size, name, path](const core::Context& fctx) -> core::Result<std::string> {
                                 // Checked again inside the flight, since an earlier flight for
                                 // the same key may have stored the file after the first check.
                                 if (Exists(path)) return path;
                                 if (IsCustom(name)) TRY(scale(size, name, path));
                                 else TRY(download(fctx, base_url_ + "/" + size + "/" + name, path));
                                 return path;
                               });
}

core::Status Cache::scale(const std::string& size, const std::string& name, const std::string& target) const {
  if (custom_) {
    auto st = custom_->Scaled(name, WidthOf(size), target);
    // A success, or any failure other than not-exist, is passed on as it is; only a missing
    // picture, or having no store at all, becomes kErrNotFound.
    if (st || !IsNotExist(st.error())) return st;
  }
  return core::Fail(kErrNotFound);
}

core::Status Cache::download(const core::Context& ctx, const std::string& url, const std::string& target) const {
  // The body is written as it arrives; whatever does not end in the rename
  // below leaves no file behind.
  TempFile tmp(std::filesystem::path(target).parent_path().string());
  httpx::Request req;
  req.URL = url;
  // Each piece goes straight into the temporary file, and max_bytes_ bounds the body; a larger
  // body fails the call, and the destructor removes the partial file.
  auto resp = TRY(http_.Do(ctx, req, [&tmp](std::string_view piece) { return tmp.Write(piece); }, max_bytes_));
  if (resp.StatusCode == 404) return core::Fail(kErrNotFound);
  // The body has already been written by now; returning here leaves the temporary file to its
  // destructor.
  if (resp.StatusCode != 200) return core::Fail(fmt::format("upstream returned {}", resp.StatusCode));
  return tmp.MoveTo(target);
}

}  // namespace pellucine::images
