// The image cache: posters, backdrops and stills fetched once from TMDB's
// image service at the sizes the clients ask for, kept on disk for good and
// served with long-lived caching and byte ranges. A user's custom picture
// takes the same route, scaled from the artwork store instead of fetched.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "httpd/server.h"
#include "httpx/client.h"
#include "memo/group.h"

namespace pellucine::images {

// TMDB's image host; the image service lives under "/t/p" on it.
inline constexpr std::string_view kDefaultImageHost = "image.tmdb.org";

// The image service answered 404, or there is no such custom picture.
inline constexpr core::Code kErrNotFound{"image not found upstream"};

// The most bytes one image may have.
inline constexpr int64_t kMaxBytes = 32 << 20;

// The custom pictures as the cache needs them: Scaled writes the picture
// called name to target, scaled down to width pixels (0: as stored). A
// picture it does not hold fails with a not-exist error (ENOENT as a
// core::OSError, or core::kNotFound).
class CustomPictures {
 public:
  virtual ~CustomPictures() = default;
  virtual core::Status Scaled(const std::string& name, int width, const std::string& target) = 0;
};

class Cache : public std::enable_shared_from_this<Cache> {
 public:
  // dir: the folder of the cached files; base_url: the image service, its
  // trailing "/" removed (empty: TMDB's own).
  static std::shared_ptr<Cache> New(std::string dir, std::string_view base_url);

  // Serves custom pictures from store; returns this cache.
  std::shared_ptr<Cache> WithCustom(std::shared_ptr<CustomPictures> store);

  const std::string& Dir() const { return dir_; }
  const std::string& BaseURL() const { return base_url_; }

  // The handler of GET /api/images/{size}/{file}: reads the route parameters
  // "size" and "file". It keeps the cache alive.
  httpd::Handler Handler();

  // The path of the cached file for size and name, fetched or scaled first
  // when it is not on disk yet. Size and name must have been checked.
  core::Result<std::string> ensure(const core::Context& ctx, const std::string& size, const std::string& name);
  // Writes the custom picture name at size to target.
  core::Status scale(const std::string& size, const std::string& name, const std::string& target) const;
  // Fetches url into target through a temporary file beside it.
  core::Status download(const core::Context& ctx, const std::string& url, const std::string& target) const;

  // Whether size is one of the served sizes and name a servable file name.
  static bool Allowed(std::string_view size, std::string_view name);
  // Whether name is a custom picture's name.
  static bool IsCustom(std::string_view name);

  Cache(std::string dir, std::string base_url);

 private:
  std::string dir_;
  std::string base_url_;
  httpx::Client http_;
  int64_t max_bytes_ = kMaxBytes;
  std::shared_ptr<CustomPictures> custom_;
  // Declared last: its flights use the members above and are joined first.
  memo::Group flight_;
};

}  // namespace pellucine::images
