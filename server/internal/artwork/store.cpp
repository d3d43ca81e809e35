/*
 * Keeps normalised pictures under names derived from their content, writes scaled copies on
 * request, and deletes pictures no title uses any more. Save reads a bounded body, normalises it,
 * names it from the SHA-256 of the resulting JPEG, and writes it through writeFile unless an entry
 * of that name already exists. Scaled refuses, and Sweep skips, any name not matching the name
 * pattern, so temporary ".write-" files and unrelated files are never read or removed. writeFile
 * is the single write path: a temporary file in the target folder, fsync, then rename. The
 * anonymous-namespace helpers wrap POSIX calls and report failures as path errors.
 */
#include "artwork/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/sha.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "artwork/picture.h"
#include "core/byte_io.h"
#include "core/fd_writer.h"
#include "core/os_error.h"
#include "core/path.h"
#include "core/random.h"
#include "httpx/helpers.h"

namespace pellucine::artwork {

namespace {

// The pattern is anchored and allows no "/" or "..", so a name that passes cannot point outside
// dir_.
const RE2& NamePattern() {
  static const RE2 re(R"(^c-[0-9a-f]{24}\.jpg$)");
  return re;
}

// Hashes the normalised JPEG rather than the uploaded bytes, so two uploads that normalise to the
// same JPEG share one file; only the first 24 of the 64 hex digits are kept.
std::string NameOf(std::string_view jpeg) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), digest);
  std::string hex = core::HexEncode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
  return "c-" + hex.substr(0, 24) + ".jpg";
}

// Creates folder and its parents, each new one 0755.
core::Status MakeFolder(const std::string& folder) {
  // create_directories returns true only when it made a folder; an existing folder leaves ec clear
  // and succeeds.
  std::error_code ec;
  if (std::filesystem::create_directories(folder, ec)) {
    // The mode is set explicitly so the umask does not decide it; a failure here is cleared, and
    // only a failed creation is reported.
    std::filesystem::permissions(folder, std::filesystem::perms(0755), ec);
    ec.clear();
  }
  if (ec) return core::Fail(core::PathError("mkdir", folder, ec.value()));
  return {};
}

core::Result<std::string> ReadFile(const std::string& path) {
  // O_NOFOLLOW makes a symlink in the final component fail to open instead of being followed.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return core::Fail(core::PathError("open", path, errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved first because close may overwrite it.
      int err = errno;
      ::close(fd);
      return core::Fail(core::PathError("read", path, err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// The names of a folder's entries, in listing order.
core::Result<std::vector<std::string>> List(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return core::Fail(core::PathError("open", folder, errno));
  std::vector<std::string> out;
  // readdir gives no particular order, so callers must not rely on it.
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") out.emplace_back(name);
  }
  ::closedir(d);
  return out;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  // stat follows symlinks, so a symlink to a folder counts as a folder.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

core::Error MakeFetchError(bool blocked, core::Error cause) {
  std::string msg = blocked ? "the link points to this network" : "could not get the picture: " + cause.message();
  const core::Code* code = nullptr;
  // The cancel and deadline codes are carried over so callers can test the wrapped error with Is
  // like the cause.
  if (cause.Is(core::kCanceled)) code = &core::kCanceled;
  else if (cause.Is(core::kDeadlineExceeded)) code = &core::kDeadlineExceeded;
  return core::Error::Typed(FetchError{blocked, std::move(cause)}, std::move(msg), code);
}

Store::Store(std::string dir, AllowFunc allow_addr) : dir_(std::move(dir)), allow_addr_(std::move(allow_addr)) {}

std::shared_ptr<Store> Store::New(std::string dir) { return std::make_shared<Store>(std::move(dir), publicAddr); }

bool Store::IsName(std::string_view text) {
  return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), NamePattern());
}

core::Result<std::string> Store::Save(core::Reader& r) const {
  // A body over kMaxBytes becomes ErrPictureTooLarge: exactly 20971520 bytes pass, one more fails.
  auto bytes = httpx::ReadLimited(r, kMaxBytes);
  if (!bytes) {
    if (bytes.error().Is(httpx::kErrReplyTooLarge)) return core::Fail(ErrPictureTooLarge);
    return std::unexpected(std::move(bytes).error());
  }
  // Normalising before MakeFolder means a refused body leaves nothing on disk, not even the
  // folder.
  std::string jpeg = TRY(normalise(*bytes));
  std::string name = NameOf(jpeg);
  TRY(MakeFolder(dir_));
  std::string path = core::ChildPath(dir_, name);
  struct stat st;
  // Same name means same normalised bytes, so any existing entry counts as stored and is not
  // rewritten.
  if (::lstat(path.c_str(), &st) == 0) return name;
  TRY(writeFile(path, jpeg));
  return name;
}

core::Status Store::Scaled(const std::string& name, int width, const std::string& target) {
  // Checked before the name is joined to dir_, so "../x" or a malformed name fails as a missing
  // file.
  if (!IsName(name)) return core::Fail(core::PathError("open", name, ENOENT));
  std::string stored = TRY(ReadFile(core::ChildPath(dir_, name)));
  std::string bytes = TRY(scaledJPEG(stored, width));
  TRY(MakeFolder(std::filesystem::path(target).parent_path().string()));
  return writeFile(target, bytes);
}

std::pair<int, core::Status> Store::Sweep(const std::vector<std::string>& in_use, const std::string& image_dir) const {
  std::set<std::string, std::less<>> keep;
  for (std::string_view p : in_use) {
    // Only one leading "/" is removed, so "/c-….jpg" and "c-….jpg" both keep the picture.
    if (p.starts_with('/')) p.remove_prefix(1);
    keep.emplace(p);
  }
  auto entries = List(dir_);
  if (!entries) {
    // A store folder that was never created means there is nothing to sweep.
    if (core::HasErrno(entries.error(), ENOENT)) return {0, {}};
    return {0, std::unexpected(std::move(entries).error())};
  }
  std::vector<std::string> sizes;
  // If image_dir cannot be listed, sizes stays empty and only the stored pictures are removed.
  if (auto listed = List(image_dir)) {
    for (auto& s : *listed) {
      if (IsFolder(core::ChildPath(image_dir, s))) sizes.push_back(std::move(s));
    }
  }
  int removed = 0;
  for (const auto& name : *entries) {
    if (!IsName(name) || keep.contains(name)) continue;
    std::string path = core::ChildPath(dir_, name);
    // A file already gone counts as removed; any other failure stops the sweep and returns the
    // count so far.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return {removed, core::Fail(core::PathError("remove", path, errno))};
    }
    // Failures removing scaled copies are ignored.
    for (const auto& size : sizes) ::unlink(core::ChildPath(core::ChildPath(image_dir, size), name).c_str());
    ++removed;
  }
  return {removed, {}};
}

core::Status writeFile(const std::string& path, std::string_view bytes) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  // A bare file name has an empty parent, which would make the temporary path absolute-looking;
  // "." keeps it in the working folder.
  if (folder.empty()) folder = ".";
  std::string tmp;
  int fd = -1;
  // O_EXCL guarantees a new file; a clash retries with a fresh random name, up to 11 attempts, and
  // any other error fails at once.
  for (int attempt = 0; fd < 0; ++attempt) {
    tmp = core::ChildPath(folder, ".write-" + TRY(core::RandomHex(8)));
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && (errno != EEXIST || attempt >= 10)) return core::Fail(core::PathError("open", tmp, errno));
  }
  // Closes the descriptor if still open and removes the temporary file, so no failure leaves a
  // ".write-" file.
  auto fail = [&](core::Error e) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return core::Fail(std::move(e));
  };
  core::FdWriter w(fd, tmp);
  if (auto st = w.Write(bytes); !st) return fail(std::move(st).error());
  // On disk before it gets its name: a title may point at it right after.
  if (::fsync(fd) != 0) return fail(core::PathError("sync", tmp, errno));
  int rc = ::close(fd);
  // Cleared before rc is checked so fail does not close the descriptor a second time.
  fd = -1;
  if (rc != 0) return fail(core::PathError("close", tmp, errno));
  // rename within one folder swaps the file in whole; if it fails, for example over a non-empty
  // folder, the temporary file is removed.
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(core::PathError("rename", tmp, errno));
  return {};
}

}  // namespace pellucine::artwork
