// The list source of kind "tmdb": TMDB's trending titles, its fixed charts,
// a discover query built from the person's filters, a public TMDB list or a
// TMDB collection, read through the shared TMDB client and turned into ranked
// entries. The source keeps no state, so fetches may run in parallel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "lists/lists.h"
#include "tmdb/client.h"

namespace pellucine::lists {

// TMDB's public web site, for the lists' pages and to recognise links.
inline constexpr std::string_view kTMDBSite = "https://www.themoviedb.org";
inline constexpr std::string_view kTMDBDomain = "themoviedb.org";

class TMDB final : public Source {
 public:
  std::shared_ptr<tmdb::Client> Client;  // may be absent
  const core::Clock* Now = nullptr;      // absent: the wall clock

  TMDB() = default;
  explicit TMDB(std::shared_ptr<tmdb::Client> client, const core::Clock* now = nullptr)
      : Client(std::move(client)), Now(now) {}

  core::Result<lists::Result> Fetch(const core::Context& ctx, const Request& req) override;
  std::string Kind() const override { return "tmdb"; }
  std::string Name(const lists::Params&) const override { return "TMDB"; }
  core::Status Validate(const Request& req) override;
};

// The TMDB number a list or collection reference names: a number above 0, or
// a link on TMDB's web site whose path holds kind, then the number.
core::Result<int64_t> tmdbRef(std::string_view ref, std::string_view kind);

// The discover query of these filters for the media type; today is the
// date "newest" stops at when no last year is given.
tmdb::Values discover(std::string_view media_type, const lists::Params& params, core::TimePoint now);

}  // namespace pellucine::lists
