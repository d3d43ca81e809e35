// The shared ID resolver: an IMDb or TheTVDB number to a TMDB title through
// TMDB's find service, with a long-lived cache (misses included) and one
// request at a time per number. Used by imports and MDBList lists.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "memo/group.h"
#include "memo/map.h"
#include "tmdb/client.h"

namespace pellucine::lists {

inline constexpr core::Duration kResolverTTL = std::chrono::hours(720);
inline constexpr int kResolverMax = 20000;
inline constexpr core::Duration kResolverTimeout = std::chrono::seconds(30);

class resolver {
 public:
  explicit resolver(std::shared_ptr<tmdb::Client> client, const core::Clock* clock = nullptr)
      : tmdb(std::move(client)), cache(kResolverTTL, kResolverMax, clock), group(kResolverTimeout) {}
  resolver(const resolver&) = delete;
  resolver& operator=(const resolver&) = delete;

  // The title of the number at source ("imdb_id" or "tvdb_id"), series only
  // for media type "tv", films only for "movie", else films first. None when
  // TMDB knows none, or there is no number or no usable client; errors are
  // the look-up's and are never cached.
  core::Result<std::optional<tmdb::ListItem>> find(const core::Context& ctx, const std::string& source,
                                                   const std::string& number, const std::string& media_type);

 private:
  std::shared_ptr<tmdb::Client> tmdb;
  memo::Map<std::string, tmdb::FindResults> cache;
  memo::Group group;  // declared after the cache: its flights end first
};

}  // namespace pellucine::lists
