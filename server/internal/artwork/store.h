// The custom artwork store: posters an admin chooses instead of TMDB's,
// uploaded or fetched from a link. Every picture is normalised on the way in
// (decoded, turned upright, fitted within 2000 × 3000, flattened onto black,
// one JPEG), kept once under a name made from its content, served in sizes
// through the image cache, and removed when no title uses it any more.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/byte_io.h"
#include "core/context.h"
#include "core/error.h"
#include "images/cache.h"

namespace pellucine::artwork {

inline constexpr core::Code ErrNotPicture{"not a JPEG, PNG or WebP picture"};
inline constexpr core::Code ErrPictureTooLarge{"the picture is too large"};

// The most bytes a picture may have (20 MiB) and the most pixels its header
// may declare.
inline constexpr int64_t kMaxBytes = 20 << 20;
inline constexpr int64_t kMaxPixels = 50'000'000;

// The failure of a fetch from a link: Blocked when the link led to an
// address that may not be reached, else Err says what went wrong.
struct FetchError {
  bool Blocked = false;
  core::Error Err;
};

// "the link points to this network" when blocked, else "could not get the
// picture: <cause>"; the payload is recoverable with As<FetchError>().
core::Error MakeFetchError(bool blocked, core::Error cause);

// Whether a fetch may connect to the numeric address ip and port.
using AllowFunc = std::function<bool(const std::string& ip, int port)>;

// Only public internet addresses: never loopback, private, link-local, the
// tailnet or what the network guard counts as local, also when an IPv6
// address carries an IPv4 one (mapped, NAT64 or 6to4).
bool publicAddr(const std::string& ip, int port);

class Store : public images::CustomPictures {
 public:
  Store(std::string dir, AllowFunc allow_addr);
  // A store over dir whose fetches reach public addresses only.
  static std::shared_ptr<Store> New(std::string dir);

  // Normalises and stores the picture read from r; returns its name.
  core::Result<std::string> Save(core::Reader& r) const;
  // Downloads the picture at link and saves it. Download failures are
  // FetchErrors; a body that is no picture or too large is Save's error.
  core::Result<std::string> Fetch(const core::Context& ctx, const std::string& link) const;
  // Writes the picture name, scaled down to width (0 or less: as stored), to
  // target. A name that is no picture name fails with ENOENT.
  core::Status Scaled(const std::string& name, int width, const std::string& target) override;
  // Deletes every stored picture whose name is not in in_use (a leading "/"
  // ignored) and its copies in each size folder of image_dir; returns how
  // many pictures went, with the error that stopped the sweep, if any.
  std::pair<int, core::Status> Sweep(const std::vector<std::string>& in_use, const std::string& image_dir) const;

  // Whether text is a picture name: "c-", 24 lower-case hex digits, ".jpg".
  static bool IsName(std::string_view text);

  const std::string& dir() const { return dir_; }

  // The guarded download: the body of a 200 answer, ErrPictureTooLarge for a
  // body over kMaxBytes, else a FetchError.
  core::Result<std::string> get(const core::Context& ctx, const std::string& link) const;

 private:
  std::string dir_;
  AllowFunc allow_addr_;
};

// Writes bytes to path through a ".write-" temporary file (0600) in the same
// folder that is renamed into place; the temporary file goes on any failure.
core::Status writeFile(const std::string& path, std::string_view bytes);

}  // namespace pellucine::artwork
